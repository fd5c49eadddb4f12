// Client jobs (feature set 3) on a real server, a real socket client and a real call record.
#include "ncid/ncid_server.h"
#include "ncid/ncid_service.h"
#include "ncid/record_feed.h"

#include "board_fixture.h"
#include "ncid_test_support.h"
#include "record/call_record.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace bina::ncid;
using namespace bina::ncid::testing;
namespace record = bina::record;
using bina::softboard::testing::waitFor;

namespace {

using Lines = std::vector<QByteArray>;

// The record's contacts and lists as bina-board hands them to the server.
ContactJobs contactsOf(record::CallRecord& calls)
{
    NcidService::Sources sources = RecordFeed::sourcesFor(calls);
    return sources.contacts;
}

JobAccess access(JobAccess::Level level, const char* from)
{
    return {level, *parseAddressRanges(QString::fromLatin1(from))};
}

// Sends one job and returns what came back before the server's answer to a REQ: YO sent after
// it: the job's answer, or nothing.
Lines ask(LineClient& client, const QByteArray& job)
{
    const std::size_t before = client.lines.size();
    const int acks = client.count("ACK: REQ: YO");
    client.socket.write(job + "\r\nREQ: YO\r\n");
    if (!waitFor([&] { return client.count("ACK: REQ: YO") > acks; }))
        return {"(no answer to REQ: YO)"};
    return Lines(client.lines.begin() + static_cast<std::ptrdiff_t>(before), client.lines.end() - 1);
}

Lines status(const char* text)
{
    return {"402 Start of data showing status of handled request", QByteArray("RESP: ") + text, "411 End of response"};
}

Lines ok(const char* text)
{
    return {"400 Start of data requiring OK", QByteArray("INFO: ") + text, "410 End of data"};
}

Lines info(const char* alias, const char* list = "neither")
{
    return {"403 Start of data defining permitted requests", QByteArray("INFO: alias ") + alias,
            QByteArray("INFO: ") + list, "INFO: dial NODIAL", "411 End of response"};
}

const char* const kNothingToUpdate =
    "Nenhuma mudança: o registro de chamadas não é reescrito, os contatos valem para as próximas chamadas";

void addCall(record::CallRecord& calls, const char* number, const char* name)
{
    record::CallRow state;
    state.boardId = QStringLiteral("b");
    state.port = 1;
    state.startUtc = QDateTime::currentDateTimeUtc().addSecs(-60);
    state.number = QString::fromLatin1(number);
    state.lineName = QString::fromLatin1(name);
    ASSERT_TRUE(calls.append({record::NewEvent{record::CallRecord::newCall(), state, record::EventType::CallerId,
                                               state.startUtc}}));
}

}  // namespace

