/*
 * Runs the server on loopback sockets and checks what its clients receive, when they are dropped
 * and what it reports as notices. Some tests start a whole NcidService from settings and sources,
 * others an NcidServer from bare Options with small limits. Events go in through eventsCommitted()
 * or publish(), clients write their own lines to the socket, and waitFor() waits for the effect. A
 * LineClient collects the lines it reads, while a SilentClient leaves them unread so that its
 * queue grows. Tests of live events usually wait for the clients' startup to end first, so that
 * the lines after the 300 can be counted.
 */
#include "ncid/ncid_server.h"
#include "ncid/ncid_service.h"

#include "board_fixture.h"
#include "ncid_test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace bina::ncid;
namespace record = bina::record;
using namespace bina::ncid::testing;
using bina::softboard::testing::waitFor;

namespace {

// The time is the moment of the call, so the tests that use these rows match the date and time by
// pattern or leave them out.
record::EventRow callerId(int port, const QString& number, const QString& name)
{
    record::EventRow e;
    e.type = record::EventType::CallerId;
    e.port = port;
    e.timeUtc = QDateTime::currentDateTimeUtc();
    e.number = number;
    e.lineName = name;
    return e;
}

record::EventRow ring(int port, int count)
{
    record::EventRow e;
    e.type = record::EventType::Ring;
    e.port = port;
    e.rings = count;
    e.timeUtc = QDateTime::currentDateTimeUtc();
    return e;
}

// Port 0 lets the system pick a free port, so clients must ask serverPort() after the start. The
// labels begin at port 1: port 1 has an empty one, port 2 is "Recepção", and a port past the list
// goes out as P and its number, such as P4.
NcidSettings listenSettings()
{
    NcidSettings settings;
    settings.listen = ListenAddress{QHostAddress(QHostAddress::LocalHost), 0};
    settings.labels = {QString(), QStringLiteral("Recepção")};
    return settings;
}

// A failed start is recorded with the service's error text, but the function still returns the
// null pointer. The caller must ASSERT on it before using it.
std::unique_ptr<NcidService> startService(const NcidSettings& settings, NcidService::Sources sources = {})
{
    QString error;
    auto service = NcidService::start(settings, std::move(sources), &error);
    EXPECT_TRUE(service) << error.toStdString();
    return service;
}

// Numbers grow with time: for a count of 3 the first row is 11000003 from an hour ago and the last
// is 11000001 from three hours ago. The tests read the order of the log from these endings.
std::vector<record::CallRow> pastCalls(int count)
{
    std::vector<record::CallRow> calls;  // newest first, as the record gives them
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = count; i >= 1; --i) {
        record::CallRow call;
        call.port = 1 + i % 2;
        call.startUtc = now.addSecs(-3600 * (count - i + 1));
        call.number = QStringLiteral("1100000%1").arg(i);
        calls.push_back(call);
    }
    return calls;
}

}  // namespace

