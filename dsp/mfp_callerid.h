#pragma once

#include "block_rest.h"
#include "callerid_types.h"
#include "message_sink.h"
#include "receiver_settings.h"
#include "symbol_framer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct r2_mf_rx_state_s;

namespace bina::dsp {

// MFP caller ID: forward R2 MF signals through spandsp's r2_mf_rx. A message is
//   D (signal 13), then the digits (signal 10 = '0') or one absence signal
//   (B = signal 11, withheld; C = signal 12, not available), then F (signal 15),
// with tones of kMfpToneMs and gaps of kMfpGapMs; a gap longer than the digit timeout drops it.
// An empty body means not available; any other signal inside a message, or a signal missing or
// added against the message's steady pace, drops it.
std::optional<CallerId> parseMfpCallerId(std::string_view message);
// How the receiver cuts the signal stream into those messages.
inline constexpr FramingRules kMfpFraming{std::string_view(&kMfpStart, 1), std::string_view(&kMfpStart, 1),
                                          std::string_view(&kMfpEnd, 1), 40, kCallerIdPaceTolerance};

class MfpCallerIdReceiver {
public:
    explicit MfpCallerIdReceiver(MessageSink& sink);
    ~MfpCallerIdReceiver();
    MfpCallerIdReceiver(const MfpCallerIdReceiver&) = delete;
    MfpCallerIdReceiver& operator=(const MfpCallerIdReceiver&) = delete;

    // r2_mf_rx in spandsp 0.0.6 has a fixed level floor and twist check, so every block it
    // recognises is gated again here: both tones of the pair, measured with Goertzel filters on
    // the same block, must reach the threshold (floor kMfFloorDbm0), the higher tone may be at
    // most twist1 louder and the lower at most twist2 louder (each at most kMfStandardTwistDb);
    // every limit widened by kMfMarginDb.
    void applySettings(const ReceiverSettings& settings);
    void reset();
    // sound: the frame may hold a tone (see DtmfCallerIdReceiver).
    void process(const std::int16_t* samples, int count, std::int64_t endPosition, std::int64_t timeoutSamples,
                 FrameSound sound);

private:
    void hear(const std::int16_t* samples, int count, std::int64_t endPosition);
    char gatedSignal(char signal) const;
    void blockDone(std::int64_t position);
    void handle(SymbolFramer::Result result);

    MessageSink& sink_;
    r2_mf_rx_state_s* rx_;
    SymbolFramer framer_;
    BlockRest rest_;
    std::array<std::int16_t, 160> block_{};
    int fill_ = 0;
    char lastHit_ = 0;
    char current_ = 0;
    float minEnergy_ = 0;
    float maxHighOverLow_ = 1;
    float maxLowOverHigh_ = 1;
};

}  // namespace bina::dsp
