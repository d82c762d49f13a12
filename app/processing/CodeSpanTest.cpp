/*
 * Tells whether a place lies in an inline code span by the parity of the backticks before it. A
 * test object keeps a running count and the place it reaches, so a call adds or subtracts only the
 * backticks between the last place and the new one.
 */
#include "app/processing/CodeSpanTest.h"

#include "platform/core/Log.h"

#include <QtGlobal>

namespace VTNSString {

bool VTCodeSpanTest::contains(qsizetype location, qsizetype length) {
    const qsizetype before = qBound<qsizetype>(0, location, m_text.size());
    // In "a `b` c" place 3 has one backtick before it and is inside; place 6 then adds one more,
    // makes two and is outside.
    if (before >= m_counted)
        m_backticks += QStringView(m_text).mid(m_counted, before - m_counted).count(u'`');
    else
        m_backticks -= QStringView(m_text).mid(before, m_counted - before).count(u'`');
    m_counted = before;
    const bool inside = m_backticks % 2 == 1;
    if (platform::log::enabled(platform::log::Level::Debug)) {
        DDLogDebug(QStringLiteral("[HighlightDebug] (code span check) range=%1-%2 in text len=%3")
                       .arg(location)
                       .arg(location + length)
                       .arg(m_text.size()));
        DDLogDebug(QStringLiteral("[HighlightDebug] (code span check) backticks before=%1")
                       .arg(m_backticks));
        DDLogDebug(inside
                       ? QStringLiteral("[HighlightDebug] (code span check) inside span due to odd "
                                        "backticks")
                       : QStringLiteral("[HighlightDebug] (code span check) not in code span"));
    }
    return inside;
}

bool VTRangeInCodeSpan(const QString& text, qsizetype location, qsizetype length) {
    return VTCodeSpanTest(text).contains(location, length);
}

}  // namespace VTNSString