TEST(NcidServer, StartupLinesForEachStateOfTheCallLog)
{
    struct Case {
        const char* name;
        bool sendLog;
        bool record;
        int calls;
        int logLines;
        int expectedLogLines;
        const char* end;
    } cases[] = {
        {"log not asked for", false, true, 5, 100, 0, "251 Call log not sent"},
        {"no record", true, false, 0, 100, 0, "253 No Call log"},
        {"empty record", true, true, 0, 100, 0, "252 Call log empty"},
        {"log sent", true, true, 5, 100, 5, "250 End of call log"},
        {"log cut to log_lines", true, true, 8, 3, 3, "250 End of call log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NcidSettings settings = listenSettings();
        settings.sendLog = c.sendLog;
        settings.logLines = c.logLines;
        NcidService::Sources sources;
        // Without a record the callLog source stays empty, which is a different state from a
        // source that returns no rows: 253 against 252.
        if (c.record) {
            sources.callLog = [calls = pastCalls(c.calls)](int limit) {
                // The rows are newest first, so taking them from the front keeps the newest when
                // the limit cuts. The smaller of limit and size keeps the end iterator inside the
                // vector.
                return std::optional(
                    std::vector<record::CallRow>(calls.begin(), calls.begin() + std::min<int>(limit, calls.size())));
            };
        }
        auto service = startService(settings, sources);
        ASSERT_TRUE(service);
        LineClient client(service->serverPort());
        ASSERT_TRUE(waitFor([&] { return client.started(); }));
        // The shortest startup has four lines: 200, 210, the end of the log and 300. Stopping here
        // keeps the indexes below in range.
        ASSERT_GE(client.lines.size(), 4u);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^200 Server: bina \\d+\\.\\d+\\.\\d+$"))
                        .match(QString::fromUtf8(client.lines[0]))
                        .hasMatch())
            << client.lines[0].constData();
        EXPECT_EQ(client.lines[1], "210 API: 1.11 Feature Set 1 2 3 4");  // jobs=read by default
        ASSERT_EQ(client.count("CIDLOG: "), c.expectedLogLines);
        // The log lines stand between the two greeting lines and the line that closes the log, so
        // that line sits at index 2 plus their number.
        EXPECT_EQ(client.lines[2 + c.expectedLogLines], c.end);
        EXPECT_EQ(client.lines.back(), "300 End of connection startup");
        // Newest last: the numbers of the newest calls, oldest of them first.
        for (int i = 0; i < c.expectedLogLines; ++i) {
            // With 8 calls cut to 3 lines this gives 8 - 3 + 1 = 6 for the first line, then 7 and
            // 8: the cut drops the oldest calls, and the rest are sent in order of time.
            const int number = c.calls - c.expectedLogLines + 1 + i;
            EXPECT_TRUE(client.lines[2 + i].contains(QStringLiteral("*NMBR*1100000%1*").arg(number).toUtf8()))
                << client.lines[2 + i].constData();
        }
    }
}

TEST(NcidServer, TwoHundredClientsGetEveryLineInOrder)
{
    NcidSettings settings = listenSettings();
    settings.maxClientsPerAddress = 200;  // all from the loopback
    auto service = startService(settings);
    ASSERT_TRUE(service);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 200; ++i)
        clients.push_back(std::make_unique<LineClient>(service->serverPort()));
    // Every client has to be past its 300 before the first event, since the checks below compare
    // the same five lines for all of them.
    ASSERT_TRUE(
        waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->started(); }); },
                60000));

    // answered stays unset, so this one event gives two lines, RING 0 and RING -1. With two rings
    // and one caller ID that makes the five lines each client must get.
    record::EventRow end;
    end.type = record::EventType::CallEnd;
    end.port = 2;
    end.timeUtc = QDateTime::currentDateTimeUtc();
    // The events go in as two commits, so the test covers the order inside one batch as well as
    // the order from one batch to the next.
    service->eventsCommitted(
        {ring(2, 1), callerId(2, QStringLiteral("1133224455"), QStringLiteral("MARIA")), ring(2, 2)});
    service->eventsCommitted({end});
    // Waiting for at least five and then asserting exactly five below also catches a line sent
    // twice, if it has arrived by then.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->after300().size() >= 5; });
        },
        60000));
    // The date and time come from the clock, so only their digit counts are fixed. The anchors at
    // both ends make anything extra in the line fail the match.
    const QRegularExpression cid(QStringLiteral(
        R"(^CID: \*DATE\*\d{8}\*TIME\*\d{4}\*LINE\*Recepção\*NMBR\*1133224455\*MESG\*NONE\*NAME\*MARIA\*$)"));
    for (const auto& client : clients) {
        const auto lines = client->after300();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(lines[0].startsWith("CIDINFO: *LINE*Recepção*RING*1*TIME*"));
        EXPECT_TRUE(cid.match(QString::fromUtf8(lines[1])).hasMatch()) << lines[1].constData();
        EXPECT_TRUE(lines[2].startsWith("CIDINFO: *LINE*Recepção*RING*2*TIME*"));
        EXPECT_TRUE(lines[3].startsWith("CIDINFO: *LINE*Recepção*RING*0*TIME*"));
        EXPECT_TRUE(lines[4].startsWith("CIDINFO: *LINE*Recepção*RING*-1*TIME*"));
    }
}

