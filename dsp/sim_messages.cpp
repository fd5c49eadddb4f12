#include "sim_messages.h"

#include <spandsp.h>

#include <algorithm>
#include <stdexcept>

namespace bina::dsp::sim {

namespace {

// A fixed date keeps the generated files identical from run to run.
constexpr char kDateTime[] = "01011200";  // MMDDHHMM
constexpr std::size_t kMaxFskNumber = 64;
constexpr std::size_t kMaxFskName = 128;

void requireDigits(const std::string& number, const char* signalling)
{
    if (number.empty())
        throw std::invalid_argument("bina " + std::string(signalling) +
                                    " precisa de um número ou de um motivo (--reason)");
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument(std::string(signalling) + " só manda os algarismos 0-9, não \"" + number + "\"");
}

// Bell and ETSI both mark a withheld number with 'P' (private) or 'O' (unavailable / out of area).
char fskAbsenceCode(AbsenceReason reason)
{
    return reason == AbsenceReason::Private ? 'P' : 'O';
}

}  // namespace

std::string dtmfMessage(const CallSpec& spec)
{
    switch (spec.reason) {
    case AbsenceReason::Private:
        return "B10C";
    case AbsenceReason::Unavailable:
        return "B00C";
    case AbsenceReason::None:
        break;
    }
    requireDigits(spec.number, "DTMF");
    return "A" + spec.number + "C";
}

std::string mfpMessage(const CallSpec& spec)
{
    std::string body;
    switch (spec.reason) {
    case AbsenceReason::Private:
        body = kMfpPrivate;
        break;
    case AbsenceReason::Unavailable:
        body = kMfpUnavailable;
        break;
    case AbsenceReason::None:
        requireDigits(spec.number, "MFP");
        body = spec.number;
        break;
    }
    return kMfpStart + body + kMfpEnd;
}

std::vector<std::uint8_t> fskMessage(const CallSpec& spec)
{
    if (spec.signalling != SimSignalling::Bell202 && spec.signalling != SimSignalling::V23)
        throw std::invalid_argument("a sinalização não é FSK");
    if (spec.reason == AbsenceReason::None && spec.number.empty())
        throw std::invalid_argument("bina FSK precisa de um número ou de um motivo (--reason)");
    // Both fit one message (at most 255 octets) with room for the headers and the date.
    if (spec.number.size() > kMaxFskNumber || spec.name.size() > kMaxFskName)
        throw std::invalid_argument("bina FSK: número com mais de " + std::to_string(kMaxFskNumber) +
                                    " ou nome com mais de " + std::to_string(kMaxFskName) + " caracteres");

    // Built here rather than with adsi_add_field: spandsp 0.0.6 doubles a field length of 0x10
    // (DLE stuffing that belongs to JCLIP), which corrupts any 16-character name or number.
    std::vector<std::uint8_t> msg;
    const auto field = [&msg](std::uint8_t type, const std::string& body) {
        msg.push_back(type);
        msg.push_back(static_cast<std::uint8_t>(body.size()));
        msg.insert(msg.end(), body.begin(), body.end());
    };
    const std::string absence(1, fskAbsenceCode(spec.reason));
    const bool withheld = spec.reason != AbsenceReason::None;

    if (spec.fskFormat == FskFormat::Sdmf) {
        // SDMF has no fields: date and time, then the number or the absence code.
        field(CLASS_SDMF_CALLERID, kDateTime + (withheld ? absence : spec.number));
        return msg;
    }
    msg = {CLIP_MDMF_CALLERID, 0};
    field(MCLASS_DATETIME, kDateTime);
    if (withheld)
        field(MCLASS_ABSENCE1, absence);
    else
        field(MCLASS_CALLER_NUMBER, spec.number);
    if (!spec.name.empty())
        field(MCLASS_CALLER_NAME, spec.name);
    else if (withheld)
        field(MCLASS_ABSENCE2, absence);
    msg[1] = static_cast<std::uint8_t>(msg.size() - 2);
    return msg;
}

}  // namespace bina::dsp::sim
