#include "publish/central_pages.h"

#include "publish/payloads.h"
#include "settings/printable_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace bina::publish {

namespace {

constexpr int kMostPages = 100000;
constexpr qsizetype kMostNumber = 64;
constexpr qsizetype kMostName = 200;
// What a page carries besides its entries: {"v":1,"version":..,"page":..,"contacts":[]}.
constexpr qsizetype kPageFrame = 96;

QString pageKind(bool rules)
{
    return rules ? QStringLiteral("rules") : QStringLiteral("contacts");
}

QJsonObject contactJson(const record::Contact& contact)
{
    return {{QStringLiteral("number"), contact.number}, {QStringLiteral("name"), contact.name}};
}

QJsonObject ruleJson(const record::CallRule& rule)
{
    QJsonObject o{{QStringLiteral("id"), qint64(rule.id)},
                  {QStringLiteral("list"), record::ruleListWord(rule.list)},
                  {QStringLiteral("value"), rule.value},
                  {QStringLiteral("reason"), rule.reason},
                  {QStringLiteral("created"), rule.createdUtc.toUTC().toString(Qt::ISODateWithMs)}};
    if (const QString hours = rule.window.hoursText(); !hours.isEmpty())
        o.insert(QStringLiteral("hours"), hours);
    if (const QString days = rule.window.daysText(); !days.isEmpty())
        o.insert(QStringLiteral("days"), days);
    return o;
}

// Entries as compact JSON, cut into pages of at most `pageBytes`.
std::vector<QJsonArray> paged(const std::vector<QJsonObject>& entries, qsizetype pageBytes)
{
    std::vector<QJsonArray> pages;
    qsizetype used = 0;
    for (const QJsonObject& entry : entries) {
        const qsizetype size = QJsonDocument(entry).toJson(QJsonDocument::Compact).size() + 1;
        if (pages.empty() || (used + size > pageBytes - kPageFrame && !pages.back().isEmpty())) {
            pages.emplace_back();
            used = 0;
        }
        pages.back().append(entry);
        used += size;
    }
    return pages;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<std::int64_t> wholeNumber(const QJsonValue& value, std::int64_t least, std::int64_t most)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range first: a double outside it has no integer to compare with.
    if (!(d >= double(least) && d <= double(most)) || d != std::floor(d))
        return std::nullopt;
    return qint64(d);
}

bool isText(const QJsonObject& object, const char* key, qsizetype most, bool optional = false)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return optional;
    return value.isString() && value.toString().size() <= most;
}

}  // namespace

QString centralIndexTopic(const QString& root)
{
    return root + QStringLiteral("/index");
}

QString centralContactsTopic(const QString& root, int page)
{
    return QStringLiteral("%1/contacts/%2").arg(root).arg(page);
}

QString centralRulesTopic(const QString& root, int page)
{
    return QStringLiteral("%1/rules/%2").arg(root).arg(page);
}

std::vector<CentralMessage> centralMessages(const QString& root, const record::CentralSet& set, qsizetype pageBytes)
{
    std::vector<QJsonObject> contacts, rules;
    for (const record::Contact& contact : set.contacts)
        contacts.push_back(contactJson(contact));
    for (const record::CallRule& rule : set.rules)
        rules.push_back(ruleJson(rule));
    const std::vector<QJsonArray> contactPages = paged(contacts, pageBytes);
    const std::vector<QJsonArray> rulePages = paged(rules, pageBytes);

    std::vector<CentralMessage> messages;
    const auto add = [&](const std::vector<QJsonArray>& pages, bool areRules, std::int64_t version) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const QJsonObject page{{QStringLiteral("v"), kPayloadVersion},
                                   {QStringLiteral("version"), qint64(version)},
                                   {QStringLiteral("page"), int(i)},
                                   {pageKind(areRules), pages[i]}};
            messages.push_back({areRules ? centralRulesTopic(root, int(i)) : centralContactsTopic(root, int(i)),
                                compact(page)});
        }
    };
    add(contactPages, false, set.contactsVersion);
    add(rulePages, true, set.rulesVersion);
    const QJsonObject index{
        {QStringLiteral("v"), kPayloadVersion},
        {QStringLiteral("contacts"),
         QJsonObject{{QStringLiteral("version"), qint64(set.contactsVersion)},
                     {QStringLiteral("pages"), int(contactPages.size())}}},
        {QStringLiteral("rules"), QJsonObject{{QStringLiteral("version"), qint64(set.rulesVersion)},
                                              {QStringLiteral("pages"), int(rulePages.size())}}}};
    messages.push_back({centralIndexTopic(root), compact(index)});
    return messages;
}

