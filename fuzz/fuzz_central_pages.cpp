// What a board reads on the central topics: any messages, in any order, on any of them. A whole
// set that comes out is of the index's versions and goes round the pages again unchanged.
#include "fuzz_check.h"

#include "publish/central_pages.h"

#include <array>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina::publish;
    static const QString root = QStringLiteral("bina/central");
    static const std::array<QString, 6> topics = {centralIndexTopic(root),      centralContactsTopic(root, 0),
                                                  centralContactsTopic(root, 1), centralRulesTopic(root, 0),
                                                  centralRulesTopic(root, 1),    root + QStringLiteral("/rules/x")};
    CentralAssembler assembler(root, {QStringLiteral("BR"), QStringLiteral("48")});
    // Messages are split at NUL bytes; each one's first byte picks its topic.
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& message : all.split('\0')) {
        if (message.isEmpty())
            continue;
        QString error;
        const bool taken = assembler.take(topics[std::uint8_t(message[0]) % topics.size()], message.mid(1), &error);
        FUZZ_CHECK(taken || !error.isEmpty());
        const std::optional<bina::record::CentralSet> set = assembler.complete();
        if (!set)
            continue;
        CentralAssembler again(root, {QStringLiteral("BR"), QStringLiteral("48")});
        for (const CentralMessage& page : centralMessages(root, *set, 4096)) {
            FUZZ_CHECK(again.take(page.topic, page.payload, &error));
        }
        const std::optional<bina::record::CentralSet> back = again.complete();
        FUZZ_CHECK(back && back->contactsVersion == set->contactsVersion && back->rulesVersion == set->rulesVersion &&
                   back->contacts.size() == set->contacts.size() && back->rules.size() == set->rules.size());
        for (std::size_t i = 0; i < set->rules.size(); ++i)
            FUZZ_CHECK(back->rules[i].text() == set->rules[i].text() && back->rules[i].key == set->rules[i].key);
    }
    return 0;
}
