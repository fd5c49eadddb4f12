// What reading a number and deciding on a call cost, one at a time as the record and the ports do:
// numbers::parseNumber per caller ID (the spellings lines and people send), and the blocking
// decision (RuleSet::decide) per call against 1,000 rules.
//
// bina_numbers_bench [ROUNDS]   (default 20,000 of each)

#include "bench/percentile.h"
#include "component/softboard/block_rules.h"
#include "numbers/phone_number.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace bina;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void print(const char* what, const std::vector<double>& us)
{
    std::printf("| %s | %zu | %.2f | %.2f | %.2f |\n", what, us.size(), bench::percentile(us, 0.5),
                bench::percentile(us, 0.99), bench::percentile(us, 1.0));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20'000;
    const numbers::LocalArea area{QStringLiteral("BR"), QStringLiteral("48")};
    std::mt19937 random(25);
    const auto digits = [&random](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QChar(u'0' + static_cast<int>(random() % 10));
        return text;
    };
    // Lines send national numbers (10 or 11 digits), local ones, 0800/0303, now and then a short code.
    const auto lineNumber = [&](int i) {
        switch (i % 6) {
        case 0:
            return QStringLiteral("11") + QStringLiteral("9") + digits(8);
        case 1:
            return QStringLiteral("48") + QStringLiteral("3") + digits(7);
        case 2:
            return QStringLiteral("3") + digits(7);
        case 3:
            return QStringLiteral("0303") + digits(7);
        case 4:
            return QStringLiteral("0800") + digits(7);
        default:
            return i % 60 == 5 ? QStringLiteral("190") : QStringLiteral("21") + QStringLiteral("2") + digits(7);
        }
    };
    std::vector<QString> sent;
    for (int i = 0; i < rounds; ++i)
        sent.push_back(lineNumber(i));
    numbers::parseNumber(sent.front(), area);  // the library's metadata and geocoder load once

    std::vector<double> parseUs;
    std::vector<numbers::ParsedNumber> parsed;
    parsed.reserve(sent.size());
    for (const QString& number : sent) {
        const auto before = Clock::now();
        parsed.push_back(numbers::parseNumber(number, area));
        parseUs.push_back(microseconds(Clock::now() - before));
    }
    std::vector<double> spellingUs;
    for (int i = 0; i < rounds; ++i) {
        const QString number = QStringLiteral("+55 (48) 3%1-%2").arg(digits(3), digits(4));
        const auto before = Clock::now();
        numbers::parseNumber(number, area);
        spellingUs.push_back(microseconds(Clock::now() - before));
    }

    // 1,000 rules: 700 numbers, 250 prefixes, withheld, unavailable, two kinds, and 46 allowed numbers.
    std::vector<record::CallRule> rules;
    QString error;
    const auto add = [&](record::RuleList list, const QString& value) {
        if (auto rule = record::makeRule(list, value, {}, {}, {}, area, &error)) {
            rule->id = static_cast<std::int64_t>(rules.size()) + 1;
            rules.push_back(*rule);
        }
    };
    for (int i = 0; i < 700; ++i)
        add(record::RuleList::Block, sent[static_cast<std::size_t>(i * 7) % sent.size()]);
    for (int i = 0; i < 250; ++i)
        add(record::RuleList::Block, QStringLiteral("%1*").arg(10 + i % 89) + digits(1 + i % 3));
    for (const char* word : {"privado", "indisponivel", "telemarketing", "cobranca"})
        add(record::RuleList::Block, QString::fromLatin1(word));
    for (int i = 0; i < 46; ++i)
        add(record::RuleList::Allow, sent[static_cast<std::size_t>(i * 11) % sent.size()]);
    const softboard::RuleSet set(rules, {});
    std::vector<double> decideUs;
    int blocked = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        softboard::Caller caller;
        caller.number = sent[i];
        caller.parsed = parsed[i];
        const auto before = Clock::now();
        blocked += set.decide(caller, false, now) != nullptr;
        decideUs.push_back(microseconds(Clock::now() - before));
    }

    std::printf("| per call | calls | median us | p99 us | max us |\n|---|---:|---:|---:|---:|\n");
    print("parseNumber, numbers as lines send them (port ddd=48)", parseUs);
    print("parseNumber, \"+55 (48) 3NNN-NNNN\" as people write them", spellingUs);
    print("RuleSet::decide, 1,000 rules (number, prefix, kind, withheld)", decideUs);
    std::printf("\n%d of %zu calls blocked; %zu rules\n", blocked, sent.size(), set.size());
    return 0;
}
