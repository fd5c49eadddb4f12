// The board's call record: every port's calls, committed before the window hears of them.
// Before Qt, whose "signals" keyword is a macro.
#include "signals.h"

#include "board_fixture.h"

#include "component/detection_defaults.h"
#include "component/return_codes.h"
#include "dsp/wav.h"
#include "record/call_record.h"
#include "record/sqlite_connection.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace bina::softboard {
namespace {

using record::CallRow;
using record::EventRow;
using record::EventType;
using testing::BoardFolder;
using testing::callSpec;
using testing::EventRecorder;
using testing::waitFor;

QByteArray portsOnce(const QStringList& files, const QByteArray& extra = {})
{
    QByteArray text = "[board]\nports=" + QByteArray::number(files.size()) + "\n" + extra;
    for (int i = 0; i < files.size(); ++i)
        text += "[port" + QByteArray::number(i + 1) + "]\nsource=wav:" + files[i].toUtf8() + "\n";
    return text;
}

std::vector<CallRow> endedCalls(const record::CallRecord& record)
{
    std::vector<CallRow> ended;
    for (const CallRow& call : record.recentCalls(0)) {
        if (call.endUtc.isValid())
            ended.push_back(call);
    }
    return ended;
}

// As fast as the file plays, with FSK caller ID on port 1 from the first sample.
SoftBoard::Options fskOnPortOne()
{
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) {
        short port = 1;
        board.EnableFskDetection(port, 1, 0);
    };
    return options;
}

QString eventTypes(const record::CallRecord& record, std::int64_t callId)
{
    QString types;
    for (const EventRow& e : record.eventsAfter(0, 0)) {
        if (e.callId == callId)
            types += record::eventTypeName(e.type) + QLatin1Char(' ');
    }
    return types.trimmed();
}

// A Japanese caller ID, heard with FSK on, is a caller ID of its call with its own signalling word
// and the number the caller dialled.
TEST(BoardRecord, JapaneseCallerIdIsRecordedWithItsSignallingWordAndTheNumberDialled)
{
    BoardFolder folder;
    namespace t = dsp::test;
    const t::Samples line =
        t::concat({t::silence(0.5), t::v23Characters(t::jclipFrame({{0x02, "0312345678"}, {0x09, "0667778888"}})),
                   t::silence(0.5), dsp::synthesizeRingBurst(), t::silence(8.0)});
    const QString file = folder.path(QStringLiteral("jclip.wav"));
    ASSERT_TRUE(dsp::writeWav(QFile::encodeName(file).toStdString(), line));
    folder.writeSettings(portsOnce({file}));
    SoftBoard board(fskOnPortOne());
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(board.record());
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() == 1; }));
    const CallRow call = endedCalls(*board.record()).front();
    EXPECT_EQ(call.number, QStringLiteral("0312345678"));
    EXPECT_EQ(call.signalling, QStringLiteral("jclip"));
    EXPECT_EQ(call.dialled, QStringLiteral("0667778888"));
    EXPECT_TRUE(call.reason.isEmpty());
    EXPECT_EQ(call.rings, 1);
    // Events before the caller ID carry no dialled number, those from it on do.
    QStringList dialled;
    for (const EventRow& e : board.record()->eventsAfter(0, 0))
        dialled << record::eventTypeName(e.type) + QLatin1Char('=') + e.dialled;
    EXPECT_EQ(dialled.join(u' '),
              QStringLiteral("callerid=0667778888 ring=0667778888 end=0667778888 missed=0667778888"));
}

// The board's FSK receivers run every modem, so nothing says a port is Japanese before its first
// JCLIP caller ID: that call's CAR counts as one ring, the next call's does not.
TEST(BoardRecord, AJapaneseLinesCarRingsOnlyOnItsFirstCall)
{
    BoardFolder folder;
    namespace t = dsp::test;
    const t::Samples call = t::nttCall(t::jclipFrame({{0x02, "0312345678"}}), 2, 2);
    const QString file = folder.path(QStringLiteral("ntt.wav"));
    ASSERT_TRUE(dsp::writeWav(QFile::encodeName(file).toStdString(),
                              t::concat({call, t::silence(8.0), call, t::silence(8.0)})));
    folder.writeSettings(portsOnce({file}));
    SoftBoard board(fskOnPortOne());
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(board.record());
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() == 2; }));
    std::vector<CallRow> calls = endedCalls(*board.record());
    std::sort(calls.begin(), calls.end(), [](const CallRow& a, const CallRow& b) { return a.id < b.id; });
    for (const CallRow& c : calls) {
        EXPECT_EQ(c.number, QStringLiteral("0312345678"));
        EXPECT_EQ(c.signalling, QStringLiteral("jclip"));
    }
    EXPECT_EQ(calls[0].rings, 3);
    EXPECT_EQ(calls[1].rings, 2);
}

