// The call record when things go wrong: the process killed right after a caller ID reached the
// window, a read-only or full folder at the start, the disk filling up while the board runs.
// Small tmpfs folders in a private mount namespace stand for the full and read-only disks; where
// none can be made (no namespaces), those cases are skipped with a message.
#include "board_fixture.h"
#include "child_process.h"

#include "component/return_codes.h"
#include "record/call_record.h"
#include "record/sqlite_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace bina::softboard {
namespace {

using record::EventType;
using testing::BoardFolder;
using testing::callSpec;
using testing::EventRecorder;
using testing::waitFor;

bool gMounts = false;  // a private mount namespace is ours

bool writeText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Before any thread exists: as root a mount namespace of our own, otherwise a user namespace
// where we are root for the mounts.
bool privateMounts()
{
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    writeText("/proc/self/setgroups", "deny");
    if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `kilobytes` at `folder`, read-only when asked; unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int kilobytes, bool readOnly = false) : folder_(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Takes every free byte with one file.
    void fill() const
    {
        std::FILE* out = std::fopen((folder_ + "/filler").constData(), "wb");
        if (!out)
            return;
        std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {}
        std::fclose(out);
    }
    void free() const { ::unlink((folder_ + "/filler").constData()); }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

QByteArray onePort(const QString& call, const QString& database, bool loop)
{
    return "[board]\nports=1\n[port1]\nsource=wav:" + call.toUtf8() + "\nloop=" + (loop ? "true" : "false") +
           "\n[record]\ndatabase=" + database.toUtf8() + "\n";
}

SoftBoard::Options watchedPort1()
{
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) { board.IdleStart(1); };
    return options;
}

std::vector<QString> recordedCallerIds(const QString& database)
{
    QString error;
    auto record = record::CallRecord::open(database, &error);
    EXPECT_TRUE(record) << error.toStdString();
    std::vector<QString> numbers;
    if (!record)
        return numbers;
    for (const record::EventRow& row : record->eventsAfter(0, 0)) {
        if (row.type == EventType::CallerId)
            numbers.push_back(row.number);
    }
    return numbers;
}

#define REQUIRE_MOUNTS()                                                                                               \
    if (!gMounts)                                                                                                      \
    GTEST_SKIP() << "sem namespace de montagem próprio: os discos pequenos não podem ser montados aqui"

TEST(RecordFaults, CallerIdOnScreenIsInTheRecordAfterSigkill)
{
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    const QString database = folder.path(QStringLiteral("calls.sqlite"));
    folder.writeSettings(onePort(call, database, true));
    const QString log = folder.path(QStringLiteral("child.log"));
    test::ChildProcess child;
    ASSERT_TRUE(child.start(
        {QCoreApplication::applicationFilePath().toStdString(), "--board-until-killed"}, log.toStdString(),
        {"XDG_CONFIG_HOME=" + folder.root().toStdString(), "XDG_DATA_HOME=" + folder.root().toStdString()}));
    // The child writes the line from its OnCallerId handler: the window has the caller ID.
    ASSERT_TRUE(
        test::waitUntil([&] { return test::readFile(log.toStdString()).find("1133224455") != std::string::npos; },
                        std::chrono::seconds(60)))
        << test::readFile(log.toStdString());
    child.signal(SIGKILL);
    ASSERT_TRUE(child.wait(std::chrono::seconds(10)));

    const std::vector<QString> numbers = recordedCallerIds(database);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), QStringLiteral("1133224455"));
    record::Connection check(database, false);
    record::Statement integrity(check, "PRAGMA integrity_check");
    ASSERT_TRUE(integrity.step());
    EXPECT_EQ(integrity.text(0), QStringLiteral("ok"));
}

