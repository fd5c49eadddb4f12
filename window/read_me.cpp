#include "window/read_me.h"

#include "log/event_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QString editorProgram = QStringLiteral("notepad");
#else
// The desktop's own choice of program for text files.
const QString editorProgram = QStringLiteral("xdg-open");
#endif

}  // namespace

bool launchWatched(const QString& program, const QStringList& arguments, const LaunchFailed& failed)
{
#ifdef Q_OS_WIN
    Q_UNUSED(failed);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
    return process.startDetached();
#else
    // Owned by the application, so a window closed meanwhile does not cut it short; what it
    // opened (a grandchild) lives on in any case.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            failed(status == QProcess::NormalExit ? code : -1);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
    // Only as long as fork and exec take; the program then runs on its own.
    return process->waitForStarted();
#endif
}

QString readMePathFrom(const QString& programDir)
{
    const QString name = QStringLiteral("Leiame.txt");
    const QString beside = QDir(programDir).filePath(name);
    const QString installed =
        QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(BINA_DATA_FROM_PROGRAM "/") + name));
    if (QFileInfo::exists(beside) || !QFileInfo::exists(installed))
        return QDir::toNativeSeparators(beside);
    return QDir::toNativeSeparators(installed);
}

QString readMePath()
{
    return readMePathFrom(QCoreApplication::applicationDirPath());
}

ReadMeCommand::ReadMeCommand(EventLog& log, ProgramLauncher launcher) : log_(log), launcher_(std::move(launcher)) {}

void ReadMeCommand::run()
{
    const QString path = readMePath();
    const std::weak_ptr<bool> alive = alive_;
    EventLog& log = log_;
    const auto failed = [alive, &log, path](int code) {
        if (alive.expired())
            return;
        log.MostraMensagem(0, QStringLiteral("Nenhum programa conseguiu abrir %1 (%2 terminou com o código %3).")
                                  .arg(path, editorProgram, QString::number(code)));
    };
    if (!launcher_(editorProgram, {path}, failed))
        log_.MostraMensagem(0, QStringLiteral("Não foi possível abrir %1 com %2.").arg(path, editorProgram));
}
