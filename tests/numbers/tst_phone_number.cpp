#include "numbers/phone_number.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using bina::numbers::Kind;
using bina::numbers::LocalArea;
using bina::numbers::parseNumber;

LocalArea area(const char* ddd = "")
{
    return LocalArea{QStringLiteral("BR"), QString::fromLatin1(ddd)};
}

TEST(PhoneNumber, EverySpellingOfOneNumberGivesOneE164)
{
    struct Case {
        const char* sent;
        const char* ddd;
    };
    const Case cases[] = {
        {"+55 48 3222-1100", ""},  {"55 48 32221100", ""},     {"048 3222 1100", ""},
        {"0xx48 3222-1100", ""},   {"0 21 48 3222-1100", ""},  {"(48) 3222-1100", ""},
        {"3222-1100", "48"},       {"4832221100", "11"},       {"TEL:+55-48-3222-1100", ""},
        {"+55 (48) 3222-1100", "21"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNumber(QString::fromUtf8(c.sent), area(c.ddd));
        EXPECT_EQ(parsed.e164, QStringLiteral("+554832221100")) << c.sent;
        EXPECT_EQ(parsed.key, QStringLiteral("+554832221100")) << c.sent;
        EXPECT_EQ(parsed.national, QStringLiteral("(48) 3222-1100")) << c.sent;
        EXPECT_EQ(parsed.kind, Kind::Fixed) << c.sent;
        EXPECT_EQ(parsed.place, QStringLiteral("Florianópolis - SC")) << c.sent;
    }
}

TEST(PhoneNumber, KindsFormsAndPlaces)
{
    struct Case {
        const char* sent;
        const char* ddd;
        const char* e164;
        const char* national;
        Kind kind;
        bool placed;  // a place name expected
    };
    const Case cases[] = {
        {"11987654321", "", "+5511987654321", "(11) 98765-4321", Kind::Mobile, true},
        {"98765-4321", "11", "+5511987654321", "(11) 98765-4321", Kind::Mobile, true},
        {"021 2222-3333", "", "+552122223333", "(21) 2222-3333", Kind::Fixed, true},
        {"0xx21 2222-3333", "", "+552122223333", "(21) 2222-3333", Kind::Fixed, true},
        {"0800 765 4321", "", "+558007654321", "0800 765 4321", Kind::TollFree, false},
        {"08007654321", "48", "+558007654321", "0800 765 4321", Kind::TollFree, false},
        {"03031234567", "", "+553031234567", "0303 123 4567", Kind::Telemarketing, false},
        {"0303 123 4567", "11", "+553031234567", "0303 123 4567", Kind::Telemarketing, false},
        {"03041234567", "", "+553041234567", "0304 123 4567", Kind::Collection, false},
        {"0300 123 4567", "", "+553001234567", "0300 123 4567", Kind::SharedCost, false},
        // Dialled alike in every area: not taken for a local number.
        {"4004-1234", "48", "+5540041234", "4004-1234", Kind::SharedCost, false},
        {"190", "48", "", "190", Kind::Service, false},
        {"192", "", "", "192", Kind::Service, false},
        {"+1 650 253 0000", "48", "+16502530000", "+1 650-253-0000", Kind::International, true},
        // An 8-digit mobile from before the ninth digit: kept as sent, not corrected.
        {"1187654321", "", "", "", Kind::Unknown, false},
        {"8765-4321", "11", "", "", Kind::Unknown, false},
        {"5548", "48", "", "", Kind::Unknown, false},
        {"12", "", "", "", Kind::Unknown, false},
        {"+999 1234", "", "", "", Kind::Unknown, false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNumber(QString::fromUtf8(c.sent), area(c.ddd));
        EXPECT_EQ(parsed.e164, QString::fromUtf8(c.e164)) << c.sent;
        EXPECT_EQ(parsed.national, QString::fromUtf8(c.national)) << c.sent;
        EXPECT_EQ(parsed.kind, c.kind) << c.sent << " got " << qPrintable(bina::numbers::kindWord(parsed.kind));
        EXPECT_EQ(!parsed.place.isEmpty(), c.placed) << c.sent << " place " << qPrintable(parsed.place);
        // Numbers not placed are matched by their digits as sent.
        EXPECT_EQ(parsed.key, *c.e164 ? QString::fromUtf8(c.e164) : bina::numbers::digitsOnly(QString::fromUtf8(c.sent)))
            << c.sent;
    }
    EXPECT_EQ(parseNumber(QStringLiteral("11987654321"), area()).place, QStringLiteral("São Paulo"));
    EXPECT_EQ(parseNumber(QStringLiteral("1133224455"), area()).place, QStringLiteral("São Paulo - SP"));
}

TEST(PhoneNumber, NoNumberAndNoiseGiveNoForms)
{
    for (const char* sent : {"", " ", "P", "O", "-", "abc"}) {
        const auto parsed = parseNumber(QString::fromUtf8(sent), area("48"));
        EXPECT_EQ(parsed.kind, Kind::None) << sent;
        EXPECT_TRUE(parsed.e164.isEmpty() && parsed.national.isEmpty() && parsed.key.isEmpty()) << sent;
    }
    const auto long_ = parseNumber(QString(300, u'9'), area("48"));
    EXPECT_EQ(long_.kind, Kind::Unknown);
    EXPECT_TRUE(long_.e164.isEmpty());
}

TEST(PhoneNumber, DialledDigitsAreTheNationalNumberAsDialled)
{
    const auto dialled = [](const char* sent) {
        const QString text = QString::fromUtf8(sent);
        return bina::numbers::dialledDigits(parseNumber(text, area("48")), text);
    };
    EXPECT_EQ(dialled("+55 303 123 4567"), QStringLiteral("03031234567"));
    EXPECT_EQ(dialled("3222-1100"), QStringLiteral("4832221100"));
    EXPECT_EQ(dialled("+55 11 98765-4321"), QStringLiteral("11987654321"));
    EXPECT_EQ(dialled("5548"), QStringLiteral("5548"));
}

TEST(PhoneNumber, KindWordsRoundTrip)
{
    for (Kind kind : {Kind::Fixed, Kind::Mobile, Kind::TollFree, Kind::Telemarketing, Kind::Collection,
                      Kind::SharedCost, Kind::Service, Kind::International, Kind::Unknown}) {
        const QString word = bina::numbers::kindWord(kind);
        EXPECT_FALSE(word.isEmpty());
        EXPECT_EQ(bina::numbers::kindFromWord(word), kind) << qPrintable(word);
    }
    EXPECT_EQ(bina::numbers::kindWord(Kind::Collection), QStringLiteral("cobranca"));
    EXPECT_EQ(bina::numbers::kindLabel(Kind::Collection), QStringLiteral("Cobrança (0304)"));
    EXPECT_FALSE(bina::numbers::kindFromWord(QStringLiteral("nada")));
}

TEST(PhoneNumber, AreaCodesAndCountries)
{
    for (const char* good : {"11", "48", "99"})
        EXPECT_TRUE(bina::numbers::isAreaCode(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1", "01", "10", "480", "4a"})
        EXPECT_FALSE(bina::numbers::isAreaCode(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(bina::numbers::isKnownCountry(QStringLiteral("BR")));
    EXPECT_TRUE(bina::numbers::isKnownCountry(QStringLiteral("PT")));
    EXPECT_FALSE(bina::numbers::isKnownCountry(QStringLiteral("XX")));
    EXPECT_FALSE(bina::numbers::isKnownCountry(QStringLiteral("br")));
}

TEST(PhoneNumber, ParsesFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (parseNumber(QStringLiteral("(48) 3222-1100"), area()).place != QStringLiteral("Florianópolis - SC"))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