TEST(BoardRecord, EveryPortsCallIsRecordedWithEveryFieldWhetherWatchedOrNot)
{
    BoardFolder folder;
    dsp::CallSpec fsk = callSpec(dsp::SimSignalling::Bell202, "1133224455", "MARIA SILVA");
    const QString unwatched = folder.writeCall(QStringLiteral("fsk.wav"), fsk);
    const QString watched =
        folder.writeCall(QStringLiteral("mfp.wav"), callSpec(dsp::SimSignalling::Mfp, "2133224455"));
    folder.writeSettings(portsOnce({unwatched, watched}, "id=recepção\n"));
    {
        QString error;
        auto contacts = record::CallRecord::open(folder.recordPath(), &error);
        ASSERT_TRUE(contacts) << error.toStdString();
        ASSERT_TRUE(contacts->setContact(QStringLiteral("(21) 3322-4455"), QStringLiteral("Padaria")));
    }
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) {
        short port = 1;
        board.EnableFskDetection(port, 1, 0);
        short mfp = 1;
        detection::idleSettings(board, 2, mfp);
        board.IdleStart(2);
    };
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(board.record());
    // The record first, then the window: its events are posted once committed.
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() == 2 && seen.count(2, 'C') == 1; }));

    const std::vector<CallRow> calls = endedCalls(*board.record());
    const CallRow& first = calls[0].port == 1 ? calls[0] : calls[1];
    const CallRow& second = calls[0].port == 1 ? calls[1] : calls[0];
    EXPECT_EQ(first.boardId, QStringLiteral("recepção"));
    EXPECT_EQ(first.number, QStringLiteral("1133224455"));
    EXPECT_EQ(first.lineName, QStringLiteral("MARIA SILVA"));
    EXPECT_TRUE(first.contactName.isEmpty());
    EXPECT_EQ(first.signalling, QStringLiteral("fsk"));
    EXPECT_TRUE(first.reason.isEmpty());
    EXPECT_EQ(first.rings, 3);
    EXPECT_FALSE(first.answered());
    EXPECT_FALSE(first.hungUpUtc.isValid());
    EXPECT_LE(first.startUtc, first.endUtc);
    EXPECT_EQ(eventTypes(*board.record(), first.id), QStringLiteral("ring callerid ring ring end missed"));

    EXPECT_EQ(second.number, QStringLiteral("2133224455"));
    EXPECT_TRUE(second.lineName.isEmpty());
    EXPECT_EQ(second.contactName, QStringLiteral("Padaria"));
    EXPECT_EQ(second.signalling, QStringLiteral("mfp"));
    EXPECT_EQ(second.rings, 2);
    EXPECT_EQ(eventTypes(*board.record(), second.id), QStringLiteral("callerid ring ring end missed"));

    // Only the watched port reached the window; the line sent no name, so the contact's is given.
    EXPECT_EQ(seen.count(1, 'C') + seen.count(1, 'R'), 0);
    ASSERT_EQ(seen.count(2, 'C'), 1);
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.name, QStringLiteral("Padaria"));
        }
    }
}

TEST(BoardRecord, ALocalNumberIsReadWithItsPortsAreaCodeAndNamesTheContact)
{
    BoardFolder folder;
    const QString local = folder.writeCall(QStringLiteral("local.wav"), callSpec(dsp::SimSignalling::Dtmf, "33224455"));
    folder.writeSettings(portsOnce({local, local}, "ddd=11\n") + "[port2]\nddd=21\n");
    {
        QString error;
        auto contacts = record::CallRecord::open(folder.recordPath(), &error);
        ASSERT_TRUE(contacts) << error.toStdString();
        ASSERT_TRUE(contacts->setContact(QStringLiteral("+55 21 3322-4455"), QStringLiteral("Padaria")));
    }
    SoftBoard::Options options;
    options.speed = 0;
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() == 2; }));
    for (const CallRow& call : endedCalls(*board.record())) {
        SCOPED_TRACE(call.port);
        EXPECT_EQ(call.number, QStringLiteral("33224455"));
        EXPECT_EQ(call.e164, call.port == 1 ? QStringLiteral("+551133224455") : QStringLiteral("+552133224455"));
        EXPECT_EQ(call.national, call.port == 1 ? QStringLiteral("(11) 3322-4455") : QStringLiteral("(21) 3322-4455"));
        EXPECT_EQ(call.kind, numbers::Kind::Fixed);
        EXPECT_EQ(call.contactName, call.port == 1 ? QString() : QStringLiteral("Padaria"));
    }
}

