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

bool launchDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    return process.startDetached();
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
    if (!launcher_(editorProgram, {path}))
        log_.MostraMensagem(0, QStringLiteral("Não foi possível abrir %1 com %2.").arg(path, editorProgram));
}
