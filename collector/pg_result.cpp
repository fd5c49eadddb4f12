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

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::vector<const char*> pointers(const Parameters& parameters)
{
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<QByteArray>& p : parameters)
        values.push_back(p ? p->constData() : nullptr);
    return values;
}

}  // namespace

void PgResultFree::operator()(pg_result* result) const
{
    PQclear(result);
}

PgResult query(pg_conn* connection, const char* sql, const Parameters& parameters, QString* error)
{
    const std::vector<const char*> values = pointers(parameters);
    PgResult result(PQexecParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (succeeded(result.get()))
        return result;
    *error = errorOf(connection, result.get());
    return nullptr;
}

bool prepare(pg_conn* connection, const char* name, const char* sql, QString* error)
{
    PgResult result(PQprepare(connection, name, sql, 0, nullptr));
    if (succeeded(result.get()))
        return true;
    *error = errorOf(connection, result.get());
    return false;
}

std::optional<std::vector<PgResult>> queryEach(pg_conn* connection, const char* name,
                                               const std::vector<Parameters>& each, QString* error)
{
    // Small enough that the server's answers to one batch never fill the socket while libpq is
    // still writing the batch (it blocks on writes).
    constexpr std::size_t kBatch = 256;
    if (!PQenterPipelineMode(connection)) {
        *error = errorOf(connection, nullptr);
        return std::nullopt;
    }
    std::vector<PgResult> results;
    results.reserve(each.size());
    QString failure;
    for (std::size_t first = 0; first < each.size() && failure.isEmpty(); first += kBatch) {
        const std::size_t end = std::min(each.size(), first + kBatch);
        std::size_t sent = first;
        for (; sent < end; ++sent) {
            const std::vector<const char*> values = pointers(each[sent]);
            if (!PQsendQueryPrepared(connection, name, int(values.size()), values.data(), nullptr, nullptr, 0))
                break;
        }
        if (sent < end || !PQpipelineSync(connection)) {
            failure = errorOf(connection, nullptr);
            break;
        }
        // A result per statement, a null after each, then the batch's sync point. A broken
        // connection gives no sync point: nulls or errors without end.
        const std::size_t expected = results.size() + (end - first);
        int nullsInARow = 0;
        bool synced = false;
        while (!synced && nullsInARow < 2 && results.size() <= expected) {
            PgResult result(PQgetResult(connection));
            if (!result) {
                ++nullsInARow;
                continue;
            }
            nullsInARow = 0;
            if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) {
                synced = true;
                continue;
            }
            if (!succeeded(result.get()) && failure.isEmpty())
                failure = errorOf(connection, result.get());
            results.push_back(std::move(result));
        }
        if (!synced) {
            if (failure.isEmpty())
                failure = errorOf(connection, nullptr);
            break;
        }
    }
    if (!PQexitPipelineMode(connection) && failure.isEmpty())
        failure = errorOf(connection, nullptr);
    if (!failure.isEmpty() || results.size() != each.size()) {
        *error = failure.isEmpty() ? QStringLiteral("resposta incompleta do banco") : failure;
        return std::nullopt;
    }
    return results;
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
