#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSettings;
class QTemporaryFile;

namespace bina::settings {

// softboard.ini read once: its bytes, and the INI reader over exactly those bytes (a private copy),
// so every part that reads one start's or one reload's settings reads the same file, even when it
// is edited meanwhile.
class SettingsFile {
public:
    enum class Status { Read, Missing, Unreadable, TooLarge };

    // Reads `path` (at most maxBytes; a larger file is TooLarge and not parsed).
    static std::shared_ptr<const SettingsFile> read(const QString& path, qint64 maxBytes);
    ~SettingsFile();

    const QString& path() const { return path_; }
    Status status() const { return status_; }
    const QByteArray& bytes() const { return bytes_; }
    // The values as QSettings reads them; empty unless Read. Not thread-safe: one reader at a time.
    const QSettings& ini() const { return *ini_; }

private:
    SettingsFile() = default;

    QString path_;
    Status status_ = Status::Missing;
    QByteArray bytes_;
    std::unique_ptr<QTemporaryFile> copy_;
    std::unique_ptr<QSettings> ini_;
};

}  // namespace bina::settings
