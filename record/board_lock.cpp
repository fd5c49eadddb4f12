#include "record/board_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bina::record {

namespace {

QString systemError(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("sem permissão de escrita");
    case ENOSPC:
        return QStringLiteral("disco cheio");
    default:
        return QStringLiteral("erro %1 do sistema").arg(code);
    }
}

// The holder's process id, as it wrote it into the lock file; empty when unreadable.
QString holderOf(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const QString pid = got > 0 ? QString::fromLatin1(text, static_cast<qsizetype>(got)).trimmed() : QString();
    bool number = false;
    pid.toLong(&number);
    return number ? pid : QString();
}

}  // namespace

std::unique_ptr<BoardLock> BoardLock::take(const QString& recordPath, QString* error, bool* inUse)
{
    *inUse = false;
    const QString lockPath = recordPath + QStringLiteral(".lock");
    const QString shown = QDir::toNativeSeparators(recordPath);
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Registro de chamadas %1: não foi possível criar %2 (%3)")
                         .arg(shown, QDir::toNativeSeparators(lockPath), systemError(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const QString holder = held ? holderOf(fd) : QString();
        if (error)
            *error = held ? QStringLiteral("Registro de chamadas em uso por outro programa: %1 já é gravado por outra "
                                           "placa (bina-board ou janela%2); use outro arquivo em [record] database= "
                                           "ou none")
                                .arg(shown, holder.isEmpty() ? QString() : QStringLiteral(", processo %1").arg(holder))
                          : QStringLiteral("Registro de chamadas %1: não foi possível travar %2 (%3)")
                                .arg(shown, QDir::toNativeSeparators(lockPath),
                                     systemError(errno));
        *inUse = held;
        ::close(fd);
        return nullptr;
    }
    // Who holds it, for the message the next one gets.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        static_cast<void>(::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0));
    return std::unique_ptr<BoardLock>(new BoardLock(fd));
}

BoardLock::~BoardLock()
{
    ::close(fd_);  // and with it the lock
}

}  // namespace bina::record
