#include "collector/pg_result.h"

#include <libpq-fe.h>

namespace bina::collector {

namespace {

QString errorOf(pg_conn* connection, const PGresult* result)
{
    const char* text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(connection);
    return QString::fromUtf8(text).simplified();
}

}  // namespace

void PgResultFree::operator()(pg_result* result) const
{
    PQclear(result);
}

PgResult query(pg_conn* connection, const char* sql, const std::vector<std::optional<QByteArray>>& parameters,
               QString* error)
{
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<QByteArray>& p : parameters)
        values.push_back(p ? p->constData() : nullptr);
    PgResult result(PQexecParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    *error = errorOf(connection, result.get());
    return nullptr;
}

bool exec(pg_conn* connection, const char* sql, QString* error)
{
    PgResult result(PQexec(connection, sql));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    *error = errorOf(connection, result.get());
    return false;
}

Transaction::~Transaction()
{
    if (open_) {
        PQclear(PQexec(connection_, "ROLLBACK"));
    }
}

bool Transaction::begin(QString* error)
{
    open_ = exec(connection_, "BEGIN", error);
    return open_;
}

bool Transaction::commit(QString* error)
{
    open_ = false;
    return exec(connection_, "COMMIT", error);
}

}  // namespace bina::collector
