// Missed calls someone has called back: when and by whom, kept on the call's row.
#include "record/call_record.h"

#include "record/sqlite_connection.h"

#include <QDateTime>

namespace bina::record {

namespace {

bool failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool CallRecord::markReturned(std::int64_t callId, const QString& user, QString* error)
{
    const std::optional<CallRow> row = call(callId);
    if (!row)
        return failed(error, QStringLiteral("chamada %1 não encontrada").arg(callId));
    if (!row->missed())
        return failed(error, QStringLiteral("a chamada %1 não é uma chamada perdida").arg(callId));
    return write(
        [&](Connection& c) {
            Statement(c, "UPDATE calls SET returned_ms = ?2, returned_by = ?3 WHERE id = ?1 AND returned_ms IS NULL")
                .bind(1, callId)
                .bind(2, toMs(QDateTime::currentDateTimeUtc()))
                .bind(3, user)
                .run();
        },
        error);
}

}  // namespace bina::record
