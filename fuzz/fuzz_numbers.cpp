// Numbers and block rules as anyone might write them: the number model, a rule's value, hours and
// days, and a rules file.
#include "fuzz_check.h"

#include "component/softboard/block_rules.h"
#include "numbers/phone_number.h"
#include "record/call_rules.h"
#include "tools/rule_files.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const numbers::LocalArea area{QStringLiteral("BR"), QStringLiteral("48")};

    const numbers::ParsedNumber parsed = numbers::parseNumber(text, area);
    const bool hasDigits = !numbers::digitsOnly(text).isEmpty();
    FUZZ_CHECK(parsed.key.isEmpty() == !hasDigits);
    FUZZ_CHECK((parsed.kind == numbers::Kind::None) == !hasDigits);
    FUZZ_CHECK(parsed.e164.isEmpty() || (parsed.e164.startsWith(u'+') && !parsed.national.isEmpty()));
    FUZZ_CHECK(parsed.e164.isEmpty() || parsed.key == parsed.e164);
    FUZZ_CHECK(numbers::numberKey(text, area) == parsed.key);

    // The text as a rule's value, and its two halves as the hours and the days.
    const qsizetype half = text.size() / 2;
    QString error;
    const auto rule =
        record::makeRule(record::RuleList::Block, text.left(80), {}, text.mid(half, 20), text.right(20), area, &error);
    FUZZ_CHECK(rule.has_value() == error.isEmpty());
    if (rule) {
        FUZZ_CHECK(!rule->value.isEmpty());
        FUZZ_CHECK(rule->window.days != 0);
        const softboard::RuleSet set({*rule}, {});
        softboard::Caller caller;
        caller.number = text.left(64);
        caller.parsed = parsed;
        set.decide(caller, true, QDateTime::currentDateTime());
    }

    const qsizetype lines = text.count(u'\n') + 1;
    const tools::RuleFile file = tools::rulesFromCsv(text, record::RuleList::Block, area);
    FUZZ_CHECK(file.error.isEmpty() || file.rules.empty());
    if (file.error.startsWith(QStringLiteral("linha "))) {
        const int line = file.error.mid(6, file.error.indexOf(u':') - 6).toInt();
        FUZZ_CHECK(line >= 1 && line <= lines);
    }
    return 0;
}
