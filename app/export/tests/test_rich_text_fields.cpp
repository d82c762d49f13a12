// Rich text keeps what the page shows and says when it cannot be made: a form field's words (a
// text field's value, a checkbox's state) reach the ODT, DOC and RTF files and the rich-text copy;
// a copy whose RTF cannot be made (a page over the writer's bound) says so and leaves the
// clipboard as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "app/document/MarkdownDocument.h"
#include "app/export/MarkdownDocumentCopy.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTRichTextDocument.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/RichTextTestSupport.h"
#include "app/export/tests/RunningVantry.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using namespace exporttest;

// The values come double-quoted, single-quoted and bare, and one holds an entity, so each spelling
// of an attribute is read at least once. The word mkfinal stands after the hidden field, at the
// very end.
const char* kFields =
    "# Fields\n\n"
    "Name <input type=\"text\" value=\"mkvalue &amp; co\"> and <input value='mkquoted \"x\"'> and "
    "<input type=submit value=mksend>.\n\n"
    "Done <input type=\"checkbox\" checked disabled> mkdone, open <input type=checkbox> mkopen.\n\n"
    "Secret <input type=password value=mksecret><input type=hidden value=mkhidden> end mkfinal.\n";

// The words a reader should find, and those the page does not show.
const char* kShownWords[] = {"mkvalue & co", "mkquoted \"x\"", "mksend", "\u2611 mkdone", "\u2610 mkopen"};
// A password field does not display its value and a hidden field displays nothing, so neither
// value may turn up in an exported file.
const char* kHiddenWords[] = {"mksecret", "mkhidden"};

// The Copy Rich Text item of the preview's copy menu, as the user chooses it.
void chooseCopyRichText(MarkdownDocument& document) {
    // The parent lives until the function returns, so the action is triggered while anything it
    // owns still exists.
    QObject parent;
    for (QAction* action : MarkdownDocumentCopy::previewCopyFormatMenuItems(document, &parent))
        if (action->text() == "Copy Rich Text") return action->trigger();
    // This failure is not fatal: the caller goes on to its own checks, which then report the
    // clipboard as it stands.
    ADD_FAILURE() << "no Copy Rich Text item";
}

}  // namespace

TEST(RichTextFields, AFieldsWordsReachTheOfficeFiles) {
    const QString source = scratchDir("field-documents");
    const QString out = scratchDir("field-exports");
    const QString judge = scratchDir("field-judge");
    const QString document = writeFile(source + "/fields.md", kFields);
    RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    // An export asked for before the page is shown could miss the text, so the test first waits,
    // up to two minutes, for the heading of fields.md to appear in the front window.
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry.frontWindowHeadings().contains("Fields"); },
                                       std::chrono::seconds(120)));
    for (const QString type : {"odt", "doc", "rtf"}) {
        SCOPED_TRACE(type.toStdString());
        const QString path = out + "/fields." + type;
        const RunReply reply = vantry.exportTo(type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        // Runs of white space become one space, so a line break in LibreOffice's text cannot split
        // a phrase such as "mkvalue & co".
        const QString text = libreOfficePlainText(path, judge).simplified();
        // The last word of the source must be present before the checks below mean anything: an
        // empty or cut-off text would hold no secret words either.
        ASSERT_TRUE(text.contains("mkfinal")) << text.toStdString();
        for (const char* words : kShownWords) EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << " in " << text.toStdString();
        for (const char* words : kHiddenWords) EXPECT_FALSE(text.contains(QString::fromUtf8(words))) << words;
    }
    RunReply quit;
    EXPECT_TRUE(vantry.quitAndWaitForExit(&quit)) << vantry.log().right(4000).toStdString();
}

TEST(RichTextFields, CopyRichTextKeepsAFieldsWordsOrSaysItCouldNotCopy) {
    // The test keeps its own pointer to the services, through which it sets the page's content and
    // reads the recorded scripts and beeps.
    const auto page = std::make_shared<PageServices>();
    VTSetExportServices(page);
    MultiMarkdown::VTInstallProcessorServices();
    // The destructor also runs when an ASSERT leaves the test early, so neither the services nor
    // the clipboard text leaks into a later test.
    struct Back {
        ~Back() {
            VTSetExportServices(nullptr);
            QGuiApplication::clipboard()->clear();
        }
    } back;
    // Sixteen characters past the bound, so the page is too large even before its tags are
    // counted.
    const QString over(int(VTRichTextDocument::kMaxPageBytes) + 16, u'a');
    // Cases with a selection leave the body empty and the others do the reverse, so both sources
    // are tried once with success and once with a refusal.
    const struct {
        QString selection, body;
        bool proofing;
        QString text;  // what the clipboard's plain text holds; empty: not copied
    } cases[] = {
        {"<p>Name <input value=\"mkvalue &amp; co\"> <input type=checkbox checked> mkdone</p>", "", false,
         "Name mkvalue & co \u2611 mkdone"},
        {"", "<p><input type=checkbox> mkopen <input type=hidden value=mkhidden></p>", true, "\u2610 mkopen"},
        {"<p>" + over + "</p>", "", false, ""},
        {"", "<p>" + over + "</p>", true, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        page->selection = k.selection;
        page->body = k.body;
        page->proofingOn = k.proofing;
        page->scripts.clear();
        page->beeps = 0;
        // Known text is put on the clipboard first; without it a refused copy could not be told
        // from one that emptied the clipboard.
        QGuiApplication::clipboard()->setText("held before");
        MarkdownDocument document;
        chooseCopyRichText(document);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        if (!k.text.isEmpty()) {
            EXPECT_EQ(data->text().simplified().toStdString(), k.text.toStdString());
            EXPECT_TRUE(data->data("text/rtf").startsWith("{\\rtf1"));
            EXPECT_EQ(page->scripts.last(), "Vantry.message.tip('RTF copied', 'clear', 3000);");
            continue;
        }
        EXPECT_EQ(data->text(), "held before");
        EXPECT_FALSE(data->hasFormat("text/rtf"));
        EXPECT_FALSE(data->hasHtml());
        EXPECT_EQ(page->beeps, 1);
        EXPECT_EQ(page->scripts.last().toStdString(),
                  "Vantry.message.tip('Rich text not copied: The page is larger than 64 MB and cannot be converted.', "
                  "'clear', 3000);");
        // The flag for proofing changes must not be reset by a copy that did not happen. This
        // matters in the last case, where proofing is on.
        EXPECT_FALSE(page->scripts.contains("hasProofingChanges=false;"));
    }
}
