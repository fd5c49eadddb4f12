#pragma once

#include "callerid_types.h"

namespace bina::dsp {

// Where the caller-ID receivers deliver what they decoded (fields still raw, as sent).
class MessageSink {
public:
    virtual void callerId(const CallerId& raw) = 0;
    virtual void droppedMessage() = 0;
    virtual void badChecksum() = 0;

protected:
    ~MessageSink() = default;
};

}  // namespace bina::dsp