// Every job's exact answer, in order on one record, and what the record holds after each.
TEST(NcidJobs, EachJobGetsItsAnswerBlockAndChangesTheContactsAsAsked)
{
    QTemporaryDir folder;
    QString error;
    auto calls = record::CallRecord::open(folder.filePath(QStringLiteral("calls.sqlite")), &error);
    ASSERT_TRUE(calls) << error.toStdString();
    addCall(*calls, "1133224455", "MARIA");
    NcidServer::Options options;
    options.jobs = access(JobAccess::Level::Write, "127.0.0.1");
    options.contacts = contactsOf(*calls);
    options.sendLog = true;
    options.callLog = [&calls](int limit) { return std::optional(calls->recentCalls(limit)); };
    options.announced = {true, QStringLiteral("BR")};
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    LineClient client(server.port());
    LineClient other(server.port());
    ASSERT_TRUE(waitFor([&] { return client.started() && other.started(); }));
    EXPECT_EQ(client.lines[1], "210 API: 1.11 Feature Set 1 2 3 4");
    const auto stored = [&] {
        const auto rows = calls->recentCalls(10);
        return rows.size() == 1 ? rows[0].lineName + QLatin1Char('|') + rows[0].number : QStringLiteral("?");
    };
    const QString storedBefore = stored();

    struct Case {
        QByteArray job;
        Lines answer;
        const char* contactAfter;  // the contact of 1133224455 after it; nullptr: none
    } cases[] = {
        {"REQ: INFO 1133224455&&MARIA", info("NOALIAS"), nullptr},
        {"REQ: INFO 1133224455&&MARIA&&P1", info("NOALIAS NOALIAS"), nullptr},
        {"REQ: alias add \"1133224455&&Dona Maria\" \"NOALIAS&&MARIA\"", status("Apelido de 1133224455: Dona Maria"),
         "Dona Maria"},
        {"REQ: INFO 1133224455&&MARIA&&P1", info("NAMEDEP NOALIAS"), "Dona Maria"},
        {"REQ: INFO (11) 3322-4455&&MARIA", info("NAMEDEP"), "Dona Maria"},
        {"REQ: INFO PRIVATE&&PRIVATE", info("NOALIAS"), "Dona Maria"},
        {"REQ: alias add \"1133224455&&Outra\" \"NAMEDEP&&MARIA\"",
         status("Erro: 1133224455 já tem apelido; use modify"), "Dona Maria"},
        {"REQ: alias modify \"1133224455&&Maria S.\" \"NAMEDEP&&MARIA\"", status("Apelido de 1133224455: Maria S."),
         "Maria S."},
        {"REQ: alias add \"abc&&X\" \"NOALIAS&&X\"",
         status("Erro: use REQ: alias add \"<número>&&<apelido>\" \"<tipo>&&<nome>\""), "Maria S."},
        {"REQ: alias add 1133224455", status("Erro: use REQ: alias add \"<número>&&<apelido>\" \"<tipo>&&<nome>\""),
         "Maria S."},
        {"REQ: alias add \"1133224455&&X", status("Erro: use REQ: alias add \"<número>&&<apelido>\" \"<tipo>&&<nome>\""),
         "Maria S."},
        {"REQ: alias rename \"1133224455&&X\"",
         status("Erro: use REQ: alias add|modify|remove \"<número>&&<apelido>\" \"<tipo>&&<nome>\""), "Maria S."},
        {"REQ: alias modify \"1133224455&&X\" \"NMBRONLY&&MARIA\"",
         status("Erro: só há apelidos de nome por número (NAMEDEP), não NMBRONLY"), "Maria S."},
        // To nothing is to remove.
        {"REQ: alias modify \"1133224455&&\" \"NAMEDEP&&MARIA\"", status("Apelido de 1133224455 removido"), nullptr},
        {"REQ: alias remove \"1133224455&&\" \"NAMEDEP&&MARIA\"", status("Erro: 1133224455 não tem apelido"), nullptr},
        {"REQ: alias add \"1133224455&&\" \"NOALIAS&&MARIA\"", status("Erro: falta o apelido de 1133224455"), nullptr},
        {"REQ: alias add \"1133224455&&A*B\x01" "C\" \"NOALIAS&&MARIA\"", status("Apelido de 1133224455: A-B C"),
         "A-B C"},
        {"REQ: alias remove \"1133224455&&\" \"NAMEDEP&&A-B C\"", status("Apelido de 1133224455 removido"), nullptr},
        {"REQ: alias add \"1133224455&&A-B C\"", status("Apelido de 1133224455: A-B C"), "A-B C"},
        {"REQ: INFO semnumero", status("Erro: use REQ: INFO <número>&&<nome>[&&<linha>]"), "A-B C"},
        {"REQ: INFO 1&&2&&3&&4", status("Erro: use REQ: INFO <número>&&<nome>[&&<linha>]"), "A-B C"},
        {"REQ: INFO &&MARIA", status("Erro: use REQ: INFO <número>&&<nome>[&&<linha>]"), "A-B C"},
        {"REQ: ", status("Erro: use REQ: <pedido> [<argumentos>]"), "A-B C"},
        {"REQ: RELOAD", ok("Nada a recarregar: contatos e listas valem assim que mudam"), "A-B C"},
        {"REQ: UPDATE", ok(kNothingToUpdate), "A-B C"},
        {"REQ: UPDATES", ok(kNothingToUpdate), "A-B C"},
        // Nothing is pending: the client's answer to an update changes nothing and gets none.
        {"WRK: ACCEPT LOG", {}, "A-B C"},
        {"WRK: ACCEPT LOGS", {}, "A-B C"},
        {"WRK: REJECT LOG", {}, "A-B C"},
        {"WRK: REJECT LOGS", {}, "A-B C"},
        {"WRK: ACCEPT", status("Erro: use WRK: ACCEPT|REJECT LOG|LOGS"), "A-B C"},
        {"WRK: accept log", status("Erro: use WRK: ACCEPT|REJECT LOG|LOGS"), "A-B C"},
        {"REQ: RELOAD now", status("Erro: REQ: RELOAD não leva argumentos"), "A-B C"},
        {"REQ: reload", status("Erro: pedido desconhecido: reload"), "A-B C"},
        {"REQ: DIAL 1133224455&&MARIA&&P1", status("Erro: pedido desconhecido: DIAL"), "A-B C"},
        {"REQ: REREAD",
         {"CIDLOG: " + client.lines[2].mid(8), "250 End of call log", "OPT: hangup-1", "OPT: country: BR",
          "300 End of connection startup"},
         "A-B C"},
        {"REQ: black add \"(11) 3322-4455\" \"vende seguro\"", status("(11) 3322-4455 bloqueado"), "A-B C"},
        {"REQ: INFO 1133224455&&X", info("NAMEDEP", "black number"), "A-B C"},
        {"REQ: white add \"0303*\" \"\"", status("0303* liberado"), "A-B C"},
        {"REQ: white add \"1133224455\"", status("1133224455 liberado"), "A-B C"},
        {"REQ: INFO 1133224455&&X", info("NAMEDEP", "white number"), "A-B C"},
        {"REQ: white remove \"1133224455\" \"\"", status("1133224455 saiu da lista de liberados"), "A-B C"},
        {"REQ: black remove \"1133224455\" \"\"", status("1133224455 saiu da lista de bloqueados"), "A-B C"},
        {"REQ: black remove \"1133224455\" \"\"", status("Erro: 1133224455 não está na lista de bloqueados"), "A-B C"},
        {"REQ: INFO 1133224455&&X", info("NAMEDEP"), "A-B C"},
        {"REQ: black add", status("Erro: use REQ: black add|remove \"<número>\" \"<comentário>\""), "A-B C"},
        {"REQ: white clear \"0303*\"", status("Erro: use REQ: white add|remove \"<número>\" \"<comentário>\""),
         "A-B C"},
        {"REQ: black add \"0303\" \"a\" \"b\"", status("Erro: use REQ: black add|remove \"<número>\" \"<comentário>\""),
         "A-B C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.constData());
        EXPECT_EQ(ask(client, c.job), c.answer);
        const auto contact = calls->contactName(QStringLiteral("1133224455"));
        if (c.contactAfter)
            EXPECT_EQ(contact.value_or(QString()), QString::fromUtf8(c.contactAfter));
        else
            EXPECT_FALSE(contact.has_value()) << contact->toStdString();
    }
    // UPDATE and WRK: ACCEPT never touched the stored call.
    EXPECT_EQ(stored(), storedBefore);
    // Answers go to the client that asked, and to no other.
    EXPECT_TRUE(other.after300().empty()) << other.after300().front().constData();
    // Each change logged with who made it.
    EXPECT_EQ(notices.filter(QStringLiteral("NCID: 127.0.0.1 ")),
              QStringList({QStringLiteral("NCID: 127.0.0.1 acrescentou o contato 1133224455 = Dona Maria"),
                           QStringLiteral("NCID: 127.0.0.1 mudou o contato 1133224455 = Maria S."),
                           QStringLiteral("NCID: 127.0.0.1 removeu o contato 1133224455"),
                           QStringLiteral("NCID: 127.0.0.1 acrescentou o contato 1133224455 = A-B C"),
                           QStringLiteral("NCID: 127.0.0.1 removeu o contato 1133224455"),
                           QStringLiteral("NCID: 127.0.0.1 acrescentou o contato 1133224455 = A-B C"),
                           QStringLiteral("NCID: 127.0.0.1 bloqueou (11) 3322-4455"),
                           QStringLiteral("NCID: 127.0.0.1 liberou 0303*"),
                           QStringLiteral("NCID: 127.0.0.1 liberou 1133224455"),
                           QStringLiteral("NCID: 127.0.0.1 tirou 1133224455 da lista de liberados"),
                           QStringLiteral("NCID: 127.0.0.1 tirou 1133224455 da lista de bloqueados")}));
    // What the lists hold after them: the allowed prefix, and the reason given with the block gone.
    const auto rules = calls->rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].list, record::RuleList::Allow);
    EXPECT_EQ(rules[0].value, QStringLiteral("0303*"));
}

