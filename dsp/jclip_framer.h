#pragma once

#include "async_characters.h"

#include <cstdint>
#include <vector>

namespace bina::dsp {

// Japanese caller-ID frames (NTT's number display) out of demodulated V.23 bits. Each character
// is 7 bits and an even parity bit (bit 7); the frame is
//   DLE SOH header DLE STX  type length information...  DLE ETX  CRC (low octet first)
// with every DLE between STX and ETX sent twice, so the length or any octet of the information
// may be 0x10. The CRC is CRC-16 (x^16 + x^12 + x^5 + 1, initial value 0, bits in line order)
// from the header through ETX. Descriptions of the layout differ on whether the doubled DLEs
// count in it, so a frame whose CRC matches either way is taken. The end of a frame is DLE ETX,
// never the length octet: a length that disagrees is the parser's to reject.
class JclipFramer {
public:
    enum class Result { None, Message, BadCrc };

    // One bit decision (> 0 mark). Message: message() holds type, length and information as
    // sent, DLEs undoubled and parity bits removed.
    Result bit(float soft);
    // The signal ended: a frame in progress is dropped.
    void restart();
    const std::vector<std::uint8_t>& message() const { return message_; }

    // Longest text kept (type, length, information); NTT's frames stay far under it.
    static constexpr std::size_t kMaxText = 255;

private:
    enum class Stage { Dle, Soh, Header, HeaderDle, Stx, Text, TextDle, CrcLow, CrcHigh };
    Result character(std::uint8_t byte);
    void lose();
    Result finish(std::uint8_t crcHigh);

    AsyncCharacters characters_;
    Stage stage_ = Stage::Dle;
    std::vector<std::uint8_t> message_;
    std::vector<std::uint8_t> sent_;      // header through ETX, as on the line
    std::vector<std::uint8_t> undoubled_; // the same without the DLEs doubled for transparency
    std::uint8_t crcLow_ = 0;
};

}  // namespace bina::dsp
