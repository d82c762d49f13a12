/*
 * Tests the preview window and the widgets around it: pure helpers are called with plain values,
 * single widgets are built alone, and whole windows are opened on files in a scratch directory.
 * Window tests start in openWindow(), and those that run script in the page wait for pageReady()
 * first. Page reports, bar and drawer heights and level changes arrive later than the call that
 * causes them, so such checks poll with waitUntil(). Some tests change state that outlives them,
 * such as user defaults, the view environment, the file opener and the source find bar factory.
 * The part installers are registered before main() and record only while a flag is on.
 */
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/document/VTDocumentDuties.h"
#include "app/document/VTDocumentServices.h"
#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/document/DocumentNames.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/preview/VTCollapseTitlebarView.h"
#include "app/analysis/VTDocumentProofing.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "app/document/VTTextSize.h"
#include "app/preview/VTCurrentHeaderBar.h"
#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewPane.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTQuickLookView.h"
#include "app/preview/VTStatusMessage.h"
#include "app/preview/VTTessaryPreviewMenus.h"
#include "app/preview/VTWindowChrome.h"
#include "app/preview/VTWindowTitle.h"
#include "app/reading/VTFeatureDocumentServices.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTPageReadiness.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using testsupport::g_schemesRegistered;

using platform::defaults;

// The expectation on scheme registration records a failure but does not stop the opening, so
// callers still assert on the returned pointer. The callers end the window's use with close().
VTPreviewWindow* openWindow(const QString& path) {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool installed = true;
    EXPECT_TRUE(installed && g_schemesRegistered);
    return VTPreviewWindow::open(path);
}

using previewtest::evaluate;

// Polls the page by script and gives false once the time bound passes, which is why callers wrap
// it in an assertion. It says that the page's script objects and its wrapper element exist, not
// that a pending render has finished; tests that need that also wait for previewContentLoaded().
bool pageReady(VTPreviewWindow& window) {
    return waitUntil(
        [&] {
            // The typeof tests keep the script from throwing while the names are still undeclared,
            // and the double negation turns the element into a plain boolean that toBool() can
            // read.
            return evaluate(window, "typeof Vantry !== 'undefined' && typeof Cocoa !== 'undefined' && "
                                    "!!document.getElementById('wrapper')")
                .toBool();
        },
        testsupport::kEndsWithin);
}

// The view environment of the tests: a fixed list of rules.
class RulesEnvironment : public VTDocumentViewEnvironment {
  public:
    // Public because the rule menu test keeps its shared pointer to the environment and changes
    // this list between menu builds.
    QList<TessaryRule> rules;
    QList<TessaryRule> tessaryRules() override { return rules; }
    void setTessaryProcessingContext(const std::optional<QVariantMap>&) override {}
    bool hasDocumentController() override { return false; }
    QUrl bypassDuplicateOpenForURL() override { return {}; }
    quint64 pendingAlternateViewOrdinal() override { return 0; }
    void openAlternateViewForDocument(MarkdownDocument*) override {}
    // Reports success without writing anything, so code that waits on a state save carries on.
    bool saveStateUpdatesSynchronously(const QVariantMap&, const QUrl&, const QString&, bool) override {
        return true;
    }
    bool shouldPersistPerDocumentUIState(MarkdownDocument*) override { return false; }
    void updateTessaryPreviewMenusForCurrentDocument() override {}
    // Passes the request on to the document's window, and does nothing for a null document or one
    // that has no window.
    void updateTessaryStatusIndicator(MarkdownDocument* d) override {
        if (d && d->documentWindow()) d->documentWindow()->updateTessaryStatusIndicator();
    }
    void refreshPreview(MarkdownDocument*) override {}
    std::optional<bool> isStreamingPreviewDocument(MarkdownDocument*) override { return false; }
    QPair<QString, QString> streamingPreviewValues(MarkdownDocument*) override { return {}; }
};

// Flattens a menu to one string per entry, so that a whole menu can be compared in one
// expectation. The check mark comes before the disabled mark: a checked but disabled entry reads
// "None (automatic) [x] (off)".
QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString t = a->isSeparator() ? QStringLiteral("---") : a->text();
        if (a->isCheckable() && a->isChecked()) t += QStringLiteral(" [x]");
        // Separators are left out here, so they read "---" whatever their enabled state is.
        if (!a->isSeparator() && !a->isEnabled()) t += QStringLiteral(" (off)");
        out << t;
    }
    return out;
}

}  // namespace

// ---- Title ----

TEST(WindowTitle, CompositionZoomAndListTitles) {
    // Lets a case spell out just the inputs it cares about. The arguments are positional, so to
    // set the last one, the full path switch, a case has to pass all those before it.
    const auto in = [](const QString& base, const QString& bundle = "", bool bear = false,
                       const QString& bearTitle = "", const QString& note = "", bool folder = false,
                       const QString& folderTitle = "", bool full = false) {
        VTWindowTitle::Inputs i;
        i.basePath = base;
        i.textBundleWindowTitle = bundle;
        i.isBearNote = bear;
        i.bearNoteTitle = bearTitle;
        i.noteTitle = note;
        i.isFolder = folder;
        i.watchFolderTitle = folderTitle;
        i.showFullPath = full;
        return i;
    };
    // A bundle, note or draft title replaces the file name altogether, while a watched folder's
    // title is put in front of the name or of the full path. For the transient file, the part from
    // the double underscore on is dropped. QString equality does not tell null from empty, so the
    // last case accepts either.
    const struct {
        VTWindowTitle::Inputs in;
        QString title;
    } cases[] = {
        {in("/d/notes.md"), "notes.md"},
        {in("/d/notes.md", "", false, "", "", false, "", true), "/d/notes.md"},
        {in("/tmp/Clipboard__1234.vttransient"), "Clipboard"},
        {in("/d/Book/ch1.md", "", false, "", "", true, "Book"), "Book: ch1.md"},
        {in("/d/Book/ch1.md", "", false, "", "", true, "Book", true), "Book: /d/Book/ch1.md"},
        {in("/d/b.textbundle/text.md", "Bundle"), "Bundle"},
        {in("/d/x.md", "", true, "Bear Title"), "Bear Title"},
        {in("/d/x.md", "", false, "", "Draft"), "Draft"},
        {in(""), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTWindowTitle::titleWithoutReviewProgress(c.in), c.title) << c.title.toStdString();

    // The two eighths fix how halves round: 0.125 gives 12.5 and must become 13, and -0.125 gives
    // -12.5 and must become -13, so rounding goes away from zero on both sides. The float 1.1 is
    // slightly more than 1.1 as a double and must still come out as 110.
    const struct {
        double m;
        int percent;
        QString title;
    } zooms[] = {{1.0, 100, "notes.md"},         {1.25, 125, "notes.md (125%)"},
                 {0.75, 75, "notes.md (75%)"},   {double(1.1f), 110, "notes.md (110%)"},
                 {-0.125, -13, "notes.md (-13%)"}, {0.125, 13, "notes.md (13%)"}};
    for (const auto& z : zooms) {
        EXPECT_EQ(VTWindowTitle::zoomPercent(z.m), z.percent) << z.m;
        // At 100 percent the title stays bare; the other values add the number in parentheses.
        EXPECT_EQ(VTWindowTitle::titleWithZoom("notes.md", z.percent), z.title);
    }
    // Just a numeric percentage at the end counts as a zoom suffix; "(x%)" in the middle of a name
    // is part of the name and stays.
    EXPECT_EQ(VTWindowTitle::titleWithoutZoomSuffix("notes.md (120%)"), "notes.md");
    EXPECT_EQ(VTWindowTitle::titleWithoutZoomSuffix("a (x%) b"), "a (x%) b");
    EXPECT_EQ(VTWindowTitle::listTitle("notes.md", 2, 2), "notes.md — View 2");
    EXPECT_EQ(VTWindowTitle::listTitle("notes.md", 1, 1), "notes.md");
}

// Covers two things: the title follows the text size at each refresh, and a burst of refreshes
// leads to a single delayed re-check. The second half counts re-checks through a document property
// and refreshes through the title's generation number.
TEST(WindowTitle, WindowFollowsZoomAndSettlesAfterABurst) {
    const QString path = writeFile(scratchDir() + "/notes.md", "# Notes\n\ntext\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window && pageReady(*window));
    MarkdownDocument* doc = window->document();
    // 1.0 comes last on purpose: it shows that a suffix left by an earlier zoom disappears again.
    for (const auto& [zoom, title] : {std::pair{1.25, "notes.md (125%)"}, std::pair{0.75, "notes.md (75%)"},
                                      std::pair{1.0, "notes.md"}}) {
        // The title is read straight after the refresh with no wait between, so
        // refreshWindowTitle() has to set it before it returns.
        VTTextSize::of(*doc).setTextSizeMultiplier(zoom);
        doc->refreshWindowTitle();
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(title));
    }
    // Back at 100 % from a suffixed title with nothing else to go on.
    window->setWindowTitle("notes.md (120%)");
    VTTextSize::of(*doc).setTextSizeMultiplier(1.0);
    EXPECT_EQ(VTWindowTitle::titleWithoutZoomSuffix(window->windowTitle()), "notes.md");

    // Three refreshes in a burst: one delayed re-check acts. The page's own late reports (a
    // loaded machine delays them) refresh the title too, so they are waited out first.
    const auto rechecks = [&] { return doc->property("vtWindowTitleRechecks").toInt(); };
    // Looks for a quiet stretch: it notes the generation, waits 200 ms longer than the re-check
    // delay and compares. If a refresh came in meanwhile, it tries again. After a quiet stretch no
    // earlier re-check is still due, so the count taken next is a sound starting point.
    testsupport::waitUntil([&] {
        const quint64 seen = VTDocumentWindowTitle::of(*doc).windowTitleGeneration();
        testsupport::spin(std::chrono::milliseconds(VTWindowTitle::kRecheckDelayMs + 200));
        return VTDocumentWindowTitle::of(*doc).windowTitleGeneration() == seen;
    }, testsupport::kEndsWithin);
    const int before = rechecks();
    const quint64 generation = VTDocumentWindowTitle::of(*doc).windowTitleGeneration();
    doc->refreshWindowTitle();
    doc->refreshWindowTitle();
    doc->refreshWindowTitle();
    // Each refresh raises the generation by one at once, even though the three share one re-check
    // later.
    EXPECT_EQ(VTDocumentWindowTitle::of(*doc).windowTitleGeneration(), generation + 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return rechecks() > before; }, 60s));
    // Waits past the delay once more, so that a second or third re-check from the same burst would
    // have had time to show up in the count.
    testsupport::spin(std::chrono::milliseconds(VTWindowTitle::kRecheckDelayMs + 200));
    // The count of exactly one is checked only if no other refresh came in. A late page report
    // would raise the generation beyond the three and could bring a re-check of its own.
    if (VTDocumentWindowTitle::of(*doc).windowTitleGeneration() == generation + 3) {
        EXPECT_EQ(rechecks(), before + 1);
    }
    EXPECT_EQ(window->windowTitle(), "notes.md");
    window->close();
}

