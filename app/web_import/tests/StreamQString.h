#pragma once
// Lets a QString follow "<<" in a failure message.
#include <QString>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
