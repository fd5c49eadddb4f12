#include "mfp_callerid.h"

#include "detection_limits.h"
#include "spandsp_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bina::dsp {
namespace {

// spandsp's R2 MF detection block (bell_r2_mf.c).
constexpr int kBlockSamples = 133;
constexpr std::array<float, 6> kForwardHz{1380, 1500, 1620, 1740, 1860, 1980};

struct Pair {
    char signal;
    int low, high;  // indexes into kForwardHz
};
// Forward signals 1..15 as spandsp codes them ('0' for 10, 'B'..'F' for 11..15).
constexpr std::array<Pair, 15> kPairs{{{'1', 0, 1},
                                       {'2', 0, 2},
                                       {'3', 1, 2},
                                       {'4', 0, 3},
                                       {'5', 1, 3},
                                       {'6', 2, 3},
                                       {'7', 0, 4},
                                       {'8', 1, 4},
                                       {'9', 2, 4},
                                       {'0', 3, 4},
                                       {'B', 0, 5},
                                       {'C', 1, 5},
                                       {'D', 2, 5},
                                       {'E', 3, 5},
                                       {'F', 4, 5}}};

const Pair* pairOf(char signal)
{
    auto it = std::find_if(kPairs.begin(), kPairs.end(), [signal](const Pair& p) { return p.signal == signal; });
    return it == kPairs.end() ? nullptr : &*it;
}

const std::array<goertzel_descriptor_t, 6>& descriptors()
{
    static const std::array<goertzel_descriptor_t, 6> table = [] {
        std::array<goertzel_descriptor_t, 6> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            make_goertzel_descriptor(&t[i], kForwardHz[i], kBlockSamples);
        return t;
    }();
    return table;
}

// Goertzel output over one block for a sine at the given level (spandsp's own scaling).
float energyAtDbm0(double dbm0)
{
    const double amplitude =
        kBlockSamples * 32768.0 / std::sqrt(2.0) * std::pow(10.0, (dbm0 - DBM0_MAX_SINE_POWER) / 20.0);
    return static_cast<float>(amplitude * amplitude);
}

float ratioOfDb(double db)
{
    return static_cast<float>(std::pow(10.0, db / 10.0));
}

}  // namespace

std::optional<CallerId> parseMfpCallerId(std::string_view message)
{
    if (message.size() < 2 || message.front() != kMfpStart || message.back() != kMfpEnd)
        return std::nullopt;
    const std::string_view body = message.substr(1, message.size() - 2);
    CallerId id;
    if (body.empty() || body == std::string_view(&kMfpUnavailable, 1)) {
        id.reason = AbsenceReason::Unavailable;
        return id;
    }
    if (body == std::string_view(&kMfpPrivate, 1)) {
        id.reason = AbsenceReason::Private;
        return id;
    }
    if (!std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    id.number = body;
    return id;
}

MfpCallerIdReceiver::MfpCallerIdReceiver(MessageSink& sink)
    : sink_(sink), rx_(r2_mf_rx_init(nullptr, 1, nullptr, nullptr)), framer_(kMfpFraming), rest_(kBlockSamples)
{
    descriptors();
}

MfpCallerIdReceiver::~MfpCallerIdReceiver()
{
    r2_mf_rx_free(rx_);
}

void MfpCallerIdReceiver::applySettings(const ReceiverSettings& settings)
{
    // Past spandsp's own floor and twist nothing reaches the gate, margin or not.
    const double floor = std::max<double>(effectiveThresholdDbm0(settings.thresholdDbm0), kMfFloorDbm0);
    minEnergy_ = energyAtDbm0(floor - kMfMarginDb);
    const auto accepted = [](int settingDb) {
        return ratioOfDb(std::min(twistLimitDb(settingDb, kMfStandardTwistDb), kMfStandardTwistDb) + kMfMarginDb);
    };
    maxHighOverLow_ = accepted(settings.twist1Db);
    maxLowOverHigh_ = accepted(settings.twist2Db);
}

void MfpCallerIdReceiver::reset()
{
    r2_mf_rx_init(rx_, 1, nullptr, nullptr);
    fill_ = 0;
    lastHit_ = current_ = 0;
    framer_.reset();
    rest_.reset();
}

void MfpCallerIdReceiver::process(const std::int16_t* samples, int count, std::int64_t endPosition,
                                  std::int64_t timeoutSamples, FrameSound sound)
{
    // Quiet outside a message: r2_mf_rx rests (see BlockRest). What r2_mf_rx itself reports is
    // not part of its rest: it judges each block afresh.
    const bool idle = !framer_.open() && lastHit_ == 0 && current_ == 0;
    rest_.frame(
        samples, count, endPosition, sound != FrameSound::InBand, idle, spandsp::blockPhase(rx_),
        [this] {
            r2_mf_rx_init(rx_, 1, nullptr, nullptr);
            fill_ = 0;
        },
        [this](const std::int16_t* s, int n, std::int64_t end) { hear(s, n, end); });
    handle(framer_.expire(endPosition, timeoutSamples));
}

void MfpCallerIdReceiver::hear(const std::int16_t* samples, int count, std::int64_t endPosition)
{
    int done = 0;
    while (done < count) {
        // Follow spandsp's own block counter so the gate sees exactly the block it judged.
        const int piece = std::min(count - done, kBlockSamples - spandsp::blockPhase(rx_));
        std::memcpy(block_.data() + fill_, samples + done, sizeof(std::int16_t) * piece);
        fill_ += piece;
        r2_mf_rx(rx_, samples + done, piece);
        done += piece;
        if (spandsp::blockPhase(rx_) == 0) {
            blockDone(endPosition - (count - done));
            fill_ = 0;
        }
    }
}

char MfpCallerIdReceiver::gatedSignal(char signal) const
{
    const Pair* pair = pairOf(signal);
    if (!pair || fill_ != kBlockSamples)
        return 0;
    const auto& desc = descriptors();
    goertzel_state_t low, high;
    goertzel_init(&low, const_cast<goertzel_descriptor_t*>(&desc[pair->low]));
    goertzel_init(&high, const_cast<goertzel_descriptor_t*>(&desc[pair->high]));
    goertzel_update(&low, block_.data(), kBlockSamples);
    goertzel_update(&high, block_.data(), kBlockSamples);
    const float el = goertzel_result(&low);
    const float eh = goertzel_result(&high);
    if (el < minEnergy_ || eh < minEnergy_)
        return 0;
    if (eh > el * maxHighOverLow_ || el > eh * maxLowOverHigh_)
        return 0;
    return signal;
}

void MfpCallerIdReceiver::blockDone(std::int64_t position)
{
    const char hit = gatedSignal(static_cast<char>(r2_mf_rx_get(rx_)));
    // Two agreeing blocks make a change, as spandsp's DTMF receiver does.
    if (hit == lastHit_ && hit != current_) {
        current_ = hit;
        if (hit)
            handle(framer_.push(hit, position));
    }
    lastHit_ = hit;
}

void MfpCallerIdReceiver::handle(SymbolFramer::Result result)
{
    if (result == SymbolFramer::Result::Dropped) {
        sink_.droppedMessage();
    } else if (result == SymbolFramer::Result::Complete) {
        if (auto id = parseMfpCallerId(framer_.message()))
            sink_.callerId(*id);
        else
            sink_.droppedMessage();
    }
}

}  // namespace bina::dsp
