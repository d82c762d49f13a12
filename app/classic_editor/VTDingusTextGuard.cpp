#include "app/classic_editor/VTDingusTextGuard.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/core/HexDigits.h"

namespace {

bool needsWork(const QString& text, const VTDingusTextGuard& guard) {
    for (const QChar c : text)
        if (VTDingusTextGuard::isBreakingForDocument(c.unicode()) || guard.isStandIn(c.unicode())) return true;
    return false;
}

}  // namespace

// Adds to `set` without clearing it, so several texts can be gathered in one set. Bit 0 is U+E000,
// so U+E005 sets bit 5.
void VTDingusTextGuard::addPrivateUse(const QString& text, PrivateUseSet& set) {
    for (const QChar c : text)
        if (c.unicode() >= kFirstPrivateUse && c.unicode() <= kLastPrivateUse) set.set(c.unicode() - kFirstPrivateUse);
}

QString VTDingusTextGuard::editorTextForNewText(const QString& text) {
    m_original.clear();
    m_standIn.clear();
    m_nextCandidate = kFirstPrivateUse;
    return editorTextFor(text, QString());
}

QString VTDingusTextGuard::editorTextFor(const QString& text, const QString& shown) {
    if (!needsWork(text, *this)) return text;
    PrivateUseSet taken;
    addPrivateUse(text, taken);
    addPrivateUse(shown, taken);
    QString out = text;
    for (QChar& c : out) {
        const char16_t unit = c.unicode();
        if (isBreakingForDocument(unit) || isStandIn(unit)) c = QChar(standInFor(unit, taken));
    }
    return out;
}

QString VTDingusTextGuard::originalText(const QString& shown) const {
    if (m_original.isEmpty()) return shown;
    QString out = shown;
    for (QChar& c : out) {
        const auto it = m_original.constFind(c.unicode());
        if (it != m_original.constEnd()) c = QChar(*it);
    }
    return out;
}

char16_t VTDingusTextGuard::standInFor(char16_t unit, const PrivateUseSet& taken) {
    if (const auto it = m_standIn.constFind(unit); it != m_standIn.constEnd()) return *it;
    // A stand-in must be a character the texts do not hold.
    for (int tries = 0; tries <= kLastPrivateUse - kFirstPrivateUse; ++tries) {
        const char16_t candidate = m_nextCandidate;
        // The search resumes after the last candidate and wraps at U+F8FF, so the loop's 6400
        // tries visit each private-use character once.
        m_nextCandidate = candidate == kLastPrivateUse ? kFirstPrivateUse : char16_t(candidate + 1);
        if (m_original.contains(candidate) || taken.test(candidate - kFirstPrivateUse)) continue;
        m_original.insert(candidate, unit);
        m_standIn.insert(unit, candidate);
        return candidate;
    }
    // Every private-use character is in the text: nothing is free, and the character is kept
    // as it is (the document breaks there, as it would have without the guard).
    return unit;
}

QMimeData* VTDingusTextGuard::mimeDataForSelection(const QTextCursor& cursor) const {
    if (m_original.isEmpty() || !cursor.hasSelection() || !cursor.document()) return nullptr;
    // The selection as the document holds it: block breaks are U+2029 there.
    QString shown = cursor.selectedText();
    // Done before the mapping back, so that a U+2029 restored by originalText is not mistaken for
    // a block break.
    shown.replace(QChar::ParagraphSeparator, u'\n');
    bool holdsStandIn = false;
    for (const QChar c : shown) holdsStandIn = holdsStandIn || isStandIn(c.unicode());
    if (!holdsStandIn) return nullptr;
    auto* data = new QMimeData;
    data->setText(originalText(shown));
    return data;
}

QString VTDingusTextGuard::editorHTMLFor(const QString& html, const QString& shown) {
    PrivateUseSet taken;
    addPrivateUse(html, taken);
    addPrivateUse(shown, taken);
    const auto guarded = [&](char32_t value) {
        return value <= 0xFFFF && (isBreakingForDocument(char16_t(value)) || isStandIn(char16_t(value)));
    };
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = html.at(i).unicode();
        if (guarded(unit)) {
            out.append(QChar(standInFor(unit, taken)));
            continue;
        }
        // A numeric character reference names the character as well as the character itself.
        if (unit == u'&' && i + 2 < n && html.at(i + 1) == u'#') {
            qsizetype j = i + 2;
            const bool hex = html.at(j) == u'x' || html.at(j) == u'X';
            if (hex) ++j;
            const qsizetype digits = j;
            while (j < n && html.at(j) == u'0') ++j;  // leading zeros name the same character
            const qsizetype significant = j;
            char32_t value = 0;
            // Eight significant digits cannot overflow 32 bits, and a longer number is already
            // above 0xFFFF by then, so it is never guarded. `&#x2029;` and `&#8233;` both give
            // 0x2029.
            while (j < n && j - significant < 8) {
                const char16_t c = html.at(j).unicode();
                const int d = hex ? platform::hexDigitValue(c) : (c >= u'0' && c <= u'9') ? c - u'0' : -1;
                if (d < 0) break;
                value = value * (hex ? 16 : 10) + char32_t(d);
                ++j;
            }
            if (j > digits && guarded(value)) {
                out.append(QChar(standInFor(char16_t(value), taken)));
                // Leaves i on the last unit of the reference, as the loop steps past it. Without a
                // semicolon that is the last digit, so the character after it is still read.
                i = (j < n && html.at(j) == u';') ? j : j - 1;
                continue;
            }
        }
        out.append(html.at(i));
    }
    return out;
}

QMimeData* VTDingusTextGuard::mimeDataForPaste(const QMimeData& source, const QTextDocument& shown) {
    const bool text = source.hasText() && needsWork(source.text(), *this);
    // A pasted page is turned into Markdown from its HTML, where the characters come as
    // themselves or as references: they need stand-ins there too.
    const QString shownText = shown.toRawText();
    const QString html = source.hasHtml() ? editorHTMLFor(source.html(), shownText) : QString();
    const bool htmlChanged = source.hasHtml() && html != source.html();
    if (!text && !htmlChanged) return nullptr;
    auto* data = new QMimeData;
    // All formats are copied first; the mapped text and HTML then replace their entries.
    for (const QString& format : source.formats()) data->setData(format, source.data(format));
    if (text) data->setText(editorTextFor(source.text(), shownText));
    if (htmlChanged) data->setHtml(html);
    return data;
}
