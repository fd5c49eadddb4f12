#include "settings/printable_text.h"

#include "dsp/text_sanitizer.h"

#include <QList>

namespace bina::settings {

QString printableExcerpt(const QString& text, int maxLength)
{
    const QString cut = text.size() > maxLength ? text.left(maxLength - 3) + QStringLiteral("...") : text;
    QString shown;
    shown.reserve(cut.size());
    for (const char32_t c : cut.toUcs4()) {
        if (dsp::isShowable(c))
            shown += QString::fromUcs4(&c, 1);
        else
            shown += QLatin1Char('?');
    }
    return shown;
}

}  // namespace bina::settings
