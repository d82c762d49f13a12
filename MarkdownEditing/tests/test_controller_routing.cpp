// The controller's routing entries over a fake view: which behaviour answers for typing,
// Backspace, Return, Tab, indentation, paste and HTML paste under the feature switches, the
// soft-tabs context and the veto of a read-only view.
#include <gtest/gtest.h>

#include <memory>

#include "FakeTextView.h"
#include "MarkedText.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkdownEditing::testing::FakeTextView;
using F = MarkdownEditingFeature;

namespace {

struct Fixture {
    explicit Fixture(const QString& marked)
        : controller(std::make_shared<MarkdownEditingConfiguration>()) {
        const EditingContext c = MarkedText::context(marked);
        view = std::make_shared<FakeTextView>(c.text, c.selectedRange);
        // Attached only after the text and selection are in place, so setting up the view is no
        // change for the controller to follow up.
        controller.attach(view);
    }
    QString marked() const { return MarkedText::mark(view->text(), view->selectedRange()); }
    void set(F feature, bool on) { controller.configuration()->setEnabled(feature, on); }

    std::shared_ptr<FakeTextView> view;
    MarkdownEditingController controller;
};

}  // namespace

TEST(ControllerRouting, TypingPairsAndClosesTags) {
    Fixture f(QStringLiteral("a ‸"));
    EXPECT_TRUE(f.controller.handleTyping("("));
    EXPECT_EQ(f.marked(), QStringLiteral("a (‸)"));
    // The bracket and its partner are one edit, so a single undo removes both.
    EXPECT_EQ(f.view->undoStack.size(), 1);

    // Tag closing answers first and pairing never sees the key.
    Fixture tag(QStringLiteral("<div>x<‸"));
    // The "/" completes "</" and the name of the open tag is filled in, which gives "</div>" in
    // one keystroke.
    EXPECT_TRUE(tag.controller.handleTyping("/"));
    EXPECT_EQ(tag.view->text(), QStringLiteral("<div>x</div>"));
}

TEST(ControllerRouting, TypingWithEveryPairingFeatureOffIsNotHandled) {
    Fixture f(QStringLiteral("a‸"));
    for (F feature : {F::characterPairing, F::bracePairing, F::highlightWrap,
                      F::strikethroughWrap, F::wikiLinkPairing, F::codeFencePairing})
        f.set(feature, false);
    // Tag closing stays on but does not answer for "(". The false result leaves the plain
    // insertion of the key to the caller.
    f.set(F::htmlTagClosing, true);
    EXPECT_FALSE(f.controller.handleTyping("("));
    EXPECT_EQ(f.view->text(), QStringLiteral("a"));
}

TEST(ControllerRouting, BackspaceNeedsCharacterPairing) {
    Fixture f(QStringLiteral("(‸)"));
    f.set(F::characterPairing, false);
    f.set(F::bracePairing, true);
    // bracePairing alone is not enough for Backspace, although the pair around the caret is one of
    // brackets.
    EXPECT_FALSE(f.controller.handleDeleteBackward());
    f.set(F::characterPairing, true);
    EXPECT_TRUE(f.controller.handleDeleteBackward());
    // One Backspace between "(" and ")" removes both.
    EXPECT_EQ(f.view->text(), QString());
}

