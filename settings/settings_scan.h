#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

namespace bina::settings {

struct SettingsScan {
    QString refusal;       // not empty: the file is not text the INI reader can take at all
    QStringList problems;  // what the board will not use, each naming its section, key or line
    int unnamed = 0;       // further problems beyond the first few, only counted
    // Known keys' values as the file's bytes ("port1/source" -> what follows "=", trimmed, before
    // any comment), the last of repeated keys; values continued on the next line are left out.
    QHash<QString, QByteArray> written;
};

// Goes through softboard.ini line by line as QSettings reads INI text (";" comments, "\" at the
// end of a line continues the value, the last of repeated keys wins) and names what it would
// silently drop or override: unknown sections and keys, repeated keys, lines that are neither.
SettingsScan scanSettingsText(QByteArrayView text);

}  // namespace bina::settings
