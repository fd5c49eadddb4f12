#include "component/remote/remote_codes.h"

#include <QLocale>

namespace bina::remote {

QString noAnswerText(int timeoutMs)
{
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("A placa remota não respondeu em %1 s").arg(portuguese.toString(timeoutMs / 1000.0, 'g', 6));
}

QString boardDownText()
{
    return QStringLiteral("A placa remota não respondeu: o bina-board está fora do ar");
}

QString boardAwayText()
{
    return QStringLiteral("A placa remota está fora do ar: não respondeu ao pedido anterior");
}

QString noPermissionText()
{
    return QStringLiteral("Sem permissão para comandar a placa");
}

QString noBrokerText(const QString& address, const QString& detail)
{
    if (detail.isEmpty())
        return QStringLiteral("Sem conexão com o broker MQTT em %1").arg(address);
    QString why = detail;
    if (why.startsWith(QStringLiteral("MQTT: ")))
        why.remove(0, 6);
    return QStringLiteral("Sem conexão com o broker MQTT (%1)").arg(why);
}

QString badReplyText(const QString& why)
{
    return QStringLiteral("Resposta inválida da placa remota: %1").arg(why);
}

}  // namespace bina::remote
