#include "jclip_framer.h"

#include <spandsp.h>

namespace bina::dsp {
namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kDle = 0x10;

constexpr std::uint8_t withoutParity(std::uint8_t byte)
{
    return byte & 0x7F;
}

std::uint16_t crcOf(const std::vector<std::uint8_t>& bytes)
{
    return crc_itu16_calc(bytes.data(), static_cast<int>(bytes.size()), 0);
}

}  // namespace

void JclipFramer::restart()
{
    characters_.restart();
    lose();
}

void JclipFramer::lose()
{
    stage_ = Stage::Dle;
    sent_.clear();
    undoubled_.clear();
}

JclipFramer::Result JclipFramer::bit(float soft)
{
    switch (characters_.bit(soft)) {
    case AsyncCharacters::Result::Character:
        return character(characters_.byte());
    case AsyncCharacters::Result::Lost:
        lose();
        return Result::None;
    case AsyncCharacters::Result::None:
        break;
    }
    return Result::None;
}

JclipFramer::Result JclipFramer::character(std::uint8_t byte)
{
    const std::uint8_t plain = withoutParity(byte);
    // Everything from the header on counts in the CRC; DLE SOH does not.
    if (stage_ != Stage::Dle && stage_ != Stage::Soh && stage_ != Stage::CrcLow && stage_ != Stage::CrcHigh) {
        sent_.push_back(byte);
        if (stage_ != Stage::TextDle || plain != kDle)
            undoubled_.push_back(byte);
    }
    Stage next = stage_;
    switch (stage_) {
    case Stage::Dle:
        // Noise in the mark signal, or not a frame: hunt on.
        if (plain != kDle || !characters_.stopIsMark()) {
            characters_.hunt();
            return Result::None;
        }
        message_.clear();
        next = Stage::Soh;
        break;
    case Stage::Soh:
        next = plain == kSoh ? Stage::Header : Stage::Dle;
        break;
    case Stage::Header:
        next = Stage::HeaderDle;
        break;
    case Stage::HeaderDle:
        next = plain == kDle ? Stage::Stx : Stage::Dle;
        break;
    case Stage::Stx:
        next = plain == kStx ? Stage::Text : Stage::Dle;
        break;
    case Stage::Text:
        if (plain == kDle) {
            next = Stage::TextDle;
        } else if (message_.size() < kMaxText) {
            message_.push_back(plain);
        } else {
            next = Stage::Dle;
        }
        break;
    case Stage::TextDle:
        if (plain == kDle && message_.size() < kMaxText) {
            message_.push_back(plain);
            next = Stage::Text;
        } else {
            next = plain == kEtx ? Stage::CrcLow : Stage::Dle;
        }
        break;
    case Stage::CrcLow:
        crcLow_ = byte;
        next = Stage::CrcHigh;
        break;
    case Stage::CrcHigh:
        return finish(byte);
    }
    if (next == Stage::Dle) {
        // A frame broken off: look for the next mark signal.
        lose();
        characters_.hunt();
        return Result::None;
    }
    stage_ = next;
    characters_.keep();
    return Result::None;
}

JclipFramer::Result JclipFramer::finish(std::uint8_t crcHigh)
{
    const std::uint16_t crc = static_cast<std::uint16_t>(crcLow_ | (crcHigh << 8));
    const bool good = crcOf(sent_) == crc || crcOf(undoubled_) == crc;
    lose();
    characters_.hunt();
    return good ? Result::Message : Result::BadCrc;
}

}  // namespace bina::dsp