TEST(BoardRecord, CallerIdIsCommittedBeforeTheWindowHearsOfIt)
{
    BoardFolder folder;
    folder.writeSettings(
        portsOnce({folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"))}));
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) { board.IdleStart(1); };
    SoftBoard board(options);
    EventRecorder seen(board);
    std::vector<QString> foundWhenDelivered;
    seen.onEvent = [&](const testing::SeenEvent& event) {
        if (event.kind != 'C')
            return;
        // Another connection, as another program would read it.
        QString error;
        auto reader = record::CallRecord::open(folder.recordPath(), &error);
        ASSERT_TRUE(reader) << error.toStdString();
        for (const EventRow& row : reader->eventsAfter(0, 0)) {
            if (row.type == EventType::CallerId)
                foundWhenDelivered.push_back(row.number);
        }
    };
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') == 1; }));
    EXPECT_EQ(foundWhenDelivered, std::vector<QString>{QStringLiteral("1133224455")});
}

// Lines logged through Qt's messages while it lives.
class LoggedLines {
public:
    LoggedLines() { previous_ = qInstallMessageHandler(&LoggedLines::handle); }
    ~LoggedLines() { qInstallMessageHandler(previous_); }
    int count(const QString& part) const
    {
        const std::lock_guard lock(mutex());
        return static_cast<int>(lines().filter(part).size());
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        const std::lock_guard lock(mutex());
        lines() << text;
    }
    QtMessageHandler previous_ = nullptr;
};

TEST(BoardRecord, WhileAnotherProgramHoldsTheWriteLockNothingIsShownThenEverythingWithTheContactOfThatMoment)
{
    BoardFolder folder;
    folder.writeSettings(
        portsOnce({folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "2133224455"))}));
    const QString path = folder.recordPath();
    // Another program: one connection holding the write lock, one in a long read.
    std::unique_ptr<record::Connection> writer;
    record::Connection reader(path, true);
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [&](SoftBoard& board) {
        board.IdleStart(1);
        writer = std::make_unique<record::Connection>(path, false);
        // The board's own start-up writes may be under way.
        writer->exec("PRAGMA busy_timeout = 10000");
        writer->exec("BEGIN IMMEDIATE");
        reader.exec("BEGIN");
        record::Statement(reader, "SELECT count(*) FROM calls").step();
    };
    const LoggedLines logged;
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(writer);
    record::CallRecord& record = *board.record();
    // The whole call heard and refused, the window's loop running all along: nothing shown.
    ASSERT_TRUE(waitFor([&] { return record.health().pending >= 4; }));
    const std::uint64_t failures = record.health().failures;
    ASSERT_TRUE(waitFor([&] { return record.health().failures >= failures + 2; }));
    EXPECT_TRUE(seen.events.empty());
    // Said once, however many times it was refused.
    EXPECT_EQ(logged.count(QStringLiteral("só são mostradas depois de gravadas")), 1);

    // The contact appears before the lock goes: the caller ID committed after is named by it.
    writer->exec("INSERT INTO contacts(number_key, number, name) VALUES('2133224455', '(21) 3322-4455', 'Padaria')");
    writer->exec("COMMIT");
    ASSERT_TRUE(waitFor([&] { return record.health().pending == 0; }));
    int rings = 0;
    int callerIds = 0;
    for (const EventRow& row : record.eventsAfter(0, 0)) {
        rings += row.type == EventType::Ring;
        callerIds += row.type == EventType::CallerId;
    }
    ASSERT_EQ(callerIds, 1);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') == rings && seen.count(1, 'C') == 1; }))
        << seen.kinds(1).toStdString();
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("2133224455"));
            EXPECT_EQ(e.name, QStringLiteral("Padaria"));
        }
    }
    EXPECT_EQ(record.recentCalls(1).at(0).contactName, QStringLiteral("Padaria"));
    reader.exec("COMMIT");
}

