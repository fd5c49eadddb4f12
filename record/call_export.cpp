#include "record/call_export.h"

#include "numbers/number_kind.h"
#include "record/csv_text.h"

#include <QJsonValue>

namespace bina::record {

std::vector<ExportField> exportFields(const CallRow& call)
{
    using Kind = ExportField::Kind;
    return {{QStringLiteral("id"), QString::number(call.id), Kind::Whole},
            {QStringLiteral("board_id"), call.boardId, Kind::Text},
            // A gateway's line has no port: empty (JSON null) rather than a number a port could have.
            {QStringLiteral("port"), call.line.isEmpty() ? QString::number(call.port) : QString(), Kind::Whole},

            {QStringLiteral("start_utc"), isoUtc(call.startUtc), Kind::Time},
            {QStringLiteral("end_utc"), isoUtc(call.endUtc), Kind::Time},
            {QStringLiteral("rings"), QString::number(call.rings), Kind::Whole},
            {QStringLiteral("number"), call.number, Kind::Text},
            {QStringLiteral("e164"), call.e164, Kind::Text},
            {QStringLiteral("national"), call.national, Kind::Text},
            {QStringLiteral("kind"), numbers::kindWord(call.kind), Kind::Text},
            {QStringLiteral("place"), call.place, Kind::Text},
            {QStringLiteral("reason"), call.reason, Kind::Text},
            {QStringLiteral("line_name"), call.lineName, Kind::Text},
            {QStringLiteral("contact_name"), call.contactName, Kind::Text},
            {QStringLiteral("signalling"), call.signalling, Kind::Text},
            {QStringLiteral("answered_utc"), isoUtc(call.answeredUtc), Kind::Time},
            {QStringLiteral("hung_up_utc"), isoUtc(call.hungUpUtc), Kind::Time},
            {QStringLiteral("blocked_utc"), isoUtc(call.blockedUtc), Kind::Time},
            {QStringLiteral("block_rule"), call.blockRule, Kind::Text},
            // Later columns go last, so a reader counting columns still finds the earlier ones.
            {QStringLiteral("line"), call.line, Kind::Text},
            {QStringLiteral("direction"), QLatin1String(call.outgoing ? "out" : "in"), Kind::Text},
            {QStringLiteral("dialled"), call.dialled, Kind::Text}};
}

QStringList exportColumns()
{
    QStringList names;
    for (const ExportField& field : exportFields(CallRow{}))
        names << field.name;
    return names;
}

QString isoUtc(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString csvHeader()
{
    return csvRow(exportColumns());
}

QString callCsvRow(const CallRow& call)
{
    QStringList values;
    for (const ExportField& field : exportFields(call))
        values << field.value;
    return csvRow(values);
}

QJsonObject callJsonObject(const CallRow& call)
{
    QJsonObject object;
    for (const ExportField& field : exportFields(call)) {
        switch (field.kind) {
        case ExportField::Kind::Whole:
            object.insert(field.name,
                          field.value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(field.value.toLongLong()));
            break;
        case ExportField::Kind::Time:
            object.insert(field.name, field.value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(field.value));
            break;
        case ExportField::Kind::Text:
            object.insert(field.name, field.value);
            break;
        }
    }
    return object;
}

}  // namespace bina::record
