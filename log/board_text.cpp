#include "log/board_text.h"

#include <QStringDecoder>

#include <algorithm>

QString decodeBoardText(const TextBuffer& buffer)
{
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
    const QByteArrayView bytes(buffer.data(), end - buffer.begin());
    // Windows-1252 comes from ICU; a Qt built without it only offers Latin-1, which differs
    // from Windows-1252 just in 0x80..0x9F and still gives one character per byte.
    QStringDecoder decoder("windows-1252", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}
