#include "message_copies.h"

#include <algorithm>

namespace bina::dsp {

void MessageCopies::reset()
{
    last_.clear();
    lastAt_ = -1;
    badSince_ = -1;
}

bool MessageCopies::fresh(std::span<const std::uint8_t> message, std::int64_t now)
{
    badSince_ = -1;
    const bool copy = lastAt_ >= 0 && now - lastAt_ < msToSamples(kWindowMs) &&
                      std::equal(message.begin(), message.end(), last_.begin(), last_.end());
    last_.assign(message.begin(), message.end());
    lastAt_ = now;
    return !copy;
}

void MessageCopies::failed(std::int64_t now)
{
    if (lastAt_ >= 0 && now - lastAt_ < msToSamples(kWindowMs))
        return;
    if (badSince_ < 0)
        badSince_ = now;
}

bool MessageCopies::failureDue(std::int64_t now)
{
    if (badSince_ < 0 || now - badSince_ < msToSamples(kWindowMs))
        return false;
    badSince_ = -1;
    return true;
}

}  // namespace bina::dsp
