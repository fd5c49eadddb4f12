#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace bina::ncid {

// One event of the call record as NCID needs it (same meaning as the record's rows).
struct CallEvent {
    enum class Type { Ring, CallerId, Answer, HangUp, CallEnd };
    std::int64_t id = 0;  // increasing over the whole record
    std::int64_t callId = 0;
    int port = 0;  // 1-based
    QDateTime timeUtc;
    Type type = Type::Ring;
    int rings = 0;   // Ring: this ring's number in its call
    QString number;  // empty if none
    QString reason;  // "", "private", "unavailable"
    QString lineName;
    QString contactName;
    bool answered = false;   // CallEnd: whether the call was answered
    QDateTime callStartUtc;  // CallEnd: when its call began
};

// One past call, for the call log a client gets when it connects.
struct LoggedCall {
    int port = 0;
    QDateTime startUtc;
    QString number;
    QString reason;
    QString lineName;
    QString contactName;
};

}  // namespace bina::ncid
