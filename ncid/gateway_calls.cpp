#include "ncid/gateway_calls.h"

#include <algorithm>
#include <utility>

namespace bina::ncid {

namespace {

// NCID's words for a number the gateway did not get, as the record's reasons.
void takeNumber(const QString& sent, record::CallRow& state)
{
    if (sent == QLatin1String("PRIVATE") || sent == QLatin1String("ANONYMOUS"))
        state.reason = record::reasonWord(dsp::AbsenceReason::Private);
    else if (sent == QLatin1String("NO-NUMBER") || sent == QLatin1String("OUT-OF-AREA"))
        state.reason = record::reasonWord(dsp::AbsenceReason::Unavailable);
    else
        state.number = sent;
}

}  // namespace

GatewayCalls::GatewayCalls(QString boardId, numbers::LocalArea area, std::size_t maxOpenLines)
    : boardId_(std::move(boardId)), area_(std::move(area)), maxOpen_(std::max<std::size_t>(maxOpenLines, 1))
{}

record::NewEvent GatewayCalls::event(const Open& open, record::EventType type, const QDateTime& timeUtc) const
{
    return record::NewEvent{open.handle, open.state, type, timeUtc, area_};
}

void GatewayCalls::end(Open& open, const QDateTime& timeUtc, std::vector<record::NewEvent>& out) const
{
    open.state.endUtc = timeUtc;
    record::appendCallEnd(out, event(open, record::EventType::CallEnd, timeUtc));
}

std::vector<record::NewEvent> GatewayCalls::eventsFor(const GatewayCall& call, const QDateTime& nowUtc)
{
    std::vector<record::NewEvent> out;
    const auto found = open_.find(call.line);
    const bool ending =
        call.kind == GatewayCall::Kind::EndedAnswered || call.kind == GatewayCall::Kind::EndedUnanswered;
    if (ending) {
        if (found == open_.end())
            return out;
        Open& open = found->second;
        if (call.kind == GatewayCall::Kind::EndedAnswered) {
            open.state.answeredUtc = nowUtc;
            out.push_back(event(open, record::EventType::Answer, nowUtc));
        }
        end(open, nowUtc, out);
        open_.erase(found);
        return out;
    }
    // A new call on a line whose last one never got its CALLINFO: that one is over.
    if (found != open_.end()) {
        end(found->second, nowUtc, out);
        open_.erase(found);
    }
    if (open_.size() >= maxOpen_) {
        const auto oldest = std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) {
            return a.second.state.startUtc < b.second.state.startUtc;
        });
        end(oldest->second, nowUtc, out);
        open_.erase(oldest);
    }
    Open open{std::make_shared<record::CallSlot>(), {}};
    record::CallRow& state = open.state;
    state.boardId = boardId_;
    state.port = 0;
    state.line = call.line;
    state.startUtc = nowUtc;
    takeNumber(call.number, state);
    if (call.name != QLatin1String("NO NAME"))
        state.lineName = call.name;
    state.signalling = QStringLiteral("ncid");
    state.outgoing = call.kind == GatewayCall::Kind::Outgoing;
    out.push_back(event(open, record::EventType::CallerId, nowUtc));
    if (call.kind == GatewayCall::Kind::HungUp || call.kind == GatewayCall::Kind::Blocked) {
        // Turned away by the gateway itself: kept with the gateway's word for it.
        state.blocked = true;
        state.blockedUtc = nowUtc;
        state.blockRule = QLatin1String(call.kind == GatewayCall::Kind::HungUp ? "CALLHUP" : "CALLBLK");
        out.push_back(event(open, record::EventType::Blocked, nowUtc));
        end(open, nowUtc, out);
        return out;
    }
    open_.emplace(call.line, std::move(open));
    return out;
}

}  // namespace bina::ncid
