#include "component/softboard/call_blocker.h"

namespace bina::softboard {

CallBlocker::CallBlocker(const BlockPolicy* policy, short port, numbers::LocalArea area)
    : policy_(policy), area_(std::move(area)), active_(policy && policy->rules && policy->config.hangsUp(port))
{}

std::optional<record::CallRule> CallBlocker::check(const dsp::PortEvent& event, const record::CallRow& call,
                                                   std::uint64_t serial)
{
    if (!active_ || decided_ == serial || call.blocked)
        return std::nullopt;
    Caller caller;
    if (event.kind == dsp::PortEvent::Kind::CallerId) {
        caller.number = call.number;
        caller.withheld = call.reason == QLatin1String("private");
        caller.unavailable = call.reason == QLatin1String("unavailable");
        if (!caller.number.isEmpty())
            caller.parsed = numbers::parseNumber(caller.number, area_);
    } else if (call.signalling.isEmpty() && call.rings >= policy_->config.waitRings) {
        caller.unavailable = true;  // rang on without a caller ID
    } else {
        return std::nullopt;
    }
    decided_ = serial;
    const std::shared_ptr<const RuleSet> rules = policy_->rules->current();
    if (const record::CallRule* rule = rules->decide(caller, policy_->config.allowContacts, policy_->localNow()))
        return *rule;
    return std::nullopt;
}

}  // namespace bina::softboard
