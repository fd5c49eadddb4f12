#pragma once

#include "callerid_types.h"
#include "receiver_settings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace bina::dsp {

// The whole receive chain of one port: ring detector, DTMF or MFP caller-ID receiver and, when
// enabled, the FSK receivers. Fed 8 kHz 16-bit mono PCM in blocks of any size. Not thread-safe:
// one object per port, used by one thread at a time.
//
// What the settings mean here (detection_limits.h has the numbers):
// - twist1Db / twist2Db: most the high / low tone of a DTMF or MF pair may exceed the other, dB;
//   0 or less = the receiver's standard limit (DTMF: 4 dB high louder, 8 dB low louder; MF: 7 dB,
//   which is also the most spandsp's R2 receiver allows).
// - thresholdDbm0: weakest tone (each of a pair) or FSK signal still detected; it is the FSK
//   carrier cutoff as well. MF cannot go below spandsp's -36.5 dBm0.
// - signalling: DTMF or MFP caller ID (only one listens), or None (neither); fsk adds the Bell 202,
//   V.23 and Japanese (JCLIP, on V.23) receivers, or only one of them (fskModems).
// - digitTimeoutMs: longest silence inside a DTMF/MFP message before it is dropped (and counted).
// - maxDigits / maxNameLength / replacement: see text_sanitizer.h.
// - ringMergeGapMs: ringing that resumes sooner than this after the last burst is the same ring.
// Input is handled in 10 ms frames; an event's samplePosition is the end of the frame in which it
// was recognised, whatever block sizes the caller uses. Events are delivered from process(), after
// the frame, so the callback may call setSettings.
class PortReceiver {
public:
    using EventCallback = std::function<void(const PortEvent&)>;

    PortReceiver(const ReceiverSettings& settings, EventCallback onEvent);
    ~PortReceiver();
    PortReceiver(const PortReceiver&) = delete;
    PortReceiver& operator=(const PortReceiver&) = delete;

    void setSettings(const ReceiverSettings& settings);
    const ReceiverSettings& settings() const;

    void process(const std::int16_t* samples, std::size_t count);

    std::int64_t samplesProcessed() const;
    ReceiverStats stats() const;

    // spandsp fills some tables on first use; call once before starting threads.
    static void warmUp();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bina::dsp