TEST(ControllerRouting, ReturnContinuesListsAndTables) {
    Fixture list(QStringLiteral("- one‸"));
    EXPECT_TRUE(list.controller.handleNewline());
    EXPECT_EQ(list.marked(), QStringLiteral("- one\n- ‸"));

    // With table editing off the row continuation of the newline behaviours still applies.
    Fixture table(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2‸ |"));
    // With all three switches off nothing answers Return in the table row. Turning tableEditing
    // alone back on is enough for it to be handled.
    table.set(F::tableEditing, false);
    table.set(F::tableRowContinuation, false);
    table.set(F::listContinuation, false);
    EXPECT_FALSE(table.controller.handleNewline());
    table.set(F::tableEditing, true);
    EXPECT_TRUE(table.controller.handleNewline());
    // The table starts with two line breaks, so a third means that one line was added.
    EXPECT_EQ(table.view->text().count(u'\n'), 3);
}

TEST(ControllerRouting, TabFallsThroughToIndentation) {
    struct Case {
        QString before;
        bool backward;
        bool indentOutdent;
        QString after;  // MarkedText::kNone: not handled
    };
    const Case cases[] = {
        {QStringLiteral("word‸"), false, true, QStringLiteral("word\t‸")},  // tabs detected from a document without lists
        {QStringLiteral("\tword‸"), true, true, QStringLiteral("word‸")},
        {QStringLiteral("word‸"), false, false, MarkedText::kNone},
    };
    // The magic link switch is on in each row, but no link stands at the caret, so Tab passes on
    // to indentation. Tab inserts at the caret, giving "word\t", while Shift-Tab removes the tab
    // at the start of the line. With indentOutdent off nothing is left to answer.
    for (const Case& c : cases) {
        Fixture f(c.before);
        f.set(F::tabMagicLink, true);
        f.set(F::softTabs, false);
        f.set(F::indentOutdent, c.indentOutdent);
        const bool handled = f.controller.handleTab(c.backward);
        EXPECT_EQ(handled ? f.marked() : MarkedText::kNone, c.after) << c.before.toStdString();
    }
    // A magic link at the caret takes Tab before indentation does.
    Fixture link(QStringLiteral("[ref]‸"));
    link.set(F::tabMagicLink, true);
    EXPECT_TRUE(link.controller.handleTab(false));
    EXPECT_NE(link.view->text(), QStringLiteral("[ref]"));
}

TEST(ControllerRouting, SoftTabsTurnTabsIntoSpacesOfTheTabWidth) {
    Fixture f(QStringLiteral("x"));
    f.set(F::softTabs, true);
    for (const auto mode : {MarkdownEditingStyle::IndentMode::tabs(),
                            MarkdownEditingStyle::IndentMode::detectFromDocument()}) {
        MarkdownEditingStyle style;
        style.indentMode = mode;
        style.tabWidth = 3;
        f.controller.configuration()->setStyle(style);
        // A tab width of 3 must give spaces(3) for fixed tabs and for detection alike, so soft
        // tabs take precedence over both modes.
        EXPECT_EQ(f.controller.editingContext()->style.indentMode,
                  MarkdownEditingStyle::IndentMode::spaces(3));
    }
    f.set(F::softTabs, false);
    // The loop's last style used detection, and that mode appears again once soft tabs are off.
    // The replacement is made in the context only and leaves the configured style unchanged.
    EXPECT_EQ(f.controller.editingContext()->style.indentMode,
              MarkdownEditingStyle::IndentMode::detectFromDocument());
}

TEST(ControllerRouting, PasteStepsFollowTheFeatures) {
    // No "://" and not from a URL item: the URL step is skipped.
    Fixture plain(QStringLiteral("‸"));
    EXPECT_FALSE(plain.controller.handlePaste("example.com", false));

    Fixture url(QStringLiteral("see ⟨docs⟩"));
    EXPECT_TRUE(url.controller.handlePaste("https://example.com", false));
    // The selected word becomes the link's label, and the caret lands behind the closing
    // parenthesis.
    EXPECT_EQ(url.marked(), QStringLiteral("see [docs](https://example.com)‸"));

    // A list pasted inside a blockquote gets the quote's prefixes; the caret after it.
    Fixture quote(QStringLiteral("> ‸"));
    EXPECT_TRUE(quote.controller.handlePaste("- a\n- b", false));
    // The first pasted line already has the document's "> " in front, so only the second line gets
    // a prefix.
    EXPECT_EQ(quote.marked(), QStringLiteral("> - a\n> - b‸"));

    Fixture off(QStringLiteral("see ⟨docs⟩"));
    off.set(F::smartURLPaste, false);
    // The second argument marks the text as coming from a URL item. Even then the switch decides,
    // and the paste is declined.
    EXPECT_FALSE(off.controller.handlePaste("https://example.com", true));
}

TEST(ControllerRouting, HTMLPasteConvertsBlockMarkupOnly) {
    struct Case {
        QString html;
        QString after;
    };
    const Case cases[] = {
        {QStringLiteral("<h1>A</h1>"), QStringLiteral("# A‸")},
        {QStringLiteral("<H2>B</H2>"), QStringLiteral("## B‸")},
        {QStringLiteral("<b>bold</b> <a href=\"x\">link</a>"), MarkedText::kNone},
    };
    // Tag names match in either case, so <H2> is converted as well. Bold and a link are inline
    // markup only and are declined, which leaves that paste to the caller.
    for (const Case& c : cases) {
        Fixture f(QStringLiteral("‸"));
        const bool handled = f.controller.handleHTMLPaste(c.html);
        EXPECT_EQ(handled ? f.marked() : MarkedText::kNone, c.after) << c.html.toStdString();
    }
    Fixture quote(QStringLiteral("> ‸"));
    EXPECT_TRUE(quote.controller.handleHTMLPaste("<ul><li>a</li><li>b</li></ul>"));
    // The list is converted to Markdown first and then quoted: the items become "* a" and "* b",
    // and the second one gets the "> " prefix.
    EXPECT_EQ(quote.marked(), QStringLiteral("> * a\n> * b‸"));

    Fixture off(QStringLiteral("‸"));
    off.set(F::smartHTMLPaste, false);
    EXPECT_FALSE(off.controller.handleHTMLPaste("<h1>A</h1>"));
}

TEST(ControllerRouting, CheckboxClickTogglesTheBoxUnderTheIndex) {
    Fixture f(QStringLiteral("- [ ] task‸"));
    f.set(F::checkboxClick, false);
    EXPECT_FALSE(f.controller.handleCheckboxClick(3));
    f.set(F::checkboxClick, true);
    // Index 3 is the space between the brackets of "- [ ]". The caret is at the end of the line,
    // so the index and not the caret picks the box.
    EXPECT_TRUE(f.controller.handleCheckboxClick(3));
    EXPECT_EQ(f.view->text(), QStringLiteral("- [x] task"));
}

TEST(ControllerRouting, AReadOnlyViewRefusesEveryBehaviourEdit) {
    // The text offers a task box, a selected word and a list with a repeated number, so many
    // behaviours have something to change.
    Fixture f(QStringLiteral("- [ ] one ⟨word⟩\n1. a\n1. b\n"));
    f.view->readOnly = true;
    const QString before = f.view->text();
    EXPECT_FALSE(f.controller.handleTyping("("));
    EXPECT_FALSE(f.controller.handleNewline());
    EXPECT_FALSE(f.controller.handleTab(false));
    EXPECT_FALSE(f.controller.handleTab(true));
    EXPECT_FALSE(f.controller.handlePaste("https://example.com", true));
    EXPECT_FALSE(f.controller.handleHTMLPaste("<h1>A</h1>"));
    EXPECT_FALSE(f.controller.handleCheckboxClick(3));
    // The answers are ignored on purpose, since an action may take the key without changing
    // anything. What counts is the state of the view checked at the end. The cast needs the action
    // values to run from 0 without gaps.
    for (int a = 0; a < kMarkdownActionCount; ++a) f.controller.handleAction(MarkdownAction(a));
    for (MarkdownEditingCommand c : allMarkdownEditingCommands()) f.controller.run(c);
    // Called directly, so the refusal is checked without waiting for the delay.
    f.controller.renumberLists();  // a refused renumbering is dropped
    EXPECT_EQ(f.view->text(), before);
    EXPECT_TRUE(f.view->undoStack.isEmpty());
    EXPECT_EQ(f.view->changeNotices, 0);
}

TEST(ControllerRouting, EveryEntryDeclinesOnceTheViewIsGone) {
    Fixture f(QStringLiteral("a‸"));
    // This was the only strong reference, so the view is destroyed while the controller is still
    // attached to it.
    f.view.reset();
    EXPECT_FALSE(f.controller.editingContext());
    EXPECT_FALSE(f.controller.handleTyping("("));
    EXPECT_FALSE(f.controller.handleDeleteBackward());
    EXPECT_FALSE(f.controller.handleNewline());
    EXPECT_FALSE(f.controller.handleTab(false));
    EXPECT_FALSE(f.controller.handlePaste("x", false));
    EXPECT_FALSE(f.controller.handleHTMLPaste("<h1>A</h1>"));
    EXPECT_FALSE(f.controller.run(MarkdownEditingCommand::bold));
    // This entry returns a range and not a bool, so a location of NotFound is its way to decline.
    EXPECT_EQ(f.controller.completionRange().location, TextRange::NotFound);
}

TEST(ControllerRouting, HugePastesStayLinear) {
    // 50 MB of text on one line and on many: no behaviour answers, nothing breaks.
    const QString line = QString(50 * 1024 * 1024, u'a');
    Fixture f(QStringLiteral("‸"));
    EXPECT_FALSE(f.controller.handlePaste(line, false));
    // Ten characters repeated 5 * 1024 * 1024 times give the same length as the single line above,
    // this time spread over more than five million lines.
    QString lines = QStringLiteral("word word\n").repeated(5 * 1024 * 1024);
    EXPECT_FALSE(f.controller.handlePaste(lines, false));
    // HTML whose bytes were not valid UTF-8 arrives with replacement characters.
    const QString broken = QString::fromUtf8("<h1>\xff\xfe A</h1>");
    // The replacement characters are ordinary text inside the heading and must not stop its
    // conversion.
    EXPECT_TRUE(f.controller.handleHTMLPaste(broken));
}
