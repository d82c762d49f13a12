#pragma once
// The region part of a locale identifier, as the processors are told it.
#include <QString>

namespace vtdocument {

// The identifier with "\S+_" removed (greedy): "en_US" -> "US", "zh_Hans_CN" -> "CN",
// "en" -> "en".
QString regionOfLocaleIdentifier(const QString& identifier);
// The region part of the current locale identifier.
QString getLocale();

}  // namespace vtdocument
