#include "rule_files.h"

#include "record/csv_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace bina::tools {

namespace {

constexpr qint64 kMaxRuleFileBytes = 16 * 1024 * 1024;

std::optional<record::RuleList> listOf(const QString& word, record::RuleList otherwise)
{
    const QString w = word.trimmed().toLower();
    if (w.isEmpty())
        return otherwise;
    if (w == QLatin1String("bloquear") || w == QLatin1String("bloqueio") || w == QLatin1String("block"))
        return record::RuleList::Block;
    if (w == QLatin1String("permitir") || w == QStringLiteral("permissão") || w == QLatin1String("allow"))
        return record::RuleList::Allow;
    return std::nullopt;
}

}  // namespace

RuleFile rulesFromCsv(const QString& text, record::RuleList list, const numbers::LocalArea& area)
{
    RuleFile file;
    const record::CsvParse parse = record::parseCsv(text, u';');
    if (!parse.problems.isEmpty()) {
        file.error = parse.problems.front();
        return file;
    }
    for (std::size_t i = 0; i < parse.records.size(); ++i) {
        const record::CsvRecord& row = parse.records[i];
        if (i == 0 && row.fields.value(0).trimmed().toLower() == QLatin1String("tipo"))
            continue;
        if (row.fields.size() == 1 && row.fields[0].trimmed().isEmpty())
            continue;
        const auto fail = [&](const QString& why) {
            file.error = QStringLiteral("linha %1: %2").arg(row.line).arg(why);
            file.rules.clear();
            return file;
        };
        if (row.fields.size() < 2 || row.fields.size() > 5)
            return fail(QStringLiteral("%1 coluna(s) (use tipo;valor;motivo;horario;dias)").arg(row.fields.size()));
        const auto ruleList = listOf(row.fields[0], list);
        if (!ruleList)
            return fail(QStringLiteral("tipo \"%1\" (use bloquear ou permitir)").arg(row.fields[0].trimmed().left(40)));
        QString error;
        auto rule = record::makeRule(*ruleList, row.fields[1], row.fields.value(2), row.fields.value(3),
                                     row.fields.value(4), area, &error);
        if (!rule)
            return fail(error);
        file.rules.push_back(std::move(*rule));
    }
    return file;
}

RuleFile readRuleFile(const QString& path, record::RuleList list, const numbers::LocalArea& area)
{
    RuleFile file;
    QFile in(path);
    if (QFileInfo(path).isDir() || !in.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("não foi possível abrir %1").arg(path);
        return file;
    }
    const QByteArray bytes = in.read(kMaxRuleFileBytes + 1);
    if (bytes.size() > kMaxRuleFileBytes) {
        file.error = QStringLiteral("%1 passa de %2 MB").arg(path).arg(kMaxRuleFileBytes / (1024 * 1024));
        return file;
    }
    QStringDecoder decode(QStringConverter::Utf8);
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return rulesFromCsv(text, list, area);
}

}  // namespace bina::tools
