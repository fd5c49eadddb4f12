#pragma once

#include <QAbstractSocket>
#include <QString>

namespace bina::ncid {

// What went wrong on a socket, in Portuguese: Qt's own error texts are English.
QString socketErrorText(QAbstractSocket::SocketError error);

}  // namespace bina::ncid
