// Pasted URLs, list items and lines pasted into a blockquote.
#include <gtest/gtest.h>

#include "MarkdownEditing/PasteBehavior.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::PasteBehavior;

namespace {

// The text after applying an edit, with "|" marking the caret.
QString applied(const EditingContext& context, const std::optional<TextEdit>& edit) {
    if (!edit) return "<none>";
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    // The caret mark can only show an empty selection, so its length must be 0. It goes in after
    // the replacement because selectedRange counts positions in the edited text, not in the
    // original.
    EXPECT_EQ(edit->selectedRange.length, 0);
    text.insert(edit->selectedRange.location, u'|');
    return text;
}

// A context from a text with "|" as the caret, or "[" and "]" around the selection.
EditingContext contextOf(QString marked, MarkdownEditingStyle style = {}) {
    const qsizetype open = marked.indexOf(u'[');
    const qsizetype close = marked.indexOf(u']');
    // The caret form is tried first, so "[x](|)" keeps its brackets as plain text. Brackets mark a
    // selection only in a text without "|".
    if (marked.contains(u'|') || open < 0) {
        const qsizetype caret = marked.indexOf(u'|');
        marked.remove(caret, 1);
        return EditingContext(marked, TextRange(caret, 0), style);
    }
    // The closing bracket is removed first, so that open still points at its own bracket. For
    // "[old]" open is 0 and close is 4, which gives a selection of 4 - 0 - 1 = 3 characters at 0.
    marked.remove(close, 1);
    marked.remove(open, 1);
    return EditingContext(marked, TextRange(open, close - open - 1), style);
}

}  // namespace

TEST(PasteBehavior, URLTest) {
    struct Case {
        QString text;
        bool url;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c#d", true},
        {"mailto:a", true},
        {"ftp:", false},                       // nothing after the colon
        {"1http://x", false},                  // a scheme starting with a digit
        {"http://a b", false},                 // a space without "%20"
        {"http://x.org/a%20b c", true},
        {"just words", false},
        {"no-scheme.example.org/path", false},
        {"x-custom+v1.2://thing", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isURL(c.text), c.url) << c.text.toStdString();
}

TEST(PasteBehavior, URLPaste) {
    struct Case {
        QString context;  // "|" caret, "[...]" selection (no other brackets then)
        QString pasted;
        QString result;
    };
    const QString url = "https://x.org/docs";
    // White space around the pasted URL is dropped, as the first case shows. A selection becomes
    // the link's label. After "[label]:" or inside a parenthesis still open on the caret's line
    // the URL goes in bare, elsewhere in angle brackets.
    const Case cases[] = {
        {"Read [the docs] now", "  " + url + "\n", "Read [the docs](" + url + ")| now"},
        {"See | here", url, "See <" + url + ">| here"},
        {"|", url, "<" + url + ">|"},
        {"[label]:  |", url, "[label]:  " + url + "|"},
        {"[x](|)", url, "[x](" + url + "|)"},
        {"a (b | c) d", url, "a (b " + url + "| c) d"},
        {"a (b\n| c)", url, "a (b\n<" + url + ">| c)"},     // the parenthesis is on another line
        {"a ) | (", url, "a ) <" + url + ">| ("},
        {"See |", "not a url", "<none>"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context);
        EXPECT_EQ(applied(context, urlPaste(c.pasted, context)), c.result)
            << c.context.toStdString();
    }
}

TEST(PasteBehavior, ListPaste) {
    const auto detect = MarkdownEditingStyle::IndentMode::detectFromDocument();
    MarkdownEditingStyle detecting;
    detecting.indentMode = detect;
    MarkdownEditingStyle fourSpaces;
    fourSpaces.indentMode = MarkdownEditingStyle::IndentMode::spaces(4);
    MarkdownEditingStyle tabs;
    tabs.indentMode = MarkdownEditingStyle::IndentMode::tabs();
    // The nested item is indented by two spaces. This is the step that the detecting style has to
    // find in the document.
    const QString nearby = "- x\n  - y\n";
    struct Case {
        QString context;
        MarkdownEditingStyle style;
        QString pasted;
        QString result;
    };
    // A paste counts as a list by its share of item lines: one of three and two of five are
    // enough, one of four is not. Nesting is rewritten to the style's step, so a four-space child
    // becomes a two-space one next to the nearby list. An item marker already in front of the
    // caret is not doubled.
    const Case cases[] = {
        {nearby + "|", detecting, "- a\n    - b", nearby + "- a\n  - b|"},
        {nearby + "  - |", detecting, "- a\n    - b", nearby + "  - a\n    - b|"},
        {"|", fourSpaces, "- a\n  - b\n    - c\n  - d", "- a\n    - b\n        - c\n    - d|"},
        {"|", tabs, "* a\n\t* b", "* a\n\t* b|"},
        {"  text|", tabs, "- a\n\t- b", "  text  - a\n  \t- b|"},  // the caret line's indent
        {"[old]", fourSpaces, "1. a\n2. b", "1. a\n2. b|"},
        {"|", fourSpaces, "- a\nplain\nmore", "- a\nplain\nmore|"},  // one of three lines
        {"|", fourSpaces, "- a\n- b\nc\nd\ne", "- a\n- b\nc\nd\ne|"},    // two of five
        {"|", fourSpaces, "- a\nb\nc\nd", "<none>"},                     // one of four
        {"|", fourSpaces, "no list here", "<none>"},
        {"|", fourSpaces, "- only", "- only|"},
        // Windows line ends: CR LF is one break, no blank line between the items.
        {"|", fourSpaces, "- a\r\n  - b\r\n", "- a\n    - b\n|"},
        {"|", fourSpaces, "- a\u2028- b", "- a\n- b|"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context, c.style);
        EXPECT_EQ(applied(context, listPaste(c.pasted, context)), c.result)
            << c.context.toStdString() << " / " << c.pasted.toStdString();
    }
}

TEST(PasteBehavior, BlockquotePaste) {
    struct Case {
        QString context;
        QString pasted;
        QString result;
    };
    // The first pasted line continues at the caret without a prefix, and each later line repeats
    // the caret line's prefix, its indent included. A final line break therefore ends in an empty
    // quoted line. A single line, or a caret outside a quote, gives no edit.
    const Case cases[] = {
        {"> quote|", "one\ntwo", "> quoteone\n> two|"},
        {"  > > deep|", "one\ntwo", "  > > deepone\n  > > two|"},
        {"> q|", "a\n\nb\n", "> qa\n> \n> b\n> |"},
        {"> q|", "single line", "<none>"},
        {"plain|", "one\ntwo", "<none>"},
        {"> [sel] rest", "x\ny", "> x\n> y| rest"},
    };
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.context);
        EXPECT_EQ(applied(context, blockquotePaste(c.pasted, context)), c.result)
            << c.context.toStdString();
    }
}
