#pragma once
// Readable test failure output for Qt strings: the text as UTF-8, with line ends and other
// invisible characters escaped.
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    QString shown;
    shown.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '\n')
            shown += QLatin1String("\\n");
        else if (u < 0x20 || u == 0x7F || (u >= 0x200B && u <= 0x200F) || u == 0xFEFF)
            shown += QStringLiteral("\\u{%1}").arg(int(u), 0, 16);
        else
            shown += c;
    }
    *os << '"' << shown.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << ']';
}
