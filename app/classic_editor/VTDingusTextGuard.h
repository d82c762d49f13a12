#pragma once
// Keeps the characters that Qt's text document cannot hold as text. QTextCursor::insertText
// (and so setPlainText and every paste) turns U+2029 and the frame marks U+FDD0 and U+FDD1 into
// block breaks, which read back as line feeds: a file holding them would be saved changed. The
// editor holds a private-use stand-in for each instead, one UTF-16 unit for one, so positions
// and lengths are the same in both forms; everything the bench hands out (save, render, find,
// copy) takes the text back to the original characters.
//
// The stand-ins are chosen per text among private-use code points the text does not hold; a
// stand-in that arrives later as text (pasted) gets a stand-in of its own, so the mapping stays
// one to one. Main thread only.
#include <QHash>
#include <QString>
#include <bitset>

class QMimeData;
class QTextCursor;
class QTextDocument;

class VTDingusTextGuard {
  public:
    // Whether the text document would turn the character into a break.
    static bool isBreakingForDocument(char16_t unit) {
        return unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1;
    }

    // Starts over for a new text; returns the text as the editor holds it.
    QString editorTextForNewText(const QString& text);
    // Text that enters an editor that already holds `shown` (a paste, a replacement); new
    // stand-ins are chosen outside both.
    QString editorTextFor(const QString& text, const QString& shown);
    // The original text of what an editor holds.
    QString originalText(const QString& shown) const;
    // The same for pasted HTML: the characters, as themselves or as numeric references, become
    // their stand-ins; the rest of the markup is left as it is.
    QString editorHTMLFor(const QString& html, const QString& shown);
    bool hasStandIns() const { return !m_original.isEmpty(); }
    bool isStandIn(char16_t unit) const { return m_original.contains(unit); }

    // What a copy of the cursor's selection puts on the clipboard: null when the selection
    // holds no stand-in (the editor's own data is right then), otherwise the original text.
    QMimeData* mimeDataForSelection(const QTextCursor& cursor) const;
    // What a paste of `source` into an editor holding `shown` inserts: null when nothing in
    // it needs a stand-in, otherwise a copy of it with the text mapped.
    QMimeData* mimeDataForPaste(const QMimeData& source, const QTextDocument& shown);

  private:
    static constexpr char16_t kFirstPrivateUse = 0xE000;
    static constexpr char16_t kLastPrivateUse = 0xF8FF;
    // The private-use characters a text holds.
    using PrivateUseSet = std::bitset<kLastPrivateUse - kFirstPrivateUse + 1>;
    static void addPrivateUse(const QString& text, PrivateUseSet& set);
    char16_t standInFor(char16_t unit, const PrivateUseSet& taken);

    QHash<char16_t, char16_t> m_original;  // stand-in -> original
    QHash<char16_t, char16_t> m_standIn;   // original -> stand-in
    char16_t m_nextCandidate = 0xE000;
};
