#include "settings/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace bina::settings {

SettingsFile::~SettingsFile() = default;

std::shared_ptr<const SettingsFile> SettingsFile::read(const QString& path, qint64 maxBytes)
{
    std::shared_ptr<SettingsFile> file(new SettingsFile);
    file->path_ = path;
    const QFileInfo info(path);
    QFile source(path);
    if (!info.exists()) {
        file->status_ = Status::Missing;
    } else if (!info.isFile() || !source.open(QIODevice::ReadOnly)) {
        file->status_ = Status::Unreadable;
    } else if (info.size() > maxBytes || (file->bytes_ = source.read(maxBytes + 1)).size() > maxBytes) {
        file->status_ = Status::TooLarge;
        file->bytes_.clear();
    } else {
        file->status_ = Status::Read;
    }
    // QSettings reads only files: it parses a private copy of the bytes just read.
    file->copy_ = std::make_unique<QTemporaryFile>();
    if (file->copy_->open()) {
        file->copy_->write(file->bytes_);
        file->copy_->flush();
    } else if (file->status_ == Status::Read) {
        file->status_ = Status::Unreadable;
    }
    file->ini_ = std::make_unique<QSettings>(file->copy_->fileName(), QSettings::IniFormat);
    return file;
}

}  // namespace bina::settings
