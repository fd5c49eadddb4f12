#pragma once

#include "numbers/phone_number.h"
#include "record/central_set.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace bina::publish {

// How the collector hands the organisation's contacts and rules to every board, on retained
// topics under a root of their own (say "bina/central"), apart from the boards' command topics:
//   <root>/index          {"v":1,"contacts":{"version":3,"pages":1},"rules":{"version":9,"pages":2}}
//   <root>/contacts/<n>   {"v":1,"version":3,"page":0,"contacts":[{"number":..,"name":..},..]}
//   <root>/rules/<n>      {"v":1,"version":9,"page":1,"rules":[{"id":..,"list":"block|allow",
//                          "value":"0303*","reason":..,"hours":"18:00-08:00","days":"seg,sex",
//                          "created":"2026-01-02T03:04:05.678Z"},..]}
// Pages count from 0; a list with nothing has no pages. Rules go as a person writes them, so
// each board makes them again with its own area code.
QString centralIndexTopic(const QString& root);
QString centralContactsTopic(const QString& root, int page);
QString centralRulesTopic(const QString& root, int page);

struct CentralMessage {
    QString topic;
    QByteArray payload;
};

// The pages, then the index (published in this order, a board finds every page once the index
// is there). No payload is larger than `pageBytes`, unless one entry alone is.
std::vector<CentralMessage> centralMessages(const QString& root, const record::CentralSet& set, qsizetype pageBytes);

// "42 contatos e 1 regra", for the log lines of both ends.
QString centralSetText(const record::CentralSet& set);

// The retained pages a board has been sent, kept until they make a whole set: the index and
// every page it names, all of the index's versions.
class CentralAssembler {
public:
    // `area`: the board's, for the rules' numbers.
    CentralAssembler(QString root, numbers::LocalArea area);

    // A message on one of the root's topics; an empty payload clears the topic. False with
    // `error` (Portuguese) when it cannot be read: it is dropped, with whatever the topic held.
    bool take(const QString& topic, const QByteArray& payload, QString* error);
    // The whole set, once the index and its pages agree; null while they do not.
    std::optional<record::CentralSet> complete() const;

private:
    struct Index {
        std::int64_t contactsVersion = 0, rulesVersion = 0;
        int contactPages = 0, rulePages = 0;
    };
    struct Page {
        std::int64_t version = 0;
        std::vector<record::Contact> contacts;
        std::vector<record::CallRule> rules;
    };
    bool readIndex(const QJsonObject& object, QString* error);
    std::optional<Page> readPage(const QJsonObject& object, bool rules, int number, QString* error) const;

    QString root_;
    numbers::LocalArea area_;
    std::optional<Index> index_;
    std::map<int, Page> contactPages_, rulePages_;
};

}  // namespace bina::publish
