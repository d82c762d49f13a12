#pragma once
// Text conversions shared by the article service's files.
#include <QString>
#include <string>

#include "platform/core/TextBreaks.h"

namespace vtpellix {

inline QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

inline std::string utf8(const QString& s) {
    return s.toStdString();
}

// The text's length in characters as a reader counts them.
inline qsizetype chars(const QString& s) {
    return platform::TextBreaks::characterCount(s);
}

}  // namespace vtpellix