// ---- Status message ----

TEST(StatusMessage, ColourNames) {
    // The default colour is the yardstick for this test: names and malformed values must come back
    // as this colour, and six-digit values take over its alpha of 0.62.
    const QColor fallback = VTStatusMessage::defaultColor();
    EXPECT_NEAR(fallback.redF(), 0.25, 0.01);
    EXPECT_NEAR(fallback.alphaF(), 0.62, 0.01);
    // Six hex digits give the colour with the default alpha; further digits are the alpha.
    // "FF000080" ends in 80, which is 128 of 255, and "00ff00F" has a single alpha digit, F, which
    // is 15 of 255. A leading "#", a non-hex digit, or four, nine or 100000 digits fall back to
    // the default, as does the empty string.
    const struct {
        QString name;
        QColor colour;
    } cases[] = {
        {"ff0000", QColor::fromRgbF(1, 0, 0, 0.62f)},
        {"FF000080", QColor::fromRgbF(1, 0, 0, 128 / 255.0f)},
        {"00ff00F", QColor::fromRgbF(0, 1, 0, 15 / 255.0f)},
        {"clear", fallback},
        {"Default", fallback},
        {"RESET", fallback},
        {"", fallback},
        {"FF00ZZ", fallback},
        {"#ff0000", fallback},
        {"ff00", fallback},
        {"ff0000ff0", fallback},
        {QString(100000, 'a'), fallback},
    };
    // Compared with a tolerance because a QColor stores its channels at limited precision. The
    // name is cut to 20 characters to keep the longest case out of the failure output.
    for (const auto& c : cases) {
        const QColor got = VTStatusMessage::colorForName(c.name);
        EXPECT_NEAR(got.redF(), c.colour.redF(), 0.005) << c.name.left(20).toStdString();
        EXPECT_NEAR(got.greenF(), c.colour.greenF(), 0.005) << c.name.left(20).toStdString();
        EXPECT_NEAR(got.alphaF(), c.colour.alphaF(), 0.005) << c.name.left(20).toStdString();
    }
}

// A click opens the popover only if it has something to add: the message does not fit the field's
// width, or a longer explanation came with it. The pointer shape must agree with that, since it is
// how the user can tell.
TEST(StatusMessage, FieldIsClickableOnlyWhenCutOffOrExplained) {
    QWidget parent;
    parent.resize(300, 40);
    // The parent widget owns the field and deletes it at the end of the test, so there is no
    // delete here.
    auto* field = new VTStatusMessageField(&parent);
    field->setGeometry(0, 0, 200, 30);
    parent.show();

    field->setMessage("Short", QString());
    EXPECT_FALSE(field->isClickable());
    EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(field->popover());

    // 300 wide letters cannot fit in 200 points, so the field cuts the text. The popover must then
    // show the message uncut.
    field->setMessage(QString(300, 'w'), QString());
    EXPECT_TRUE(field->isClickable());
    EXPECT_EQ(field->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 10));
    ASSERT_TRUE(field->popover());
    EXPECT_EQ(field->popover()->width(), 400);
    EXPECT_EQ(field->popover()->label()->text(), QString(300, 'w'));
    EXPECT_FALSE(field->popover()->quickLookMode());
    field->popover()->close();

    // This message fits the field, so here the explanation alone makes it clickable, and the
    // popover shows the explanation in place of the short text.
    field->setMessage("Short", "A longer explanation");
    EXPECT_TRUE(field->isClickable());
    field->showStatusMessagePopover();
    ASSERT_TRUE(field->popover());
    EXPECT_EQ(field->popover()->label()->text(), "A longer explanation");

    field->clearMessage();
    EXPECT_FALSE(field->isClickable());
}

// The popover has a fixed width of 400 and grows in height. Very long messages are kept whole in
// the field's data while the texts handed to the labels are cut, which keeps layout time bounded.
TEST(StatusMessage, PopoverHeightFollowsTheTextAndHugeMessagesStayBounded) {
    const QFont font = QApplication::font();
    const QSize one = VTStatusMessage::popoverSizeForText("One line", font);
    EXPECT_EQ(one.width(), 400);
    EXPECT_GE(one.height(), 60);
    // The replacement puts a space after every nine letters, 33 spaces for 300 letters, so the
    // text has places to wrap and fills several lines.
    const QSize three = VTStatusMessage::popoverSizeForText(QString(300, 'x').replace(QRegularExpression("(x{9})"), "\\1 "), font);
    EXPECT_GT(three.height(), one.height());

    VTStatusMessageField field;
    field.resize(200, 30);
    QElapsedTimer timer;
    timer.start();
    // About a million characters: setting the message and opening the popover together must stay
    // within the time bound. The field has no parent and is never shown, so the popover is asked
    // for directly rather than by a click.
    const QString huge(1024 * 1024, QChar('m'));
    field.setMessage(huge, QString());
    field.showStatusMessagePopover();
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_TRUE(field.isClickable());
    // The full message must survive the cutting, because the displayed text alone can no longer
    // tell what was said.
    EXPECT_EQ(field.fullMessage().size(), huge.size());
    EXPECT_LE(field.text().size(), VTStatusMessage::kFieldTextLimit);
    ASSERT_TRUE(field.popover());
    // The popover's label may be one character longer than its limit, but no more.
    EXPECT_LE(field.popover()->label()->text().size(), VTStatusMessage::kPopoverTextLimit + 1);
}

// ---- Quick Look stand-in ----

