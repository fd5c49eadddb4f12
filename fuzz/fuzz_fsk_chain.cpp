// FSK caller-ID messages of any bytes, modulated as the line sends them (Bell 202 or V.23, good or
// bad checksum), through a port's whole receive chain with FSK on.
// Input: one byte of flags (bit 0 V.23, bit 1 bad checksum), then the message: type, length, body.
#include "chain_check.h"

#include "signals.h"

#include "dsp/fsk_callerid.h"
#include "dsp/port_receiver.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina::dsp;
    if (size < 1)
        return 0;
    const bool v23 = data[0] & 1;
    const bool goodChecksum = !(data[0] & 2);
    const std::vector<std::uint8_t> message(data + 1, data + std::min<std::size_t>(size, 256));

    ReceiverSettings settings;
    settings.fsk = true;
    std::vector<PortEvent> events;
    PortReceiver receiver(settings, [&](const PortEvent& event) { events.push_back(event); });
    EventOrder order;
    const test::Samples line = test::concat(
        {test::silence(0.3), test::fskMessage(v23 ? SimSignalling::V23 : SimSignalling::Bell202, message, goodChecksum),
         test::silence(0.7)});
    for (std::size_t at = 0; at < line.size(); at += 160) {
        const std::size_t before = events.size();
        receiver.process(line.data() + at, std::min<std::size_t>(160, line.size() - at));
        for (std::size_t i = before; i < events.size(); ++i)
            order.check(events[i], receiver.samplesProcessed());
    }

    std::vector<CallerId> ids;
    for (const PortEvent& event : events) {
        if (event.kind != PortEvent::Kind::CallerId)
            continue;
        checkNumber(event.callerId.number, settings);
        checkName(event.callerId.name, settings);
        ids.push_back(event.callerId);
    }
    // Where the length byte frames exactly these bytes, the line held this message and no other.
    if (message.size() < 2 || message[1] != message.size() - 2)
        return 0;
    if (!goodChecksum) {
        FUZZ_CHECK(ids.empty());
        return 0;
    }
    const auto sent = parseFskCallerId(message.data(), message.size());
    if (!sent)
        return 0;
    FUZZ_CHECK(ids.size() == 1);
    FUZZ_CHECK(ids[0].number == printableNumber(sent->number, settings));
    FUZZ_CHECK(ids[0].name == printableName(sent->name, settings));
    FUZZ_CHECK(ids[0].reason == sent->reason);
    return 0;
}
