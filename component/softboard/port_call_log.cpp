#include "component/softboard/port_call_log.h"

#include "component/softboard/call_filter.h"
#include "record/call_record.h"

namespace bina::softboard {

namespace {

constexpr std::int64_t kQuietSamples = dsp::msToSamples(CallFilter::kCallGapMs);

QString signallingText(dsp::CallerIdVia via)
{
    switch (via) {
    case dsp::CallerIdVia::Dtmf:
        return QStringLiteral("dtmf");
    case dsp::CallerIdVia::Mfp:
        return QStringLiteral("mfp");
    case dsp::CallerIdVia::Fsk:
        return QStringLiteral("fsk");
    case dsp::CallerIdVia::Jclip:
        return QStringLiteral("jclip");
    }
    return {};
}

}  // namespace

PortCallLog::PortCallLog(QString boardId, short port, numbers::LocalArea area)
    : boardId_(std::move(boardId)), port_(port), area_(std::move(area))
{}

void PortCallLog::onLineEvent(const dsp::PortEvent& event, std::int64_t position, const QDateTime& nowUtc)
{
    if (quietPast(position))
        end(nowUtc);
    if (!call_) {
        call_ = record::CallRecord::newCall();
        ++serial_;
        state_ = record::CallRow{};
        state_.boardId = boardId_;
        state_.port = port_;
        state_.startUtc = nowUtc;
    }
    lastHeard_ = position;
    if (event.kind == dsp::PortEvent::Kind::Ring) {
        ++state_.rings;
        add(record::EventType::Ring, nowUtc);
        return;
    }
    state_.number = QString::fromUtf8(event.callerId.number);
    state_.reason = record::reasonWord(event.callerId.reason);
    state_.lineName = QString::fromUtf8(event.callerId.name);
    state_.signalling = signallingText(event.callerId.via);
    state_.dialled = QString::fromUtf8(event.callerId.dialled);
    add(record::EventType::CallerId, nowUtc);
}

void PortCallLog::onBlocked(const record::CallRule& rule, const QDateTime& whenUtc)
{
    if (!call_ || state_.blocked)
        return;
    state_.blocked = true;
    state_.blockedUtc = whenUtc;
    state_.blockRule = rule.text();
    state_.blockRuleId = rule.id;
    add(record::EventType::Blocked, whenUtc);
}

void PortCallLog::onHook(bool offHook, const QDateTime& whenUtc)
{
    if (!call_)
        return;
    if (offHook && !state_.answered()) {
        state_.answeredUtc = whenUtc;
        add(record::EventType::Answer, whenUtc);
    } else if (!offHook && state_.answered() && !state_.hungUpUtc.isValid()) {
        state_.hungUpUtc = whenUtc;
        add(record::EventType::HangUp, whenUtc);
        end(whenUtc);
    }
}

void PortCallLog::onLineTime(std::int64_t position)
{
    if (quietPast(position))
        end(QDateTime::currentDateTimeUtc());
}

bool PortCallLog::quietPast(std::int64_t position) const
{
    return call_ && !state_.answered() && position - lastHeard_ > kQuietSamples;
}

void PortCallLog::close(const QDateTime& nowUtc)
{
    if (call_)
        end(nowUtc);
}

void PortCallLog::end(const QDateTime& whenUtc)
{
    state_.endUtc = whenUtc;
    record::appendCallEnd(events_, record::NewEvent{call_, state_, record::EventType::CallEnd, whenUtc, area_});
    call_.reset();
}

void PortCallLog::add(record::EventType type, const QDateTime& whenUtc)
{
    events_.push_back(record::NewEvent{call_, state_, type, whenUtc, area_});
}

std::vector<record::NewEvent> PortCallLog::take()
{
    return std::exchange(events_, {});
}

}  // namespace bina::softboard
