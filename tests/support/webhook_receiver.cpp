#include "webhook_receiver.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdlib>

namespace bina::test {

using namespace std::chrono_literals;

QJsonObject WebhookRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

WebhookReceiver::WebhookReceiver(const QString& dir, std::vector<std::string> extra) : dir_(dir)
{
    std::vector<std::string> args{"python3", BINA_WEBHOOK_RECEIVER, path("requests.jsonl"), path("plan")};
    args.insert(args.end(), extra.begin(), extra.end());
    process_.start(args, path("receiver.out"));
    waitUntil([&] { return port() > 0 || !process_.running(); }, 10s);
}

std::string WebhookReceiver::path(const char* name) const
{
    return (dir_ + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

int WebhookReceiver::port() const
{
    return std::atoi(readFile(path("receiver.out")).c_str());
}

bool WebhookReceiver::answer(int status, const std::string& headers)
{
    QFile plan(QString::fromStdString(path("plan")));
    if (!plan.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return plan.write(QByteArray::number(status) + "\n" + QByteArray::fromStdString(headers)) > 0;
}

std::vector<WebhookRequest> WebhookReceiver::requests() const
{
    std::vector<WebhookRequest> out;
    for (const QByteArray& line : QByteArray::fromStdString(readFile(path("requests.jsonl"))).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        out.push_back({o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("headers")).toObject(),
                       o.value(QStringLiteral("body")).toString().toUtf8(), o.value(QStringLiteral("status")).toInt(), o.value(QStringLiteral("time")).toDouble()});
    }
    return out;
}

std::vector<WebhookRequest> WebhookReceiver::delivered() const
{
    std::vector<WebhookRequest> out;
    for (const WebhookRequest& r : requests()) {
        if (r.status / 100 == 2)
            out.push_back(r);
    }
    return out;
}

}  // namespace bina::test
