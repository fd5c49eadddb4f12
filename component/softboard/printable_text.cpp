#include "component/softboard/printable_text.h"

namespace bina::softboard {

QString printableExcerpt(const QString& text, int maxLength)
{
    QString shown = text.size() > maxLength ? text.left(maxLength - 3) + QStringLiteral("...") : text;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    return shown;
}

}  // namespace bina::softboard