TEST(QuickLook, ViewerByContentsWithFallback) {
    // The kind of viewer depends on what the file holds, not on its extension, so several files
    // here carry a misleading name. Content that cannot be shown, and a file that does not exist,
    // must end in the fallback view.
    const QString dir = scratchDir();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir + "/pic.png"));
    QByteArray png = testsupport::readFile(dir + "/pic.png");
    // 30 bytes hold the 8-byte PNG signature and the header fields, 29 bytes in all, plus one byte
    // of the checksum. The file is recognisable as a picture but has no pixel data, and must give
    // the fallback view.
    writeFile(dir + "/cut.png", png.left(30));
    writeFile(dir + "/text.png", "plain text pretending to be a picture");
    {
        // The inner block matters: the painter is destroyed first and then the writer, and only
        // after that is the PDF complete on disk for the viewer to read.
        QPdfWriter writer(dir + "/doc.pdf");
        QPainter p(&writer);
        p.drawText(100, 100, "Hello");
    }
    // Starts like a PDF but has no document behind it. It must not be shown as text either,
    // although each byte is readable.
    writeFile(dir + "/junk.pdf", "%PDF-1.4 nothing more");
    writeFile(dir + "/notes.xyz", "some text\nmore text\n");
    // The length is given explicitly because the data starts with a zero byte; read as a C string
    // it would be empty.
    writeFile(dir + "/blob.bin", QByteArray("\x00\x01\x02\xff\xfe", 5));
    // The two accented letters are single Latin-1 bytes, which are not valid UTF-8 here, so the
    // file does not count as text.
    writeFile(dir + "/latin1.txt", "caf\xe9 \xe0 la carte");
    // Large enough to show that the text viewer loads a limited part of a file; the loop below
    // checks the length against kTextLimit.
    writeFile(dir + "/huge.log", QByteArray(3 * 1024 * 1024, 'a'));
    const struct {
        QString file;
        VTQuickLookView::Kind kind;
    } cases[] = {
        {"pic.png", VTQuickLookView::Kind::Image},  {"cut.png", VTQuickLookView::Kind::Other},
        {"text.png", VTQuickLookView::Kind::Text},  {"doc.pdf", VTQuickLookView::Kind::PDF},
        {"junk.pdf", VTQuickLookView::Kind::Other}, {"notes.xyz", VTQuickLookView::Kind::Text},
        {"blob.bin", VTQuickLookView::Kind::Other}, {"latin1.txt", VTQuickLookView::Kind::Other},
        {"huge.log", VTQuickLookView::Kind::Text},  {"missing.doc", VTQuickLookView::Kind::Other},
    };
    for (const auto& c : cases) {
        VTQuickLookView view(dir + "/" + c.file);
        EXPECT_EQ(int(view.kind()), int(c.kind)) << c.file.toStdString();
        if (c.kind == VTQuickLookView::Kind::Text) {
            auto* text = view.findChild<QPlainTextEdit*>();
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->isReadOnly());
            EXPECT_LE(text->toPlainText().size(), VTQuickLookView::kTextLimit + 100);
        }
    }
    QString opened;
    // Stands in for the system's opener, so the click further down records the path and starts no
    // application.
    VTQuickLookView::setOpenerForTesting([&](const QString& p) {
        opened = p;
        return true;
    });
    VTQuickLookView other(dir + "/blob.bin");
    auto* button = other.findChild<QPushButton*>("openInDefaultApplication");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Open in default application");
    EXPECT_EQ(other.findChild<QLabel*>("fileName")->text(), "blob.bin");
    button->click();
    EXPECT_EQ(opened, dir + "/blob.bin");
    // The installed function writes to a local variable of this test, so it has to be taken out
    // before that variable goes away.
    VTQuickLookView::setOpenerForTesting({});
}

// A DOC file cannot be rendered, so the window puts the Quick Look view in place of the web view,
// advises in the status field in red and turns export off.
TEST(QuickLook, WordFileShowsAdviceInRedAndNoExport) {
    const QString path = writeFile(scratchDir() + "/report.doc", "\xd0\xcf\x11\xe0 binary word");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    // The view is put in some time after open() returns, and the checks below on message, export
    // and pane rely on it being there.
    ASSERT_TRUE(waitUntil([&] { return window->chrome()->quickLookView() != nullptr; }, 60s));
    VTStatusMessageField* field = window->statusField();
    EXPECT_EQ(field->fullMessage(), "To open this file in Vantry, please re-save it as a DOCX file");
    EXPECT_TRUE(field->verboseMessage().startsWith("DOC files are not compatible with Vantry"));
    EXPECT_NEAR(field->messageColor().redF(), 1.0, 0.01);
    EXPECT_NEAR(field->messageColor().greenF(), 0.0, 0.01);
    EXPECT_FALSE(VTDocumentStatus::of(*window->document()).exportEnabled());
    EXPECT_TRUE(window->document()->kind().isQuickLookPreview);
    EXPECT_EQ(window->chrome()->pane()->contentView(), window->chrome()->quickLookView());
    // isVisibleTo() asks about the web view's own state within the pane, so the answer does not
    // depend on whether the window is on screen.
    EXPECT_FALSE(window->webView()->isVisibleTo(window->chrome()->pane()));
    field->showStatusMessagePopover();
    ASSERT_TRUE(field->popover());
    // The popover opened from a Quick Look window is in its Quick Look mode, unlike the one in the
    // plain field test above.
    EXPECT_TRUE(field->popover()->quickLookMode());
    window->close();
}

// ---- Current-heading bar ----

TEST(CurrentHeaderBar, CrumbsTitleAndHitTests) {
    // The bar shows the heading crumbs joined by " > ", and the document title only when there are
    // no crumbs.
    VTCurrentHeaderBar bar;
    bar.resize(600, 22);
    bar.show();
    bar.setDocumentTitle("notes.md");
    EXPECT_EQ(bar.displayString(), "notes.md");
    bar.setCrumbs({{"Intro", "intro"}, {"Setup", "setup"}});
    EXPECT_EQ(bar.displayString(), "Intro > Setup");
    EXPECT_EQ(bar.toolTip(), "Intro > Setup");
    // A title set while crumbs are showing is remembered but not displayed; clearing the crumbs
    // below brings up "other", not the earlier "notes.md".
    bar.setDocumentTitle("other");
    EXPECT_EQ(bar.displayString(), "Intro > Setup");
    bar.setCrumbs({});
    EXPECT_EQ(bar.displayString(), "other");

    // Positions are worked out from the label's own font metrics, so the hit tests hold for
    // whatever font the machine uses.
    const QFontMetricsF m(bar.textField()->font());
    const double intro = m.horizontalAdvance("Intro"), sep = m.horizontalAdvance(" > "),
                 setup = m.horizontalAdvance("Setup"), dots = m.horizontalAdvance("…");
    // The second crumb has no id, which matters for the click test below, not for the hit tests:
    // crumbIndexAtX() still gives its index.
    const QList<VTCurrentHeaderBar::Crumb> two{{"Intro", "intro"}, {"Setup", ""}};
    // The result is the crumb's index, or -1 where there is none. In the last two cases the width
    // is too small for the text, so it is cut: crumbs are drawn up to intro + sep + setup / 2 and
    // the mark takes the remaining width. One point into "Setup" still gives 1, while the middle
    // of the mark gives -1.
    const struct {
        double available, x;
        int index;
    } cases[] = {
        {500, 1, 0},
        {500, intro - 0.5, 0},
        {500, intro + sep / 2, -1},  // the separator
        {500, intro + sep + 1, 1},
        {500, intro + sep + setup + 5, -1},  // past the text
        {500, -1, -1},
        {500, 500, -1},
        {intro + sep + setup / 2 + dots, intro + sep + 1, 1},             // cut, before the mark
        {intro + sep + setup / 2 + dots, intro + sep + setup / 2 + dots / 2, -1},  // on the mark
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTCurrentHeaderBar::crumbIndexAtX(two, m, c.available, c.x), c.index)
            << c.available << " " << c.x;

    // A click on a crumb without an id asks nothing; on one with an id, its jump.
    bar.setCrumbs(two);
    QStringList clicked;
    QObject::connect(&bar, &VTCurrentHeaderBar::crumbClicked, [&](const QString& id) { clicked << id; });
    const int labelX = bar.textField()->x();
    // The three clicks fall on "Intro", on "Setup" and in the middle of the separator. Only the
    // first has both a crumb and an id, so the list ends up with one entry.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(labelX + 2, 10));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(labelX + int(intro + sep + 2), 10));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(labelX + int(intro + sep / 2), 10));
    EXPECT_EQ(clicked, QStringList{"intro"});

    // Small inset changes leave the label alone.
    bar.setLeadingInset(0.3);
    EXPECT_EQ(bar.leadingInset(), 0);
    // Negative insets are held at zero.
    bar.setLeadingInset(-5);
    EXPECT_EQ(bar.leadingInset(), 0);
    // The label sits 8 points in from the left without an inset, so 78 puts it at 86. The hidden
    // title bar test below expects at least the same position.
    bar.setLeadingInset(78);
    EXPECT_EQ(bar.textField()->x(), 86);
}

// Covers the two directions between page and bar: reading the page's heading report, which may be
// malformed or oversized, and building the script for a jump to a heading.
TEST(CurrentHeaderBar, ReportsAndJumps) {
    EXPECT_FALSE(VTCurrentHeaderBar::parseHeaderPath(""));
    EXPECT_FALSE(VTCurrentHeaderBar::parseHeaderPath("{not json"));
    EXPECT_FALSE(VTCurrentHeaderBar::parseHeaderPath("[1,2]"));
    // A field of the wrong type costs just that field: the heading flag is kept and the crumb list
    // is empty. Input that is not a JSON object gives no result at all, while an empty object
    // gives a result without headings.
    auto noCrumbs = VTCurrentHeaderBar::parseHeaderPath(R"({"hasHeadings": true, "crumbs": "x"})");
    ASSERT_TRUE(noCrumbs);
    EXPECT_TRUE(noCrumbs->hasHeadings);
    EXPECT_TRUE(noCrumbs->crumbs.isEmpty());
    EXPECT_FALSE(VTCurrentHeaderBar::parseHeaderPath("{}")->hasHeadings);
    const QString longText(5000, 'h');
    QString many = R"({"hasHeadings":true,"crumbs":[)";
    // The second arg() call is applied to text that already holds the long heading. That works
    // because the heading is made only of the letter h and so contains no further placeholder.
    for (int i = 0; i < 100; ++i) many += QStringLiteral(R"({"text":"%1","id":"h%2"},)").arg(longText).arg(i);
    // Removes the comma after the last crumb, which JSON does not allow; with it the whole report
    // would be rejected instead of being cut to size.
    many.chop(1);
    many += "]}";
    const auto bounded = VTCurrentHeaderBar::parseHeaderPath(many);
    ASSERT_TRUE(bounded);
    // Both limits are tested at once: 100 crumbs are cut to kMaxCrumbs, and the 5000 letters of a
    // crumb to kMaxCrumbText.
    EXPECT_EQ(bounded->crumbs.size(), VTCurrentHeaderBar::kMaxCrumbs);
    EXPECT_EQ(bounded->crumbs[0].text.size(), VTCurrentHeaderBar::kMaxCrumbText);

    // Without an id there is no script, which fits the bar sending no jump for such a crumb.
    EXPECT_EQ(VTCurrentHeaderBar::jumpScriptForId(""), "");
    // The id is put in as a JSON string literal, so that quotes and line breaks in it do not end
    // the script's string early.
    EXPECT_EQ(VTCurrentHeaderBar::jumpScriptForId("a'b\"c\n</script>"),
              "Vantry.document.jumpToHeader(" + VTNSString::jsonStringLiteral("a'b\"c\n</script>") + ")");
}

