#pragma once
// The one reader of the string tables' printf-like formats. "%%" is a percent sign and "%@"
// takes the next value as text; a caller may also accept argument positions ("%2$@"), "%ld" or "%lu"
// and "%f" with an optional width and precision ("%2.1f", "%.0f"). A directive the caller does
// not accept stays as written, so a damaged table text cannot misread the values.
#include <QString>
#include <functional>

namespace VTFormatDirectives {

struct Directive {
    enum Kind { Text, Long, Float };
    Kind kind = Text;
    int index = 0;  // the value's index: its "N$" position when given, else the next one
    int width = 0;  // Float only
    int precision = 6;
};

struct Accepted {
    bool positions = false;  // "%N$@", "%N$ld"
    bool longs = false;      // "%ld", "%lu"
    bool floats = false;     // "%f", "%W.Pf"
};

// The format with every accepted directive replaced by `value` of it.
QString fill(const QString& format, Accepted accepted,
             const std::function<QString(const Directive&)>& value);

}  // namespace VTFormatDirectives