TEST(NcidServer, AClientThatNeverReadsIsDroppedAndTheOthersGetEverything)
{
    auto service = startService(listenSettings());
    ASSERT_TRUE(service);
    QStringList notices;
    QObject::connect(service.get(), &NcidService::notice, [&](const QString& text) { notices << text; });
    // This client connects before the reading one and is sent the same lines, but takes none of
    // them, so they stay in the buffers between the two ends and then in the server's queue.
    SilentClient silent(service->serverPort());
    ASSERT_TRUE(silent.connected());
    LineClient reader(service->serverPort());
    ASSERT_TRUE(waitFor([&] { return reader.started(); }));

    // Far more than the silent client's queue and both kernels' buffers hold, at the pace the
    // reading client keeps up with.
    constexpr int kBatches = 100;
    constexpr int kPerBatch = 100;
    // Each batch is sent only after the reader has all of the one before, so the reader never has
    // more than 100 of these lines waiting. Without that pause it could pass the queue limit too
    // and be dropped along with the silent client.
    for (int b = 0; b < kBatches; ++b) {
        std::vector<record::EventRow> batch;
        for (int i = 0; i < kPerBatch; ++i)
            batch.push_back(callerId(1, QString::number(b * kPerBatch + i), QStringLiteral("CLIENTE LENTO")));
        service->eventsCommitted(batch);
        ASSERT_TRUE(waitFor([&] { return reader.count("CID: ") == (b + 1) * kPerBatch; }))
            << reader.count("CID: ") << " " << notices.join('\n').toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return silent.closedByPeer(); }));
    // The notice must come exactly once for the dropped client, however many more batches were
    // published while it fell behind.
    ASSERT_TRUE(waitFor([&] { return notices.filter(QStringLiteral("não lê as linhas")).size() == 1; }))
        << notices.join('\n').toStdString();
    // In order, none missing.
    int expected = 0;
    // Each number is the call's place in the whole run: batch 2, entry 2 is 202. Counting up by
    // one for each line therefore finds a gap, a repeat or a swap.
    for (const QByteArray& line : reader.after300())
        EXPECT_TRUE(line.contains(QStringLiteral("*NMBR*%1*").arg(expected++).toUtf8())) << line.constData();
}

TEST(NcidServer, HostileCallerTextArrivesAsOneLineOfFourteenFields)
{
    auto service = startService(listenSettings());
    ASSERT_TRUE(service);
    LineClient client(service->serverPort());
    ASSERT_TRUE(waitFor([&] { return client.started(); }));
    // The second name tries to pass a 300 line, which a client would take for the end of the
    // startup. The last one has line breaks outside ASCII, U+2028 and U+0085, both encoded in
    // UTF-8.
    const QString hostile[] = {
        QStringLiteral("EVIL*NAME*X*\r\nCID: *DATE*01012000*"),
        QStringLiteral("A...B+++C\n300 End of connection startup"),
        QStringLiteral("'; DROP TABLE calls; --"),
        QString::fromUtf8("\xE2\x80\xA8sep\xC2\x85next"),
    };
    for (const QString& name : hostile)
        service->eventsCommitted({callerId(1, QStringLiteral("12*34"), name)});
    ASSERT_TRUE(waitFor([&] { return client.after300().size() >= std::size(hostile); }));
    const auto lines = client.after300();
    // Four events must give exactly four lines. A line break let through from a name would show up
    // as a fifth.
    ASSERT_EQ(lines.size(), std::size(hostile));
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.startsWith("CID: *DATE*")) << line.constData();
        // Thirteen '*' make fourteen parts. A '*' from the name or from the number 12*34 would add
        // to them.
        EXPECT_EQ(line.split('*').size(), 14) << line.constData();
        EXPECT_FALSE(line.contains("...") || line.contains("+++") || line.contains('\r'));
        EXPECT_TRUE(line.contains("*NMBR*12-34*"));
    }
}