// ---- Window chrome ----

TEST(WindowChrome, TitleBarHeadingBarAndFullScreen) {
    // The preference is set before the window opens. The heading reports are then handed to the
    // chrome directly, so the test does not need to wait for the page.
    defaults().setBool(true, "showCurrentHeaderInPreview");
    const QString path = writeFile(scratchDir() + "/notes.md", "# Intro\n\n## Setup\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    VTWindowChrome* chrome = window->chrome();
    VTCurrentHeaderBar* bar = chrome->currentHeaderBar();
    chrome->updateHeaderPath(R"({"hasHeadings":true,"crumbs":[{"text":"Intro","id":"intro"},{"text":"Setup","id":"setup"}]})");
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->displayString(), "Intro > Setup");
    EXPECT_EQ(bar->height(), 22);
    EXPECT_EQ(bar->textField()->x(), 8);
    // The bar takes its 22 points from the web view, which starts right below it.
    EXPECT_EQ(window->webView()->geometry().top(), 22);

    // With the title bar hidden, the heading bar takes over its place: it grows from 22 to 28
    // points and its label moves right to at least 86, the 8 point margin plus 78.
    chrome->hideTitlebar();
    EXPECT_TRUE(chrome->titlebarHidden());
    EXPECT_EQ(bar->height(), 28);
    EXPECT_GE(bar->textField()->x(), 86);
    // The strip passes clicks over the bar's text through to the bar, not over its buttons.
    VTCollapseTitlebarView* strip = chrome->titlebarStrip();
    EXPECT_TRUE(strip->isVisibleTo(chrome->pane()));
    EXPECT_EQ(strip->hitTest(QPoint(200, 10)), bar);
    // Over a button the strip has to keep the click for itself, or the close button could not be
    // pressed through the heading bar.
    chrome->showTitlebarButtons();
    EXPECT_EQ(strip->hitTest(strip->closeButton()->geometry().center()), strip->closeButton());
    chrome->toggleTitlebar();
    EXPECT_FALSE(chrome->titlebarHidden());
    EXPECT_EQ(bar->height(), 22);
    chrome->toggleTitlebar();
    EXPECT_TRUE(chrome->titlebarHidden());
    // The third toggle leaves the title bar showing, which is the starting state for the
    // full-screen part.
    chrome->toggleTitlebar();

    // Full screen survives both ways.
    window->showFullScreen();
    chrome->hideTitlebar();
    EXPECT_TRUE(window->isFullScreen());
    chrome->showTitlebar();
    EXPECT_TRUE(window->isFullScreen());
    window->showNormal();

    // Without headings the bar goes away and the web view gets the whole pane back. A malformed
    // report after that must not bring the bar up again.
    chrome->updateHeaderPath(R"({"hasHeadings":false})");
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(window->webView()->geometry(), chrome->pane()->rect());
    chrome->updateHeaderPath("{malformed");
    EXPECT_TRUE(bar->isHidden());
    window->close();
}

