// NCID on the real software board: a simulated call, committed to the call record, read by real
// TCP clients and by a stand-in NCID server through the gateway.
#include "ncid/ncid_server.h"
#include "ncid/record_feed.h"

#include "board_fixture.h"
#include "component/return_codes.h"
#include "ncid_test_support.h"
#include "record/call_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace bina;
using namespace bina::ncid;
using namespace bina::ncid::testing;
using softboard::SoftBoard;
using softboard::testing::BoardFolder;
using softboard::testing::callSpec;
using softboard::testing::waitFor;

namespace {

// The simulated caller's number as the record places it (API 1.11's fields).
const QByteArray kFacts = QByteArrayLiteral("*FNMBR*(11) 3322-4455*NTYPE*FIXED*CTRY*BR*LOCA*S\xC3\xA3o Paulo - SP*");
const QByteArray kMariaWithFacts = "*LINE*Recepcao*NMBR*1133224455*MESG*NONE*NAME*MARIA SILVA" + kFacts;

bool identifiedCallEnded(const record::CallRecord& record)
{
    for (const record::CallRow& call : record.recentCalls(0)) {
        if (call.endUtc.isValid() && call.number == QLatin1String("1133224455"))
            return true;
    }
    return false;
}

// Port 1 plays one FSK call (ring, caller ID, two rings, the end); port 2 is silent.
QString settingsWith(const BoardFolder& folder, const QByteArray& ncid, const QByteArray& port1 = {})
{
    const QString call = folder.writeCall(QStringLiteral("call.wav"),
                                          callSpec(dsp::SimSignalling::Bell202, "1133224455", "MARIA SILVA"));
    return folder.writeSettings("[board]\nports=2\n[port1]\nsource=wav:" + call.toUtf8() + "\nlabel=Recepcao\n" +
                                port1 + "[port2]\nsource=none\n[ncid]\n" + ncid);
}

std::unique_ptr<RecordFeed> feedFor(SoftBoard& board, const QString& settingsPath)
{
    const NcidSettingsResult settings = readNcidSettings(settingsPath, 2);
    EXPECT_TRUE(settings.error.isEmpty()) << settings.error.toStdString();
    QString error;
    auto feed = RecordFeed::start(settings.settings, board.record(), QStringLiteral("board"), 2, &error);
    EXPECT_TRUE(feed) << error.toStdString();
    if (feed) {
        feed->setMonitored(1, true);
        feed->setMonitored(2, true);
    }
    return feed;
}

// The board's options for these tests: before port 1's line plays, FSK on, the feed started on
// `path`'s settings and, with `client`, a client past its start-up lines; then `more`.
struct FedBoard {
    std::unique_ptr<RecordFeed> feed;
    std::unique_ptr<LineClient> live;

    SoftBoard::Options options(const QString& path, bool client, std::function<void()> more = {})
    {
        SoftBoard::Options o;
        o.speed = 0;
        o.beforeAudio = [this, path, client, more](SoftBoard& board) {
            short port = 1;
            board.EnableFskDetection(port, 1, 0);
            feed = feedFor(board, path);
            ASSERT_TRUE(feed);
            if (client) {
                live = std::make_unique<LineClient>(feed->serverPort());
                ASSERT_TRUE(waitFor([&] { return live->started(); }));
            }
            if (more)
                more();
        };
        return o;
    }
};

}  // namespace

TEST(NcidBoard, ASimulatedCallReachesAClientLineByLineAndIsInTheLogOfTheNext)
{
    BoardFolder folder;
    const QString path = settingsWith(folder, "listen=0\nsend_log=true\n");
    FedBoard fed;
    SoftBoard board(fed.options(path, true));
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(fed.live);
    const std::unique_ptr<LineClient>& live = fed.live;
    ASSERT_TRUE(waitFor([&] { return live->after300().size() >= 6; })) << live->after300().size();
    const auto lines = live->after300();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].startsWith("CIDINFO: *LINE*Recepcao*RING*1*TIME*")) << lines[0].constData();
    EXPECT_TRUE(lines[1].startsWith("CID: *DATE*")) << lines[1].constData();
    EXPECT_TRUE(lines[1].endsWith(kMariaWithFacts))
        << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("CIDINFO: *LINE*Recepcao*RING*2*"));
    EXPECT_TRUE(lines[3].startsWith("CIDINFO: *LINE*Recepcao*RING*3*"));
    EXPECT_TRUE(lines[4].startsWith("CIDINFO: *LINE*Recepcao*RING*0*"));
    EXPECT_TRUE(lines[5].startsWith("CIDINFO: *LINE*Recepcao*RING*-1*"));

    LineClient later(fed.feed->serverPort());
    ASSERT_TRUE(waitFor([&] { return later.started(); }));
    ASSERT_EQ(later.count("CIDLOG: "), 1);
    EXPECT_TRUE(later.lines[2].endsWith(kMariaWithFacts))
        << later.lines[2].constData();
    EXPECT_EQ(later.lines[3], "250 End of call log");
}

