#include "publish/secret_files.h"

#include "settings/printable_text.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace bina::publish {

namespace {

constexpr qsizetype kMostBytesRead = 64 * 1024;

QString quoted(const QString& path)
{
    return QStringLiteral("\"%1\"").arg(settings::printableExcerpt(path, 200));
}

// `what` at the start of a sentence.
QString capitalised(QString what)
{
    if (!what.isEmpty())
        what[0] = what[0].toUpper();
    return what;
}

// Up to kMostBytesRead of a regular file, opened without blocking and checked after opening, so
// a FIFO put in its place cannot stall the caller. Nothing with `error` otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, const QString& what, QString* error,
                                          mode_t* mode = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("Não foi possível ler %1: %2").arg(what, quoted(path));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 não é um arquivo comum: %2").arg(capitalised(what), quoted(path));
        return std::nullopt;
    }
    if (mode)
        *mode = info.st_mode;
    QByteArray bytes(kMostBytesRead, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    return bytes;
}

}  // namespace

bool readPasswordFile(const QString& path, const QString& what, QString* password, QString* error, QString* warning)
{
    mode_t mode = 0;
    std::optional<QByteArray> bytes = readRegularFile(path, what, error, &mode);
    if (!bytes)
        return false;
    QByteArray line = bytes->left(4096);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    if (warning && (mode & (S_IRGRP | S_IROTH))) {
        static std::mutex mutex;
        static std::set<QString> warned;
        std::lock_guard lock(mutex);
        if (warned.insert(path).second)
            *warning = QStringLiteral("%1 %2 pode ser lido por outros usuários (deixe-o só para o dono: chmod 600)")
                           .arg(capitalised(what), quoted(path));
    }
    return true;
}

bool isEncryptedKey(const QString& path)
{
    QString ignored;
    const std::optional<QByteArray> bytes = readRegularFile(path, QString(), &ignored);
    // PKCS#8 ("ENCRYPTED PRIVATE KEY") and the older OpenSSL form ("Proc-Type: 4,ENCRYPTED").
    return bytes && (bytes->contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || bytes->contains("4,ENCRYPTED"));
}

}  // namespace bina::publish
