#include "record/call_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace bina::record {

namespace {

constexpr std::array kDayWords{u"seg", u"ter", u"qua", u"qui", u"sex", u"sab", u"dom"};
constexpr int kMaxValueLength = 64;
constexpr int kMaxReasonLength = 200;

std::optional<int> dayIndex(QString word)
{
    word = word.trimmed().toLower().replace(u'á', u'a');
    for (std::size_t i = 0; i < kDayWords.size(); ++i) {
        if (word == QStringView(kDayWords[i]))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> minuteOf(const QString& text)
{
    static const QRegularExpression clock(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
    const QRegularExpressionMatch match = clock.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt() * 60 + match.captured(2).toInt();
}

bool readHours(const QString& hours, RuleWindow& window, QString* error)
{
    const QStringList parts = hours.split(u'-');
    const std::optional<int> start = parts.size() == 2 ? minuteOf(parts[0]) : std::nullopt;
    const std::optional<int> end = parts.size() == 2 ? minuteOf(parts[1]) : std::nullopt;
    if (!start || !end || *start == *end) {
        if (error)
            *error = QStringLiteral("horário \"%1\" inválido (use HH:MM-HH:MM, como 18:00-08:00)").arg(hours.left(40));
        return false;
    }
    window.startMinute = start;
    window.endMinute = end;
    return true;
}

bool readDays(const QString& days, RuleWindow& window, QString* error)
{
    std::uint8_t mask = 0;
    for (const QString& item : days.split(u',')) {
        const QStringList range = item.split(u'-');
        const std::optional<int> first = dayIndex(range.value(0));
        const std::optional<int> last = range.size() == 2 ? dayIndex(range[1]) : first;
        if (!first || !last || range.size() > 2) {
            if (error)
                *error = QStringLiteral("dias \"%1\" inválidos (use seg,ter,qua,qui,sex,sab,dom ou seg-sex)")
                             .arg(days.left(40));
            return false;
        }
        for (int d = *first;; d = (d + 1) % 7) {
            mask |= static_cast<std::uint8_t>(1u << d);
            if (d == *last)
                break;
        }
    }
    window.days = mask;
    return true;
}

QString clockText(int minute)
{
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Digits and the separators people put in numbers; at least one digit.
bool isPrefix(const QString& text)
{
    static const QRegularExpression prefix(QStringLiteral("^[0-9 ().-]*[0-9][0-9 ().-]*$"));
    return prefix.match(text).hasMatch();
}

}  // namespace

QString ruleListWord(RuleList list)
{
    return list == RuleList::Allow ? QStringLiteral("allow") : QStringLiteral("block");
}

std::optional<RuleList> ruleListFromWord(const QString& word)
{
    if (word == QLatin1String("block"))
        return RuleList::Block;
    if (word == QLatin1String("allow"))
        return RuleList::Allow;
    return std::nullopt;
}

QString ruleTargetWord(RuleTarget target)
{
    switch (target) {
    case RuleTarget::Number:
        return QStringLiteral("number");
    case RuleTarget::Prefix:
        return QStringLiteral("prefix");
    case RuleTarget::Private:
        return QStringLiteral("private");
    case RuleTarget::Unavailable:
        return QStringLiteral("unavailable");
    case RuleTarget::Kind:
        return QStringLiteral("kind");
    }
    return {};
}

std::optional<RuleTarget> ruleTargetFromWord(const QString& word)
{
    for (RuleTarget target : {RuleTarget::Number, RuleTarget::Prefix, RuleTarget::Private, RuleTarget::Unavailable,
                              RuleTarget::Kind}) {
        if (word == ruleTargetWord(target))
            return target;
    }
    return std::nullopt;
}

bool RuleWindow::covers(const QDateTime& local) const
{
    const int day = local.date().dayOfWeek() - 1;  // Monday 0
    if (!(days & (1u << day)))
        return false;
    if (!startMinute || !endMinute)
        return true;
    const QTime time = local.time();
    const int minute = time.hour() * 60 + time.minute();
    if (*startMinute < *endMinute)
        return minute >= *startMinute && minute < *endMinute;
    return minute >= *startMinute || minute < *endMinute;
}

QString RuleWindow::hoursText() const
{
    if (!startMinute || !endMinute)
        return {};
    return clockText(*startMinute) + u'-' + clockText(*endMinute);
}

QString RuleWindow::daysText() const
{
    if (days == kEveryDay)
        return {};
    QStringList names;
    for (std::size_t i = 0; i < kDayWords.size(); ++i) {
        if (days & (1u << i))
            names += QString::fromUtf16(kDayWords[i]);
    }
    return names.join(u',');
}

QString CallRule::text() const
{
    QStringList parts{value};
    parts += window.hoursText();
    parts += window.daysText();
    parts.removeAll(QString());
    return parts.join(u' ');
}

std::optional<CallRule> makeRule(RuleList list, const QString& value, const QString& reason, const QString& hours,
                                 const QString& days, const numbers::LocalArea& area, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    CallRule rule;
    rule.list = list;
    rule.value = value.trimmed();
    rule.reason = reason.trimmed();
    if (rule.value.isEmpty())
        return fail(QStringLiteral("regra vazia (um número, um prefixo como 0303*, privado, indisponivel, "
                                   "telemarketing ou cobranca)"));
    if (rule.value.size() > kMaxValueLength)
        return fail(QStringLiteral("regra longa demais (máximo %1 caracteres)").arg(kMaxValueLength));
    if (rule.reason.size() > kMaxReasonLength)
        return fail(QStringLiteral("motivo longo demais (máximo %1 caracteres)").arg(kMaxReasonLength));
    const QString word = rule.value.toLower();
    if (word == QLatin1String("privado")) {
        rule.target = RuleTarget::Private;
        rule.value = word;
    } else if (word == QLatin1String("indisponivel") || word == QStringLiteral("indisponível")) {
        rule.target = RuleTarget::Unavailable;
        rule.value = QStringLiteral("indisponivel");
    } else if (const auto kind = numbers::kindFromWord(word == QStringLiteral("cobrança") ? QStringLiteral("cobranca")
                                                                                        : word);
               kind && *kind != numbers::Kind::None) {
        rule.target = RuleTarget::Kind;
        rule.key = numbers::kindWord(*kind);
        rule.value = rule.key;
    } else if (rule.value.endsWith(u'*')) {
        const QString prefix = rule.value.chopped(1);
        if (!isPrefix(prefix))
            return fail(QStringLiteral("prefixo \"%1\" inválido (algarismos seguidos de *, como 0303* ou 11*)")
                            .arg(rule.value));
        rule.target = RuleTarget::Prefix;
        rule.key = numbers::digitsOnly(prefix);
    } else {
        rule.target = RuleTarget::Number;
        rule.key = numbers::numberKey(rule.value, area);
        if (rule.key.isEmpty())
            return fail(QStringLiteral("\"%1\" não é um número, um prefixo (0303*), privado, indisponivel nem um "
                                       "tipo (telemarketing, cobranca)")
                            .arg(rule.value));
    }
    if (!hours.trimmed().isEmpty() && !readHours(hours, rule.window, error))
        return std::nullopt;
    if (!days.trimmed().isEmpty() && !readDays(days, rule.window, error))
        return std::nullopt;
    return rule;
}

}  // namespace bina::record
