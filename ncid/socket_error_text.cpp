#include "ncid/socket_error_text.h"

namespace bina::ncid {

QString socketErrorText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("conexão recusada (nenhum servidor ouvindo nesse endereço e porta)");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("o servidor fechou a conexão");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("servidor não encontrado (nome desconhecido)");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("sem permissão para usar esse endereço");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("faltam recursos do sistema (descritores de arquivo ou memória)");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("tempo esgotado");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("falha na rede (cabo, rota ou endereço inalcançável)");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("endereço e porta já em uso por outro programa");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("endereço inexistente nesta máquina");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QStringLiteral("operação não suportada pelo sistema (IPv6 desligado?)");
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("falha passageira; nova tentativa em seguida");
    default:
        break;
    }
    return QStringLiteral("falha de rede (código %1)").arg(int(error));
}

}  // namespace bina::ncid
