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

// Sends one job and returns its answer block, from the 40x line to the 41x line.
std::vector<QByteArray> ask(LineClient& client, const QByteArray& job)
{
    const std::size_t before = client.lines.size();
    client.socket.write(job + "\r\n");
    const auto ended = [&] {
        for (std::size_t i = before; i < client.lines.size(); ++i) {
            if (client.lines[i].startsWith("41"))
                return true;
        }
        return false;
    };
    if (!waitFor(ended))
        return {};
    std::vector<QByteArray> block(client.lines.begin() + static_cast<std::ptrdiff_t>(before), client.lines.end());
    return block;
}

std::vector<QByteArray> response(const char* text)
{
    return {"400 Start of data requiring OK", QByteArray("RESP: ") + text, "410 End of data"};
}

std::vector<QByteArray> info(const char* alias, const char* list = "neither")
{
    return {"403 Start of data defining permitted requests", QByteArray("INFO: alias ") + alias,
            QByteArray("INFO: ") + list, "411 End of data"};
}

}  // namespace

// Every job's exact answer, in order on one record, and what the record holds after each.
TEST(NcidJobs, EachJobGetsItsAnswerBlockAndChangesTheContactsAsAsked)
{
    QTemporaryDir folder;
    QString error;
    auto calls = record::CallRecord::open(folder.filePath(QStringLiteral("calls.sqlite")), &error);
    ASSERT_TRUE(calls) << error.toStdString();
    NcidServer::Options options;
    options.jobs = access(JobAccess::Level::Write, "127.0.0.1");
    options.contacts = contactsOf(*calls);
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    LineClient client(server.port());
    LineClient other(server.port());
    ASSERT_TRUE(waitFor([&] { return client.started() && other.started(); }));
    EXPECT_EQ(client.lines[1], "210 API: 1.11 Feature Set 1 2 3 4");

    struct Case {
        QByteArray job;
        std::vector<QByteArray> answer;
        const char* contactAfter;  // the contact of 1133224455 after it; nullptr: none
    } cases[] = {
        {"REQ: INFO 1133224455&&MARIA&&P1", info("NOALIAS"), nullptr},
        {"REQ: alias add \"1133224455&&Dona Maria\" NMBRONLY", response("Apelido de 1133224455: Dona Maria"),
         "Dona Maria"},
        {"REQ: INFO 1133224455&&MARIA&&P1", info("Dona Maria"), "Dona Maria"},
        {"REQ: INFO (11) 3322-4455&&MARIA", info("Dona Maria"), "Dona Maria"},
        {"REQ: alias add \"1133224455&&Outra\"", response("Erro: 1133224455 já tem apelido; use modify"),
         "Dona Maria"},
        {"REQ: alias modify \"1133224455&&Maria S.\"", response("Apelido de 1133224455: Maria S."), "Maria S."},
        {"REQ: alias modify \"1133224455&&\"", response("Erro: falta o apelido de 1133224455"), "Maria S."},
        {"REQ: alias add \"abc&&X\"", response("Erro: use REQ: alias add \"<número>&&<apelido>\""), "Maria S."},
        {"REQ: alias add 1133224455", response("Erro: use REQ: alias add \"<número>&&<apelido>\""), "Maria S."},
        {"REQ: alias rename \"1133224455&&X\"",
         response("Erro: use REQ: alias add|modify|remove \"<número>&&<apelido>\""), "Maria S."},
        {"REQ: alias modify \"1133224455&&X\" NAMEONLY",
         response("Erro: só há apelidos de números (NMBRONLY), não NAMEONLY"), "Maria S."},
        {"REQ: alias remove \"1133224455&&\"", response("Apelido de 1133224455 removido"), nullptr},
        {"REQ: alias remove \"1133224455&&\"", response("Erro: 1133224455 não tem apelido"), nullptr},
        {"REQ: alias add \"1133224455&&A*B\x01" "C\"", response("Apelido de 1133224455: A-B C"), "A-B C"},
        {"REQ: INFO semnumero", response("Erro: use REQ: INFO <número>&&<nome>"), "A-B C"},
        {"REQ: RELOAD", response("Nada a recarregar: os contatos valem assim que mudam"), "A-B C"},
        {"REQ: REREAD", response("Nada a recarregar: os contatos valem assim que mudam"), "A-B C"},
        {"REQ: UPDATE", response("O registro de chamadas não é reescrito: os apelidos valem para as próximas chamadas"),
         "A-B C"},
        {"REQ: DIAL 1133224455", response("Erro: pedido desconhecido: DIAL"), "A-B C"},
        {"REQ: black add \"(11) 3322-4455\" \"vende seguro\"", response("(11) 3322-4455 bloqueado"), "A-B C"},
        {"REQ: INFO 1133224455&&X", info("A-B C", "black (11) 3322-4455"), "A-B C"},
        {"REQ: white add 0303*", response("0303* liberado"), "A-B C"},
        {"REQ: black remove 1133224455", response("1133224455 saiu da lista de bloqueados"), "A-B C"},
        {"REQ: black remove 1133224455", response("Erro: 1133224455 não está na lista de bloqueados"), "A-B C"},
        {"REQ: INFO 1133224455&&X", info("A-B C"), "A-B C"},
        {"REQ: black add", response("Erro: use REQ: black add|remove \"<número>\""), "A-B C"},
        {"REQ: white clear 0303*", response("Erro: use REQ: white add|remove \"<número>\""), "A-B C"},
        {"REQ: black add \"0303\" \"a\" \"b\"", response("Erro: use REQ: black add|remove \"<número>\""), "A-B C"},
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
    // Answers go to the client that asked, and to no other.
    client.socket.write("REQ: YO\r\n");
    ASSERT_TRUE(waitFor([&] { return client.count("ACK: REQ: YO") == 1; }));
    EXPECT_TRUE(other.after300().empty()) << other.after300().front().constData();
    // Each change logged with who made it.
    EXPECT_EQ(notices.filter(QStringLiteral("NCID: 127.0.0.1 ")),
              QStringList({QStringLiteral("NCID: 127.0.0.1 acrescentou o contato 1133224455 = Dona Maria"),
                           QStringLiteral("NCID: 127.0.0.1 mudou o contato 1133224455 = Maria S."),
                           QStringLiteral("NCID: 127.0.0.1 removeu o contato 1133224455"),
                           QStringLiteral("NCID: 127.0.0.1 acrescentou o contato 1133224455 = A-B C"),
                           QStringLiteral("NCID: 127.0.0.1 bloqueou (11) 3322-4455"),
                           QStringLiteral("NCID: 127.0.0.1 liberou 0303*"),
                           QStringLiteral("NCID: 127.0.0.1 tirou 1133224455 da lista de bloqueados")}));
    // What the lists hold after them: the allowed prefix, and the reason given with the block gone.
    const auto rules = calls->rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].list, record::RuleList::Allow);
    EXPECT_EQ(rules[0].value, QStringLiteral("0303*"));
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
        std::vector<QByteArray> addAnswer;
        bool added;
    } cases[] = {
        {"jobs=none", JobAccess::Level::None, "127.0.0.1", "127.0.0.1", "1 2 4", {}, false},
        {"jobs=read", JobAccess::Level::Read, "127.0.0.1", "127.0.0.1", "1 2 3 4",
         response("Erro: este servidor não aceita mudanças ([ncid] jobs=read)"), false},
        {"outside jobs_from", JobAccess::Level::Write, "127.0.0.1,::1", "127.0.0.2", "1 2 3 4",
         response("Erro: mudanças só de [ncid] jobs_from= (este cliente: 127.0.0.2)"), false},
        {"inside a range of jobs_from", JobAccess::Level::Write, "::1,127.0.0.0/29", "127.0.0.2", "1 2 3 4",
         response("Apelido de 4433221100: Novo"), true},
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
            client.socket.write("REQ: alias add \"4433221100&&Novo\"\r\nREQ: YO\r\n");
            ASSERT_TRUE(waitFor([&] { return client.count("ACK: REQ: YO") == 1; }));
            EXPECT_EQ(client.after300(), std::vector<QByteArray>{"ACK: REQ: YO"});
        } else {
            EXPECT_EQ(ask(client, "REQ: INFO 4433221100&&X"), info("NOALIAS"));
            EXPECT_EQ(ask(client, "REQ: alias add \"4433221100&&Novo\""), c.addAnswer);
        }
        EXPECT_EQ(calls->contactName(QStringLiteral("4433221100")).has_value(), c.added);
    }
}
