#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bina::record {

// Passwords are kept only as libsodium's crypto_pwhash strings (Argon2id, salt and cost inside).
// Each hash or check takes kPasswordHashMemory bytes for a moment: callers bound how many run.
inline constexpr std::size_t kPasswordHashMemory = 64u << 20;

// Nullopt when libsodium cannot start or the memory is not there (passwordHashFailure() says so).
std::optional<QByteArray> hashPassword(const QByteArray& password);
QString passwordHashFailure();
bool passwordMatches(const QByteArray& hash, const QByteArray& password);

}  // namespace bina::record
