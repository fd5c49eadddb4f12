#include "bench/busy_line_call.h"

#include "record/call_record.h"

namespace bina::bench {

std::vector<record::NewEvent> busyLineCall(int port, const QDateTime& start)
{
    const record::CallHandle call = record::CallRecord::newCall();
    record::CallRow state;
    state.boardId = QStringLiteral("bench");
    state.port = port;
    state.startUtc = start;
    state.number = QStringLiteral("11%1").arg(30000000 + port);
    state.lineName = QStringLiteral("BENCH");
    state.signalling = QStringLiteral("dtmf");
    std::vector<record::NewEvent> out;
    out.push_back({call, state, record::EventType::CallerId, start});
    for (int r = 1; r <= 4; ++r) {
        state.rings = r;
        out.push_back({call, state, record::EventType::Ring, start.addSecs(r * 5)});
    }
    state.endUtc = start.addSecs(20);
    record::appendCallEnd(out, {call, state, record::EventType::CallEnd, start.addSecs(20)});
    return out;
}

}  // namespace bina::bench