TEST(NcidServer, ClientLinesAreIgnoredButMessagesGoToEveryClient)
{
    NcidSettings settings = listenSettings();
    // The monitored source is asked about a port number and leaves out port 3 alone; port 4 stays
    // in although it has no label.
    auto service =
        startService(settings, {.callLog = {}, .backlog = nullptr, .monitored = [](int port) { return port != 3; }});
    ASSERT_TRUE(service);
    LineClient a(service->serverPort());
    LineClient b(service->serverPort());
    ASSERT_TRUE(waitFor([&] { return a.started() && b.started(); }));
    // One write holds four lines: a HELLO after the startup, a line of 5,000 bytes, a message and
    // a request. The first two must have no visible effect, and the overlong line must not cost
    // the client its connection or the lines after it.
    a.socket.write("HELLO: IDENT: test\r\n" + QByteArray(5000, 'x') + "\r\nMSG: sala de reunião*livre\r\nREQ: YO\r\n");
    // Port 3 is not monitored: nothing of it goes out.
    service->eventsCommitted(
        {callerId(3, QStringLiteral("999"), QStringLiteral("NAO")), callerId(4, QStringLiteral("444"), {})});
    ASSERT_TRUE(waitFor([&] { return a.after300().size() >= 2 && b.after300().size() >= 2; }));
    // REQ: YO is answered to the client that asked, and only to it.
    ASSERT_TRUE(waitFor([&] { return a.count("ACK: REQ: YO") == 1; }));
    EXPECT_EQ(b.count("ACK: "), 0);
    // Both clients must end up with the same two lines, the sender of the message included. The
    // ACK is taken out of this copy first, since only one of them has it.
    for (const LineClient* client : {&a, &b}) {
        auto lines = client->after300();
        std::erase(lines, QByteArray("ACK: REQ: YO"));
        ASSERT_EQ(lines.size(), 2u);
        // The message comes in over a socket and the event straight through a call, so either may
        // arrive first. The lines are counted instead of compared by position.
        EXPECT_TRUE(std::count(lines.begin(), lines.end(), QByteArray("MSG: sala de reunião-livre")) == 1);
        EXPECT_EQ(client->count("CID: "), 1);
        EXPECT_EQ(client->count("CID: *DATE*"), 1);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QByteArray& l) { return l.contains("*LINE*P4*NMBR*444*"); }));
    }
}

// REQ: REREAD sends a call log longer than a client's queue whole, as the connect does, even when
// it has grown since the connect; a client asking again and again without reading is still bounded.
TEST(NcidServer, ALogLongerThanTheQueueIsSentAgainWhole)
{
    NcidServer::Options options;
    options.jobs = defaultJobAccess();
    options.sendLog = true;
    options.logLines = 200;
    // 200 log lines of about 80 bytes make some 16,000 bytes, about four times this queue limit. A
    // log put in the queue whole, under the plain limit, would get the client dropped.
    options.queueLimitBytes = 4096;
    // The source below holds a reference to this variable, so the log can grow while the server
    // runs. The variable must outlive the server and is therefore declared before it.
    int stored = 3;
    options.callLog = [&stored](int) { return std::optional(pastCalls(stored)); };
    NcidServer server(options);
    ASSERT_TRUE(server.listen(nullptr));
    LineClient client(server.port());
    ASSERT_TRUE(waitFor([&] { return client.started(); }));
    ASSERT_EQ(client.count("CIDLOG: "), 3);
    stored = 200;
    client.socket.write("REQ: REREAD\r\n");
    // The second 300 line closes the repeated startup, so by then the whole second log has
    // arrived: the 3 lines of the first plus 200 make 203.
    ASSERT_TRUE(waitFor([&] { return client.count("300 ") == 2; }));
    EXPECT_EQ(client.count("CIDLOG: "), 203);
    EXPECT_EQ(server.clientCount(), 1u);

    SilentClient silent(server.port());
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(waitFor([&] { return server.clientCount() == 2; }));
    // Each request asks for the whole log again, so 200 of them call for more than 3 MB to a
    // client that reads nothing. The allowance for a long log must not add up from one request to
    // the next.
    std::string asks;
    for (int i = 0; i < 200; ++i)
        asks += "REQ: REREAD\r\n";
    ASSERT_TRUE(silent.send(asks));
    // The count falls to the one client that reads: the silent one is dropped, and the reader,
    // which got the same long log, stays.
    EXPECT_TRUE(waitFor([&] { return server.clientCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return silent.closedByPeer(); }));
}

