#pragma once
// Literal searches for short needles in page-sized texts. Qt's general substring search is slow
// for needles of a few characters; jumping between occurrences of the first character (a
// vectorised single-character search) and comparing the rest is many times faster for the
// needles used here, which start with a character that is rare in running text ("<", "-", "&").
#include <QLatin1StringView>
#include <QStringView>

#include <algorithm>

namespace vtscan {

inline char16_t asciiLower(char16_t u) {
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

// First position of needle at or after from, or -1.
inline qsizetype indexOf(QStringView text, QLatin1StringView needle, qsizetype from = 0) {
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0) return from <= n ? from : -1;
    const QChar first = QLatin1Char(needle[0]);
    for (qsizetype i = text.indexOf(first, from); i >= 0 && i + m <= n;
         i = text.indexOf(first, i + 1)) {
        qsizetype k = 1;
        while (k < m && text[i + k] == QLatin1Char(needle[k])) ++k;
        if (k == m) return i;
    }
    return -1;
}

// Same, for needles whose first character is common in running text: jumps between occurrences
// of needle[pivot] (a rare character without case, such as "=") instead. With ignoreCase, ASCII
// letters are compared without case and needle is lower-case.
inline qsizetype indexOfAround(QStringView text, QLatin1StringView needle, qsizetype pivot,
                               qsizetype from = 0, bool ignoreCase = false) {
    const qsizetype n = text.size(), m = needle.size();
    const QChar key = QLatin1Char(needle[pivot]);
    for (qsizetype i = text.indexOf(key, std::max<qsizetype>(from, 0) + pivot); i >= 0;
         i = text.indexOf(key, i + 1)) {
        const qsizetype start = i - pivot;
        if (start + m > n) return -1;
        qsizetype k = 0;
        while (k < m && (ignoreCase ? asciiLower(text[start + k].unicode())
                                    : text[start + k].unicode()) == char16_t(needle[k].unicode()))
            ++k;
        if (k == m) return start;
    }
    return -1;
}

inline bool contains(QStringView text, QLatin1StringView needle) {
    return indexOf(text, needle) >= 0;
}

// Same, with ASCII letters compared without case; needle is lower-case and starts with a
// character that has no case.
inline qsizetype indexOfNoCase(QStringView text, QLatin1StringView needle, qsizetype from = 0) {
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0) return from <= n ? from : -1;
    const QChar first = QLatin1Char(needle[0]);
    for (qsizetype i = text.indexOf(first, from); i >= 0 && i + m <= n;
         i = text.indexOf(first, i + 1)) {
        qsizetype k = 1;
        while (k < m && asciiLower(text[i + k].unicode()) == char16_t(needle[k].unicode())) ++k;
        if (k == m) return i;
    }
    return -1;
}

// Last position of needle (lower-case, first character without case) ignoring ASCII case.
inline qsizetype lastIndexOfNoCase(QStringView text, QLatin1StringView needle) {
    const qsizetype m = needle.size();
    const QChar first = QLatin1Char(needle[0]);
    for (qsizetype i = text.lastIndexOf(first); i >= 0;
         i = i > 0 ? text.lastIndexOf(first, i - 1) : -1) {
        if (i + m > text.size()) continue;
        qsizetype k = 1;
        while (k < m && asciiLower(text[i + k].unicode()) == char16_t(needle[k].unicode())) ++k;
        if (k == m) return i;
    }
    return -1;
}

}  // namespace vtscan