// An NCID client names the caller (REQ: alias add, jobs=write): the next call from that number
// reaches the clients, and the record, under that name.
TEST(NcidBoard, AnAliasAddedByAClientNamesTheNextCall)
{
    BoardFolder folder;
    const QString path = settingsWith(folder, "listen=0\njobs=write\n");
    FedBoard fed;
    const std::unique_ptr<LineClient>& live = fed.live;
    SoftBoard board(fed.options(path, true, [&] {
        live->socket.write("REQ: alias add \"(11) 3322-4455&&Dona Maria\" \"NOALIAS&&MARIA\"\r\n");
        ASSERT_TRUE(waitFor([&] { return live->count("411 ") == 1; }));
        EXPECT_EQ(live->count("RESP: Apelido de (11) 3322-4455: Dona Maria"), 1);
    }));
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(live);
    ASSERT_TRUE(waitFor([&] { return live->count("CID: ") == 1; }));
    const auto cid = std::find_if(live->lines.begin(), live->lines.end(),
                                  [](const QByteArray& line) { return line.startsWith("CID: "); });
    EXPECT_TRUE(cid->endsWith("*NMBR*1133224455*MESG*NONE*NAME*Dona Maria" + kFacts)) << cid->constData();
    ASSERT_TRUE(waitFor([&] { return identifiedCallEnded(*board.record()); }));
    EXPECT_EQ(board.record()->recentCalls(1).front().contactName, QStringLiteral("Dona Maria"));
}

// An NCID client blocks the number (REQ: black add, jobs=write) on a port that hangs up on blocked
// calls: the next call from it reaches the clients as a call the server hung up, HUP: and
// CIDINFO RING -4, never also as a CID: line of a call that came in.
TEST(NcidBoard, ANumberBlockedByAClientIsHungUpAndReachesClientsAsHupOnly)
{
    BoardFolder folder;
    const QString path = settingsWith(folder, "listen=0\njobs=write\n", "block=hangup\n");
    {
        // The job, on the board's record, before the board reads its rules.
        QString error;
        auto calls = record::CallRecord::open(folder.recordPath(), &error);
        ASSERT_TRUE(calls) << error.toStdString();
        NcidServer::Options jobs;
        jobs.jobs = defaultJobAccess();
        jobs.jobs.level = JobAccess::Level::Write;
        jobs.contacts = RecordFeed::sourcesFor(*calls).contacts;
        NcidServer server(jobs);
        ASSERT_TRUE(server.listen(nullptr));
        LineClient client(server.port());
        ASSERT_TRUE(waitFor([&] { return client.started(); }));
        client.socket.write("REQ: black add \"(11) 3322-4455\" \"oferta\"\r\n");
        ASSERT_TRUE(waitFor([&] { return client.count("411 ") == 1; }));
        EXPECT_EQ(client.count("RESP: (11) 3322-4455 bloqueado"), 1);
    }
    std::unique_ptr<RecordFeed> feed;
    std::unique_ptr<LineClient> live;
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [&](SoftBoard& board) {
        short port = 1;
        board.EnableFskDetection(port, 1, 0);
        feed = feedFor(board, path);
        ASSERT_TRUE(feed);
        live = std::make_unique<LineClient>(feed->serverPort());
        ASSERT_TRUE(waitFor([&] { return live->started(); }));
    };
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(live);
    ASSERT_TRUE(waitFor([&] {
        const auto calls = board.record()->recentCalls(1);
        return !calls.empty() && calls.front().endUtc.isValid();
    }));
    EXPECT_TRUE(board.record()->recentCalls(1).front().blocked);
    ASSERT_TRUE(waitFor([&] { return live->count("CIDINFO: *LINE*Recepcao*RING*-4*") == 1; }));
    EXPECT_EQ(live->count("HUP: "), 1);
    EXPECT_EQ(live->count("CID: "), 0);
    const auto hup = std::find_if(live->lines.begin(), live->lines.end(),
                                  [](const QByteArray& line) { return line.startsWith("HUP: "); });
    ASSERT_NE(hup, live->lines.end());
    EXPECT_TRUE(hup->endsWith(kMariaWithFacts)) << hup->constData();
}