// The OPT: lines come between the call log's 25x line and the 300, only for what the server runs
// with; REQ: REREAD sends them again with the log.
TEST(NcidJobs, OptionLinesSayWhatTheServerRunsWith)
{
    struct Case {
        const char* name;
        ServerOptions announced;
        Lines options;
    } cases[] = {
        {"blocking on, in Brazil", {true, QStringLiteral("BR")}, {"OPT: hangup-1", "OPT: country: BR"}},
        {"no port turns calls away", {false, QStringLiteral("PT")}, {"OPT: country: PT"}},
        {"nothing known", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NcidServer::Options options;
        options.jobs = access(JobAccess::Level::Read, "127.0.0.1");
        options.announced = c.announced;
        NcidServer server(options);
        ASSERT_TRUE(server.listen(nullptr));
        LineClient client(server.port());
        ASSERT_TRUE(waitFor([&] { return client.started(); }));
        Lines startup = {"253 No Call log"};
        startup.insert(startup.end(), c.options.begin(), c.options.end());
        startup.push_back("300 End of connection startup");
        EXPECT_EQ(Lines(client.lines.begin() + 2, client.lines.end()), startup);
        EXPECT_EQ(ask(client, "REQ: REREAD"), startup);
    }
}

// Who may do what: jobs=none answers nothing and announces set 1 only; jobs=read answers INFO
// and refuses changes; jobs=write changes only from jobs_from.
TEST(NcidJobs, ChangesOnlyFromJobsFromAndOnlyWithJobsWrite)
{
    struct Case {
        const char* name;
        JobAccess::Level level;
        const char* from;       // jobs_from
        const char* clientAt;  // the client's address
        const char* features;
        Lines addAnswer;
        bool added;
    } cases[] = {
        {"jobs=none", JobAccess::Level::None, "127.0.0.1", "127.0.0.1", "1 2 4", {}, false},
        {"jobs=read", JobAccess::Level::Read, "127.0.0.1", "127.0.0.1", "1 2 3 4",
         status("Erro: este servidor não aceita mudanças ([ncid] jobs=read)"), false},
        {"outside jobs_from", JobAccess::Level::Write, "127.0.0.1,::1", "127.0.0.2", "1 2 3 4",
         status("Erro: mudanças só de [ncid] jobs_from= (este cliente: 127.0.0.2)"), false},
        {"inside a range of jobs_from", JobAccess::Level::Write, "::1,127.0.0.0/29", "127.0.0.2", "1 2 3 4",
         status("Apelido de 4433221100: Novo"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString error;
        auto calls = record::CallRecord::open(folder.filePath(QStringLiteral("calls.sqlite")), &error);
        ASSERT_TRUE(calls) << error.toStdString();
        NcidServer::Options options;
        options.jobs = access(c.level, c.from);
        options.contacts = contactsOf(*calls);
        NcidServer server(options);
        ASSERT_TRUE(server.listen(nullptr));
        LineClient client(server.port(), QHostAddress(QString::fromLatin1(c.clientAt)));
        ASSERT_TRUE(waitFor([&] { return client.started(); }));
        EXPECT_EQ(client.lines[1], QByteArray("210 API: 1.11 Feature Set ") + c.features);
        if (c.level == JobAccess::Level::None) {
            for (const char* job : {"REQ: INFO 4433221100&&X", "REQ: REREAD", "WRK: ACCEPT"})
                EXPECT_EQ(ask(client, job), Lines{}) << job;
        } else {
            EXPECT_EQ(ask(client, "REQ: INFO 4433221100&&X"), info("NOALIAS"));
        }
        EXPECT_EQ(ask(client, "REQ: alias add \"4433221100&&Novo\" \"NOALIAS&&X\""), c.addAnswer);
        EXPECT_EQ(calls->contactName(QStringLiteral("4433221100")).has_value(), c.added);
        // Off the lists whoever asks, unless allowed.
        EXPECT_EQ(ask(client, "REQ: black add \"4433221100\" \"\"").empty(), c.level == JobAccess::Level::None);
        EXPECT_EQ(calls->rules().size(), c.added ? 1u : 0u);
    }
}
