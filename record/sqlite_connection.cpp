#include "record/sqlite_connection.h"

#include <QFile>

#include <sqlite3.h>

namespace bina::record {

SqliteError::SqliteError(int code, const QString& text)
    : std::runtime_error(text.toStdString()), code_(code), text_(text)
{}

QString describeSqliteCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("disco cheio");
    case SQLITE_READONLY:
        return QStringLiteral("sem permissão de escrita");
    case SQLITE_CANTOPEN:
        return QStringLiteral("não foi possível abrir o arquivo (pasta inexistente ou sem permissão)");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("sem permissão");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("banco ocupado por outro programa");
    case SQLITE_CORRUPT:
        return QStringLiteral("arquivo danificado");
    case SQLITE_NOTADB:
        return QStringLiteral("o arquivo não é um banco de dados");
    case SQLITE_IOERR:
        return QStringLiteral("erro de leitura ou escrita no disco");
    case SQLITE_NOMEM:
        return QStringLiteral("memória insuficiente");
    case SQLITE_TOOBIG:
        return QStringLiteral("texto grande demais");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("dado recusado pelo banco");
    default:
        return QStringLiteral("erro do SQLite %1").arg(code);
    }
}

Connection::Connection(const QString& path, bool create)
{
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const QByteArray file = QFile::encodeName(path);
    const int code = sqlite3_open_v2(file.constData(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        const int extended = db_ ? sqlite3_extended_errcode(db_) : code;
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(extended, describeSqliteCode(extended));
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection()
{
    sqlite3_close_v2(db_);
}

void Connection::check(int code) const
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    const int extended = sqlite3_extended_errcode(db_);
    throw SqliteError(extended ? extended : code, describeSqliteCode(extended ? extended : code));
}

void Connection::exec(const char* sql)
{
    check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::int64_t Connection::pragmaValue(const char* sql)
{
    Statement statement(*this, sql);
    return statement.step() ? statement.integer(0) : 0;
}

std::int64_t Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

void Connection::onWalCommit(std::function<void(int frames)> hook)
{
    walHook_ = std::move(hook);
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int frames) {
            static_cast<Connection*>(self)->walHook_(frames);
            return SQLITE_OK;
        },
        this);
}

Connection::CheckpointResult Connection::checkpoint(CheckpointMode mode)
{
    pragmaValue("SELECT count(*) FROM sqlite_schema");
    CheckpointResult result;
    const int code = sqlite3_wal_checkpoint_v2(
        db_, nullptr, mode == CheckpointMode::Truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
        &result.walFrames, &result.copiedFrames);
    // Busy: someone was reading or writing; what could be copied was.
    if ((code & 0xff) != SQLITE_BUSY)
        check(code);
    return result;
}

int Connection::changes() const
{
    return sqlite3_changes(db_);
}

Statement::Statement(Connection& connection, const char* sql) : connection_(connection)
{
    connection_.check(
        sqlite3_prepare_v3(connection_.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr));
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    connection_.check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    connection_.check(
        sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index)
{
    connection_.check(sqlite3_bind_null(statement_, index));
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value)
{
    return value ? bind(index, *value) : bindNull(index);
}

int Statement::parameterIndex(const char* name) const
{
    const int index = sqlite3_bind_parameter_index(statement_, name);
    if (index == 0)
        throw SqliteError(SQLITE_RANGE, QStringLiteral("parâmetro %1 ausente da consulta").arg(QLatin1String(name)));
    return index;
}

bool Statement::step()
{
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    sqlite3_reset(statement_);
    connection_.check(code);
    return false;
}

void Statement::run()
{
    while (step()) {}
    reset();
}

void Statement::reset()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const
{
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

QString Statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column)) : QString();
}

Transaction::Transaction(Connection& connection) : connection_(connection)
{
    connection_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (open_)
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    connection_.exec("COMMIT");
    open_ = false;
}

}  // namespace bina::record