TEST(NcidBoard, TheGatewaySendsACallMadeWhileTheServerWasAwayOnceItIsBackAndNeverTwice)
{
    StandInServer server;
    ASSERT_TRUE(server.start());
    const quint16 port = server.port();
    server.stop();  // away when the call comes

    BoardFolder folder;
    const QString path = settingsWith(folder, "gateway=127.0.0.1:" + QByteArray::number(port) + "\n");
    FedBoard fed;
    std::unique_ptr<RecordFeed>& feed = fed.feed;
    SoftBoard board(fed.options(path, false));
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(feed);
    ASSERT_TRUE(waitFor([&] { return identifiedCallEnded(*board.record()); }));

    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(waitFor([&] { return server.received.size() >= 2; })) << server.received.size();
    // Each line has the time of its own event: the caller ID's, and the call's start.
    const auto local = [](const QDateTime& utc) {
        return utc.toLocalTime().toString(QStringLiteral("MMddHHmm")).toUtf8();
    };
    QDateTime callerIdTime;
    for (const record::EventRow& row : board.record()->eventsAfter(0, 0)) {
        if (row.type == record::EventType::CallerId)
            callerIdTime = row.timeUtc;
    }
    record::CallRow call;
    for (const record::CallRow& row : board.record()->recentCalls(0)) {
        if (row.number == QLatin1String("1133224455"))
            call = row;
    }
    EXPECT_EQ(server.received[0],
              "CALL: ###DATE" + local(callerIdTime) + "...CALLIN...LINERecepcao...NMBR1133224455...NAMEMARIA SILVA+++");
    EXPECT_TRUE(server.received[1].startsWith("CALLINFO: ###CANCEL...DATE" + local(call.startUtc) + "...SCALL"))
        << server.received[1].constData();
    EXPECT_TRUE(waitFor(
        [&] { return board.record()->cursor(QStringLiteral("ncid-gateway")) == board.record()->lastEventId(); }));

    // bina-board restarted: the gateway starts again from the record's cursor.
    feed.reset();
    feed = feedFor(board, path);
    ASSERT_TRUE(waitFor([&] { return server.connections() == 2; }));
    EXPECT_FALSE(waitFor([&] { return server.received.size() > 2; }, 1500));
}

// REQ: INFO answers with the list the board's blocking settles a number by: a prefix's or a
// kind's rule as well as the number's own, an allow rule over a block one, the number read with
// the board's area code.
TEST(NcidBoard, InfoAnswersTheListTheBoardsBlockingDecides)
{
    BoardFolder folder;
    const QString path =
        folder.writeSettings("[board]\nports=1\nddd=11\n[port1]\nsource=none\nblock=hangup\n[ncid]\nlisten=0\n");
    {
        QString error;
        auto calls = record::CallRecord::open(folder.recordPath(), &error);
        ASSERT_TRUE(calls) << error.toStdString();
        const std::pair<record::RuleList, const char*> rules[] = {
            {record::RuleList::Block, "1133224455"},
            {record::RuleList::Block, "21*"},
            {record::RuleList::Block, "gratuito"},
            {record::RuleList::Allow, "0800 999 9999"},
        };
        for (const auto& [list, value] : rules) {
            const auto rule = record::makeRule(list, QString::fromLatin1(value), {}, {}, {}, {}, &error);
            ASSERT_TRUE(rule) << error.toStdString();
            ASSERT_TRUE(calls->addRule(*rule, &error)) << error.toStdString();
        }
    }
    SoftBoard board(SoftBoard::Options{});
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    const NcidSettingsResult settings = readNcidSettings(path, 1);
    ASSERT_TRUE(settings.error.isEmpty()) << settings.error.toStdString();
    QString error;
    // As bina-board hands it over.
    auto feed = RecordFeed::start(settings.settings, board.record(), QStringLiteral("board"), 1, &error,
                                  [&board](const QString& number) { return board.ruleListOf(number).value_or(std::nullopt); });
    ASSERT_TRUE(feed) << error.toStdString();
    LineClient client(feed->serverPort());
    ASSERT_TRUE(waitFor([&] { return client.started(); }));

    const struct {
        const char* number;
        const char* answer;
    } cases[] = {
        {"1133224455", "INFO: black number"},
        {"33224455", "INFO: black number"},    // the same number in the board's area
        {"21987654321", "INFO: black number"}, // by the prefix
        {"08001234567", "INFO: black number"}, // by the kind
        {"08009999999", "INFO: white number"}, // allowed over the kind
        {"4832221100", "INFO: neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const int answered = client.count("411 ");
        client.socket.write(QByteArray("REQ: INFO ") + c.number + "&&ALGUEM\r\n");
        ASSERT_TRUE(waitFor([&] { return client.count("411 ") == answered + 1; }));
        const auto list = std::find_if(client.lines.rbegin(), client.lines.rend(), [](const QByteArray& line) {
            return line.startsWith("INFO: black") || line.startsWith("INFO: white") || line.startsWith("INFO: neither");
        });
        ASSERT_NE(list, client.lines.rend());
        EXPECT_EQ(list->toStdString(), c.answer);
    }
    feed.reset();
    EXPECT_EQ(board.EndRamalix(), code::kSuccess);
    EXPECT_FALSE(board.ruleListOf(QStringLiteral("1133224455")).has_value());
}
