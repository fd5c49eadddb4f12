#include "form_harness.h"
#include "window/read_me.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ReadMeTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheReadMeBesideTheProgram();
    void findsTheReadMeInABuildTreeAndInAnInstall_data();
    void findsTheReadMeInABuildTreeAndInAnInstall();
    void aLaunchThatCannotStartIsLogged();
    void anEditorThatEndsInFailureIsLogged();
    void launchWatchedHearsHowTheProgramEnded_data();
    void launchWatchedHearsHowTheProgramEnded();
};

void ReadMeTest::opensTheReadMeBesideTheProgram()
{
    FormHarness h;
    h.forgetStartup();
    h.click("cmdLeiaMe");
    QCOMPARE(h.launches.size(), 1);
#ifdef Q_OS_WIN
    QCOMPARE(h.launches[0].program, QStringLiteral("notepad"));
#else
    QCOMPARE(h.launches[0].program, QStringLiteral("xdg-open"));
#endif
    const QString path = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/Leiame.txt");
    // One argument, whatever spaces the folder holds.
    QCOMPARE(h.launches[0].arguments, QStringList{path});
    QVERIFY2(QFile::exists(path), "the build copies Leiame.txt beside the programs");
    QCOMPARE(h.takeNewLines(), QStringList());
    QCOMPARE(h.board().calls(), QStringList());
}

void ReadMeTest::findsTheReadMeInABuildTreeAndInAnInstall_data()
{
    // Folders under one prefix, the program in bin/ as GNUInstallDirs puts it by default.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("build tree") << QStringList{"bin/Leiame.txt"} << "bin/Leiame.txt";
    QTest::newRow("installed") << QStringList{"share/bina/Leiame.txt"} << "share/bina/Leiame.txt";
    QTest::newRow("both: the one beside wins")
        << QStringList{"bin/Leiame.txt", "share/bina/Leiame.txt"} << "bin/Leiame.txt";
    QTest::newRow("another program's folder is not ours") << QStringList{"share/other/Leiame.txt"} << "bin/Leiame.txt";
    QTest::newRow("neither: the one beside, for the editor to report") << QStringList{} << "bin/Leiame.txt";
}

void ReadMeTest::findsTheReadMeInABuildTreeAndInAnInstall()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    for (const QString& file : present) {
        QVERIFY(QDir(prefix.path()).mkpath(QFileInfo(file).path()));
        QFile f(prefix.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(readMePathFrom(prefix.filePath("bin")), QDir::toNativeSeparators(prefix.filePath(expected)));
}

void ReadMeTest::aLaunchThatCannotStartIsLogged()
{
    FormHarness h;
    h.forgetStartup();
    h.launchSucceeds = false;
    h.click("cmdLeiaMe");
    QCOMPARE(h.launches.size(), 1);
    QCOMPARE(h.takeNewLines(), QStringList{QStringLiteral("<09:08:07> - Não foi possível abrir %1 com %2.")
                                               .arg(h.launches[0].arguments[0], h.launches[0].program)});
}

// xdg-open starts, finds no program for the file and ends with a failure code: the log says so
// (and nothing once the window has gone).
void ReadMeTest::anEditorThatEndsInFailureIsLogged()
{
    auto h = std::make_unique<FormHarness>();
    h->forgetStartup();
    h->click("cmdLeiaMe");
    QCOMPARE(h->takeNewLines(), QStringList());
    h->lastFailed(3);
    QCOMPARE(h->takeNewLines(),
             QStringList{QStringLiteral("<09:08:07> - Nenhum programa conseguiu abrir %1 (%2 terminou com o código 3).")
                             .arg(h->launches[0].arguments[0], h->launches[0].program)});
    const LaunchFailed late = h->lastFailed;
    h.reset();
    late(4);
}

void ReadMeTest::launchWatchedHearsHowTheProgramEnded_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("failure");  // -2: none reported
    QTest::newRow("cannot start") << "/nonexistent/bina-editor" << QStringList{"a b.txt"} << false << -2;
    QTest::newRow("ends well") << "sh" << QStringList{"-c", "exit 0"} << true << -2;
    QTest::newRow("ends with code 3") << "sh" << QStringList{"-c", "exit 3"} << true << 3;
}

void ReadMeTest::launchWatchedHearsHowTheProgramEnded()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, started);
    QFETCH(int, failure);
    int reported = -2;
    QCOMPARE(launchWatched(program, arguments, [&](int code) { reported = code; }), started);
    if (failure != -2)
        QTRY_COMPARE_WITH_TIMEOUT(reported, failure, 30000);
    // Long enough for an exit the check above would have caught to arrive.
    QTest::qWait(200);
    QCOMPARE(reported, failure);
}

QTEST_MAIN(ReadMeTest)
#include "tst_read_me.moc"