// GOODBYE (no colon) closes the client's connection; the other client stays.
TEST(NcidServer, GoodbyeClosesTheConnection)
{
    NcidServer server({});
    ASSERT_TRUE(server.listen(nullptr));
    LineClient leaving(server.port());
    LineClient staying(server.port());
    ASSERT_TRUE(waitFor([&] { return leaving.started() && staying.started(); }));
    // Both lines go out in one write, so the server may well hold REQ: YO already when it handles
    // GOODBYE. An ACK would show that it went on through the lines it had read.
    leaving.socket.write("GOODBYE\r\nREQ: YO\r\n");
    ASSERT_TRUE(waitFor([&] { return leaving.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_EQ(leaving.count("ACK: "), 0);  // nothing after it was read
    staying.socket.write("REQ: YO\r\n");
    EXPECT_TRUE(waitFor([&] { return staying.count("ACK: REQ: YO") == 1; }));
}

TEST(NcidServer, APortInUseIsAClearError)
{
    auto first = startService(listenSettings());
    ASSERT_TRUE(first);
    NcidSettings settings = listenSettings();
    // The first service has its port from the system, and that same number is asked for here, so
    // the second start must fail whichever port was picked.
    settings.listen->port = first->serverPort();
    QString error;
    EXPECT_FALSE(NcidService::start(settings, {}, &error));
    // The message has to name the address and port that could not be listened on, so the text is
    // checked up to and including the port.
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("NCID: não foi possível escutar em 127.0.0.1:%1").arg(first->serverPort())))
        << error.toStdString();
}

// Clients past the limits are refused at once, each limit with its own words; a refused client's
// place is free again once a client leaves.
TEST(NcidServer, ClientsPastTheLimitsInAllOrPerAddressAreRefused)
{
    NcidServer::Options options;
    // The total is above the limit for one address but below twice that limit, so each of the two
    // can be reached without the other.
    options.maxClients = 3;
    options.maxClientsPerAddress = 2;
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    auto from = [&](const char* address) {
        return std::make_unique<LineClient>(server.port(), QHostAddress(QString::fromLatin1(address)));
    };
    // Refused means closed before a single line, not even the 200 greeting. A client dropped later
    // would have lines.
    auto refused = [](const LineClient& client) {
        return client.socket.state() == QAbstractSocket::UnconnectedState && client.lines.empty();
    };
    auto a1 = from("127.0.0.1");
    auto a2 = from("127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return a1->started() && a2->started(); }));
    auto a3 = from("127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return refused(*a3); }));
    EXPECT_TRUE(notices.last().contains(QStringLiteral("já há 2 clientes de 127.0.0.1, o limite de [ncid] "
                                                       "max_clients_per_address=")))
        << notices.join('\n').toStdString();
    // This is the third client let in. It would be refused if a3, which was turned away, still
    // held a place.
    auto b1 = from("127.0.0.2");
    ASSERT_TRUE(waitFor([&] { return b1->started(); }));
    // c1 is the first client from its address, so only the limit on all clients can refuse it.
    auto c1 = from("127.0.0.3");
    ASSERT_TRUE(waitFor([&] { return refused(*c1); }));
    EXPECT_EQ(server.clientCount(), 3u);
    a1.reset();
    ASSERT_TRUE(waitFor([&] { return server.clientCount() == 2; }));
    auto a4 = from("127.0.0.1");
    EXPECT_TRUE(waitFor([&] { return a4->started(); }));
}

// One client sending many MSG: lines gets its first few a second through and no more, so a slow
// reader is not pushed out of the server by them.
TEST(NcidServer, MessagesAreLimitedPerClientAndDoNotPushASlowReaderOut)
{
    NcidServer::Options options;
    options.messagesPerSecond = 5;
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    // This client reads nothing, so whatever gets through the message limit piles up for it.
    SilentClient slow(server.port());
    ASSERT_TRUE(slow.connected());
    LineClient reader(server.port());
    LineClient flooder(server.port());
    ASSERT_TRUE(waitFor([&] { return reader.started() && flooder.started(); }));

    // 2,000 lines of 1,000 bytes: eight times what a client's queue holds.
    QByteArray flood;
    for (int i = 0; i < 2000; ++i)
        flood += "MSG: " + QByteArray::number(i).rightJustified(995, '.') + "\r\n";
    flooder.socket.write(flood);
    // One notice covers the whole flood; a notice for each line held back would be a flood of its
    // own.
    ASSERT_TRUE(waitFor([&] { return notices.filter(QStringLiteral("MSG: por segundo")).size() == 1; }))
        << notices.join('\n').toStdString();
    // An empty write buffer only means that the flooder has handed its bytes to the system. The
    // server may still have lines to read, so the marker call is needed as well.
    ASSERT_TRUE(waitFor([&] { return flooder.socket.bytesToWrite() == 0; }));
    // A call after the flood marks where it ended.
    record::EventRow call;
    call.type = record::EventType::CallerId;
    call.port = 1;
    call.timeUtc = QDateTime::currentDateTimeUtc();
    call.number = QStringLiteral("1133224455");
    // The call is published again each time the condition is checked, so several may arrive. That
    // does no harm, as only the MSG lines are counted and one CID ends the wait.
    ASSERT_TRUE(waitFor([&] {
        server.publish({call});
        return reader.count("CID: ") > 0;
    }));
    const int messages = reader.count("MSG: ");
    EXPECT_GE(messages, 5);
    EXPECT_LE(messages, 15);  // a few seconds' worth at most, on a slow machine
    // At most 15 messages of about 1,000 bytes went out to this client, which is little beside its
    // queue, so it must still be connected.
    EXPECT_FALSE(slow.closedByPeer());
    EXPECT_EQ(server.clientCount(), 3u);
}

// Every client's queue together is bounded: past it the client furthest behind is dropped, and
// what was queued for it is counted out again.
TEST(NcidServer, AllQueuesTogetherAreBounded)
{
    NcidServer::Options options;
    // The limit for one client is twice the limit for all of them together, so only the shared one
    // can cause a drop here.
    options.queueLimitBytes = 1024 * 1024;
    options.totalQueueLimitBytes = 512 * 1024;
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    std::vector<std::unique_ptr<SilentClient>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(std::make_unique<SilentClient>(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.clientCount() == 4; }));
    std::vector<record::EventRow> batch;
    for (int i = 0; i < 100; ++i) {
        record::EventRow call;
        call.type = record::EventType::CallerId;
        call.port = 1;
        call.timeUtc = QDateTime::currentDateTimeUtc();
        call.number = QString::number(i);
        call.lineName = QString(40, QLatin1Char('N'));
        batch.push_back(call);
    }
    qint64 most = 0;
    // Each round adds about 10 KB for each client, so 400 rounds are far more than the limit
    // needs. The loop ends at the first notice, and the round count only stops it from running for
    // ever.
    for (int i = 0; i < 400 && notices.isEmpty(); ++i) {
        server.publish(batch);
        most = std::max(most, server.queuedBytes());
    }
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices[0].contains(QStringLiteral("as filas de todos os clientes juntas passaram de 512 KiB")))
        << notices[0].toStdString();
    // The total is read after each publish(), the one that caused the drop included. The server
    // must therefore be back within the limit when publish() returns, with the dropped client's
    // bytes taken off.
    EXPECT_LE(most, options.totalQueueLimitBytes);
    EXPECT_LT(server.clientCount(), 4u);
    // Which client falls furthest behind is not fixed, so it is enough that one of the four sees
    // its connection closed.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& client : silent) {
            if (client->closedByPeer())
                return true;
        }
        return false;
    }));
}

