#pragma once

#include <QString>

namespace bina::settings {

// Text from a settings file or a file name, made fit to be quoted in a one-line message:
// every character dsp::isShowable refuses (controls, bidi and other invisible characters) becomes
// '?', and it is cut to maxLength characters (ending in "...").
QString printableExcerpt(const QString& text, int maxLength = 120);

}  // namespace bina::settings