// Follows the hidden status bar through one round of hovering: the pointer at the bottom edge
// reveals it, it stays while the pointer is over it, and it goes again after the pointer leaves.
// The hover state is kept by the strip, apart from the user's preference.
TEST(WindowChrome, StatusBarHiddenByPreferenceComesBackAtTheBottomEdge) {
    defaults().setBool(true, "toolbarHidden");
    const QString path = writeFile(scratchDir() + "/notes.md", "text\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    window->resize(700, 600);
    window->show();
    VTWindowChrome* chrome = window->chrome();
    QStatusBar* bar = window->statusBar();
    // The bar shrinks before it is hidden, so its actual state is polled below rather than read at
    // once.
    chrome->hideToolbar();
    ASSERT_TRUE(waitUntil([&] { return bar->isHidden(); }, 60s));
    VTCollapseToolbarView* strip = chrome->toolbarStrip();
    ASSERT_TRUE(strip);
    // The strip lies over the bar's place; only its bottom 12 points take the pointer.
    EXPECT_EQ(strip->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(strip->mask().boundingRect(), QRect(0, strip->height() - 12, strip->width(), 12));
    // Four points above the bottom lies within the strip's 12 point zone, so the strip must be the
    // widget found there. Higher up, the mask leaves the pointer to what lies underneath.
    EXPECT_EQ(QApplication::widgetAt(strip->mapToGlobal(QPoint(100, strip->height() - 4))), strip);

    QCursor::setPos(strip->mapToGlobal(QPoint(100, strip->height() - 4)));
    // The real cursor is moved and the move event is sent by hand as well: the event triggers the
    // reveal, while the later checks on staying up and hiding depend on where the pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, strip->height() - 4),
                     strip->mapToGlobal(QPointF(100, strip->height() - 4)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    // sendEvent() returns after the strip has handled the event, so the logical state is already
    // changed here; only the height still has to grow.
    EXPECT_FALSE(chrome->statusBarHidden());
    EXPECT_TRUE(strip->hoverRevealed());
    ASSERT_TRUE(waitUntil([&] { return bar->height() == VTWindowChrome::kStatusBarHeight; }, 60s));
    // Revealed, the bar's own controls take the pointer.
    EXPECT_TRUE(strip->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The pointer is still over the bar: it stays up past the hide delay.
    QTest::qWait(VTCollapseToolbarView::kHideDelayMs * 2);
    EXPECT_FALSE(chrome->statusBarHidden());

    // Leaving the bar hides it again after the delay.
    QCursor::setPos(window->mapToGlobal(QPoint(100, 100)));
    // Sent by hand after the cursor has been moved well into the window. With the pointer still
    // over the bar it would stay up, as the check above has shown.
    QEvent leaveBar(QEvent::Leave);
    QApplication::sendEvent(bar, &leaveBar);
    // Both conditions are needed: the first is the chrome's recorded state, the second says that
    // the widget has really gone after its closing steps.
    EXPECT_TRUE(waitUntil([&] { return chrome->statusBarHidden() && bar->isHidden(); }, 60s));
    EXPECT_FALSE(strip->hoverRevealed());
    EXPECT_FALSE(strip->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Shown by the user's toggle, the bar needs no strip.
    defaults().setBool(false, "toolbarHidden");
    // The preference is changed first, so that the toggle and the strip agree that the bar is now
    // meant to be shown.
    chrome->toggleStatusBar();
    EXPECT_FALSE(strip->vt_toolbarPreferenceHidden());
    EXPECT_TRUE(strip->mask().isEmpty());
    window->close();
}

// Goes through the chrome's controls in one window: the status bar toggle, the bottom drawer, the
// tab switch button and the word count. Each part leaves the state the next one starts from.
TEST(WindowChrome, StatusBarDrawerAndTabs) {
    const QString path = writeFile(scratchDir() + "/notes.md", "text\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    window->resize(700, 600);
    window->show();
    VTWindowChrome* chrome = window->chrome();

    // Toggling twice returns to the first state; each toggle acts on the actual state.
    EXPECT_FALSE(chrome->statusBarHidden());
    chrome->toggleStatusBar();
    EXPECT_TRUE(chrome->statusBarHidden());
    EXPECT_TRUE(waitUntil([&] { return window->statusBar()->isHidden(); }, 60s));
    chrome->toggleStatusBar();
    EXPECT_FALSE(chrome->statusBarHidden());
    EXPECT_TRUE(waitUntil([&] { return window->statusBar()->height() == VTWindowChrome::kStatusBarHeight; }, 60s));
    // The bar's last height step posts a layout request: the web view's height is final only
    // once that has been handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    // The reference height for the drawer checks, taken only now that the status bar has its final
    // height.
    const int full = window->webView()->height();
    chrome->openBottomDrawer(true, 30);
    // A drawer 30 high moves the page's bottom edge up by 29, so one point of the drawer lies
    // below the pane.
    EXPECT_TRUE(waitUntil([&] { return chrome->pane()->drawerOffset() == 29; }, 60s));
    EXPECT_EQ(window->webView()->height(), full - 29);
    QWidget* drawer = chrome->pane()->drawer();
    ASSERT_TRUE(drawer);
    EXPECT_TRUE(drawer->isVisibleTo(chrome->pane()));
    // QRect::bottom() is top plus height minus one, so a drawer flush with the pane would give one
    // less than the pane's height.
    EXPECT_EQ(drawer->geometry().bottom(), chrome->pane()->height());  // one point past the edge
    static_cast<VTDrawerView*>(drawer)->setCustomText("counts");
    // Closing clears the drawer's text and hides it at once, whereas the web view grows back over
    // time and is therefore polled.
    chrome->openBottomDrawer(false, 30);
    EXPECT_EQ(static_cast<VTDrawerView*>(drawer)->customText(), "");
    EXPECT_FALSE(drawer->isVisibleTo(chrome->pane()));
    EXPECT_TRUE(waitUntil([&] { return window->webView()->height() == full; }, 60s));

    // The switch button: preview -> source -> preview; repeated-word highlighting goes back.
    EXPECT_EQ(chrome->tabSwitcherImages().first(), "source-normal");
    chrome->switchTabs();
    EXPECT_TRUE(window->sourceTabShown());
    // The button shows where a click leads, not where the window is: browser images on the source
    // tab, source images on the preview.
    EXPECT_EQ(chrome->tabSwitcherImages(), (QStringList{"browser-normal", "browser-hover", "browser-pressed"}));
    EXPECT_EQ(window->tabSwitcher()->toolTip(), "Switch to Preview");
    EXPECT_FALSE(chrome->wordCountField()->isEnabled());
    // The same switch through the command name; it has to act on the window just as the direct
    // call does.
    ASSERT_TRUE(VTFeatureDocumentServices::performPreviewWindowCommand(*window->document(), "switchTabs"));
    EXPECT_FALSE(window->sourceTabShown());
    EXPECT_EQ(window->tabSwitcher()->toolTip(), "Switch to HTML Source View");
    // With repeat highlighting on, the button does not lead to the source tab: the preview stays
    // in front. The setting is turned off again afterwards.
    VTDocumentSettings::of(*window->document()).setHighlightRepeats(true);
    chrome->switchTabs();
    EXPECT_FALSE(window->sourceTabShown());
    VTDocumentSettings::of(*window->document()).setHighlightRepeats(false);

    // The message travels as a JSON string literal, so the quotes and the line break in it reach
    // the page unharmed.
    EXPECT_EQ(VTWindowChrome::flashMessageScript("RTF 'copied'\n"),
              "Vantry.message.tip(" + VTNSString::jsonStringLiteral("RTF 'copied'\n") + ", 'clear', 3000);");

    // The word count shows the statistics' text.
    VTDocumentStatistics* stats = VTDocumentStatistics::forDocument(window->document());
    // The signal is emitted by the test, so the field's text is checked without a real count. The
    // expected text comes from the same transform, so a change of wording there does not break
    // this test.
    Q_EMIT stats->wordCountChanged("1,234", 1234);
    EXPECT_EQ(chrome->wordCountField()->text(), WordCountTransform().transformedValue("1,234", 1234));
    window->close();
}

// The status bar's keyword toggle opens the temporary keywords panel in the drawer, with
// highlighting on for its time; the keywords typed there are the document's own (saved with its
// state) and the panel shows how often they occur in the page. The menu item opens it as well.
TEST(WindowChrome, KeywordToggleOpensTheTemporaryKeywordsPanel) {
    // The word occurs once in the first paragraph and twice in the second, which is where the
    // three marks and the "3" in the panel come from.
    const QString path = writeFile(scratchDir() + "/keywords.md",
                                   "A paragraph with the word alpha.\n\nAnother alpha and alpha again.\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    window->resize(700, 600);
    window->show();
    ASSERT_TRUE(pageReady(*window));
    MarkdownDocument* doc = window->document();
    // The marks counted below are elements in the page, so its content has to be loaded first; a
    // later load would take them away again.
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(*doc).previewContentLoaded(); },
                          testsupport::kEndsWithin));
    auto* toggle = window->statusBar()->findChild<QToolButton*>(QStringLiteral("keywordDrawerButton"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(window->statusBar()->isAncestorOf(toggle));
    VTDocumentProofing* proofing = VTDocumentProofing::forDocument(doc);
    VTTempKeywordsPanel* panel = proofing->tempKeywordsPanel();
    // Counts the highlighted words as the page shows them, not as the panel reports them; the test
    // checks both.
    const auto marks = [&] { return evaluate(*window, "document.querySelectorAll('span.vttemp').length").toInt(); };

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 5s));
    EXPECT_TRUE(window->chrome()->pane()->drawer()->isAncestorOf(panel));
    EXPECT_TRUE(proofing->highlightMenuItemOn());

    panel->keywordField()->setPlainText("alpha");
    // Entering a keyword has no effect in the page until the apply button is pressed.
    panel->applyButton()->click();
    EXPECT_TRUE(waitUntil([&] { return marks() == 3; }, 10s)) << marks();
    EXPECT_TRUE(waitUntil([&] { return panel->customMatchesLabel()->text() == "3"; }, 10s))
        << panel->customMatchesLabel()->text().toStdString();
    // Declared outside the polling function because the load gives its result through a callback,
    // which may come after that round has returned. A later round then finds it.
    std::optional<QVariantMap> saved;
    EXPECT_TRUE(waitUntil([&] {
        DocumentStateManager::sharedManager().loadStateForDocument(
            doc->fileURL(), [&](const std::optional<QVariantMap>& state, const VTError&) { saved = state; });
        return saved && saved->value("panelTempKeywords").toString() == "alpha";
    }, 10s));

    // Closing puts highlighting back off, as it was before the panel.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible() && marks() == 0; }, 10s));
    EXPECT_FALSE(proofing->highlightMenuItemOn());

    // The menu's item (tag 1) opens it and marks the toggle.
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showTempKeywords"), 1);
    EXPECT_TRUE(proofing->tempKeywordsPanelOpen());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }, 5s));
    // The same command closes the panel when it is open, so the menu item works as a toggle too.
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showTempKeywords"), 1);
    EXPECT_FALSE(proofing->tempKeywordsPanelOpen());
    window->close();
}

// The statistics and the temporary keywords share the bottom drawer: opening one closes the
// other, and each opens again at the next plain click of its own button (a click with a
// modifier asks the statistics for something else).
TEST(WindowChrome, StatisticsAndKeywordsTakeTheDrawerFromEachOther) {
    const QString path = writeFile(scratchDir() + "/drawer.md", "Some words to count here.\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    window->resize(700, 600);
    window->show();
    ASSERT_TRUE(pageReady(*window));
    VTWindowChrome* chrome = window->chrome();
    auto* drawer = static_cast<VTDrawerView*>(chrome->pane()->drawer());
    auto* keywords = window->statusBar()->findChild<QToolButton*>(QStringLiteral("keywordDrawerButton"));
    ASSERT_TRUE(keywords);
    VTTempKeywordsPanel* panel = VTDocumentProofing::forDocument(window->document())->tempKeywordsPanel();
    // The statistics are recognised by the text they write into the drawer. The keywords panel
    // leaves that text empty, so it tells the two apart.
    const auto statisticsShown = [&] {
        return waitUntil([&] { return chrome->drawerOpen() && !drawer->customText().isEmpty(); }, testsupport::kEndsWithin);
    };
    const auto keywordsShown = [&] {
        return waitUntil([&] { return chrome->drawerOpen() && panel->isVisible() && drawer->isAncestorOf(panel); }, testsupport::kEndsWithin);
    };
    // The first round starts with a closed drawer; the second starts with the keywords showing, so
    // there the statistics have to take the drawer over. A button left in the wrong state by the
    // first round would fail in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(chrome->wordCountField(), Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(statisticsShown());
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(keywords->isChecked());
        QTest::mouseClick(keywords, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(keywordsShown());
        EXPECT_TRUE(keywords->isChecked());
        EXPECT_TRUE(drawer->customText().isEmpty());
    }
    QTest::mouseClick(keywords, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, testsupport::kEndsWithin));
    window->close();
}

// Commands that work on rendered Markdown do not apply to an HTML file: the drawer stays shut and
// the menu items are disabled, apart from the rule submenus.
TEST(WindowChrome, HTMLDocumentIgnoresTheDrawerAndDisablesNotHTMLCommands) {
    const QString path = writeFile(scratchDir() + "/page.html", "<p>hi</p>");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->document()->isHTML());
    VTWindowChrome* chrome = window->chrome();
    chrome->openBottomDrawer(true, 30);
    // That nothing happens cannot be polled for, so the test gives an opening drawer 300 ms to
    // show itself before it checks the offset.
    testsupport::spin(300ms);
    EXPECT_EQ(chrome->pane()->drawerOffset(), 0);
    EXPECT_FALSE(chrome->drawerOpen());

    VTMenuValidation::State state = VTMenuValidation::stateForDocument(window->document(), window);
    for (const char* action : {"toggleShowComments:", "toggleSpeedRead:", "toggleTeleprompter:", "toggleDeck:",
                               "toggleReadingMode:", "toggleBookMode:", "toggleIncludesChart:",
                               "copyHighlightsAsCriticMarkup:", "exportReadingHighlights:",
                               "importReadingHighlights:", "injectHighlightsIntoDocument:",
                               "startSpeedReadFromSelection:", "showDocumentIntelligencePanel:"})
        EXPECT_FALSE(VTMenuValidation::validate(action, 0, state).enabled) << action;
    // The rule submenus depend on the file alone.
    EXPECT_TRUE(VTMenuValidation::validate("vt_setPinnedTessaryRuleFromMenu:", 0, state).enabled);
    window->close();
}

