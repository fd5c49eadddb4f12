#pragma once

#include "component/ramalix.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace bina::remote {

// The board contract spoken over MQTT 5 request/response. A request is one JSON object published
// with a response topic and correlation data; the board answers on that topic with the same
// correlation data. Payloads carry "v" (this version); a board refuses other versions.
inline constexpr int kProtocolVersion = 1;

enum class Operation {
    // Change the board: sent on the command topic, which the broker lets only commanders write.
    StartRamalix,
    EndRamalix,
    PickUp,
    HangUp,
    SetSilenceThreshold,
    SetTwist,
    IdleSettings,
    EnableFskDetection,
    // Only read it: sent on the query topic, open to watchers too.
    PortCount,
    IsStarted,
    IdleStart,
    IdleAbort,
    GetVersion,
    EventsAfter,
};

bool changesBoard(Operation operation);
// The contract's name, which is also the "op" of the request.
QString operationName(Operation operation);
std::optional<Operation> operationNamed(QStringView name);

// The topics of one board, under its prefix (default bina/<board id>).
struct Topics {
    explicit Topics(const QString& prefix);

    QString command;                                  // <prefix>/command
    QString query;                                    // <prefix>/query
    QString events;                                   // <prefix>/port/+/event (a filter)
    QString status;                                   // <prefix>/status, retained online / offline
    QString replyFor(const QString& clientId) const;  // <prefix>/reply/<client id>
    // Whether a request's response topic is one of this board's reply topics: the board answers
    // nowhere else, so no client can make it publish on its event or status topics.
    bool isReplyTopic(const QString& topic) const;
    // The client id a reply topic is for: with the example broker settings, who sent the request.
    QString clientOf(const QString& replyTopic) const;

private:
    QString replies_;
};

struct Request {
    Operation operation = Operation::IsStarted;
    QJsonObject arguments;  // named as the contract's parameters
};

// A request's deadline and a reply's time, in milliseconds since 1970 on the board's own clock.
// Every reply says when the board made it ("now"); the window keeps the difference between that
// and the middle of its own wait as the board's clock offset, and sends "deadline" (when it
// stops waiting) in the board's time, so one clock judges it whatever the two machines' clocks
// say. The board does not run a request whose deadline has passed.
// Argument and value names of the requests and replies, spelt once for both ends: a misspelt
// name does not compile. The arguments are the contract's parameter names.
namespace key {
inline const QString deadline = QStringLiteral("deadline");
inline const QString now = QStringLiteral("now");
inline const QString port = QStringLiteral("port");                              // every operation on a port
inline const QString timeoutMs = QStringLiteral("timeoutMs");                    // PickUp
inline const QString thresholdDb = QStringLiteral("thresholdDb");                // SetSilenceThreshold
inline const QString twist1 = QStringLiteral("twist1");                          // SetTwist
inline const QString twist2 = QStringLiteral("twist2");                          // SetTwist
inline const QString callerIdOn = QStringLiteral("callerIdOn");                  // IdleSettings
inline const QString callerIdRings = QStringLiteral("callerIdRings");            // IdleSettings
inline const QString ringMergeGapMs = QStringLiteral("ringMergeGapMs");          // IdleSettings
inline const QString reportRings = QStringLiteral("reportRings");                // IdleSettings
inline const QString callerIdBeforeRing = QStringLiteral("callerIdBeforeRing");  // IdleSettings
inline const QString signalling = QStringLiteral("signalling");                  // IdleSettings, both ways
inline const QString digitTimeoutMs = QStringLiteral("digitTimeoutMs");          // IdleSettings
inline const QString maxDigits = QStringLiteral("maxDigits");                    // IdleSettings
inline const QString replacement = QStringLiteral("replacement");                // IdleSettings
inline const QString on = QStringLiteral("on");                                  // EnableFskDetection
inline const QString reserved = QStringLiteral("reserved");                      // EnableFskDetection
inline const QString which = QStringLiteral("which");                            // GetVersion
inline const QString buffer = QStringLiteral("buffer");                          // GetVersion, both ways
inline const QString after = QStringLiteral("after");                            // EventsAfter
inline const QString limit = QStringLiteral("limit");                            // EventsAfter
inline const QString text = QStringLiteral("text");                              // every reply: the return code's text
inline const QString count = QStringLiteral("count");                            // PortCount
inline const QString started = QStringLiteral("started");                        // IsStarted
inline const QString lastEvent = QStringLiteral("lastEvent");                    // IdleStart
inline const QString events = QStringLiteral("events");                          // EventsAfter
inline const QString more = QStringLiteral("more");                              // EventsAfter
}  // namespace key

QByteArray encodeRequest(const Request& request);
// Nothing, with `error` in Portuguese, for a payload that is not a request of this version.
std::optional<Request> decodeRequest(const QByteArray& payload, QString* error);

// The board's answer: the operation's return code and, by name, the by-reference values, buffer
// and results, with "text": the buffer GetReturnMessage filled for that code right after the
// operation (so the board's own words and bytes reach the window).
struct Reply {
    short code = 0;
    QJsonObject values;
    // EventsAfter: the events' payloads, each a JSON object as the board publishes it, sent as
    // the reply's "events" array without being parsed again.
    std::optional<std::vector<QByteArray>> events{};
};

QByteArray encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(const QByteArray& payload, QString* error);

// Typed fields of a request or reply; nothing when absent or out of the type's range.
std::optional<short> int16Field(const QJsonObject& object, QStringView key);
std::optional<std::int32_t> int32Field(const QJsonObject& object, QStringView key);
std::optional<std::int64_t> idField(const QJsonObject& object, QStringView key);  // 0..2^53
std::optional<bool> boolField(const QJsonObject& object, QStringView key);
std::optional<QString> textField(const QJsonObject& object, QStringView key);

// A text buffer travels whole, base64, so the bytes a board leaves alone arrive unchanged.
QString encodeBuffer(const TextBuffer& buffer);
std::optional<TextBuffer> bufferField(const QJsonObject& object, QStringView key);

}  // namespace bina::remote
