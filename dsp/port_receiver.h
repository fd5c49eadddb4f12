#pragma once

#include "callerid_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace bina::dsp {

// The whole receive chain of one port: ring detector, DTMF or MFP caller-ID receiver and, when
// enabled, the FSK receivers. Fed 8 kHz 16-bit mono PCM in blocks of any size. Not thread-safe:
// one object per port, used by one thread at a time.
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
