#include "app/classic_editor/VTDingusTextGuard.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace {

bool needsWork(const QString& text, const VTDingusTextGuard& guard) {
    for (const QChar c : text)
        if (VTDingusTextGuard::isBreakingForDocument(c.unicode()) || guard.isStandIn(c.unicode())) return true;
    return false;
}

}  // namespace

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
    shown.replace(QChar::ParagraphSeparator, u'\n');
    bool holdsStandIn = false;
    for (const QChar c : shown) holdsStandIn = holdsStandIn || isStandIn(c.unicode());
    if (!holdsStandIn) return nullptr;
    auto* data = new QMimeData;
    data->setText(originalText(shown));
    return data;
}

QMimeData* VTDingusTextGuard::mimeDataForPaste(const QMimeData& source, const QTextDocument& shown) {
    if (!source.hasText()) return nullptr;
    const QString text = source.text();
    if (!needsWork(text, *this)) return nullptr;
    auto* data = new QMimeData;
    for (const QString& format : source.formats()) data->setData(format, source.data(format));
    data->setText(editorTextFor(text, shown.toRawText()));
    return data;
}
