#include "port_receiver.h"

#include "detection_limits.h"
#include "dtmf_callerid.h"
#include "frame_power.h"
#include "fsk_callerid.h"
#include "fsk_carrier_gate.h"
#include "jclip_callerid.h"
#include "message_sink.h"
#include "mfp_callerid.h"
#include "repeated_callerid.h"
#include "ring_detector.h"
#include "text_sanitizer.h"

#include <algorithm>
#include <array>
#include <vector>

// Every receiver sees the same fixed frames (kFrameSamples), so events and their positions do
// not depend on how the caller cuts its blocks. 10 ms keeps the added latency small.
namespace bina::dsp {

struct PortReceiver::Impl final {
    // What one receiver delivers, tagged with the signalling it came by.
    struct Sink final : MessageSink {
        Sink(Impl& owner, CallerIdVia via) : owner(owner), via(via) {}
        void callerId(const CallerId& raw) override { owner.callerId(raw, via); }
        void droppedMessage() override { ++owner.stats.droppedMessages; }
        void badChecksum() override { ++owner.stats.badChecksums; }
        Impl& owner;
        const CallerIdVia via;
    };

    Impl(const ReceiverSettings& s, EventCallback cb)
        : settings(s), onEvent(std::move(cb)), dtmf(dtmfSink), mfp(mfpSink)
    {
        events.reserve(4);
        configure(true);
    }

    void configure(bool signallingChanged)
    {
        if (signallingChanged) {
            repeats.reset();
            if (settings.signalling == Signalling::Dtmf)
                dtmf.reset();
            else if (settings.signalling == Signalling::Mfp)
                mfp.reset();
        }
        sound = SoundFloor(soundFloorEnergy(settings.thresholdDbm0));
        mfSound = SoundFloor(mfSoundFloorEnergy(settings.thresholdDbm0));
        dtmf.applySettings(settings);
        mfp.applySettings(settings);
        if (settings.fsk) {
            fskGate.applySettings(settings);
            if (!fsk)
                fsk = std::make_unique<FskCallerIdReceiver>(fskSink);
            fsk->applySettings(settings);
            if (!jclip)
                jclip = std::make_unique<JclipCallerIdReceiver>(jclipSink);
            jclip->applySettings(settings);
        }
        if (!settings.fsk)
            japaneseLine = false;
        ring.setMinBurstMs(expectsCar() ? kRingPastCarMs : kRingMinBurstMs);
    }

    // A line that delivered a Japanese caller ID (or was said to carry only those) starts its
    // calls with CAR, which must not ring. Other lines keep the quick ring.
    bool expectsCar() const { return settings.fsk && (japaneseLine || settings.fskModems == FskModems::Jclip); }

    bool classicFsk() const { return settings.fskModems != FskModems::Jclip; }
    bool japaneseFsk() const { return settings.fskModems == FskModems::All || settings.fskModems == FskModems::Jclip; }

    // FSK turned on, or other modems chosen: the receivers start afresh.
    void restartFsk()
    {
        fskGate.reset();
        if (fsk)
            fsk->reset();
        if (jclip)
            jclip->reset();
    }

    void frame(const std::int16_t* samples)
    {
        frameEnd += kFrameSamples;
        const std::int64_t energy = frameEnergy(samples, kFrameSamples);
        if (ring.process(samples, kFrameSamples, settings.ringMergeGapMs, energy)) {
            events.push_back(PortEvent{PortEvent::Kind::Ring, frameEnd, {}});
            repeats.ring(frameEnd);
        }
        const float inBand = energy < sound.energy ? 0.0f : toneBandEnergy(withHistory(samples), kFrameSamples);
        std::copy_n(samples + kFrameSamples - kToneBandHistory, kToneBandHistory, line.begin());
        const auto judged = [&](const SoundFloor& floor) {
            return energy < floor.energy   ? FrameSound::Quiet
                   : inBand < floor.inBand ? FrameSound::OutOfBand
                                           : FrameSound::InBand;
        };
        const FrameSound frameSound = judged(sound);
        const std::int64_t timeout = msToSamples(std::max(settings.digitTimeoutMs, 0));
        if (settings.signalling == Signalling::Dtmf)
            dtmf.process(samples, kFrameSamples, frameEnd, timeout, frameSound);
        else if (settings.signalling == Signalling::Mfp)
            mfp.process(samples, kFrameSamples, frameEnd, timeout, judged(mfSound));
        if (settings.fsk) {
            const std::int16_t* heard = fskGate.frame(samples, kFrameSamples, frameSound);
            if (classicFsk())
                fsk->process(heard, kFrameSamples, frameEnd, fskGate.carrier());
            if (japaneseFsk())
                jclip->process(heard, kFrameSamples, frameEnd, fskGate.carrier());
        }
        // Delivered after the receivers are done, so a callback may change settings safely.
        if (onEvent) {
            for (const PortEvent& e : events)
                onEvent(e);
        }
        events.clear();
    }

