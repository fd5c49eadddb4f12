#include "component/return_codes.h"

namespace bina {

QString ReturnMessages::genericText(short value)
{
    switch (value) {
    case code::kSuccess:
        return QStringLiteral("Operação realizada com sucesso");
    case code::kNotStarted:
        return QStringLiteral("Placa não inicializada");
    case code::kAlreadyStarted:
        return QStringLiteral("Placa já inicializada");
    case code::kInvalidPort:
        return QStringLiteral("Porta inválida");
    case code::kInvalidSettings:
        return QStringLiteral("Configuração da placa inválida");
    case code::kSourceUnavailable:
        return QStringLiteral("Fonte de áudio indisponível");
    case code::kInvalidArgument:
        return QStringLiteral("Parâmetro inválido");
    case code::kInternalError:
        return QStringLiteral("Falha interna da placa");
    case code::kRecordUnavailable:
        return QStringLiteral("Placa inicializada sem registro de chamadas");
    case code::kRecordInUse:
        return QStringLiteral("Registro de chamadas em uso por outro programa");
    default:
        return QStringLiteral("Código de retorno desconhecido: %1").arg(value);
    }
}

QString invalidPortDetail(short port, int count)
{
    return QStringLiteral("Porta inválida: %1 (use 1 a %2)").arg(QString::number(port), QString::number(count));
}

QString ReturnMessages::text(short value) const
{
    const auto found = details_.find(value);
    return found != details_.end() ? found->second : genericText(value);
}

void ReturnMessages::setDetail(short value, const QString& detail)
{
    if (value == code::kSuccess)
        return;
    details_[value] = detail;
}

}  // namespace bina