// What a client says before the server's 300: HELLO: CMD: chooses whether it gets the call log
// (over the server's send_log=), HELLO: IDENT: is taken; a call published meanwhile comes after
// the 300, once. A client that says nothing gets the server's choice.
TEST(NcidServer, HelloLinesChooseTheCallLogAndNothingComesBeforeThe300)
{
    // sendLog is the server's own setting and the HELLO text is the client's. logLines is how many
    // of the three stored calls must arrive, 0 when the log is held back.
    struct Case {
        const char* name;
        QByteArray hello;
        bool sendLog;
        int logLines;
        const char* end;
    } cases[] = {
        {"no_log over send_log=true", "HELLO: IDENT: client ncid 1.0\r\nHELLO: CMD: no_log\r\n", true, 0,
         "251 Call log not sent"},
        {"send_log over send_log=false", "HELLO: IDENT: client ncid 1.0\r\nHELLO: CMD: send_log\r\n", false, 3,
         "250 End of call log"},
        {"an unknown command leaves the server's choice", "HELLO: CMD: everything\r\n", true, 3,
         "250 End of call log"},
        {"nothing said", "", false, 0, "251 Call log not sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NcidServer::Options options;
        options.sendLog = c.sendLog;
        options.callLog = [calls = pastCalls(3)](int) { return std::optional(calls); };
        NcidServer server(options);
        ASSERT_TRUE(server.listen(nullptr));
        LineClient client(server.port());
        // This waits only until the server has taken the connection, not for the 300. Waiting for
        // the startup to end would make the HELLO lines too late to choose anything.
        ASSERT_TRUE(waitFor([&] { return server.clientCount() == 1; }));
        client.socket.write(c.hello);
        // The call is published while the client is still starting up. It may not land among the
        // log lines and may not be lost, so the server has to hold it until the 300 is out.
        server.publish({callerId(1, QStringLiteral("1133224455"), QStringLiteral("AGORA"))});
        ASSERT_TRUE(waitFor([&] { return client.after300().size() == 1; }));
        // Two greeting lines, the log, then three more: the end of the log, the 300 and the call.
        // The exact total also rules out a second copy of the call.
        ASSERT_EQ(client.lines.size(), 2u + c.logLines + 3u) << client.lines.back().constData();
        // Feature set 3 is missing because bare Options give no access to jobs, unlike the
        // settings a service starts from.
        EXPECT_EQ(client.lines[1], "210 API: 1.11 Feature Set 1 2 4");
        EXPECT_EQ(client.count("CIDLOG: "), c.logLines);
        EXPECT_EQ(client.lines[2 + c.logLines], c.end);
        EXPECT_TRUE(client.after300()[0].startsWith("CID: ")) << client.after300()[0].constData();
    }
}

// A gateway's CALL line reaches the other clients as CID, and after REQ: ACK (itself acknowledged)
// is acknowledged to the gateway alone; one from outside gateways_from reaches nobody and is said once.
TEST(NcidServer, GatewayLinesFromGatewaysFromReachTheOtherClientsAndAreAcknowledged)
{
    NcidServer::Options options;
    // Only this one address may send gateway lines. The ordinary client below connects from it
    // too; what sets the gateway apart is just that it sends CALL lines.
    options.gatewaysFrom = *parseAddressRanges(QStringLiteral("127.0.0.1"));
    NcidServer server(options);
    QStringList notices;
    QObject::connect(&server, &NcidServer::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(server.listen(nullptr));
    LineClient gateway(server.port());
    LineClient stranger(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
    LineClient client(server.port());
    ASSERT_TRUE(waitFor([&] { return gateway.started() && stranger.started() && client.started(); }));
    EXPECT_EQ(gateway.lines[1], "210 API: 1.11 Feature Set 1 2 4");

    // DATE is local time without a year, so the test takes the present minute and the server's own
    // year completes it.
    const QByteArray call = "CALL: ###DATE" + QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmm")).toLatin1() +
                            "...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA+++";
    stranger.socket.write(call + "\r\n" + call + "\r\n");
    // REQ: ACK comes first, so the lines after it are acknowledged. The broken line gets no ACK
    // and must not stop the good one behind it, which leaves three: one for the request and two
    // for the calls.
    gateway.socket.write("REQ: ACK\r\n" + call + "\r\nCALL: ###broken\r\n" + call + "\r\n");
    ASSERT_TRUE(waitFor([&] { return gateway.count("ACK: ") == 3; }));
    ASSERT_TRUE(waitFor([&] { return client.count("CID: ") == 2; }));
    ASSERT_TRUE(waitFor([&] { return notices.filter(QStringLiteral("127.0.0.2 recusadas")).size() == 1; }));
    EXPECT_EQ(client.count("CID: "), 2);
    // The whole list is compared, so it also shows that the gateway does not get its own calls
    // back as CID lines.
    EXPECT_EQ(gateway.after300(), (std::vector<QByteArray>{"ACK: REQ: ACK", "ACK: " + call, "ACK: " + call}));
    EXPECT_EQ(stranger.count("CID: "), 2);  // the gateway's, not its own
    EXPECT_TRUE(client.after300()[0].endsWith("*LINE*SIP1*NMBR*1133224455*MESG*NONE*NAME*MARIA*"))
        << client.after300()[0].constData();
    // The refusal is told in a notice on the server's side; the sender itself gets no answer.
    EXPECT_EQ(stranger.count("ACK: "), 0);
    // The stranger sent two lines and there is one notice, so a refused address cannot fill the
    // log by repeating itself.
    EXPECT_EQ(notices.filter(QStringLiteral("linhas de gateway de 127.0.0.2 recusadas")).size(), 1)
        << notices.join('\n').toStdString();
    // A line that breaks the format is quoted in its notice, so whoever runs the gateway can see
    // what it sent.
    EXPECT_EQ(notices.filter(QStringLiteral("mandou uma linha fora do formato: CALL: ###broken")).size(), 1)
        << notices.join('\n').toStdString();
}
