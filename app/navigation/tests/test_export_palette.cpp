/*
 * Exercises the export palette from its title and scoring functions up to the panel itself, with a
 * small document object recording what the palette calls on it. The panel tests share one order:
 * target and options are set first, then the palette is presented over a window that has been
 * shown and settled. Typed text narrows the options, a Ctrl+digit or a direct trigger picks a row,
 * and the choice reaches the document as a call to the slot named by the option's action. Exports
 * and dismissals are counted on the document, so a test can tell a run export from a mere closing.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/navigation/ExportPalettePanelController.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "tests/support/KeyFocus.h"

using testsupport::waitUntil;

namespace {

// A document with export slots, counting what the palette asks of it.
class FakeDocument : public QObject {
    Q_OBJECT
  public:
    // Each slot logs its name with the trailing colon, the same spelling as an option's action, so
    // the log compares directly with the option that was run. A slot missing here makes its action
    // one the document cannot run, as with saveDOCX:.
    QStringList exported;
    int dismissals = 0;
  public Q_SLOTS:
    void saveMarkdown() { exported << QStringLiteral("saveMarkdown:"); }
    void saveHTML() { exported << QStringLiteral("saveHTML:"); }
    void saveODT() { exported << QStringLiteral("saveODT:"); }
    void savePDF() { exported << QStringLiteral("savePDF:"); }
    // Counted rather than flagged, so a second notice for the same closing would fail the tests
    // that expect exactly 1.
    void exportPaletteDidDismissByUser() { ++dismissals; }
};

VTExportOption option(const char* title, const char* action, QStringList keywords = {}) {
    VTExportOption o;
    o.title = QString::fromUtf8(title);
    o.action = QString::fromUtf8(action);
    o.keywords = keywords;
    return o;
}

VTExportOptionList sampleOptions() {
    VTExportOptionList list = {option("HTML", "saveHTML:"), option("PDF", "savePDF:"),
                               option("Markdown", "saveMarkdown:", {"md", "mmd"}),
                               option("ODT", "saveODT:", {"odt", "opendocument"}),
                               option("Word 2", "saveDOCX:")};
    // The label is fixed by the place in the full list, before filtering: HTML gets Ctrl+0 and
    // ODT, at index 3, gets Ctrl+3. It stays with the option when filtering moves the row.
    for (qsizetype i = 0; i < list.size(); ++i) list[i].shortcutDisplay = QStringLiteral("Ctrl+%1").arg(i);
    return list;
}

VTExportPaletteTarget targetFor(QObject* document) {
    VTExportPaletteTarget t;
    t.document = document;
    return t;
}

QStringList titles(const VTExportOptionList& list) {
    QStringList out;
    for (const VTExportOption& o : list) out << o.title;
    return out;
}

}  // namespace

// The leading Export goes whatever its case or surrounding spaces, then one trailing file, files,
// document or documents. Export OpenDocument file leaves OpenDocument, which is shown as ODT;
// Export alone leaves an empty title.
TEST(ExportPalette, DisplayTitlesDropExportAndOneEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"Export HTML file", "HTML"},     {"Export PDF document", "PDF"},
        {"Export OpenDocument file", "ODT"}, {"Export", ""},
        {"  export  ", ""},               {"Export Images files", "Images"},
        {"Markdown documents", "Markdown"}, {"Export Word", "Word"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(VTExportPaletteDisplayTitle(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ExportPalette, ScoresRankKeywordsWordsAndInitials) {
    const VTExportOptionList options = sampleOptions();
    // md: the Markdown keyword (1000) beats titles that merely contain the letters.
    EXPECT_EQ(titles(VTExportPaletteFilteredOptions(options, QStringLiteral("md"))).first(), QStringLiteral("Markdown"));
    // An exact keyword scores 1000. Below it come the start of a keyword, 920 for opendoc in
    // opendocument, and a whole title without regard to case, 900 for html.
    EXPECT_EQ(VTExportPaletteMatchScore(options[2], QStringLiteral("md")), 1000);
    EXPECT_EQ(VTExportPaletteMatchScore(options[0], QStringLiteral("html")), 900);
    EXPECT_EQ(VTExportPaletteMatchScore(options[3], QStringLiteral("opendoc")), 920);
    // A query of digits keeps every option with a title in the document's order, unless a
    // whole word matches it.
    EXPECT_EQ(titles(VTExportPaletteFilteredOptions(options, QStringLiteral("2"))),
              (QStringList{"Word 2", "HTML", "PDF", "Markdown", "ODT"}));
    // One or two letters never get the whole-title tests, which need three.
    EXPECT_EQ(VTExportPaletteMatchScore(option("Rich Text", "x:"), QStringLiteral("rt")), 500);
    // The space in the title does not count: richt is the beginning of richtext and scores 700,
    // above the 500 that rt gets from the two initials.
    EXPECT_EQ(VTExportPaletteMatchScore(option("Rich Text", "x:"), QStringLiteral("richt")), 700);
    EXPECT_EQ(VTExportPaletteMatchScore(option("", "x:"), QStringLiteral("q")), 0);
    EXPECT_TRUE(VTExportPaletteFilteredOptions(options, QStringLiteral("zzzz")).isEmpty());
    // A query of spaces counts as no query, so the options come back complete and in their own
    // order, unlike zzzz, which matches nothing.
    EXPECT_EQ(titles(VTExportPaletteFilteredOptions(options, QStringLiteral("  "))), titles(options));
}

// The buttons are handed over out of order and sorted by position: the top row from left to right,
// then the row below. A button without text takes its title from the tooltip, and the action comes
// from the object name or the vtAction property.
TEST(ExportPalette, OptionsComeFromTheExportBarInReadingOrder) {
    QWidget bar;
    auto* second = new QPushButton(QStringLiteral("Export OpenDocument file"), &bar);
    second->setObjectName(QStringLiteral("saveODT:"));
    second->setGeometry(120, 0, 100, 20);
    auto* first = new QPushButton(QString(), &bar);
    first->setToolTip(QStringLiteral("Export Markdown file"));
    first->setObjectName(QStringLiteral("saveMarkdown:"));
    first->setGeometry(0, 0, 100, 20);
    auto* below = new QPushButton(QStringLiteral("Export"), &bar);
    below->setProperty("vtAction", QStringLiteral("saveHTML:"));
    below->setGeometry(0, 30, 100, 20);
    const VTExportOptionList list = VTExportPaletteOptionsFromButtons({second, below, first});
    ASSERT_EQ(list.size(), 3);
    // The third button says only Export, which reduces to an empty title. It is still listed,
    // since its action can be run.
    EXPECT_EQ(titles(list), (QStringList{"Markdown", "ODT", ""}));
    EXPECT_EQ(list[0].keywords, (QStringList{"md", "mmd"}));
    EXPECT_EQ(list[1].keywords, (QStringList{"odt", "opendocument"}));
    EXPECT_EQ(list[2].action, QStringLiteral("saveHTML:"));
    // The digit follows the sorted position, not the order of the argument, where this button came
    // second.
    EXPECT_EQ(list[2].shortcutDisplay, QStringLiteral("Ctrl+2"));
}

TEST(ExportPalette, CtrlDigitRunsTheRowShownAndThePaletteClosesAfterTheExport) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    navtest::settle(&window);
    FakeDocument doc;
    ExportPalettePanelController palette;
    palette.setTarget(targetFor(&doc));
    palette.setExportOptions(sampleOptions());
    palette.presentForWindow(nullptr);
    EXPECT_FALSE(palette.isVisible());  // never without a window
    palette.presentForWindow(&window);
    ASSERT_TRUE(palette.isVisible());
    navtest::expectScreenshot(&palette, {QStringLiteral("Export Palette"), QStringLiteral("Search exports\u2026")});
    // After filtering, the row labelled Ctrl+3 is first and Ctrl+0 runs it.
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    QTest::keyClicks(palette.searchField(), QStringLiteral("odt"));
    ASSERT_EQ(palette.filteredOptions().first().shortcutDisplay, QStringLiteral("Ctrl+3"));
    // Sent straight to the handler to see its return value. Even unfiltered the list ends at row
    // 4, so Ctrl+5 has no row and the key is left unhandled.
    QKeyEvent tooFar(QEvent::KeyPress, Qt::Key_5, Qt::ControlModifier, QStringLiteral("5"));
    EXPECT_FALSE(palette.handleKeyEvent(&tooFar));
    QElapsedTimer clock;
    // Started before the key press, so the time measured at the end includes the whole dismissal
    // delay.
    clock.start();
    QTest::keyClick(palette.searchField(), Qt::Key_0, Qt::ControlModifier);
    // The row is marked and announces Exporting before the event loop runs again, so these two
    // checks need no waiting.
    EXPECT_EQ(palette.activatedRow(), 0);
    EXPECT_EQ(palette.tableView()->item(0, 1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Exporting"));
    ASSERT_TRUE(waitUntil([&] { return doc.exported == QStringList{QStringLiteral("saveODT:")}; }));
    // The export has already run here and the palette is still up: the closing is a later step of
    // its own.
    EXPECT_TRUE(palette.isVisible());
    ASSERT_TRUE(waitUntil([&] { return !palette.isVisible(); }));
    // The 20 ms of slack allow for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), ExportPalettePanelController::kDismissDelayMs - 20);
    EXPECT_EQ(doc.dismissals, 1);
    // Closing resets the row to -1, so the next presentation starts with no row marked.
    EXPECT_EQ(palette.activatedRow(), -1);
}

TEST(ExportPalette, StaysOpenWhenAnotherWindowTakesTheFocusAndEscapeTellsTheDocument) {
    QWidget window;
    window.show();
    navtest::settle(&window);
    FakeDocument doc;
    ExportPalettePanelController palette;
    palette.setTarget(targetFor(&doc));
    palette.setExportOptions(sampleOptions());
    palette.presentForWindow(&window);
    // Keys typed before the palette's window has the focus could be lost, so both the window and
    // the search field are awaited.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == palette.windowHandle(); }));
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    QTest::keyClicks(palette.searchField(), QStringLiteral("pdf"));
    QWidget savePanel;
    savePanel.show();
    savePanel.activateWindow();
    // Without this wait the next check could pass before the focus had moved, and would prove
    // nothing about losing it.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == savePanel.windowHandle(); }));
    EXPECT_TRUE(palette.isVisible());
    // Reopening lists every option while the field keeps its text.
    palette.setExportOptions(sampleOptions());
    // Setting the options drops the filter but not the text, so all 5 rows are listed although the
    // field still says pdf.
    EXPECT_EQ(palette.filteredOptions().size(), 5);
    EXPECT_EQ(palette.searchField()->text(), QStringLiteral("pdf"));
    palette.presentForWindow(&window);
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    QTest::keyClick(palette.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());
    // The count of 1 also shows that losing the focus earlier was not reported as a dismissal.
    EXPECT_EQ(doc.dismissals, 1);
}

TEST(ExportPalette, AnOptionTheDocumentCannotRunClosesAtOnce) {
    QWidget window;
    window.show();
    navtest::settle(&window);
    FakeDocument doc;
    ExportPalettePanelController palette;
    palette.setTarget(targetFor(&doc));
    palette.setExportOptions(sampleOptions());
    palette.presentForWindow(&window);
    // With no such slot there is nothing to wait for, so the palette skips the delay and is hidden
    // when the call returns. The document is still told of the dismissal.
    palette.triggerOptionAtIndex(4);  // saveDOCX: is not a slot of the document
    EXPECT_FALSE(palette.isVisible());
    EXPECT_EQ(doc.dismissals, 1);
    // Gives a deferred call 30 ms to arrive, since an export normally runs after the row is
    // activated.
    testsupport::spin(std::chrono::milliseconds(30));
    EXPECT_TRUE(doc.exported.isEmpty());
}

#include "test_export_palette.moc"