TEST(RecordFaults, ReadOnlyOrFullFolderAtStartIsSaidAndTheBoardGoesOn)
{
    REQUIRE_MOUNTS();
    struct Case {
        const char* what;
        bool readOnly;
        const char* said;
    } cases[] = {{"read-only", true, "somente leitura"}, {"full", false, "disco cheio"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardFolder folder;
        const SmallDisk disk(folder.path(QStringLiteral("disk")), 256, c.readOnly);
        ASSERT_TRUE(disk.mounted());
        if (!c.readOnly)
            disk.fill();
        const QString call =
            folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
        folder.writeSettings(onePort(call, folder.path(QStringLiteral("disk/calls.sqlite")), false));
        SoftBoard board(watchedPort1());
        EventRecorder seen(board);
        const short started = board.StartRamalix();
        EXPECT_EQ(started, code::kRecordUnavailable);
        const QString text = testing::messageFor(board, started);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Registro de chamadas "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_TRUE(board.IsStarted());
        EXPECT_TRUE(waitFor([&] { return seen.count(1, 'C') == 1; }));
        board.EndRamalix();
    }
}

TEST(RecordFaults, DiskFillingUpWhileRunningShowsNothingUnrecordedAndLosesNoCall)
{
    REQUIRE_MOUNTS();
    BoardFolder folder;
    const SmallDisk disk(folder.path(QStringLiteral("disk")), 512);
    ASSERT_TRUE(disk.mounted());
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    const QString database = folder.path(QStringLiteral("disk/calls.sqlite"));
    folder.writeSettings(onePort(call, database, true));
    // Paced, so what waits while the disk is full fits the small disk once it has room again.
    SoftBoard::Options options = watchedPort1();
    options.speed = 20;
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    record::CallRecord& record = *board.record();
    const auto committedCallerIds = [&] {
        int n = 0;
        for (const record::EventRow& row : record.eventsAfter(0, 0))
            n += row.type == EventType::CallerId;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 1; }, 60000));
    disk.fill();
    ASSERT_TRUE(waitFor([&] { return record.health().failing && record.health().pending > 0; }, 60000));
    // A few more refused attempts, the event loop running all along: what was committed before
    // the disk filled has been shown, and nothing since.
    const std::uint64_t failures = record.health().failures;
    ASSERT_TRUE(waitFor([&] { return record.health().failures >= failures + 3; }, 60000));
    EXPECT_TRUE(record.health().failing);
    EXPECT_EQ(seen.count(1, 'C'), committedCallerIds());
    board.EndRamalix();
    record.drain();
    const std::size_t committedWhileFull = record.eventsAfter(0, 0).size();
    const std::size_t waiting = record.health().pending;

    // Still full. The file may find room for a small write in pages it already has (so the
    // start can succeed), but when the start finds it refusing, it says how much waits.
    const short stillFull = board.StartRamalix();
    EXPECT_TRUE(stillFull == code::kSuccess || stillFull == code::kRecordUnavailable) << stillFull;
    if (stillFull == code::kRecordUnavailable) {
        EXPECT_TRUE(testing::messageFor(board, stillFull).contains(QStringLiteral("aguardam gravação")))
            << testing::messageFor(board, stillFull).toStdString();
    }
    board.EndRamalix();

    disk.free();
    folder.writeSettings(onePort(call, database, false));
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return board.record()->health().pending == 0; }));
    board.EndRamalix();
    board.record()->drain();
    EXPECT_EQ(record.health().dropped, 0u);
    // What waited went in once there was room.
    EXPECT_GE(record.eventsAfter(0, 0).size(), committedWhileFull + waiting);
    EXPECT_GE(static_cast<int>(recordedCallerIds(database).size()), seen.count(1, 'C'));
}

// Runs the board on its settings and prints each caller ID as the window gets it, until killed.
int boardUntilKilled()
{
    SoftBoard board(watchedPort1());
    QObject::connect(&board, &Ramalix::OnCallerId, [](short port, const QString& number) {
        std::printf("OnCallerId %d %s\n", port, qUtf8Printable(number));
        std::fflush(stdout);
    });
    const short started = board.StartRamalix();
    std::printf("StartRamalix %d\n", started);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace
}  // namespace bina::softboard

int main(int argc, char** argv)
{
    const bool child = argc > 1 && std::string(argv[1]) == "--board-until-killed";
    if (!child)
        bina::softboard::gMounts = bina::softboard::privateMounts();
    // A board started without a folder of its own still stays out of the user's home.
    const QTemporaryDir home;
    if (!child) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    }
    QCoreApplication app(argc, argv);
    if (child)
        return bina::softboard::boardUntilKilled();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
