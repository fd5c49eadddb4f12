#pragma once

#include <QString>

class QSettings;

namespace bina::settings {

// A settings value as the file holds it: QSettings splits values at commas into a list, but the
// board reads every value as the written text.
QString settingText(const QSettings& settings, const QString& key);

}  // namespace bina::settings
