#include "history_options.h"

#include "numbers/phone_number.h"

#include <QDateTime>
#include <QString>

#include <set>

namespace bina::tools {

namespace {

using Command = HistoryOptions::Command;

constexpr int kDefaultListLimit = 50;

// YYYY-MM-DD or DD/MM/YYYY (a whole day), YYYY-MM-DDTHH:MM[:SS] or DD/MM/YYYY HH:MM, local time. `endOfDay` moves a bare date
// to the start of the next day, so --until includes the day it names.
std::string setDate(const std::string& option, const std::string& text, bool endOfDay, QDateTime& out)
{
    const QString value = QString::fromStdString(text).trimmed();
    const QDate date = QDate::fromString(value, Qt::ISODate);
    if (date.isValid() && value.size() == 10) {
        out = QDateTime(endOfDay ? date.addDays(1) : date, QTime(0, 0), Qt::LocalTime).toUTC();
        return {};
    }
    const QDateTime time = QDateTime::fromString(value, Qt::ISODate);
    if (time.isValid()) {
        out = time.toUTC();
        return {};
    }
    // As list and stats print dates: DD/MM/AAAA, optionally followed by HH:MM.
    const QDate shown = QDate::fromString(value, QStringLiteral("d/M/yyyy"));
    if (shown.isValid()) {
        out = QDateTime(endOfDay ? shown.addDays(1) : shown, QTime(0, 0), Qt::LocalTime).toUTC();
        return {};
    }
    const QDateTime shownTime = QDateTime::fromString(value, QStringLiteral("d/M/yyyy H:mm"));
    if (shownTime.isValid()) {
        out = QDateTime(shownTime.date(), shownTime.time(), Qt::LocalTime).toUTC();
        return {};
    }
    return option + ": \"" + text + "\" não é uma data (use DD/MM/AAAA, AAAA-MM-DD ou AAAA-MM-DDTHH:MM)";
}

}  // namespace

std::string historyUsage()
{
    return "Uso: bina-history [--database ARQUIVO|postgresql://...] COMANDO [opções]\n"
           "Mostra e exporta o registro de chamadas da placa (ou o banco central de várias placas) e\n"
           "cuida dos contatos e das regras de bloqueio.\n"
           "\n"
           "Comandos:\n"
           "  list [filtros] [--limit N]   uma chamada por linha, a mais recente primeiro, nas\n"
           "                               palavras e no formato de hora do log (padrão: 50)\n"
           "  export --format csv|json [filtros] [--limit N]\n"
           "                               todas as chamadas (ou as N mais recentes): CSV (RFC 4180,\n"
           "                               UTF-8, com cabeçalho) ou um objeto JSON por linha\n"
           "  stats [filtros]              chamadas por porta e por dia; atendidas, não atendidas\n"
           "                               (terminaram sem ninguém atender) e bloqueadas\n"
           "  contacts add NÚMERO NOME     acrescenta ou renomeia um contato\n"
           "  contacts remove NÚMERO       apaga um contato\n"
           "  contacts list                lista os contatos: NÚMERO, uma tabulação, NOME\n"
           "  contacts import ARQUIVO      importa ARQUIVO.csv (NÚMERO,NOME por linha) ou\n"
           "                               ARQUIVO.vcf (vCard 3.0/4.0: FN e cada TEL), tudo numa vez\n"
           "  block add REGRA [--motivo TEXTO] [--horario HH:MM-HH:MM] [--dias DIAS]\n"
           "                               bloqueia: um número (escrito de qualquer jeito), um\n"
           "                               prefixo do número nacional (0303*, 11*), privado,\n"
           "                               indisponivel (também chamada sem identificação) ou um\n"
           "                               tipo (telemarketing, cobranca); --horario 18:00-08:00 e\n"
           "                               --dias seg,ter,qua,qui,sex,sab,dom (ou seg-sex) limitam\n"
           "                               quando vale, na hora local da placa\n"
           "  block add --ultima [--porta N] [--board PLACA]\n"
           "                               bloqueia quem ligou por último (na porta N)\n"
           "  block remove REGRA|#ID       apaga as regras dessa REGRA (ou a de número ID)\n"
           "  block list                   lista: #ID, uma tabulação, REGRA, uma tabulação, MOTIVO\n"
           "  block import ARQUIVO         importa ARQUIVO.csv, com as colunas tipo (bloquear ou\n"
           "                               permitir), valor, motivo, horario e dias separadas por\n"
           "                               ponto e vírgula; uma linha errada recusa o arquivo\n"
           "  allow add|remove|list|import ARGUMENTOS\n"
           "                               o mesmo, para quem nunca é bloqueado (vale mais que\n"
           "                               um bloqueio)\n"
           "  users add NOME --papel recepcao|admin\n"
           "                               acrescenta um usuário do painel de chamadas (ou troca o\n"
           "                               papel e a senha); a senha vem do terminal, ou da primeira\n"
           "                               linha da entrada padrão quando ela não é um terminal\n"
           "  users remove NOME            apaga um usuário\n"
           "  users list                   lista os usuários: NOME, uma tabulação, PAPEL\n"
           "\n"
           "Filtros:\n"
           "  --board PLACA    só as chamadas dessa placa ([board] id= dela; no banco central)\n"
           "  --port N         só a porta N\n"
           "  --line NOME      só a linha NOME de outro gateway NCID (o LINE dele, exato)\n"
           "  --number TEXTO   só esse número, escrito de qualquer jeito: (48) 3222-1100,\n"
           "                   +55 48 3222-1100, 0xx48 3222-1100 e 048 3222 1100 são o mesmo;\n"
           "                   sem o DDD, o de [board] ddd= de softboard.ini\n"
           "  --since DATA     a partir de DATA (DD/MM/AAAA, DD/MM/AAAA HH:MM, AAAA-MM-DD ou\n"
           "                   AAAA-MM-DDTHH:MM, hora local)\n"
           "  --until DATA     até DATA (um dia inteiro conta inteiro)\n"
           "\n"
           "Outras opções:\n"
           "  --database ARQUIVO  o registro a usar (antes ou depois do comando); sem ela, o\n"
           "                     que a placa usa: [record] database= de\n"
           "                     ~/.config/bina/softboard.ini, ou ~/.local/share/bina/calls.sqlite;\n"
           "                     postgresql://usuario@servidor/bina (sem senha) usa o banco central\n"
           "                     que o bina-collector grava, com todas as placas\n"
           "  --password-file ARQUIVO  a senha do banco central (só a primeira linha); sem ela,\n"
           "                     a de PGPASSFILE ou ~/.pgpass. Nunca na linha de comando\n"
           "  --organisation NOME  de quem são as chamadas no banco central ([collector]\n"
           "                     organisation= do coletor; padrão bina)\n"
           "  --help           este texto\n"
           "\n"
           "Exportação: colunas id, board_id, port, start_utc, end_utc, rings, number, e164,\n"
           "national, kind, place, reason, line_name, contact_name, signalling, answered_utc,\n"
           "hung_up_utc, blocked_utc, block_rule, line, direction, dialled; horas em ISO 8601, UTC.\n"
           "line: a linha de outro gateway NCID (port fica vazio); direction: in ou out (feita\n"
           "dessa linha); dialled: o número que quem ligou discou, quando a linha o manda. kind:\n"
           "fixo, celular, gratuito, telemarketing, cobranca, tarifa_compartilhada, servico,\n"
           "internacional ou desconhecido.\n"
           "No CSV, uma célula que começaria por =, +, -, @, tabulação ou CR ganha um ' na frente,\n"
           "para a planilha não a tomar por fórmula.\n"
           "\n"
           "Saída: 0 feito; 1 feito em parte (linhas do arquivo importado puladas, cada uma dita com\n"
           "o seu número; contato a apagar que não existia); 2 argumentos errados, registro ou\n"
           "arquivo que não pôde ser lido ou gravado.\n";
}

ParseResult<HistoryOptions> parseHistoryArgs(const std::vector<std::string>& args)
{
    ParseResult<HistoryOptions> result;
    HistoryOptions& o = result.options;
    std::set<std::string> given;
    std::string format;
    int port = 0;
    int limit = -1;
    const auto note = [&given](const char* name, std::string problem) {
        given.insert(name);
        return problem;
    };
    const std::vector<OptionSpec> specs = {
        {"--database", true,
         [&](const std::string& v) {
             o.database = v;
             return note("--database", v.empty() ? "--database: caminho vazio" : "");
         }},
        {"--password-file", true,
         [&](const std::string& v) {
             o.passwordFile = v;
             return note("--password-file", v.empty() ? "--password-file: caminho vazio" : "");
         }},
        {"--organisation", true,
         [&](const std::string& v) {
             o.organisation = v;
             return note("--organisation", v.empty() ? "--organisation: nome vazio" : "");
         }},
        {"--board", true,
         [&](const std::string& v) {
             o.query.board = QString::fromStdString(v);
             return note("--board", v.empty() ? "--board: nome vazio" : "");
         }},
        {"--port", true, [&](const std::string& v) { return note("--port", setInt("--port", v, 1, 32767, port)); }},
        {"--line", true,
         [&](const std::string& v) {
             o.query.line = QString::fromStdString(v);
             return note("--line", v.empty() ? "--line: nome vazio" : "");
         }},
        {"--number", true,
         [&](const std::string& v) {
             o.query.number = QString::fromStdString(v);
             // Without a digit it would name every call without a number.
             const bool noDigits = numbers::digitsOnly(o.query.number).isEmpty();
             return note("--number",
                         noDigits ? "--number: " + record::noDigitsRefusal(o.query.number).toStdString() : "");
         }},
        {"--since", true,
         [&](const std::string& v) { return note("--since", setDate("--since", v, false, o.query.since)); }},
        {"--until", true,
         [&](const std::string& v) { return note("--until", setDate("--until", v, true, o.query.until)); }},
        {"--limit", true,
         [&](const std::string& v) { return note("--limit", setInt("--limit", v, 0, 100'000'000, limit)); }},
        {"--papel", true,
         [&](const std::string& v) {
             o.role = v;
             return note("--papel", v == "recepcao" || v == "admin" ? "" : "--papel: use recepcao ou admin");
         }},
        {"--format", true,
         [&](const std::string& v) {
             format = v;
             return note("--format", "");
         }},
        {"--motivo", true,
         [&](const std::string& v) {
             o.reason = v;
             return note("--motivo", "");
         }},
        {"--horario", true,
         [&](const std::string& v) {
             o.hours = v;
             return note("--horario", "");
         }},
        {"--dias", true,
         [&](const std::string& v) {
             o.days = v;
             return note("--dias", "");
         }},
        {"--ultima", false,
         [&](const std::string&) {
             o.lastCaller = true;
             return note("--ultima", "");
         }},
        {"--porta", true, [&](const std::string& v) { return note("--porta", setInt("--porta", v, 1, 32767, port)); }},
    };
    std::vector<std::string> words;
    result.status = scanArgs(args, specs, &words, result.error);
    if (result.status != ParseStatus::Run)
        return result;

    const auto fail = [&result](std::string error) {
        result.status = ParseStatus::Error;
        result.error = std::move(error);
        return result;
    };
    if (words.empty())
        return fail("falta o comando (list, export, stats, contacts, block, allow ou users)");
    const std::string& command = words[0];
    std::size_t wanted = 1;
    std::set<std::string> allowed{"--database", "--password-file", "--organisation"};
    const std::set<std::string> filters{"--board", "--port", "--line", "--number", "--since", "--until"};
    if (command == "list" || command == "export" || command == "stats") {
        o.command = command == "list" ? Command::List : command == "export" ? Command::Export : Command::Stats;
        allowed.insert(filters.begin(), filters.end());
        if (o.command != Command::Stats)
            allowed.insert("--limit");
        if (o.command == Command::Export)
            allowed.insert("--format");
    } else if (command == "contacts") {
        if (words.size() < 2)
            return fail("contacts: falta add, remove, list ou import");
        const std::string& action = words[1];
        if (action == "add") {
            o.command = Command::ContactsAdd;
            wanted = 4;
        } else if (action == "remove") {
            o.command = Command::ContactsRemove;
            wanted = 3;
        } else if (action == "list") {
            o.command = Command::ContactsList;
            wanted = 2;
        } else if (action == "import") {
            o.command = Command::ContactsImport;
            wanted = 3;
        } else {
            return fail("contacts: \"" + action + "\" não é add, remove, list nem import");
        }
    } else if (command == "block" || command == "allow") {
        o.rules = command == "block" ? record::RuleList::Block : record::RuleList::Allow;
        if (words.size() < 2)
            return fail(command + ": falta add, remove, list ou import");
        const std::string& action = words[1];
        if (action == "add") {
            o.command = Command::RulesAdd;
            allowed.insert({"--motivo", "--horario", "--dias"});
            if (command == "block")
                allowed.insert({"--ultima", "--porta", "--port", "--board"});
            wanted = given.count("--ultima") ? 2 : 3;
        } else if (action == "remove") {
            o.command = Command::RulesRemove;
            wanted = 3;
        } else if (action == "list") {
            o.command = Command::RulesList;
            wanted = 2;
        } else if (action == "import") {
            o.command = Command::RulesImport;
            wanted = 3;
        } else {
            return fail(command + ": \"" + action + "\" não é add, remove, list nem import");
        }
    } else if (command == "users") {
        if (words.size() < 2)
            return fail("users: falta add, remove ou list");
        const std::string& action = words[1];
        if (action == "add") {
            o.command = Command::UsersAdd;
            wanted = 3;
            allowed.insert("--papel");
            if (!given.count("--papel"))
                return fail("users add: falta --papel recepcao|admin");
        } else if (action == "remove") {
            o.command = Command::UsersRemove;
            wanted = 3;
        } else if (action == "list") {
            o.command = Command::UsersList;
            wanted = 2;
        } else {
            return fail("users: \"" + action + "\" não é add, remove nem list");
        }
    } else {
        return fail("\"" + command + "\" não é um comando (list, export, stats, contacts, block, allow ou users)");
    }
    if (words.size() != wanted)
        return fail(command + ": " + std::to_string(wanted - 1) + " argumento(s) esperado(s), " +
                    std::to_string(words.size() - 1) + " dado(s)");
    for (const std::string& option : given) {
        if (!allowed.count(option))
            return fail(option + " não se aplica a " + command);
    }
    if ((given.count("--porta") || given.count("--port") || given.count("--board")) &&
        o.command == Command::RulesAdd && !o.lastCaller)
        return fail("--porta e --board só se aplicam com --ultima");
    if (o.command == Command::RulesAdd && !o.lastCaller)
        o.number = words[2];
    else if (o.command == Command::RulesRemove)
        o.number = words[2];
    else if (o.command == Command::RulesImport)
        o.file = words[2];
    if (o.command == Command::ContactsAdd) {
        o.number = words[2];
        o.name = words[3];
    } else if (o.command == Command::ContactsRemove) {
        o.number = words[2];
    } else if (o.command == Command::ContactsImport) {
        o.file = words[2];
    } else if (o.command == Command::UsersAdd || o.command == Command::UsersRemove) {
        o.user = words[2];
    }
    if (o.command == Command::Export) {
        if (format != "csv" && format != "json")
            return fail("export: --format csv ou --format json");
        o.json = format == "json";
    }
    // A gateway's line is no port of the board: both together would never find a call.
    if (given.count("--line") && given.count("--port"))
        return fail("--line e --port não combinam: a linha de outro gateway não é uma porta da placa");
    if (given.count("--port") || given.count("--porta"))
        o.query.port = port;
    o.query.limit = limit >= 0 ? limit : (o.command == Command::List ? kDefaultListLimit : 0);
    return result;
}

}  // namespace bina::tools
