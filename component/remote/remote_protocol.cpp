#include "component/remote/remote_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <limits>

namespace bina::remote {

namespace {

struct OperationEntry {
    Operation operation;
    const char* name;
    bool changes;
};

constexpr OperationEntry kOperations[] = {
    {Operation::StartRamalix, "StartRamalix", true},
    {Operation::EndRamalix, "EndRamalix", true},
    {Operation::PickUp, "PickUp", true},
    {Operation::HangUp, "HangUp", true},
    {Operation::SetSilenceThreshold, "SetSilenceThreshold", true},
    {Operation::SetTwist, "SetTwist", true},
    {Operation::IdleSettings, "IdleSettings", true},
    {Operation::EnableFskDetection, "EnableFskDetection", true},
    {Operation::PortCount, "PortCount", false},
    {Operation::IsStarted, "IsStarted", false},
    {Operation::IdleStart, "IdleStart", false},
    {Operation::IdleAbort, "IdleAbort", false},
    {Operation::GetVersion, "GetVersion", false},
    {Operation::EventsAfter, "EventsAfter", false},
};

const OperationEntry& entry(Operation operation)
{
    for (const OperationEntry& e : kOperations) {
        if (e.operation == operation)
            return e;
    }
    return kOperations[0];  // every enumerator is in the table
}

// A whole number in [low, high] carried as a JSON number.
std::optional<double> wholeNumber(const QJsonObject& object, QStringView key, double low, double high)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < low || number > high)
        return std::nullopt;
    return number;
}

std::optional<QJsonObject> parseObject(const QByteArray& payload, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("mensagem que não é um objeto JSON");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(u"v").toInteger(-1) != kProtocolVersion) {
        *error = QStringLiteral("versão do protocolo não suportada (esperada %1)").arg(kProtocolVersion);
        return std::nullopt;
    }
    return object;
}

}  // namespace

bool changesBoard(Operation operation)
{
    return entry(operation).changes;
}

QString operationName(Operation operation)
{
    return QString::fromLatin1(entry(operation).name);
}

std::optional<Operation> operationNamed(QStringView name)
{
    for (const OperationEntry& e : kOperations) {
        if (name == QLatin1StringView(e.name))
            return e.operation;
    }
    return std::nullopt;
}

Topics::Topics(const QString& prefix)
    : command(prefix + QStringLiteral("/command")), query(prefix + QStringLiteral("/query")),
      events(prefix + QStringLiteral("/port/+/event")), status(prefix + QStringLiteral("/status")),
      replies_(prefix + QStringLiteral("/reply/"))
{}

QString Topics::replyFor(const QString& clientId) const
{
    return replies_ + clientId;
}

bool Topics::isReplyTopic(const QString& topic) const
{
    if (!topic.startsWith(replies_) || topic.size() == replies_.size())
        return false;
    const QStringView level = QStringView(topic).mid(replies_.size());
    return !level.contains(u'/') && !level.contains(u'+') && !level.contains(u'#');
}

QString Topics::clientOf(const QString& replyTopic) const
{
    return isReplyTopic(replyTopic) ? replyTopic.mid(replies_.size()) : QString();
}

QByteArray encodeRequest(const Request& request)
{
    QJsonObject object = request.arguments;
    object.insert(QStringLiteral("v"), kProtocolVersion);
    object.insert(QStringLiteral("op"), operationName(request.operation));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Request> decodeRequest(const QByteArray& payload, QString* error)
{
    std::optional<QJsonObject> object = parseObject(payload, error);
    if (!object)
        return std::nullopt;
    const QString name = object->value(u"op").toString();
    const std::optional<Operation> operation = operationNamed(name);
    if (!operation) {
        *error = QStringLiteral("operação desconhecida: %1").arg(name.left(40));
        return std::nullopt;
    }
    object->remove(QStringLiteral("v"));
    object->remove(QStringLiteral("op"));
    return Request{*operation, *object};
}

QByteArray encodeReply(const Reply& reply)
{
    QJsonObject object = reply.values;
    object.insert(QStringLiteral("v"), kProtocolVersion);
    object.insert(QStringLiteral("code"), reply.code);
    QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (reply.events) {
        payload.chop(1);  // the closing brace; the object holds at least "v" and "code"
        payload += ",\"" + key::events.toLatin1() + "\":[";
        for (std::size_t i = 0; i < reply.events->size(); ++i) {
            if (i > 0)
                payload += ',';
            payload += (*reply.events)[i];
        }
        payload += "]}";
    }
    return payload;
}

std::optional<Reply> decodeReply(const QByteArray& payload, QString* error)
{
    std::optional<QJsonObject> object = parseObject(payload, error);
    if (!object)
        return std::nullopt;
    const std::optional<short> code = int16Field(*object, u"code");
    if (!code) {
        *error = QStringLiteral("resposta sem código de retorno");
        return std::nullopt;
    }
    object->remove(QStringLiteral("v"));
    object->remove(QStringLiteral("code"));
    return Reply{*code, *object};
}

std::optional<short> int16Field(const QJsonObject& object, QStringView key)
{
    const auto number = wholeNumber(object, key, std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
    return number ? std::optional<short>(static_cast<short>(*number)) : std::nullopt;
}

std::optional<std::int32_t> int32Field(const QJsonObject& object, QStringView key)
{
    const auto number =
        wholeNumber(object, key, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return number ? std::optional<std::int32_t>(static_cast<std::int32_t>(*number)) : std::nullopt;
}

std::optional<std::int64_t> idField(const QJsonObject& object, QStringView key)
{
    const auto number = wholeNumber(object, key, 0, 9007199254740992.0);
    return number ? std::optional<std::int64_t>(static_cast<std::int64_t>(*number)) : std::nullopt;
}

std::optional<bool> boolField(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<QString> textField(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString encodeBuffer(const TextBuffer& buffer)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())).toBase64());
}

std::optional<TextBuffer> bufferField(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    TextBuffer buffer{};
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(buffer.size()))
        return std::nullopt;
    std::memcpy(buffer.data(), decoded.decoded.constData(), buffer.size());
    return buffer;
}

}  // namespace bina::remote
