#include "numbers/phone_number.h"

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumberutil.h>
#include <phonenumbers/shortnumberinfo.h>
#include <unicode/locid.h>

#include <optional>

namespace bina::numbers {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The line sends at most a few dozen characters; anything longer is not a telephone number.
constexpr qsizetype kMaxNumberLength = 64;

struct Library {
    Library() : util(*PhoneNumberUtil::GetInstance()), locale("pt", "BR")
    {
        // Its own messages would go to stdout, inside our outputs.
        PhoneNumberUtil::GetInstance()->SetLogger(new i18n::phonenumbers::NullLogger());
    }
    const PhoneNumberUtil& util;
    const i18n::phonenumbers::ShortNumberInfo shortNumbers;
    const icu::Locale locale;
};

const Library& library()
{
    static const Library instance;
    return instance;
}

// Made on first use: only places need it, and a program that only compares numbers (bina-history
// list --number) need not load its tables.
const i18n::phonenumbers::PhoneNumberOfflineGeocoder& geocoder()
{
    static const i18n::phonenumbers::PhoneNumberOfflineGeocoder instance;  // locks inside
    return instance;
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string format(const PhoneNumber& number, PhoneNumberUtil::PhoneNumberFormat form)
{
    std::string text;
    library().util.Format(number, form, &text);
    return text;
}

Kind kindOfType(PhoneNumberUtil::PhoneNumberType type)
{
    switch (type) {
    case PhoneNumberUtil::FIXED_LINE:
    case PhoneNumberUtil::FIXED_LINE_OR_MOBILE:
        return Kind::Fixed;
    case PhoneNumberUtil::MOBILE:
        return Kind::Mobile;
    case PhoneNumberUtil::TOLL_FREE:
        return Kind::TollFree;
    case PhoneNumberUtil::SHARED_COST:
        return Kind::SharedCost;
    default:
        return Kind::Unknown;
    }
}

// Telemarketing (0303) and collection (0304) by the national number, before the library's
// verdict: it takes 0303 for shared cost and rejects 0304.
std::optional<Kind> ourRule(const std::string& nationalSignificant)
{
    if (nationalSignificant.size() != 10)
        return std::nullopt;
    if (nationalSignificant.starts_with("303"))
        return Kind::Telemarketing;
    if (nationalSignificant.starts_with("304"))
        return Kind::Collection;
    return std::nullopt;
}

// A local number (8 or 9 digits, no trunk or country prefix) gets the area code in front: the
// library would take "3222-1100" for an invalid number of area 32. One that is valid as it
// stands (4004-1234, dialled alike everywhere) keeps its form.
std::string withAreaCode(const QString& sent, const LocalArea& area, const std::string& region)
{
    const QString trimmed = sent.trimmed();
    const QString digits = digitsOnly(trimmed);
    if (area.areaCode.isEmpty() || trimmed.startsWith(u'+') || (digits.size() != 8 && digits.size() != 9) ||
        digits.startsWith(u'0'))
        return trimmed.toStdString();
    const Library& lib = library();
    PhoneNumber asIs;
    if (lib.util.Parse(digits.toStdString(), region, &asIs) == PhoneNumberUtil::NO_PARSING_ERROR &&
        lib.util.IsValidNumber(asIs))
        return digits.toStdString();
    return (area.areaCode + digits).toStdString();
}

}  // namespace

namespace {

ParsedNumber parse(const QString& sent, const LocalArea& area, bool withPlace)
{
    ParsedNumber parsed;
    const QString digits = digitsOnly(sent);
    if (digits.isEmpty())
        return parsed;
    parsed.kind = Kind::Unknown;
    parsed.key = digits;
    if (sent.size() > kMaxNumberLength)
        return parsed;

    const Library& lib = library();
    const std::string region = area.country.toStdString();
    PhoneNumber number;
    if (lib.util.Parse(withAreaCode(sent, area, region), region, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return parsed;
    std::string significant;
    lib.util.GetNationalSignificantNumber(number, &significant);

    const bool valid = lib.util.IsValidNumber(number);
    const bool domestic = number.country_code() == lib.util.GetCountryCodeForRegion(region);
    if (domestic) {
        if (const std::optional<Kind> kind = ourRule(significant)) {
            parsed.kind = *kind;
        } else if (valid) {
            parsed.kind = kindOfType(lib.util.GetNumberType(number));
        } else if (lib.shortNumbers.IsValidShortNumberForRegion(number, region)) {
            parsed.kind = Kind::Service;
            parsed.national = fromStd(significant);
            return parsed;
        } else {
            return parsed;
        }
        parsed.national = fromStd(format(number, PhoneNumberUtil::NATIONAL));
    } else if (valid) {
        parsed.kind = Kind::International;
        parsed.national = fromStd(format(number, PhoneNumberUtil::INTERNATIONAL));
    } else {
        return parsed;
    }
    parsed.e164 = fromStd(format(number, PhoneNumberUtil::E164));
    parsed.key = parsed.e164;
    if (withPlace &&
        (parsed.kind == Kind::Fixed || parsed.kind == Kind::Mobile || parsed.kind == Kind::International))
        parsed.place = fromStd(geocoder().GetDescriptionForNumber(number, lib.locale));
    return parsed;
}

}  // namespace

ParsedNumber parseNumber(const QString& sent, const LocalArea& area)
{
    return parse(sent, area, true);
}

QString numberKey(const QString& number, const LocalArea& area)
{
    return parse(number, area, false).key;
}

QString dialledDigits(const ParsedNumber& parsed, const QString& sent)
{
    if (parsed.kind == Kind::International)
        return digitsOnly(parsed.e164);
    return digitsOnly(parsed.national.isEmpty() ? sent : parsed.national);
}

QString digitsOnly(const QString& number)
{
    QString digits;
    digits.reserve(number.size());
    for (const QChar c : number) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

bool isAreaCode(const QString& text)
{
    return text.size() == 2 && text[0] >= u'1' && text[0] <= u'9' && text[1] >= u'1' && text[1] <= u'9';
}

QString countryOf(const QString& e164)
{
    const Library& lib = library();
    PhoneNumber number;
    if (!e164.startsWith(QLatin1Char('+')) ||
        lib.util.Parse(e164.toStdString(), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return {};
    std::string region;
    lib.util.GetRegionCodeForNumber(number, &region);
    return region.empty() || region == "ZZ" ? QString() : QString::fromStdString(region);
}

bool isKnownCountry(const QString& code)
{
    return code.size() == 2 && library().util.GetCountryCodeForRegion(code.toStdString()) != 0;
}

}  // namespace bina::numbers