    // The frame after the samples that came before it, as toneBandEnergy reads it.
    const std::int16_t* withHistory(const std::int16_t* samples)
    {
        std::copy_n(samples, kFrameSamples, line.begin() + kToneBandHistory);
        return line.data() + kToneBandHistory;
    }

    void callerId(const CallerId& raw, CallerIdVia via)
    {
        if (repeats.repeats(raw, via, frameEnd))
            return;
        PortEvent e{PortEvent::Kind::CallerId, frameEnd, {}};
        e.callerId.number = printableNumber(raw.number, settings);
        e.callerId.name = printableName(raw.name, settings);
        e.callerId.reason = raw.reason;
        e.callerId.via = via;
        e.callerId.dialled = printableNumber(raw.dialled, settings);
        events.push_back(std::move(e));
        if (via == CallerIdVia::Jclip && !japaneseLine) {
            japaneseLine = true;
            ring.setMinBurstMs(kRingPastCarMs);
        }
    }

    ReceiverSettings settings;
    EventCallback onEvent;
    Sink dtmfSink{*this, CallerIdVia::Dtmf};
    Sink mfpSink{*this, CallerIdVia::Mfp};
    Sink fskSink{*this, CallerIdVia::Fsk};
    Sink jclipSink{*this, CallerIdVia::Jclip};
    RingDetector ring;
    bool japaneseLine = false;  // a Japanese caller ID was heard since FSK was turned on
    RepeatedCallerId repeats;
    DtmfCallerIdReceiver dtmf;
    MfpCallerIdReceiver mfp;
    FskCarrierGate fskGate;
    std::unique_ptr<FskCallerIdReceiver> fsk;
    std::unique_ptr<JclipCallerIdReceiver> jclip;
    std::vector<PortEvent> events;
    ReceiverStats stats;
    std::array<std::int16_t, kFrameSamples> pending{};
    int pendingCount = 0;
    std::int64_t processed = 0;
    std::int64_t frameEnd = 0;
    // Frames under energy skip the band-pass filters, and so do frames whose toneBandEnergy is
    // under inBand; the MF receiver has a floor of its own.
    struct SoundFloor {
        SoundFloor() = default;
        explicit SoundFloor(std::int64_t e)
            : energy(e), inBand(static_cast<float>(static_cast<double>(e) * kInBandShareOfSoundFloor))
        {}
        std::int64_t energy = 0;
        float inBand = 0;
    };
    SoundFloor sound;
    SoundFloor mfSound;
    // The last kToneBandHistory samples of the line, then room for a frame.
    std::array<std::int16_t, kToneBandHistory + kFrameSamples> line{};
};

PortReceiver::PortReceiver(const ReceiverSettings& settings, EventCallback onEvent)
    : impl_(std::make_unique<Impl>(settings, std::move(onEvent)))
{}

PortReceiver::~PortReceiver() = default;

void PortReceiver::setSettings(const ReceiverSettings& settings)
{
    const bool signallingChanged = settings.signalling != impl_->settings.signalling;
    const bool fskRestarts = settings.fsk && (!impl_->settings.fsk || settings.fskModems != impl_->settings.fskModems);
    impl_->settings = settings;
    if (fskRestarts)
        impl_->restartFsk();
    impl_->configure(signallingChanged);
}

const ReceiverSettings& PortReceiver::settings() const
{
    return impl_->settings;
}

void PortReceiver::process(const std::int16_t* samples, std::size_t count)
{
    Impl& d = *impl_;
    d.processed += static_cast<std::int64_t>(count);
    std::size_t used = 0;
    if (d.pendingCount > 0) {
        const std::size_t take = std::min<std::size_t>(count, kFrameSamples - d.pendingCount);
        std::copy_n(samples, take, d.pending.begin() + d.pendingCount);
        d.pendingCount += static_cast<int>(take);
        used = take;
        if (d.pendingCount < kFrameSamples)
            return;
        d.pendingCount = 0;
        d.frame(d.pending.data());
    }
    for (; count - used >= kFrameSamples; used += kFrameSamples)
        d.frame(samples + used);
    std::copy(samples + used, samples + count, d.pending.begin());
    d.pendingCount = static_cast<int>(count - used);
}

std::int64_t PortReceiver::samplesProcessed() const
{
    return impl_->processed;
}

ReceiverStats PortReceiver::stats() const
{
    return impl_->stats;
}

void PortReceiver::warmUp()
{
    // Constructing each receiver once builds spandsp's shared Goertzel and modem tables.
    ReceiverSettings s;
    s.fsk = true;
    PortReceiver receiver(s, nullptr);
    const std::array<std::int16_t, 2 * kFrameSamples> silence{};
    receiver.process(silence.data(), silence.size());
    s.signalling = Signalling::Mfp;
    receiver.setSettings(s);
    receiver.process(silence.data(), silence.size());
}

}  // namespace bina::dsp