// Validates menu items against states filled in by hand, with no window or page. A result may
// leave the checked, hidden and submenu values unset, so dereferencing one also states that it is
// present for that action.
TEST(MenuValidation, Rows) {
    VTMenuValidation::State s;
    s.hasWebView = true;
    s.deckActive = true;
    s.deckThemeIDs = {"a", "b"};
    s.canonicalDeckTheme = "b";
    QHash<QString, QString> answers;
    // The answers are looked up by reference, so changing the table changes what later calls see
    // without building the state again. A question with no entry yields an empty string, which
    // counts as no.
    s.pageQuery = [&](const QString& q) { return answers.value(q); };
    EXPECT_FALSE(*VTMenuValidation::validate("toggleSpeedRead:", 0, s).checked);
    EXPECT_FALSE(VTMenuValidation::validate("speedReadFaster:", 0, s).enabled);
    answers[VTMenuValidation::kSpeedReadQuery] = "TRUE";
    EXPECT_FALSE(VTMenuValidation::validate("speedReadFaster:", 0, s).enabled);  // exact "true" only
    answers[VTMenuValidation::kSpeedReadQuery] = "true";
    EXPECT_TRUE(VTMenuValidation::validate("speedReadFaster:", 0, s).enabled);
    EXPECT_TRUE(VTMenuValidation::validate("toggleTeleprompter:", 0, s).enabled);
    answers[VTMenuValidation::kHorizontalQuery] = "true";
    EXPECT_FALSE(VTMenuValidation::validate("toggleTeleprompter:", 0, s).enabled);
    // Tags count from one into the theme list: with "b" current, tag 2 is checked and tag 1 is
    // not. Tags 0, 3 and 9 name no theme, so they are checked only when the current theme is empty
    // as well.
    const struct {
        int tag;
        QString canonical;
        bool checked;
    } themes[] = {{1, "b", false}, {2, "b", true}, {0, "b", false}, {3, "b", false}, {0, "", true}, {9, "", true}};
    for (const auto& t : themes) {
        s.canonicalDeckTheme = t.canonical;
        EXPECT_EQ(*VTMenuValidation::validate("deckTheme:", t.tag, s).checked, t.checked) << t.tag;
    }
    EXPECT_TRUE(*VTMenuValidation::validate("showDocumentIntelligencePanel:", 0, s).hidden);
    s.isFountain = true;
    EXPECT_FALSE(VTMenuValidation::validate("toggleBookMode:", 0, s).enabled);
    EXPECT_FALSE(VTMenuValidation::validate("someOtherAction:", 0, s).known);
    s.isWordDocument = true;
    EXPECT_TRUE(*VTMenuValidation::validate("openInEditor:", 0, s).wordEditorSubmenu);
    EXPECT_FALSE(VTMenuValidation::validate("vt_clearPinnedTessaryRule:", 0, s).enabled);

    // Proofing: the switches show the document's, error steps need spelling, HTML has none.
    VTMenuValidation::State p;
    p.hasWebView = true;
    EXPECT_FALSE(*VTMenuValidation::validate("vt_toggleSpellingFromMenu:", 0, p).checked);
    EXPECT_FALSE(VTMenuValidation::validate("nextSpellingError:", 0, p).enabled);
    // From here spelling is on and grammar is not, so the two check marks must differ, and
    // stepping through errors becomes possible.
    p.spellingShowing = true;
    p.proofing = true;
    EXPECT_TRUE(*VTMenuValidation::validate("vt_toggleSpellingFromMenu:", 0, p).checked);
    EXPECT_FALSE(*VTMenuValidation::validate("vt_toggleGrammarFromMenu:", 0, p).checked);
    EXPECT_TRUE(VTMenuValidation::validate("prevSpellingError:", 0, p).enabled);
    EXPECT_TRUE(*VTMenuValidation::validate("toggleProofing:", 0, p).checked);
    EXPECT_FALSE(*VTMenuValidation::validate("showTempKeywords:", 1, p).checked);
    p.tempKeywordsPanelOpen = true;
    EXPECT_TRUE(*VTMenuValidation::validate("showTempKeywords:", 1, p).checked);
    EXPECT_TRUE(VTMenuValidation::validate("showTempKeywords:", 1, p).enabled);
    // The flags set above stay on, which shows that being an HTML document outweighs them.
    p.isHTML = true;
    for (const char* action : {"vt_toggleSpellingFromMenu:", "vt_toggleGrammarFromMenu:", "nextSpellingError:",
                               "toggleProofing:", "checkWordRepetition:", "highlightAvoidWords:",
                               "showTempKeywords:"})
        EXPECT_FALSE(VTMenuValidation::validate(action, 0, p).enabled) << action;
}

// ---- Window levels and the update behaviour ----

