#include "repeated_callerid.h"

namespace bina::dsp {

void RepeatedCallerId::reset()
{
    lastDtmf_.reset();
    lastEvent_ = -1;
}

void RepeatedCallerId::ring(std::int64_t at)
{
    lastEvent_ = at;
}

bool RepeatedCallerId::sameCall(std::int64_t at) const
{
    return lastEvent_ >= 0 && at - lastEvent_ <= msToSamples(kCallGapMs);
}

bool RepeatedCallerId::repeats(const CallerId& id, CallerIdVia via, std::int64_t at)
{
    const bool copy = via == CallerIdVia::Dtmf && lastDtmf_ && sameCall(at) && lastDtmf_->number == id.number &&
                      lastDtmf_->name == id.name && lastDtmf_->reason == id.reason;
    if (via == CallerIdVia::Dtmf)
        lastDtmf_ = id;
    lastEvent_ = at;
    return copy;
}

}  // namespace bina::dsp
