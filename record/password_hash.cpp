#include "record/password_hash.h"

#include <sodium.h>

namespace bina::record {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::optional<QByteArray> hashPassword(const QByteArray& password)
{
    if (!sodiumReady())
        return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.constData(), static_cast<unsigned long long>(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, kPasswordHashMemory) != 0)
        return std::nullopt;
    return QByteArray(hash);
}

QString passwordHashFailure()
{
    return QStringLiteral("não foi possível calcular o resumo da senha (memória insuficiente?)");
}

bool passwordMatches(const QByteArray& hash, const QByteArray& password)
{
    if (!sodiumReady() || hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.begin(), hash.end(), stored);
    return crypto_pwhash_str_verify(stored, password.constData(), static_cast<unsigned long long>(password.size())) ==
           0;
}

}  // namespace bina::record