TEST(WindowBehaviour, LevelsRaiseAndHiddenWindows) {
    const QString path = writeFile(scratchDir() + "/notes.md", "text\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    // The window's own first render is done before updates raise it.
    ASSERT_TRUE(pageReady(*window));
    testsupport::spin(300ms);
    VTWindowChrome* chrome = window->chrome();
    defaults().setBool(true, "raiseWindowOnUpdate");

    window->hide();
    // Even with the preference on, a hidden window is not raised by an update.
    chrome->performWindowVisibilityOnFileUpdate();
    EXPECT_EQ(chrome->windowLevel(), VTWindowChrome::kNormalLevel);

    window->show();
    chrome->floatWindowToggle();
    EXPECT_EQ(chrome->windowLevel(), VTWindowChrome::kFloatingLevel);
    EXPECT_TRUE(chrome->isKeepOnTopEnabled());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Raising on an update is temporary: the window goes to the raised level and then back to the
    // level it had, here floating rather than normal.
    chrome->handleWindowVisibilityOnFileUpdate();
    EXPECT_TRUE(waitUntil([&] { return chrome->windowLevel() == VTWindowChrome::kRaisedLevel; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return chrome->windowLevel() == VTWindowChrome::kFloatingLevel; }, 4s));

    chrome->floatWindowToggle();
    EXPECT_EQ(chrome->windowLevel(), VTWindowChrome::kNormalLevel);
    EXPECT_FALSE(chrome->isKeepOnTopEnabled());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    // Minimised at the normal level, floating again when it comes back.
    chrome->floatWindowToggle();
    // Floating is remembered across minimising: the level drops while the window is away, and
    // coming back restores it without another toggle.
    chrome->windowWillMiniaturize();
    EXPECT_EQ(chrome->windowLevel(), VTWindowChrome::kNormalLevel);
    chrome->windowDidDeminiaturize();
    EXPECT_EQ(chrome->windowLevel(), VTWindowChrome::kFloatingLevel);

    // With the third argument on, the frame is widened to reach the available right edge: 200
    // minus the left offset of 10 gives 190. A difference of a single point is left alone: 188
    // becomes 190, 189 stays, and 190 stays where 191 would be exact. With the argument off, the
    // frame is returned unchanged.
    EXPECT_EQ(VTWindowChrome::pinnedFrame(QRect(10, 0, 100, 20), QSize(200, 50), true, false), QRect(10, 0, 190, 20));
    EXPECT_EQ(VTWindowChrome::pinnedFrame(QRect(10, 0, 188, 20), QSize(200, 50), true, false), QRect(10, 0, 190, 20));
    EXPECT_EQ(VTWindowChrome::pinnedFrame(QRect(10, 0, 189, 20), QSize(200, 50), true, false), QRect(10, 0, 189, 20));
    EXPECT_EQ(VTWindowChrome::pinnedFrame(QRect(10, 0, 190, 20), QSize(201, 50), true, false), QRect(10, 0, 190, 20));
    EXPECT_EQ(VTWindowChrome::pinnedFrame(QRect(10, 0, 100, 20), QSize(200, 50), false, false), QRect(10, 0, 100, 20));
    window->close();
}

// Uses a bare document without a window or file, so these answers have to work before anything is
// loaded.
TEST(WindowBehaviour, DocumentDuties) {
    MarkdownDocument doc;
    int code = 0;
    const VTDocumentDuties& duties = VTDocumentDuties::of(doc);
    EXPECT_TRUE(duties.dataOfType("public.plain-text", &code).isNull());
    EXPECT_EQ(code, -4);
    // The error code is optional; a caller may pass null.
    EXPECT_TRUE(duties.dataOfType("x", nullptr).isNull());
    EXPECT_TRUE(duties.description().contains("outlineMode: 0"));
    EXPECT_TRUE(duties.description().contains("html: (0 chars)"));
    EXPECT_FALSE(VTDocumentDuties::autosavesInPlace());
    EXPECT_FALSE(duties.isDocumentEdited() || duties.hasUnautosavedChanges());
    EXPECT_TRUE(duties.windowShouldClose());
    bool accommodated = false;
    // The completion must run before the call returns, since the flag is read right after it.
    duties.accommodatePresentedItemDeletion([&] { accommodated = true; });
    EXPECT_TRUE(accommodated);
    // Only the file's name goes into the log line, not its directory.
    EXPECT_EQ(vtdocument::loggerLine("message", "/d/notes.md", "render"), "message\n\t(notes.md, render)");
}

// ---- Rule override menus and button ----

TEST(RuleMenus, SubmenusPinsAndTheButton) {
    // Shared between the test and the coordinator, so later changes to the rules reach the window
    // without installing the environment again.
    auto env = std::make_shared<RulesEnvironment>();
    VTDocumentViewCoordinator::setEnvironment(env);
    const QString path = writeFile(scratchDir() + "/notes.md", "text\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    VTWindowChrome* chrome = window->chrome();
    MarkdownDocument* doc = window->document();
    QMenu enable, override;

    // With no rules both menus still get an entry, a disabled line saying so, and the automatic
    // choice is checked.
    VTTessaryPreviewMenus::build(&enable, &override, doc);
    EXPECT_EQ(titles(&enable), QStringList{"No manual rules defined (off)"});
    EXPECT_EQ(titles(&override), (QStringList{"None (automatic) [x]", "---", "No Process rules defined (off)"}));
    // Without a document the rules are passed in directly. They are listed, but nothing can be
    // chosen, as there is no document to apply it to.
    VTTessaryPreviewMenus::build(&enable, &override, nullptr, {{"R1", "Manual", true, "Process", true}});
    EXPECT_EQ(titles(&enable), QStringList{"Manual (off)"});
    EXPECT_EQ(titles(&override), (QStringList{"None (automatic) [x] (off)", "---", "Manual (off)"}));

    // "Manual" fits both menus. The second rule is not manual, has no name and no type, and still
    // counts for the override menu. "Pre" is left out for its type, and "Off" because it is
    // disabled, although it is otherwise like the first.
    env->rules = {{"R1", "Manual", true, "Process", true},
                  {"R2", "", true, "", false},
                  {"R3", "Pre", true, "Preprocess", false},
                  {"R4", "Off", false, "Process", true}};
    VTTessaryPreviewMenus::build(&enable, &override, doc);
    EXPECT_EQ(titles(&enable), QStringList{"Manual"});
    EXPECT_EQ(titles(&override), (QStringList{"None (automatic) [x]", "---", "Manual", "(Unnamed Rule)"}));

    // Pinning the pinned rule again unpins it.
    override.actions().at(3)->trigger();
    // Index 3 is the unnamed rule: the automatic entry and the separator come first, then
    // "Manual". It is found by id, so the missing name does no harm.
    EXPECT_EQ(VTTessaryViewOverrides::of(*doc).pinnedTessaryRuleID(), "R2");
    VTTessaryPreviewMenus::build(&enable, &override, doc);
    EXPECT_EQ(titles(&override), (QStringList{"None (automatic)", "---", "Manual", "(Unnamed Rule) [x]"}));
    override.actions().at(3)->trigger();
    EXPECT_EQ(VTTessaryViewOverrides::of(*doc).pinnedTessaryRuleID(), "");
    // Enabling a rule by hand is kept apart from the pin. It remains in force after the unpinning
    // and is what the button reports below.
    enable.actions().at(0)->trigger();
    EXPECT_TRUE(VTTessaryViewOverrides::of(*doc).vt_isTessaryRuleManuallyEnabled("R1"));

    // The window's own menus carry the items with their tags.
    ASSERT_TRUE(chrome->enableRuleMenu() && chrome->overrideRuleMenu() && chrome->newViewItem());
    EXPECT_EQ(chrome->enableRuleMenu()->title(), "Enable Custom Rule");
    EXPECT_EQ(chrome->enableRuleMenu()->menuAction()->property("tag").toInt(), 92001);
    EXPECT_EQ(chrome->overrideRuleMenu()->title(), "Custom Rule Override");
    EXPECT_EQ(chrome->newViewItem()->text(), "New View into Current File");
    EXPECT_EQ(chrome->newViewItem()->property("tag").toInt(), 92003);

    // Button: active, then suspended (off, 0.55).
    VTTessaryOverrideButton* button = chrome->tessaryOverrideButton();
    ASSERT_TRUE(button);
    chrome->updateTessaryStatusIndicator();
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isChecked());
    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
    EXPECT_TRUE(button->toolTip().contains("Rules enabled by hand: 1"));
    EXPECT_TRUE(button->toolTip().endsWith("Click to suspend the overrides"));
    // Suspending keeps the overrides but stops applying them, so the button stays visible,
    // unchecked and dimmed, and offers to apply them again.
    VTTessaryViewOverrides::of(*doc).vt_toggleTessaryOverridesSuspended();
    chrome->updateTessaryStatusIndicator();
    EXPECT_FALSE(button->isChecked());
    EXPECT_DOUBLE_EQ(button->opacity(), VTTessaryOverrideButton::kSuspendedOpacity);
    EXPECT_TRUE(button->toolTip().endsWith("Click to apply the overrides again"));
    // The button is a 20 point square placed 6 points left of the given frame and centred on its
    // height: 100 - 6 - 20 = 74, and 4 + (24 - 20) / 2 = 6.
    EXPECT_EQ(VTTessaryPreviewMenus::overrideButtonFrame(QRect(100, 4, 60, 24)), QRect(74, 6, 20, 20));
    // The same document is switched to HTML by hand, since only the kind decides here; the
    // overrides are still set and yet the button hides.
    doc->kind().isHTML = true;
    chrome->updateTessaryStatusIndicator();
    EXPECT_TRUE(button->isHidden());
    doc->kind().isHTML = false;

    // A pinned rule that the rules window deleted is dropped.
    VTTessaryPreviewMenus::setPinnedRule(doc, "R2");
    EXPECT_EQ(VTTessaryViewOverrides::of(*doc).pinnedTessaryRuleID(), "R2");
    env->rules.removeAt(1);
    // The list alone changes nothing in the window; this call makes it look up the pinned id again
    // and find it gone.
    chrome->tessaryRulesChanged();
    EXPECT_EQ(VTTessaryViewOverrides::of(*doc).pinnedTessaryRuleID(), "");
    window->close();
    // The environment is shared by the whole process, so it is taken out before other tests open
    // windows.
    VTDocumentViewCoordinator::setEnvironment(nullptr);
}

// ---- A real page: find commands and the page's answers ----

TEST(WindowPage, FindCommandsAndSnapshotQueries) {
    const QString path = writeFile(scratchDir() + "/notes.md", "# Intro\n\nneedle text\n\n## Setup\n\nmore\n");
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pageReady(*window));
    VTWindowChrome* chrome = window->chrome();

    // Before the page reports, queries answer false.
    window->bridge()->resetPageState();
    // The snapshot has just been reset, so this answer comes from a page that has reported nothing
    // yet.
    VTMenuValidation::State state = VTMenuValidation::stateForDocument(window->document(), window);
    EXPECT_FALSE(*VTMenuValidation::validate("toggleBookMode:", 0, state).checked);

    // Replaces the page's find and pager objects with ones that note their calls. The stub's
    // destroy() also turns the pager off. The final 1 gives the script a plain value as its
    // result.
    evaluate(*window, "window.__finds = []; Vantry.find = {init: function(){__finds.push('init')},"
                      " next: function(){__finds.push('next')}, prev: function(){__finds.push('prev')}};"
                      " Vantry.pager = {active: true, destroy: function(){__finds.push('destroy'); Vantry.pager.active = false;}}; 1");
    // Storing the position makes the page report its state; the menu answers come from that
    // report, so the state is built again once it is valid.
    evaluate(*window, "Vantry.pager.active = true; Vantry.position.store(); 1");
    ASSERT_TRUE(waitUntil([&] { return window->bridge()->pageState().valid; }, 60s));
    state = VTMenuValidation::stateForDocument(window->document(), window);
    EXPECT_TRUE(*VTMenuValidation::validate("toggleBookMode:", 0, state).checked);
    EXPECT_FALSE(*VTMenuValidation::validate("toggleReadingMode:", 0, state).checked);

    chrome->showSearchField();
    chrome->doFindNext();
    chrome->doFindReverse();
    // Starting a search first ends the active paged view and then sets up find, so "destroy" must
    // come before "init".
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "__finds.join(',')").toString() == "destroy,init,next,prev"; }, 60s))
        << evaluate(*window, "__finds.join(',')").toString().toStdString();
    // The same commands by name, as the menus and the page's bridge send them.
    evaluate(*window, "__finds = []; 1");
    // Command names work with the trailing colon, as menu actions are written, and without it; an
    // unknown name is refused with false.
    EXPECT_TRUE(VTFeatureDocumentServices::performPreviewWindowCommand(*window->document(), "doFindNext:"));
    EXPECT_TRUE(VTFeatureDocumentServices::performPreviewWindowCommand(*window->document(), "doFindReverse"));
    EXPECT_FALSE(VTFeatureDocumentServices::performPreviewWindowCommand(*window->document(), "noSuchCommand"));
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "__finds.join(',')").toString() == "next,prev"; }, 60s));

    // With the source tab in front the source find bar moves, not the page.
    struct Recorder : VTSourceFindBar {
        // The list belongs to the test and outlives the find bar, which the window owns, so calls
        // made while the window closes are still recorded.
        QStringList* calls;
        explicit Recorder(QStringList* c) : calls(c) {}
        void show(const QString& s) override { *calls << "show:" + s; }
        void hide() override { *calls << "hide"; }
        void findNext() override { *calls << "next"; }
        void findPrevious() override { *calls << "prev"; }
    };
    QStringList calls;
    VTWindowChrome::setSourceFindBarFactory([&](QTextEdit*, std::function<void(const QString&)>) {
        return std::make_unique<Recorder>(&calls);
    });
    // A fresh window takes the factory.
    window->close();
    window = openWindow(path);
    ASSERT_TRUE(window && pageReady(*window));
    chrome = window->chrome();
    // The search text is taken from the shared find pasteboard, which is why the bar is shown with
    // "needle" although nobody typed it.
    platform::FindPasteboard::setString("needle");
    chrome->switchTabs();
    ASSERT_TRUE(window->sourceTabShown());
    evaluate(*window, "window.__finds = []; Vantry.find = {next: function(){__finds.push('next')}}; 1");
    chrome->showSearchField();
    chrome->doFindNext();
    chrome->doFindReverse();
    EXPECT_EQ(calls, (QStringList{"show:needle", "next", "prev"}));
    // Gives a stray call time to reach the page before the count of zero is checked.
    testsupport::spin(200ms);
    EXPECT_EQ(evaluate(*window, "__finds.length").toInt(), 0);
    chrome->switchTabs();
    EXPECT_EQ(calls.last(), "hide");
    // The factory refers to the local list and would otherwise be used for every later window, so
    // it is emptied before the next one opens.
    VTWindowChrome::setSourceFindBarFactory({});
    window->close();

    // By default the source tab's find is the HTML source find bar, shown only on that tab.
    window = openWindow(path);
    ASSERT_TRUE(window && pageReady(*window));
    chrome = window->chrome();
    chrome->switchTabs();
    ASSERT_TRUE(window->sourceTabShown());
    chrome->showSearchField();
    QLineEdit* field = nullptr;
    // The window may hold other line edits, so the find field is picked by its placeholder text.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->placeholderText() == "Find in source") field = edit;
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    // "needle" is still on the find pasteboard from the part above.
    EXPECT_EQ(field->text(), "needle");
    chrome->switchTabs();
    EXPECT_FALSE(window->sourceTabShown());
    EXPECT_FALSE(field->isVisible());
    window->close();
}