// Two boards on one record: the second start is refused with its own code and does not start,
// until the first lets the file go; another program may still read and write the record.
TEST(BoardRecord, ASecondBoardOnTheSameRecordIsRefusedUntilTheFirstLetsItGo)
{
    BoardFolder folder;
    folder.writeSettings("[board]\nports=1\n[port1]\nsource=none\n");
    auto first = std::make_unique<SoftBoard>();
    ASSERT_EQ(first->StartRamalix(), code::kSuccess);
    SoftBoard second;
    const short refused = second.StartRamalix();
    EXPECT_EQ(refused, code::kRecordInUse);
    EXPECT_FALSE(second.IsStarted());
    EXPECT_EQ(second.PortCount(), 0);
    const QString text = testing::messageFor(second, refused);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Registro de chamadas em uso por outro programa: ")))
        << text.toStdString();
    EXPECT_EQ(ReturnMessages::genericText(code::kRecordInUse),
              QStringLiteral("Registro de chamadas em uso por outro programa"));

    QString error;
    auto history = record::CallRecord::open(folder.recordPath(), &error);
    ASSERT_TRUE(history) << error.toStdString();
    EXPECT_TRUE(history->setContact(QStringLiteral("1133224455"), QStringLiteral("Ana"), &error))
        << error.toStdString();

    // Ending the run keeps the file (the next start writes there again); the board going lets it go.
    first->EndRamalix();
    EXPECT_EQ(second.StartRamalix(), code::kRecordInUse);
    first.reset();
    EXPECT_EQ(second.StartRamalix(), code::kSuccess);
    EXPECT_TRUE(second.IsStarted());
}

TEST(BoardRecord, AnsweredCallSaysWhenItWasAnsweredAndHungUp)
{
    BoardFolder folder;
    dsp::CallSpec spec = callSpec(dsp::SimSignalling::Dtmf, "1133224455");
    spec.ringsAfter = 8;  // rings on long enough for the answer to come during the call
    folder.writeSettings(portsOnce({folder.writeCall(QStringLiteral("long.wav"), spec)}));
    SoftBoard::Options options;
    options.speed = 5;
    options.beforeAudio = [](SoftBoard& board) { board.IdleStart(1); };
    SoftBoard board(options);
    EventRecorder seen(board);
    seen.onEvent = [&](const testing::SeenEvent& event) {
        if (event.kind == 'R' && seen.count(1, 'R') == 1)
            board.PickUp(1, 0);
    };
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    record::CallRecord& record = *board.record();
    const auto has = [&](EventType type) {
        for (const EventRow& e : record.eventsAfter(0, 0)) {
            if (e.type == type)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return has(EventType::Answer); }));
    ASSERT_EQ(board.HangUp(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return has(EventType::HangUp); }));

    const std::vector<CallRow> calls = record.recentCalls(0);
    const CallRow& call = calls.back();  // the first call; rings after the hang-up start another
    EXPECT_TRUE(call.answered());
    EXPECT_TRUE(call.hungUpUtc.isValid());
    EXPECT_LE(call.answeredUtc, call.hungUpUtc);
    EXPECT_EQ(call.endUtc, call.hungUpUtc);
    EXPECT_EQ(call.number, QStringLiteral("1133224455"));
    EXPECT_EQ(eventTypes(record, call.id).section(QLatin1Char(' '), -3), QStringLiteral("answer hangup end"));
    const std::vector<EventRow> events = record.eventsAfter(0, 0);
    const auto end = std::find_if(events.begin(), events.end(), [&](const EventRow& e) {
        return e.callId == call.id && e.type == EventType::CallEnd;
    });
    ASSERT_NE(end, events.end());
    EXPECT_TRUE(end->answered);
}

TEST(BoardRecord, WithDatabaseNoneNothingIsRecorded)
{
    BoardFolder folder;
    folder.writeSettings("[record]\ndatabase=none\n");
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.record(), nullptr);
    board.EndRamalix();
    EXPECT_FALSE(QFile::exists(folder.recordPath()));
}

TEST(BoardRecord, RecordThatCannotBeCreatedLeavesTheBoardRunningAndSaysWhy)
{
    BoardFolder folder;
    // A file where the record's folder would be: no one, not even root, can create it there.
    QFile blocker(folder.path(QStringLiteral("ocupado")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    folder.writeSettings(portsOnce({call}, "[record]\ndatabase=../ocupado/calls.sqlite\n"));
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) { board.IdleStart(1); };
    SoftBoard board(options);
    EventRecorder seen(board);
    const short started = board.StartRamalix();
    ASSERT_EQ(started, code::kRecordUnavailable);
    const QString text = testing::messageFor(board, started);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Registro de chamadas "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ocupado"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("A placa funciona sem gravar as chamadas"))) << text.toStdString();
    EXPECT_TRUE(board.IsStarted());
    EXPECT_EQ(board.record(), nullptr);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') == 1; }));
    EXPECT_EQ(board.StartRamalix(), code::kAlreadyStarted);
}

}  // namespace
}  // namespace bina::softboard
