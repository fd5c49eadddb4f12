#include "history_format.h"
#include "history_options.h"
#include "password_input.h"
#include "rule_files.h"
#include "text_escape.h"

#include "collector/central_reader.h"
#include "collector/pg_connection.h"
#include "component/softboard/board_settings.h"
#include "numbers/phone_number.h"
#include "record/call_export.h"
#include "record/call_record.h"
#include "record/contact_files.h"
#include "publish/secret_files.h"

#include <QFileInfo>
#include <QLocale>

#include <iostream>

namespace {

using bina::record::CallRecord;
using bina::record::Reader;
using bina::tools::HistoryOptions;
using Command = HistoryOptions::Command;

// Exit statuses, as --help documents them.
constexpr int kDone = 0;
constexpr int kPartly = 1;
constexpr int kFailed = 2;

void say(const QString& text)
{
    std::cerr << "bina-history: " << bina::tools::escapedField(text.toStdString()) << '\n';
}

// --database, or the file the board itself records into.
QString databasePath(const HistoryOptions& options, const bina::softboard::BoardSettingsResult& settings,
                     QString& problem)
{
    if (!options.database.empty())
        return QString::fromStdString(options.database);
    if (settings.code != 0) {
        problem = settings.message + QStringLiteral(" (use --database)");
        return {};
    }
    if (settings.config.record.databasePath.isEmpty())
        problem = QStringLiteral("o registro está desligado em softboard.ini ([record] database=none); use --database");
    return settings.config.record.databasePath;
}

// The central database of many boards, rather than one board's file.
bool isCentral(const QString& database)
{
    return database.startsWith(QLatin1String("postgresql://")) || database.startsWith(QLatin1String("postgres://"));
}

// The password comes from --password-file, or libpq's PGPASSFILE or ~/.pgpass: never from the
// command line, where every user of the machine sees it.
std::unique_ptr<Reader> openCentral(const QString& database, const HistoryOptions& options,
                                    const bina::numbers::LocalArea& area)
{
    using bina::collector::ConnectionString;
    QString why;
    switch (bina::collector::checkConnectionString(database, &why)) {
    case ConnectionString::Usable:
        break;
    case ConnectionString::HoldsPassword:
        say(QStringLiteral("a senha do banco não vai em --database: use --password-file ARQUIVO ou PGPASSFILE"));
        return nullptr;
    case ConnectionString::Unreadable:
        say(QStringLiteral("--database: ") + why);
        return nullptr;
    }
    QString password;
    if (!options.passwordFile.empty()) {
        QString error;
        QString warning;
        if (!bina::publish::readPasswordFile(QString::fromStdString(options.passwordFile),
                                             QStringLiteral("o arquivo de senha do banco (--password-file)"),
                                             &password, &error, &warning)) {
            say(error);
            return nullptr;
        }
        if (!warning.isEmpty())
            say(warning);
    }
    auto reader = std::make_unique<bina::collector::CentralReader>(
        database, password, QString::fromStdString(options.organisation), 1);
    QString error;
    if (!reader->open(&error)) {
        say(error);
        return nullptr;
    }
    reader->setLocalArea(area);
    return reader;
}

bool readsOnly(Command command)
{
    return command == Command::List || command == Command::Export || command == Command::Stats ||
           command == Command::ContactsList || command == Command::RulesList ||
           command == Command::UsersList;
}

// The filters asked for; a number without its area code is taken as the board's.
bina::record::CallQuery queryOf(const Reader& record, const HistoryOptions& options)
{
    bina::record::CallQuery query = options.query;
    query.area = record.localArea();
    return query;
}

int listCalls(const Reader& record, const HistoryOptions& options)
{
    QString error;
    const auto calls = record.findCalls(queryOf(record, options), &error);
    if (!error.isEmpty()) {
        say(error);
        return kFailed;
    }
    const QLocale locale = bina::tools::historyLocale();
    for (const auto& call : calls)
        std::cout << bina::tools::callLine(call, locale) << '\n';
    return kDone;
}

int exportCalls(const Reader& record, const HistoryOptions& options)
{
    QString error;
    const auto calls = record.findCalls(queryOf(record, options), &error);
    if (!error.isEmpty()) {
        say(error);
        return kFailed;
    }
    if (options.json) {
        for (const auto& call : calls)
            std::cout << bina::tools::callJson(call) << '\n';
        return kDone;
    }
    std::cout << bina::record::csvHeader().toStdString();
    for (const auto& call : calls)
        std::cout << bina::record::callCsvRow(call).toStdString();
    return kDone;
}

int stats(const Reader& record, const HistoryOptions& options)
{
    QString error;
    const bina::record::CallQuery query = queryOf(record, options);
    const bina::record::CallReport report = record.report(query, &error);
    const auto& perPort = report.perPort;
    const auto& perLine = report.perLine;
    const auto& perDay = report.perDay;
    const auto perKind = record.callsPerKind(query, &error);
    const bina::record::OutcomeCounts outcomes = record.outcomeCounts(query, &error);
    if (!error.isEmpty()) {
        say(error);
        return kFailed;
    }
    std::int64_t total = 0;
    std::cout << "Chamadas por porta:\n";
    for (const auto& [port, count] : perPort) {
        std::cout << "  Porta " << port << ": " << count << '\n';
        total += count;
    }
    if (!perLine.empty()) {
        std::cout << "Chamadas por linha de gateway:\n";
        for (const auto& [line, count] : perLine) {
            std::cout << "  " << bina::tools::escapedField(line.toStdString()) << ": " << count << '\n';
            total += count;
        }
    }
    std::cout << "Chamadas por dia:\n";
    const QLocale locale = bina::tools::historyLocale();
    for (const auto& [day, count] : perDay)
        std::cout << "  " << locale.toString(QDate::fromString(day, Qt::ISODate), QLocale::ShortFormat).toStdString()
                  << ": " << count << '\n';
    std::cout << "Chamadas por tipo de número:\n";
    for (const auto& [kind, count] : perKind) {
        const QString label =
            kind == bina::numbers::Kind::None ? QStringLiteral("Sem número") : bina::numbers::kindLabel(kind);
        std::cout << "  " << label.toStdString() << ": " << count << '\n';
    }
    std::cout << "Atendidas: " << outcomes.answered << '\n'
              << "Não atendidas: " << outcomes.missed << '\n'
              << "Bloqueadas: " << outcomes.blocked << '\n';
    if (outcomes.inProgress > 0)
        std::cout << "Em andamento: " << outcomes.inProgress << '\n';
    std::cout << "Total: " << total << '\n';
    return kDone;
}

int contacts(Reader& record, const HistoryOptions& options)
{
    QString error;
    const QString number = QString::fromStdString(options.number);
    switch (options.command) {
    case Command::ContactsAdd:
        if (!record.setContact(number, QString::fromStdString(options.name).trimmed(), &error)) {
            say(error);
            return kFailed;
        }
        return kDone;
    case Command::ContactsRemove:
        if (record.removeContact(number, &error))
            return kDone;
        say(error.isEmpty() ? QStringLiteral("nenhum contato com o número %1").arg(number) : error);
        return error.isEmpty() ? kPartly : kFailed;
    case Command::ContactsList: {
        const auto all = record.contacts(&error);
        if (!error.isEmpty()) {
            say(error);
            return kFailed;
        }
        for (const auto& contact : all)
            std::cout << bina::tools::escapedField(contact.number.toStdString()) << '\t'
                      << bina::tools::escapedField(contact.name.toStdString()) << '\n';
        return kDone;
    }
    case Command::ContactsImport: {
        const bina::record::ContactFile file = bina::record::readContactFile(QString::fromStdString(options.file));
        if (!file.error.isEmpty()) {
            say(file.error);
            return kFailed;
        }
        for (const QString& problem : file.problems)
            say(QStringLiteral("%1: %2 (pulada)").arg(QString::fromStdString(options.file), problem));
        if (!record.importContacts(file.contacts, &error)) {
            say(error);
            return kFailed;
        }
        // Kept by their digits as written: they still name a call sent with the same digits.
        QStringList unplaced;
        for (std::size_t i = 0; i < file.contacts.size(); ++i) {
            if (bina::numbers::parseNumber(file.contacts[i].number, record.localArea()).e164.isEmpty())
                unplaced += QString::number(file.lines[i]);
        }
        if (!unplaced.isEmpty())
            say(QStringLiteral("%1: %2 número(s) não reconhecido(s) como telefone, guardado(s) como escrito(s): "
                               "linha(s) %3")
                    .arg(QString::fromStdString(options.file))
                    .arg(unplaced.size())
                    .arg(unplaced.join(QStringLiteral(", "))));
        std::cout << file.contacts.size() << " contato(s) importado(s), " << file.problems.size()
                  << " linha(s) pulada(s), " << unplaced.size() << " número(s) não reconhecido(s)\n";
        return file.problems.isEmpty() ? kDone : kPartly;
    }
    default:
        return kFailed;
    }
}

QString listWord(bina::record::RuleList list)
{
    return list == bina::record::RuleList::Block ? QStringLiteral("bloqueio") : QStringLiteral("permissão");
}

// What to block for --ultima: the newest call (of the port) that had a number or a reason.
std::optional<QString> lastCaller(const Reader& record, const HistoryOptions& options, QString& error)
{
    bina::record::CallQuery query;
    query.board = options.query.board;
    query.port = options.query.port;
    query.limit = 200;
    for (const auto& call : record.findCalls(query, &error)) {
        // The national form carries the port's own area code ("(21) 3222-1100" from a port with
        // ddd=21), which the number as sent may lack.
        if (!call.national.isEmpty())
            return call.national;
        if (!call.number.isEmpty())
            return call.number;
        if (call.reason == QLatin1String("private"))
            return QStringLiteral("privado");
        if (call.reason == QLatin1String("unavailable"))
            return QStringLiteral("indisponivel");
    }
    return std::nullopt;
}

int rules(Reader& record, const HistoryOptions& options)
{
    using bina::record::makeRule;
    QString error;
    const QString value = QString::fromStdString(options.number);
    switch (options.command) {
    case Command::RulesAdd: {
        QString written = value;
        if (options.lastCaller) {
            const std::optional<QString> last = lastCaller(record, options, error);
            if (!last) {
                say(error.isEmpty() ? QStringLiteral("nenhuma chamada com número no registro") : error);
                return kFailed;
            }
            written = *last;
        }
        const auto rule = makeRule(options.rules, written, QString::fromStdString(options.reason),
                                   QString::fromStdString(options.hours), QString::fromStdString(options.days),
                                   record.localArea(), &error);
        if (!rule) {
            say(error);
            return kFailed;
        }
        const auto id = record.addRule(*rule, &error);
        if (!id) {
            say(error);
            return kFailed;
        }
        std::cout << "regra " << *id << " (" << listWord(rule->list).toStdString()
                  << "): " << bina::tools::escapedField(rule->text().toStdString()) << '\n';
        return kDone;
    }
    case Command::RulesRemove: {
        if (value.startsWith(u'#')) {
            bool ok = false;
            const qint64 id = value.mid(1).toLongLong(&ok);
            if (!ok || id <= 0) {
                say(QStringLiteral("\"%1\" não é o número de uma regra (use #ID, como em block list)").arg(value));
                return kFailed;
            }
            if (record.removeRule(id, &error))
                return kDone;
            say(error.isEmpty() ? QStringLiteral("nenhuma regra #%1").arg(id) : error);
            return error.isEmpty() ? kPartly : kFailed;
        }
        const auto like = makeRule(options.rules, value, {}, {}, {}, record.localArea(), &error);
        if (!like) {
            say(error);
            return kFailed;
        }
        const int removed = record.removeRules(options.rules, *like, &error);
        if (removed < 0) {
            say(error);
            return kFailed;
        }
        if (removed == 0) {
            say(QStringLiteral("nenhuma regra de %1 para %2").arg(listWord(options.rules), value));
            return kPartly;
        }
        return kDone;
    }
    case Command::RulesList: {
        const auto all = record.rules(options.rules, &error);
        if (!error.isEmpty()) {
            say(error);
            return kFailed;
        }
        for (const auto& rule : all)
            std::cout << '#' << rule.id << '\t' << bina::tools::escapedField(rule.text().toStdString()) << '\t'
                      << bina::tools::escapedField(rule.reason.toStdString()) << '\n';
        return kDone;
    }
    case Command::RulesImport: {
        const bina::tools::RuleFile file =
            bina::tools::readRuleFile(QString::fromStdString(options.file), options.rules, record.localArea());
        if (!file.error.isEmpty()) {
            say(QStringLiteral("%1: %2 (nada importado)").arg(QString::fromStdString(options.file), file.error));
            return kFailed;
        }
        if (!record.importRules(file.rules, &error)) {
            say(error);
            return kFailed;
        }
        std::cout << file.rules.size() << " regra(s) importada(s)\n";
        return kDone;
    }
    default:
        return kFailed;
    }
}

int users(Reader& record, const HistoryOptions& options)
{
    QString error;
    const QString name = QString::fromStdString(options.user);
    switch (options.command) {
    case Command::UsersAdd: {
        const std::optional<QByteArray> password = bina::tools::readNewPassword();
        if (!password || password->isEmpty()) {
            say(QStringLiteral("users add: sem senha (nada mudou)"));
            return kFailed;
        }
        if (!record.setUser(name, QString::fromStdString(options.role), *password, &error)) {
            say(error);
            return kFailed;
        }
        return kDone;
    }
    case Command::UsersRemove:
        if (record.removeUser(name, &error))
            return kDone;
        say(error.isEmpty() ? QStringLiteral("nenhum usuário chamado %1").arg(name) : error);
        return error.isEmpty() ? kPartly : kFailed;
    case Command::UsersList: {
        const auto all = record.users(&error);
        if (!error.isEmpty()) {
            say(error);
            return kFailed;
        }
        for (const auto& user : all)
            std::cout << bina::tools::escapedField(user.name.toStdString()) << '\t' << user.role.toStdString() << '\n';
        return kDone;
    }
    default:
        return kFailed;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bina::tools;
    const auto parsed = parseHistoryArgs({argv + 1, argv + argc});
    if (const auto exitCode = finishParse(parsed, "bina-history", historyUsage()))
        return *exitCode;
    const HistoryOptions& options = parsed.options;

    // The board's settings say where the record is and where its lines are (area code).
    const bina::softboard::BoardSettingsResult settings =
        bina::softboard::readBoardSettings(bina::softboard::defaultSettingsPath());
    std::unique_ptr<Reader> record;
    const QString database = QString::fromStdString(options.database);
    if (isCentral(database)) {
        record = openCentral(database, options,
                             settings.code == 0 ? settings.config.numbering.board : bina::numbers::LocalArea{});
    } else {
        QString problem;
        const QString path = databasePath(options, settings, problem);
        if (!problem.isEmpty()) {
            say(problem);
            return kFailed;
        }
        if (readsOnly(options.command) && !QFileInfo::exists(path)) {
            say(QStringLiteral("registro de chamadas %1 não existe (ainda sem chamadas?)").arg(path));
            return kFailed;
        }
        QString error;
        std::unique_ptr<CallRecord> file = CallRecord::open(path, &error);
        if (!file)
            say(error);
        else if (settings.code == 0)
            file->setLocalArea(settings.config.numbering.board);
        record = std::move(file);
    }
    if (!record)
        return kFailed;
    switch (options.command) {
    case Command::List:
        return listCalls(*record, options);
    case Command::Export:
        return exportCalls(*record, options);
    case Command::Stats:
        return stats(*record, options);
    case Command::RulesAdd:
    case Command::RulesRemove:
    case Command::RulesList:
    case Command::RulesImport:
        return rules(*record, options);
    case Command::UsersAdd:
    case Command::UsersRemove:
    case Command::UsersList:
        return users(*record, options);
    default:
        return contacts(*record, options);
    }
}
