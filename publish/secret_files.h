#pragma once

#include <QString>

namespace bina::publish {

// The password in `path`: its first line without the line end. False with `error` when the file
// cannot be read or is not a regular file (a FIFO or a device is never opened for reading, so
// nothing waits on it); the error never holds the password. `warning`, when given, is set the
// first time in this process a file is found readable by its group or by others. `what` names
// the file in both, as the caller knows it ("o arquivo de senha do MQTT").
bool readPasswordFile(const QString& path, const QString& what, QString* password, QString* error,
                      QString* warning = nullptr);

// Whether the PEM private key in `path` is encrypted (it needs a passphrase, which nothing here
// asks for). False when it cannot be read: libmosquitto's own check says why.
bool isEncryptedKey(const QString& path);

}  // namespace bina::publish