// Tests the whole path with a real page: scrolling makes the page report its headings, the bar
// shows them, and a click on the bar scrolls the page back.
TEST(WindowPage, HeadingBarFollowsThePage) {
    defaults().setBool(true, "showCurrentHeaderInPreview");
    QString text = "# Intro\n\n";
    // The paragraphs before and after the second heading make the page far taller than the 400
    // point window, so that heading can be scrolled right to the top.
    for (int i = 0; i < 80; ++i) text += "para\n\n";
    text += "## Setup\n\n";
    for (int i = 0; i < 80; ++i) text += "more\n\n";
    const QString path = writeFile(scratchDir() + "/long.md", text.toUtf8());
    VTPreviewWindow* window = openWindow(path);
    ASSERT_TRUE(window && pageReady(*window));
    // A render still coming would load the page again, at its top.
    ASSERT_TRUE(waitUntil(
        [&] {
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   !window->isPreviewLoading() && !window->document()->isProcessorOperationActive();
        },
        testsupport::kEndsWithin));
    window->resize(600, 400);
    window->show();
    VTCurrentHeaderBar* bar = window->chrome()->currentHeaderBar();
    // Falls back to the first second-level heading if the page gives it some other id.
    evaluate(*window, "document.getElementById('setup') ? document.getElementById('setup').scrollIntoView() : "
                      "document.querySelectorAll('h2')[0].scrollIntoView(); 1");
    ASSERT_TRUE(waitUntil([&] { return bar->crumbs().size() == 2; }, 60s)) << bar->displayString().toStdString();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->displayString(), "Intro > Setup");
    // A click on a crumb jumps back to its heading.
    const QString id = bar->crumbs().first().id;
    // A crumb without an id sends no jump, so there would be nothing to wait for.
    if (!id.isEmpty()) {
        // A page still settling may scroll again: the click is repeated until the jump holds.
        EXPECT_TRUE(waitUntil(
            [&] {
                // Three points into the label is within the first crumb, "Intro".
                QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->textField()->x() + 3, bar->height() / 2));
                testsupport::spin(150ms);
                // The heading sits at the top of the view (or the page cannot scroll further).
                return evaluate(*window, "(function(){var r = document.getElementById(" +
                                             VTNSString::jsonStringLiteral(id) +
                                             ").getBoundingClientRect().top; return Math.abs(r) < 2 || "
                                             "window.scrollY < 1;})()")
                    .toBool();
            },
            8s))
            << id.toStdString() << " " << evaluate(*window, "window.scrollY").toDouble() << " "
            << evaluate(*window, "String(!!document.getElementById(" + VTNSString::jsonStringLiteral(id) +
                                     ")) + typeof Vantry.document.jumpToHeader").toString().toStdString();
    }
    window->close();
}

namespace {

// Parts added out of rank order, heard only while a test opens its window: what each finds
// already in the status bar shows where it ran.
bool g_recordingParts = false;
// Shared with the installers below and emptied by the test before it opens its window.
QStringList g_partsSeen;

// The names come out in the fixed order of the list, not in the order of installation. The order
// is therefore read from several snapshots taken while the window is being built.
QString partsInStatusBar(VTWindowChrome& chrome) {
    QStringList names;
    for (const char* name : {"exportButton", "wordCountField", "keywordDrawerButton"})
        if (chrome.window()->statusBar()->findChild<QWidget*>(QLatin1String(name)))
            names << QLatin1String(name);
    return names.join(u',');
}

// Runs before main(), so the installers are in place before a window opens. They stay registered
// for the whole process and run for other tests' windows too, hence the recording flag. The value
// itself only gives the initialiser something to set.
const bool g_partsAddedOutOfOrder = [] {
    // The part with the higher rank is added first on purpose; if parts ran in the order added,
    // its line would come first in the recording.
    VTWindowChrome::addPartInstaller(VTWindowChrome::kDrawerPanelRank - 1, [](VTWindowChrome& chrome) {
        if (g_recordingParts) g_partsSeen << "before the panels: " + partsInStatusBar(chrome);
    });
    VTWindowChrome::addPartInstaller(VTWindowChrome::kDrawerRank - 1, [](VTWindowChrome& chrome) {
        if (g_recordingParts) g_partsSeen << "before the drawer: " + partsInStatusBar(chrome);
    });
    // Has the same rank as the one before it, so only the order of adding can decide between them.
    VTWindowChrome::addPartInstaller(VTWindowChrome::kDrawerRank - 1, [](VTWindowChrome&) {
        if (g_recordingParts) g_partsSeen << QStringLiteral("before the drawer, added later");
    });
    return true;
}();

}  // namespace

// The parts the subsystems fit into a window's chrome go in by rank whatever the order they
// were added in, equal ranks in the order added: the export toggle, then the statistics
// drawer with the word count, then the keywords panel with its toggle.
TEST(WindowChrome, PartsGoInByRank) {
    const QString path = writeFile(scratchDir() + "/parts.md", "# Parts\n\nA few words.\n");
    g_partsSeen.clear();
    g_recordingParts = true;
    // The parts go in while open() runs, so the flag can be turned off as soon as it returns.
    VTPreviewWindow* window = openWindow(path);
    g_recordingParts = false;
    ASSERT_TRUE(window && window->chrome());
    // Just before the drawer's rank only the export button exists; just before the panels' rank
    // the word count has joined it. The keyword toggle appears only in the finished window.
    EXPECT_EQ(g_partsSeen, (QStringList{"before the drawer: exportButton", "before the drawer, added later",
                                        "before the panels: exportButton,wordCountField"}));
    EXPECT_EQ(partsInStatusBar(*window->chrome()), "exportButton,wordCountField,keywordDrawerButton");
    EXPECT_EQ(window->chrome()->wordCountField(),
              window->statusBar()->findChild<QToolButton*>(QStringLiteral("wordCountField")));
    window->close();
}
