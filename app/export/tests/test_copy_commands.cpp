/*
 * Each test installs a page with canned answers as the export services, calls a copy function on a
 * document, and then inspects the application clipboard, the recorded page scripts or the number
 * of beeps. The services and the clipboard are shared by the whole process, so every test builds a
 * fresh fixture that clears the clipboard and takes the services away again at the end. A
 * QGuiApplication must exist before any fixture is built.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/export/MarkdownDocumentCopy.h"
#include "app/processing/ProcessorChoice.h"
#include "ExportTestSupport.h"
#include "RichTextTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// Only one may be alive at a time, since the destructor of one would remove the services of
// another. The page is held here too, so a test can change its answers between copies.
struct Fixture {
    std::shared_ptr<exporttest::PageServices> page = std::make_shared<exporttest::PageServices>();
    MarkdownDocument document;
    Fixture() {
        VTSetExportServices(page);
        MultiMarkdown::VTInstallProcessorServices();
        QGuiApplication::clipboard()->clear();
    }
    ~Fixture() { VTSetExportServices(nullptr); }
    // Fetch this after the copy under test: the clipboard owns the object, and a new copy may
    // replace it.
    const QMimeData* clipboard() const { return QGuiApplication::clipboard()->mimeData(); }
};

}  // namespace

// A selected fragment is wrapped in a minimal document for the HTML flavour and also offered as
// RTF and plain text. The tip must be the last script, so nothing may call the page after it.
TEST(CopyCommands, RichTextOfASelection) {
    Fixture f;
    f.page->selection = "<p>x</p>";
    MarkdownDocumentCopy::copyRTF(f.document);
    const QMimeData* data = f.clipboard();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->html(), "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>");
    EXPECT_TRUE(data->data("text/rtf").startsWith("{\\rtf1"));
    EXPECT_EQ(data->text(), "x");
    EXPECT_EQ(f.page->scripts.last(), "Vantry.message.tip('RTF copied', 'clear', 3000);");
}

// With nothing selected the source depends on the document: an HTML one only beeps, one being
// proofed uses the page's current body, and otherwise the Markdown text is rendered. The inner
// blocks destroy each fixture before the next is built.
TEST(CopyCommands, RichTextWithoutSelection) {
    {
        // An HTML document has nothing to render again.
        Fixture f;
        f.document.kind().isHTML = true;
        MarkdownDocumentCopy::copyRTF(f.document);
        EXPECT_EQ(f.page->beeps, 1);
    }
    {
        Fixture f;
        // The document has no text here, so "proof text" can only have come from the page's body.
        f.page->proofingOn = true;
        f.page->body = "<p>proof text</p>";
        f.document.setNoteTitle("Proof");
        MarkdownDocumentCopy::copyRTF(f.document);
        const QMimeData* data = f.clipboard();
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->html().contains("<body class=\"normal exported proofing")) << data->html().toStdString();
        EXPECT_TRUE(data->html().contains("<title>Proof</title>"));
        EXPECT_EQ(data->text(), "proof text");
        EXPECT_TRUE(f.page->scripts.contains("hasProofingChanges=false;"));
    }
    {
        // Rendered again from the text.
        Fixture f;
        // The page's body still holds its default "<p>body</p>", so finding the emphasised word
        // shows that the text was rendered and the page's body not used.
        f.document.setText("Hello *there*\n");
        MarkdownDocumentCopy::copyRTF(f.document);
        const QMimeData* data = f.clipboard();
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->html().contains("<em>there</em>")) << data->html().toStdString();
        EXPECT_TRUE(data->text().contains("Hello there")) << data->text().toStdString();
    }
}

TEST(CopyCommands, HTMLSource) {
    Fixture f;
    f.document.renderTexts().setSourceText("<p>rendered</p>");
    MarkdownDocumentCopy::copySource(f.document);
    EXPECT_EQ(f.clipboard()->text(), "<p>rendered</p>");
    EXPECT_EQ(f.page->scripts.last(), "Vantry.message.tip('HTML copied', 'clear', 3000);");
    // A selection takes precedence over the source text set above, and the error span is removed
    // while the text inside it stays.
    f.page->selection = "<p><span class=\"vtsyntaxerror vtmissingfile\" title=\"x\">gone.md</span></p>";
    MarkdownDocumentCopy::copySource(f.document);
    EXPECT_EQ(f.clipboard()->text(), "<p>gone.md</p>");
}

TEST(CopyCommands, Markdown) {
    Fixture f;
    f.document.setText("# Whole *text*\n");
    // When the selection covers the whole preview, the document's own text is copied unchanged and
    // the partial fragment is ignored.
    f.page->covers = "1";
    f.page->markdownSelection = "<p>partial</p>";
    MarkdownDocumentCopy::copyMarkdown(f.document);
    EXPECT_EQ(f.clipboard()->text(), "# Whole *text*\n");
    EXPECT_EQ(f.page->scripts.last(), "Vantry.message.tip('Markdown copied', 'clear', 3000);");

    // A partial selection is converted back to Markdown: the non-breaking space becomes an
    // ordinary one, the style, svg and formula elements vanish with their contents, and strong
    // becomes asterisks, leaving "a **b**".
    f.page->covers = "0";
    f.page->markdownSelection =
        "<p>a&nbsp;<strong>b</strong><style>p{}</style><svg><text>S</text></svg>"
        "<mjx-container><math>m</math></mjx-container></p>";
    MarkdownDocumentCopy::copyMarkdown(f.document);
    EXPECT_EQ(f.clipboard()->text(), "a **b**");

    // Neither a selection nor any text is left. A total of exactly one beep also shows that the
    // two copies before it made none.
    f.page->markdownSelection.clear();
    f.document.setText("");
    MarkdownDocumentCopy::copyMarkdown(f.document);
    EXPECT_EQ(f.page->beeps, 1);
}

TEST(CopyCommands, PreparedHTMLAndWrapping) {
    using MarkdownDocumentCopy::htmlPreparedForMarkdownConversion;
    // The rows cover both spellings of the non-breaking space, tags in capitals and contents that
    // span lines. In the last one each svg must end at its own closing tag; matching through to
    // the final one would swallow "keep".
    const std::pair<QString, QString> rows[] = {
        {"", ""},
        {"a&nbsp;b\u00a0c", "a b c"},
        {"x<SCRIPT type=\"t\">\nbad()\n</script>y", "xy"},
        {"<style>a{}</style><svg viewBox=\"0\"><g/></svg>z", "z"},
        {"<math><mi>x</mi></math><mjx-container class=\"m\">\n1</mjx-container>k", "k"},
        {"<svg>a</svg>keep<svg>b</svg>", "keep"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(htmlPreparedForMarkdownConversion(in), out) << in.toStdString();
    EXPECT_EQ(MarkdownDocumentCopy::htmlDocumentWrappingFragment(QString()),
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>");
}

// White space alone counts as no selection, but an accepted answer is returned untrimmed, with its
// outer spaces intact.
TEST(CopyCommands, SelectionQueriesCountOnlyNonBlankAnswers) {
    Fixture f;
    f.page->selection = " \n\t";
    EXPECT_FALSE(MarkdownDocumentCopy::selectedPreviewHTML(f.document));
    f.page->selection = " <b>s</b> ";
    EXPECT_EQ(MarkdownDocumentCopy::selectedPreviewHTML(f.document).value_or(""), " <b>s</b> ");
    EXPECT_FALSE(MarkdownDocumentCopy::previewSelectionCoversEntireDocument(f.document));
    f.document.kind().isHTML = true;
    EXPECT_FALSE(MarkdownDocumentCopy::markdownTextForCopy(f.document));
}

TEST(CopyCommands, ContextMenuItemsRunTheirCommands) {
    Fixture f;
    f.document.setText("menu text");
    // Declared after the fixture, so it is destroyed first, while the document that the items act
    // on still exists.
    QObject parent;
    const QList<QAction*> items = MarkdownDocumentCopy::previewCopyFormatMenuItems(f.document, &parent);
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Copy Markdown");
    EXPECT_EQ(items[1]->text(), "Copy HTML");
    EXPECT_EQ(items[2]->text(), "Copy Rich Text");
    for (QAction* item : items) EXPECT_TRUE(item->shortcut().isEmpty());
    items[0]->trigger();
    EXPECT_EQ(f.clipboard()->text(), "menu text");
}

// The whole script list is compared, so order counts: the print style is switched on before the
// view copies and off afterwards, then the selection is dropped and the tip shown. The fake page
// only records the copy, so the clipboard is not checked.
TEST(CopyCommands, CopyRTFHackUsesTheViewsOwnCopy) {
    Fixture f;
    MarkdownDocumentCopy::copyRTFHack(f.document);
    const QStringList expected = {"Vantry.print.makeBandW(true,'rtfd','false')", "<select all, copy>",
                                  "Vantry.print.makeBandW(false)", "window.getSelection().removeAllRanges()",
                                  "Vantry.message.tip('RTF copied', 'clear', 3000);"};
    EXPECT_EQ(f.page->scripts, expected);
}
