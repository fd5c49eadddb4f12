#pragma once

#include "component/softboard/block_settings.h"
#include "component/softboard/rule_cache.h"
#include "dsp/port_receiver.h"
#include "numbers/phone_number.h"
#include "record/record_types.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace bina::softboard {

// What the ports of one run block by: the [block] settings and the record's rules. Lives as long
// as the run's workers.
struct BlockPolicy {
    BlockConfig config;
    const RuleCache* rules = nullptr;  // null without a record: nothing to block by
    // The board's local time (tests give their own).
    std::function<QDateTime()> localNow = [] { return QDateTime::currentDateTime(); };
};

// One port's blocking decision, on its worker: at the caller ID, or at the wait_rings-th ring of a
// call that sent none (for "indisponivel" rules). At most once per call; no disk is read.
class CallBlocker {
public:
    // `policy` may be null (no blocking).
    CallBlocker(const BlockPolicy* policy, short port, numbers::LocalArea area);

    bool active() const { return active_; }
    // The rule that turns away the call as it stands after `event`, if any. `serial` tells calls apart.
    std::optional<record::CallRule> check(const dsp::PortEvent& event, const record::CallRow& call,
                                          std::uint64_t serial);

private:
    const BlockPolicy* const policy_;
    const numbers::LocalArea area_;
    const bool active_;
    std::uint64_t decided_ = 0;  // the call already looked at
};

}  // namespace bina::softboard