QString centralSetText(const record::CentralSet& set)
{
    const auto counted = [](std::size_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return counted(set.contacts.size(), "contato", "contatos") + QStringLiteral(" e ") +
           counted(set.rules.size(), "regra", "regras");
}

CentralAssembler::CentralAssembler(QString root, numbers::LocalArea area)
    : root_(std::move(root)), area_(std::move(area))
{}

bool CentralAssembler::take(const QString& topic, const QByteArray& payload, QString* error)
{
    if (!topic.startsWith(root_ + u'/')) {
        *error = QStringLiteral("tópico fora de %1").arg(root_);
        return false;
    }
    const QStringList levels = topic.mid(root_.size() + 1).split(u'/');
    const bool isIndex = levels.size() == 1 && levels[0] == QLatin1String("index");
    const bool isPage = levels.size() == 2 && (levels[0] == QLatin1String("contacts") || levels[0] == QLatin1String("rules"));
    bool numbered = false;
    const int number = isPage ? levels[1].toInt(&numbered) : 0;
    if (!isIndex && !(isPage && numbered && number >= 0 && number < kMostPages && levels[1] == QString::number(number))) {
        *error = QStringLiteral("tópico desconhecido");
        return false;
    }
    const bool rules = isPage && levels[0] == QLatin1String("rules");
    std::map<int, Page>& pages = rules ? rulePages_ : contactPages_;
    // Whatever the topic held goes, whether or not what replaces it can be read.
    if (isIndex)
        index_.reset();
    else
        pages.erase(number);
    if (payload.isEmpty())
        return true;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parse);
    if (!document.isObject()) {
        *error = QStringLiteral("não é um objeto JSON");
        return false;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("v")).toInt(-1) != kPayloadVersion) {
        *error = QStringLiteral("formato \"v\" desconhecido");
        return false;
    }
    if (isIndex)
        return readIndex(object, error);
    std::optional<Page> page = readPage(object, rules, number, error);
    if (!page)
        return false;
    pages[number] = std::move(*page);
    return true;
}

bool CentralAssembler::readIndex(const QJsonObject& object, QString* error)
{
    Index index;
    for (const bool rules : {false, true}) {
        const QJsonObject list = object.value(pageKind(rules)).toObject();
        const auto version = wholeNumber(list.value(QStringLiteral("version")), 0, std::int64_t{1} << 53);
        const auto pages = wholeNumber(list.value(QStringLiteral("pages")), 0, kMostPages);
        if (!version || !pages) {
            *error = QStringLiteral("índice sem \"%1\" com version e pages válidos").arg(pageKind(rules));
            return false;
        }
        (rules ? index.rulesVersion : index.contactsVersion) = *version;
        (rules ? index.rulePages : index.contactPages) = int(*pages);
    }
    index_ = index;
    return true;
}

std::optional<CentralAssembler::Page> CentralAssembler::readPage(const QJsonObject& object, bool rules, int number,
                                                                 QString* error) const
{
    const auto version = wholeNumber(object.value(QStringLiteral("version")), 0, std::int64_t{1} << 53);
    if (!version || wholeNumber(object.value(QStringLiteral("page")), 0, kMostPages) != number ||
        !object.value(pageKind(rules)).isArray()) {
        *error = QStringLiteral("página sem version, page igual ao tópico ou a lista \"%1\"").arg(pageKind(rules));
        return std::nullopt;
    }
    Page page;
    page.version = *version;
    const QJsonArray entries = object.value(pageKind(rules)).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        const auto bad = [&](const QString& why) {
            *error = QStringLiteral("item %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        };
        if (!rules) {
            if (!isText(entry, "number", kMostNumber) || !isText(entry, "name", kMostName))
                return bad(QStringLiteral("contato sem number (até %1 caracteres) e name (até %2)")
                               .arg(kMostNumber)
                               .arg(kMostName));
            page.contacts.push_back({entry.value(QStringLiteral("number")).toString(),
                                     entry.value(QStringLiteral("name")).toString()});
            continue;
        }
        const auto id = wholeNumber(entry.value(QStringLiteral("id")), 1, std::int64_t{1} << 53);
        const auto list = record::ruleListFromWord(entry.value(QStringLiteral("list")).toString());
        if (!id || !list || !isText(entry, "value", 200) || !isText(entry, "reason", 1000, true) ||
            !isText(entry, "hours", 40, true) || !isText(entry, "days", 80, true) ||
            !isText(entry, "created", 40, true))
            return bad(QStringLiteral("regra sem id, list (block ou allow) ou value"));
        QString why;
        std::optional<record::CallRule> rule = record::makeRule(
            *list, entry.value(QStringLiteral("value")).toString(), entry.value(QStringLiteral("reason")).toString(),
            entry.value(QStringLiteral("hours")).toString(), entry.value(QStringLiteral("days")).toString(), area_, &why);
        if (!rule)
            return bad(settings::printableExcerpt(why));
        rule->id = *id;
        rule->createdUtc = QDateTime::fromString(entry.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
        page.rules.push_back(std::move(*rule));
    }
    return page;
}

std::optional<record::CentralSet> CentralAssembler::complete() const
{
    if (!index_)
        return std::nullopt;
    record::CentralSet set;
    set.contactsVersion = index_->contactsVersion;
    set.rulesVersion = index_->rulesVersion;
    for (int i = 0; i < index_->contactPages; ++i) {
        const auto page = contactPages_.find(i);
        if (page == contactPages_.end() || page->second.version != set.contactsVersion)
            return std::nullopt;
        set.contacts.insert(set.contacts.end(), page->second.contacts.begin(), page->second.contacts.end());
    }
    for (int i = 0; i < index_->rulePages; ++i) {
        const auto page = rulePages_.find(i);
        if (page == rulePages_.end() || page->second.version != set.rulesVersion)
            return std::nullopt;
        set.rules.insert(set.rules.end(), page->second.rules.begin(), page->second.rules.end());
    }
    return set;
}

}  // namespace bina::publish
