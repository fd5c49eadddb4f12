#include "settings/settings_scan.h"

#include "settings/printable_text.h"
#include "settings/settings_keys.h"

#include <set>
#include <utility>

namespace bina::settings {

namespace {

constexpr int kShownNameLength = 30;
constexpr qsizetype kMaxNamedProblems = 8;

QString shown(QByteArrayView text)
{
    return printableExcerpt(QString::fromUtf8(text), kShownNameLength);
}

// The part of a line before its comment; a ";" inside double quotes belongs to the value.
QByteArrayView withoutComment(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted)
            return line.first(i);
    }
    return line;
}

bool continues(QByteArrayView content)
{
    qsizetype backslashes = 0;
    while (backslashes < content.size() && content[content.size() - 1 - backslashes] == '\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

QString refusalFor(QByteArrayView text)
{
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF"))
        return QStringLiteral("Arquivo de configuração em UTF-16: salve-o como texto UTF-8");
    if (text.contains('\0'))
        return QStringLiteral("Arquivo de configuração não é texto (contém bytes nulos)");
    return {};
}

void note(SettingsScan& scan, const QString& problem)
{
    if (scan.problems.contains(problem))
        return;
    if (scan.problems.size() < kMaxNamedProblems)
        scan.problems += problem;
    else
        ++scan.unnamed;
}

}  // namespace

SettingsScan scanSettingsText(QByteArrayView text)
{
    SettingsScan scan;
    scan.refusal = refusalFor(text);
    if (!scan.refusal.isEmpty())
        return scan;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    QByteArray section;
    bool sectionKnown = true;
    bool inContinuation = false;
    std::set<std::pair<QByteArray, QByteArray>> seen;
    int lineNumber = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        // CR LF is one line end.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;

        const QByteArrayView content = withoutComment(line);
        if (std::exchange(inContinuation, false))
            continue;
        const QByteArrayView trimmed = content.trimmed();
        if (trimmed.isEmpty())
            continue;

        if (trimmed.front() == '[') {
            const qsizetype close = trimmed.indexOf(']');
            section = trimmed.sliced(1, (close < 0 ? trimmed.size() : close) - 1).trimmed().toByteArray();
            sectionKnown = isKnownSection(QString::fromUtf8(section));
            if (!sectionKnown)
                note(scan, QStringLiteral("seção desconhecida [%1]").arg(shown(section)));
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        const QByteArray key = equals < 0 ? QByteArray() : trimmed.first(equals).trimmed().toByteArray();
        if (key.isEmpty()) {
            note(scan, QStringLiteral("linha %1 não entendida").arg(lineNumber));
            continue;
        }
        // The value goes on in the next line; a backslash inside a comment does not count.
        inContinuation = content.size() == line.size() && continues(line);
        if (!sectionKnown)
            continue;  // already named once
        if (section.isEmpty()) {
            note(scan, QStringLiteral("chave fora de seção: %1").arg(shown(key)));
            continue;
        }
        if (!isKnownKey(QString::fromUtf8(section), QString::fromUtf8(key))) {
            note(scan, QStringLiteral("chave desconhecida [%1] %2").arg(shown(section), shown(key)));
            continue;
        }
        if (!seen.emplace(section, key).second)
            note(scan, QStringLiteral("chave repetida [%1] %2 (vale a última)").arg(shown(section), shown(key)));
        const QString name = QString::fromUtf8(section + '/' + key);
        if (inContinuation)
            scan.written.remove(name);
        else
            scan.written.insert(name, trimmed.sliced(equals + 1).trimmed().toByteArray());
    }
    return scan;
}

}  // namespace bina::settings
