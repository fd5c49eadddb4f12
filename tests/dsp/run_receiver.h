#pragma once

#include "dsp/port_receiver.h"
#include "dsp/receiver_settings.h"
#include "signals.h"

#include <algorithm>
#include <vector>

namespace bina::dsp::test {

struct Decoded {
    std::vector<PortEvent> events;
    ReceiverStats stats;

    std::vector<PortEvent> ofKind(PortEvent::Kind kind) const
    {
        std::vector<PortEvent> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [kind](const PortEvent& e) { return e.kind == kind; });
        return out;
    }
};

// Feeds the signal, then a second of silence so timeouts can pass, in blocks of `block`.
inline Decoded run(const Samples& signal, const ReceiverSettings& settings = {}, std::size_t block = 160)
{
    Decoded r;
    PortReceiver rx(settings, [&r](const PortEvent& e) { r.events.push_back(e); });
    const Samples all = concat({signal, silence(1.5)});
    for (std::size_t i = 0; i < all.size(); i += block)
        rx.process(all.data() + i, std::min(block, all.size() - i));
    r.stats = rx.stats();
    return r;
}

}  // namespace bina::dsp::test
