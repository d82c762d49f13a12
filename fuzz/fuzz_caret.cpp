// Ordinary keys in the editor are settled on the caret's neighbourhood: the input is a text, a
// caret, a typed text and the pairing switches. Whenever the neighbourhood's answer is "no
// edit" (for the key and for Backspace), the whole text's answer must be the same, or a key
// would lose the edit the whole text calls for.
#include <cstdio>
#include <cstdlib>

#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "fuzz/FuzzTarget.h"

using namespace MarkdownEditing;

namespace {

// Holds a text and a selection and refuses every change, so both contexts are computed from the
// same text.
class CaretView : public TextViewAdapter {
  public:
    QString text() const override { return m_text; }
    TextRange selectedRange() const override { return m_selection; }
    void setSelectedRange(const TextRange& range) override { m_selection = range; }
    bool shouldChangeText(const TextRange&, const QString&) override { return false; }
    void replaceCharacters(const TextRange&, const QString&) override {}
    void didChangeText() override {}
    void scrollRangeToVisible(const TextRange&) override {}
    void set(const QString& text, TextRange selection) {
        m_text = text;
        m_selection = selection;
    }

  private:
    QString m_text;
    TextRange m_selection;
};

void caretFail(const char* what, const QString& typed, const QString& text, qsizetype caret) {
    std::fprintf(stderr, "%s: typed \"%s\" at %lld in \"%s\"\n", what, qPrintable(typed), qlonglong(caret),
                 qPrintable(text));
    std::abort();
}

int fuzzCaret(const uint8_t* data, size_t size) {
    // Four bytes steer the run (switches, key, caret low and high) and the text follows, so at
    // least one byte of it is required.
    if (size < 5) return 0;
    static const auto view = std::make_shared<CaretView>();
    // View and controller are built once and reused; set() replaces the text and the selection for
    // each input.
    static MarkdownEditingController* const controller = [] {
        auto* c = new MarkdownEditingController(nullptr);
        c->attach(view);
        return c;
    }();
    static const char* const keys[] = {"(", ")", "[", "]", "\"", "'", "*", "_", "`", "{", "}", "=", "~",
                                       "<", ">", "a", " ", "/", "!", "#", "|", "-", "$", "^", "``", "[[",
                                       "==", "~~", "**", "()", "\u201c", "\u2019"};
    const unsigned flags = data[0];
    // Bits 0 to 5 are the six pairing switches; bit 6 selects UTF-16 for the text below.
    const CharacterPairing::Options options(flags & 1, flags & 2, flags & 4, flags & 8, flags & 16, flags & 32);
    QString typed;
    // Bytes below 0xe0 pick one of the 32 keys by remainder, so 33 gives index 1, the closing
    // parenthesis. The others map to the characters from space (0xe0) to the question mark (0xff).
    if (data[1] < 0xe0) typed = QString::fromUtf8(keys[data[1] % (sizeof keys / sizeof *keys)]);
    else typed = QChar(data[1] - 0xc0);
    const QString text = fuzz::textOf(data + 4, size - 4, flags & 64);
    // The remainder by size + 1 allows a caret after the last character and keeps an empty text
    // from dividing by zero. Bytes 5 and 1 make 261, which in a text of 10 characters becomes 261
    // % 11 = 8.
    const qsizetype caret = qsizetype(data[2] | (data[3] << 8)) % (text.size() + 1);
    view->set(text, TextRange(caret, 0));
    const std::optional<EditingContext> near = controller->caretNeighbourhood();
    const std::optional<EditingContext> whole = controller->editingContext();
    if (!near || !whole) caretFail("no context for a caret", typed, text, caret);
    // The check runs one way: an edit found only in the neighbourhood passes, and two differing
    // edits are not compared.
    if (!CharacterPairing::edit(typed, *near, options) && CharacterPairing::edit(typed, *whole, options))
        caretFail("the neighbourhood has no edit for the key but the whole text has", typed, text, caret);
    if (!CharacterPairing::deletePairEdit(*near, true, options.enableBracePairing) &&
        CharacterPairing::deletePairEdit(*whole, true, options.enableBracePairing))
        caretFail("the neighbourhood has no Backspace edit but the whole text has", typed, text, caret);
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(caret, fuzzCaret)
