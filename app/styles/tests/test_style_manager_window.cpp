// The style manager window: its list, filter and sample page, imports and drops, the rows and
// what is done through them. Alerts are scripted; the sample page is a real headless web view.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "app/styles/VTStyleTableModel.h"
#include "app/styles/tests/StylesTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TimeBounds.h"

using namespace stylestest;

namespace {

// Drives one style manager window through its controls and methods, then compares what it shows
// with the shared style list, the scripted alerts and the count of posted updates. Answers for
// alerts are queued with the prompter before the step that raises them. Rows are positions among
// the entries shown, so under a filter they differ from positions in styles(). Tests that change
// the list directly while the window is open call refreshStyleData() before looking at the window
// again.
class ManagerWindow : public StyleManagerWindowTest {
  protected:
    void SetUp() override {
        StyleManagerWindowTest::SetUp();
        // Counting begins only after the base set-up, so whatever it posts is not part of the
        // expected numbers.
        posts = 0;
        token = platform::NotificationCenter::defaultCenter().addObserver(
            VTStyleManager::kStyleMenuUpdatedNotification,
            [this](const platform::Notification&) { ++posts; });
    }
    void TearDown() override {
        // The observer captures this fixture, so it has to go before the fixture does. Removing it
        // ahead of the base tear-down also keeps late posts out of the count.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        StyleManagerWindowTest::TearDown();
    }
    QStringList shownNames() const { return names(controller->visibleStyleEntries()); }
    QString selectedName() const {
        // The row indexes the shown entries, not the whole list. A negative row means nothing is
        // selected and gives a null string.
        const int row = controller->selectedRow();
        return row < 0 ? QString() : controller->visibleStyleEntries()[row].name();
    }
    // A name that is not shown selects nothing and reports nothing, so later checks would look at
    // the old selection. The assertion leaves only this helper, not the calling test.
    void select(const QString& name) {
        for (const VTStyleEntry& e : controller->visibleStyleEntries()) {
            if (e.name() == name) {
                ASSERT_TRUE(controller->selectStyleWithIdentifier(e.identifier()));
            }
        }
    }
    // Gives -1 for a name that is filtered out or hidden. Callers that go on to a cell widget need
    // a name that is on show, because the widget is used without a null check.
    int rowOf(const QString& name) const { return int(shownNames().indexOf(name)); }
    // Finds the widget placed in a cell. The column is looked up by its identifier, so these tests
    // do not depend on the column order.
    QWidget* cell(int row, const char* column) const {
        return controller->tableView()->indexWidget(controller->tableView()->model()->index(
            row, VTStyleTableModel::columnOf(QString::fromLatin1(column))));
    }
    // The check box is a descendant of the cell's widget, not the widget itself, hence the search
    // through its children.
    QCheckBox* enabledBox(int row) const { return cell(row, "enabled")->findChild<QCheckBox*>(); }
    VTStyleActionCellView* actions(int row) const {
        return qobject_cast<VTStyleActionCellView*>(cell(row, "actions"));
    }
    // Builds the data of a drag of local files. The caller owns it; get() on the returned
    // temporary stays valid until the end of the full expression, which covers the drag call it is
    // passed to.
    static std::unique_ptr<QMimeData> files(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }
    // Builds the data of a row drag inside the table: the text is a comma-separated list of shown
    // row numbers, such as "2,3".
    static std::unique_ptr<QMimeData> rows(const QString& text) {
        auto data = std::make_unique<QMimeData>();
        data->setData(kStyleRowDragType, text.toUtf8());
        return data;
    }

    int posts = 0;
    // Handle returned by addObserver, needed to remove that same observer again.
    quint64 token = 0;
};

}  // namespace

TEST_F(ManagerWindow, TheFilterMatchesLettersInOrder) {
    // "gthb" matches because g, t, h and b occur in that order in "GitHub"; "hg" fails because no
    // g follows the h. Case is ignored. An empty filter matches even an empty name, while "a"
    // cannot match one.
    const struct {
        const char* filter;
        const char* name;
        bool matches;
    } cases[] = {
        {"gthb", "GitHub", true}, {"GIT", "GitHub", true}, {"hg", "GitHub", false},
        {"", "", true},           {"a", "", false},        {"gh", "Good Neighbor", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTStyleManagerWindowController::fuzzyMatchString(c.filter, c.name), c.matches)
            << c.filter << " " << c.name;

    open();
    // Setting the text is enough to filter the table; no further call is made before the rows are
    // checked.
    controller->searchField()->setText("gthb");
    EXPECT_EQ(shownNames(), QStringList({"GitHub"}));
    EXPECT_EQ(selectedName(), "GitHub");
    controller->searchField()->setText("hg");
    EXPECT_TRUE(shownNames().isEmpty());
    // With no row left there is no style to preview, so the title falls back to a dash and the
    // page to an empty body.
    EXPECT_EQ(controller->previewTitleLabel()->text(), "Preview: —");
    EXPECT_EQ(controller->lastPreviewHTML(), "<body></body>");
    controller->searchField()->setText("");
    EXPECT_EQ(shownNames().size(), 9);
}

TEST_F(ManagerWindow, HiddenDisabledStylesLeaveTheTable) {
    open();
    controller->showDisabledCheckbox()->click();  // off
    EXPECT_FALSE(controller->showsDisabledStyles());
    select("Meadow");
    // The click changes the entry in the shared list, and because disabled styles are hidden the
    // row goes away at once. The selected entry is then no longer shown, so the selection falls
    // back to row 0.
    enabledBox(rowOf("Meadow"))->click();  // disable the selected entry
    EXPECT_FALSE(styles().styleEntryWithIdentifier("builtin-meadow").enabled());
    EXPECT_FALSE(shownNames().contains("Meadow"));
    EXPECT_EQ(controller->selectedRow(), 0);
    // Only a lower bound: at least one update has to be posted, the exact number is left open.
    EXPECT_GE(posts, 1);
    controller->showDisabledCheckbox()->click();  // on again
    EXPECT_TRUE(shownNames().contains("Meadow"));
    // The row is looked up afresh, since the table has lost and regained it since the last lookup.
    EXPECT_FALSE(enabledBox(rowOf("Meadow"))->isChecked());
}

TEST_F(ManagerWindow, TheSamplePageTakesTheStylesheetLastAndFollowsTheDarkChoice) {
    // This stylesheet holds one of the page's own placeholders and a closing style tag. If the
    // title were filled in after the stylesheet, the placeholder inside the CSS would be replaced
    // as well.
    const VTStyleEntry tricky = addCustomStyle(
        "Tricky", "h1::after { content: '@@PREVIEW_TITLE@@'; }\n/* </style><script>x()</script> */");
    open();
    select("Tricky");
    EXPECT_EQ(controller->previewTitleLabel()->text(), "Preview: Tricky");
    const QString html = controller->lastPreviewHTML();
    EXPECT_TRUE(html.contains("content: '@@PREVIEW_TITLE@@'"));  // the stylesheet is left alone
    // The slash of the closing tag gets a backslash, so the browser does not end the style element
    // there and the script text stays inside the CSS comment.
    EXPECT_TRUE(html.contains("<\\/style><script>"));
    EXPECT_FALSE(html.contains("</style><script>"));
    EXPECT_TRUE(html.contains("<title>Style Preview</title>"));
    EXPECT_TRUE(html.contains("<body class=\"\">"));

    appearance->dark = true;  // follows the system until the check box is used
    // Another style is selected after the appearance changes, so that the HTML checked next was
    // made under the new setting.
    select("GitHub");
    EXPECT_TRUE(controller->lastPreviewHTML().contains("<body class=\"inverted\">"));
    // Ticks the box first so that the click that follows surely turns it off. Only click() counts
    // as use by hand here; setChecked() does not emit clicked.
    controller->darkPreviewCheckbox()->setChecked(true);
    controller->darkPreviewCheckbox()->click();  // off: from now on the box decides
    appearance->dark = true;
    select("Ink");
    // The system is still dark, yet the body has no "inverted" class: the box now overrides the
    // appearance.
    EXPECT_TRUE(controller->lastPreviewHTML().contains("<body class=\"\">"));
    EXPECT_TRUE(controller->previewOverrideEnabled());

    // A Sass style shows its compiled CSS; one that does not compile shows no stylesheet.
    const VTStyleEntry broken = addCustomStyle("Broken", "a {", "broken.scss");
    // The style was added while the window was open. Without the refresh it might not be listed,
    // and select() would pass over it without a word.
    controller->refreshStyleData();
    select("Broken");
    EXPECT_TRUE(controller->lastPreviewHTML().contains("<style></style>"));
    // The failure is kept under the file's path, so it can be asked for after the preview has come
    // out empty.
    EXPECT_FALSE(VTSassCompiler::lastErrorMessageForPath(broken.path()).isEmpty());
    (void)tricky;
}

TEST_F(ManagerWindow, TheSamplePageRendersInARealWebView) {
    // Set before the window opens, so the sample is dark from its first load.
    appearance->dark = true;
    open();
    select("Alpine");
    platform::WebView* view = controller->previewWebView();
    ASSERT_NE(view, nullptr);
    QVariant answer;
    // One question at a time, each answer waited for: an answer still on its way when the
    // test ends would be written into a frame that is gone.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The script answers with an empty string until the body and the heading exist, and a call
        // without an answer becomes an empty variant. Both fail the prefix test, so the question
        // is asked again.
        answer = platform::runJavaScriptSync(view,
                                             "document.body && document.querySelector('h1') ? "
                                             "document.body.className + '|' + "
                                             "getComputedStyle(document.body).backgroundColor + '|' + "
                                             "document.querySelector('h1').textContent : ''",
                                             testsupport::kEndsWithin)
                     .value_or(QVariant());
        return answer.toString().startsWith("inverted|");
    }));
    // The loop waits only for the class. Colour and heading are compared afterwards, so a mismatch
    // shows the value received instead of just running out of time.
    EXPECT_EQ(answer.toString(), "inverted|rgb(30, 31, 34)|Heading 1 styling");
}

TEST_F(ManagerWindow, ImportsMoveOrCopyWithTheCheckBoxOrUseFilesWhereTheyAre) {
    open();
    const QString downloads = testsupport::scratchDir("Downloads");
    const QString foo = testsupport::writeFile(downloads + "/Foo.css", "f{}");
    const QString bar = testsupport::writeFile(downloads + "/Bar.scss", "b{c:d}");
    // Takes the name Foo.css in the custom folder, so the imported file of that name has to become
    // "Foo 2.css" and its entry "Foo 2".
    testsupport::writeFile(customFolder() + "/Foo.css", "existing{}");

    // The check box starts off; ticked, the first button moves.
    prompter->answer(0, {true});
    // Three paths go in but only two entries come out: notes.txt is no stylesheet and is passed
    // over without spoiling the others. One alert covers the whole batch.
    EXPECT_TRUE(controller->importStylesFromFilePaths({foo, bar, downloads + "/notes.txt"}));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Do you want to copy these Styles to Vantry's custom styles folder?");
    EXPECT_EQ(prompter->alerts[0].informativeText, "Styles will be stored in:\n" + customFolder());
    EXPECT_EQ(prompter->alerts[0].buttons,
              QStringList({"Copy to Custom Styles Folder", "Use from Current Location"}));
    // The alert opened with the Copy title; ticking the box changed the first button while the
    // alert was up.
    EXPECT_EQ(prompter->firstButtonTitles.last(), "Move to Custom Styles Folder");
    EXPECT_EQ(prompter->alerts[0].suppressionButtonTitle, "Remove original CSS file");
    EXPECT_FALSE(prompter->alerts[0].suppressionButtonChecked);
    EXPECT_FALSE(QFileInfo::exists(foo));
    QList<VTStyleEntry> list = styles().orderedEntries();
    // Nine built-ins fill positions 0 to 8, so the imports land at 9 and 10 in the order they were
    // passed. The last one added ends up selected.
    EXPECT_EQ(list[9].name(), "Foo 2");
    EXPECT_EQ(list[9].path(), customFolder() + "/Foo 2.css");
    EXPECT_EQ(list[10].name(), "Bar");
    EXPECT_EQ(selectedName(), "Bar");
    // One update for the whole import, not one for each file.
    EXPECT_EQ(posts, 1);
    // The button title is held only while the alert is up and is empty again afterwards.
    EXPECT_TRUE(controller->importStyleCopyMoveButtonTitle().isEmpty());

    // Left as it starts, it copies and leaves the source.
    const QString baz = testsupport::writeFile(downloads + "/Baz.css", "z{}");
    prompter->answer(0);
    EXPECT_TRUE(controller->importStylesFromFilePaths({baz}));
    EXPECT_EQ(prompter->alerts.back().buttons.value(0), "Copy to Custom Styles Folder");
    EXPECT_EQ(prompter->alerts.back().messageText, "Do you want to copy this Style to Vantry's custom styles folder?");
    EXPECT_TRUE(QFileInfo::exists(baz));
    EXPECT_EQ(styles().orderedEntries().last().path(), customFolder() + "/Baz.css");

    // Where they are: the chosen path; a Sass file's folder gets a grant too.
    const QString other = testsupport::scratchDir("Themes");
    const QString sassy = testsupport::writeFile(other + "/Sassy.sass", "a\n  b: c\n");
    prompter->answer(1);
    EXPECT_TRUE(controller->importStylesFromFilePaths({sassy}));
    EXPECT_EQ(styles().orderedEntries().last().path(), sassy);
    // The grant is stored under the folder's path, not under that of the file.
    EXPECT_TRUE(defaults().dictionaryForKey("sandboxSecureBookmarks").contains(other));

    // Known paths and files inside the folder: no alert, nothing twice.
    const size_t alerts = prompter->alerts.size();
    // False means that nothing was added: this path is already in the list.
    EXPECT_FALSE(controller->importStylesFromFilePaths({sassy}));
    const QString inside = testsupport::writeFile(customFolder() + "/Inside.css", "i{}");
    // A file that already lies in the custom folder is listed in place, so there is nothing to ask
    // about copying.
    EXPECT_TRUE(controller->importStylesFromFilePaths({inside}));
    EXPECT_EQ(prompter->alerts.size(), alerts);
    EXPECT_EQ(styles().orderedEntries().last().path(), inside);
}

TEST_F(ManagerWindow, AFailedCopyIsReportedAndSkipsOnlyThatFile) {
    open();
    const QString downloads = testsupport::scratchDir("Downloads");
    QDir().mkpath(downloads + "/folder.css");  // exists, but cannot be copied
    const QString good = testsupport::writeFile(downloads + "/Good.css", "g{}");
    // Answers are used up in order: this one chooses to copy with the box unticked, the next one
    // dismisses the error alert.
    prompter->answer(0, {false});
    prompter->answer(0);
    // Still true, because one of the two files was added.
    EXPECT_TRUE(controller->importStylesFromFilePaths({downloads + "/folder.css", good}));
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(prompter->alerts[1].messageText, "Could not add the style file.");
    EXPECT_FALSE(prompter->alerts[1].informativeText.isEmpty());
    EXPECT_EQ(styles().orderedEntries().last().name(), "Good");
}

TEST_F(ManagerWindow, DragsShowWhatADropWouldDo) {
    open();
    const QString dir = testsupport::scratchDir("drag");
    const QString a = testsupport::writeFile(dir + "/a.css", "a{}");
    const QString b = testsupport::writeFile(dir + "/b.scss", "b{}");
    // The upper-case extension has to count as a stylesheet too; the overlay text for three styles
    // below depends on it.
    const QString c = testsupport::writeFile(dir + "/c.SASS", "c");
    const QString text = testsupport::writeFile(dir + "/notes.txt", "");
    EXPECT_EQ(controller->dragOperationForExternalDraggingInfo(files({a}).get()), Qt::CopyAction);
    ASSERT_NE(controller->dragOverlayView(), nullptr);
    // Asks whether the overlay would show if the window did, so the check does not depend on the
    // window being on screen.
    EXPECT_TRUE(controller->dragOverlayView()->isVisibleTo(controller->window()));
    EXPECT_EQ(controller->dragOverlayView()->overlayText(), "Add a Custom Style");
    controller->dragOperationForExternalDraggingInfo(files({a, b, c}).get());
    EXPECT_EQ(controller->dragOverlayView()->overlayText(), "Add 3 Custom Styles");
    // A single unsuitable file turns down the whole drag and hides the overlay left from the drag
    // before.
    EXPECT_EQ(controller->dragOperationForExternalDraggingInfo(files({a, text}).get()),
              Qt::IgnoreAction);
    EXPECT_FALSE(controller->dragOverlayView()->isVisibleTo(controller->window()));

    // A stylesheet already listed: nothing added, nothing refreshed or posted.
    prompter->answer(1);
    // The first drop uses the file where it is and posts once. The second finds its path already
    // listed, returns false and leaves the count at 1.
    EXPECT_TRUE(controller->performExternalDragOperation(files({a}).get()));
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(controller->performExternalDragOperation(files({a}).get()));
    EXPECT_EQ(posts, 1);
    // The table imports dropped files wherever they land and always accepts.
    EXPECT_TRUE(controller->acceptDrop(controller->tableView(), files({a}).get(), 0));
}

TEST_F(ManagerWindow, DropsOfAThousandFilesOrOfLinkLoopsEndPromptly) {
    open();
    const QString dir = testsupport::scratchDir("many");
    QStringList paths;
    for (int i = 0; i < 1000; ++i)
        paths << testsupport::writeFile(dir + QString("/s%1.css").arg(i), "p{}");
    // The first argument is the target and the second the link to create, so loop.css points at
    // itself and loopdir leads to a path inside itself. Neither can ever be resolved to a file.
    QFile::link(dir + "/loop.css", dir + "/loop.css");                 // links to itself
    QFile::link(dir + "/loopdir", dir + "/loopdir/inner.css");         // through a loop
    paths << dir + "/loop.css" << dir + "/loopdir/inner.css";
    QElapsedTimer timer;
    // Started after the files are written, so only the drag check and the import are timed.
    timer.start();
    prompter->answer(1);
    // The two looping links have the right extension, so the drag as a whole is still accepted.
    EXPECT_EQ(controller->dragOperationForExternalDraggingInfo(files(paths).get()), Qt::CopyAction);
    EXPECT_TRUE(controller->performExternalDragOperation(files(paths).get()));
    EXPECT_LT(timer.elapsed(), 60000);
    // Only the thousand real files are added to the nine built-ins; the two links add nothing.
    EXPECT_EQ(styles().count(), 9 + 1000);
    EXPECT_EQ(shownNames().size(), 1009);
}

TEST_F(ManagerWindow, RowDragStrings) {
    using W = VTStyleManagerWindowController;
    EXPECT_EQ(W::pasteboardStringForRowIndexes({0, 3, 4}), "0,3,4");
    // No rows give a null string, not merely an empty one.
    EXPECT_TRUE(W::pasteboardStringForRowIndexes({}).isNull());
    // Pieces are trimmed, blank ones are skipped and negative numbers dropped, so " 2 , ,5" gives
    // 2 and 5. A piece that is no number reads as 0, which is why "x,1" gives rows 0 and 1.
    const struct {
        const char* text;
        std::set<int> rows;
    } cases[] = {{"0,3,4", {0, 3, 4}}, {" 2 , ,5", {2, 5}}, {"x,1", {0, 1}},
                 {"-1,-2", {}},        {"", {}}};
    for (const auto& c : cases) EXPECT_EQ(W::rowIndexesFromPasteboardString(c.text), c.rows) << c.text;
}

TEST_F(ManagerWindow, DraggedRowsMoveAsABlock) {
    open();
    auto* table = controller->tableView();
    // Rows 2 and 3 above row 0: both to the top, in their order.
    EXPECT_EQ(controller->validateDrop(table, rows("2,3").get(), 0), Qt::MoveAction);
    // A drop position is the gap above the row of that number. For the block of rows 2 and 3, gaps
    // 2, 3 and 4 are its upper edge, its middle and its lower edge, so a drop there would change
    // nothing.
    for (int r : {2, 3, 4}) EXPECT_EQ(controller->validateDrop(table, rows("2,3").get(), r), Qt::IgnoreAction);
    EXPECT_FALSE(controller->acceptDrop(table, rows("2,3").get(), 3));
    // The list began Alpine, Ink, Meadow, GitHub. Taking out rows 2 and 3 and putting them at gap
    // 0 keeps their own order and pushes the other two down.
    EXPECT_TRUE(controller->acceptDrop(table, rows("2,3").get(), 0));
    EXPECT_EQ(names(styles().orderedEntries()).mid(0, 4),
              QStringList({"Meadow", "GitHub", "Alpine", "Ink"}));
    EXPECT_EQ(controller->selectedRow() >= 0, true);

    // With a filter, below the last shown row is the very end of the whole list.
    controller->searchField()->setText("a");  // Meadow, Alpine, Ramble, Manuscript
    // One past the last shown row, which as a drop position means the gap beneath it.
    const int last = int(controller->visibleStyleEntries().size());
    const QString moved = controller->visibleStyleEntries()[0].name();
    EXPECT_TRUE(controller->acceptDrop(table, rows("0").get(), last));
    EXPECT_EQ(styles().orderedEntries().last().name(), moved);
    // Above a shown row: just before that row's entry in the whole list.
    const QString before = controller->visibleStyleEntries()[1].name();
    const QString target = controller->visibleStyleEntries()[2].name();
    const QString lastShown = controller->visibleStyleEntries().last().name();
    // The entry moved to the end a moment ago is now also the last one shown, so this drag picks
    // it up again and drops it at gap 2.
    EXPECT_TRUE(controller->acceptDrop(table, rows(QString::number(last - 1)).get(), 2));
    const QStringList order = names(styles().orderedEntries());
    // Compared in the whole list, so an unshown entry between the two would make this fail.
    EXPECT_EQ(order.indexOf(lastShown) + 1, order.indexOf(target));
    (void)before;
}

TEST_F(ManagerWindow, TheSpaceBarTogglesTheSelection) {
    open();
    // Makes the first three rows a mixed selection: the second is off, the others are on.
    styles().updateEntryWithIdentifier("builtin-ink", [](VTStyleEntry& e) { e.setEnabled(false); });
    controller->refreshStyleData();
    auto* table = controller->tableView();
    table->selectionModel()->clearSelection();
    for (int r : {0, 1, 2}) table->selectionModel()->select(table->model()->index(r, 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A mixed selection is switched on as a whole. Only when all of its rows are on does the next
    // press switch them all off.
    QTest::keyClick(table, Qt::Key_Space);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(styles().entryAtIndex(i).enabled());
    QTest::keyClick(table, Qt::Key_Space);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(styles().entryAtIndex(i).enabled());
    // The fourth row was not selected and must stay as it was.
    EXPECT_TRUE(styles().entryAtIndex(3).enabled());
    QTest::keyClick(table, Qt::Key_Space, Qt::ShiftModifier);  // not the plain space bar
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(styles().entryAtIndex(i).enabled());
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Space);
    // With nothing selected the key only beeps; the presses before it made no sound.
    EXPECT_EQ(beeps, 1);
}

TEST_F(ManagerWindow, RenamingTrimsAndKeepsNamesOfWhiteSpace) {
    open();
    auto* model = controller->tableView()->model();
    const QModelIndex name = model->index(rowOf("Ink"), VTStyleTableModel::columnOf("name"));
    // A name of blanks alone is empty once trimmed, so the old name is kept.
    model->setData(name, "   ", Qt::EditRole);
    EXPECT_EQ(styles().styleEntryWithIdentifier("builtin-ink").name(), "Ink");
    // Only the ends are trimmed; the blank between the two words stays.
    model->setData(name, "  Blue Ink \n", Qt::EditRole);
    EXPECT_EQ(styles().styleEntryWithIdentifier("builtin-ink").name(), "Blue Ink");
    EXPECT_EQ(selectedName(), "Blue Ink");
    // The row's restore button gives the built-in its name back.
    actions(rowOf("Blue Ink"))->restoreButton->click();
    EXPECT_EQ(styles().styleEntryWithIdentifier("builtin-ink").name(), "Ink");
    EXPECT_TRUE(actions(rowOf("Ink"))->restoreButton->isVisibleTo(actions(rowOf("Ink"))));
}

TEST_F(ManagerWindow, RowButtonsActOnTheirRowsEntryUnderAFilter) {
    const VTStyleEntry mine = addCustomStyle("Mine", "m{}");
    open();
    // Under this filter Mine is shown row 0 but stands at position 9 in the whole list. A button
    // that used its row number on the whole list would act on the first built-in.
    controller->searchField()->setText("mine");
    ASSERT_EQ(shownNames(), QStringList({"Mine"}));
    VTStyleActionCellView* row = actions(0);
    EXPECT_TRUE(row->deleteButton->isEnabled());
    EXPECT_FALSE(row->restoreButton->isVisibleTo(row));
    row->revealButton->click();
    EXPECT_EQ(workspace->revealed, QStringList({mine.path()}));
    prompter->answer(0);  // "Default Editor" (no style generator to offer yet)
    row->editButton->click();
    EXPECT_EQ(prompter->alerts.back().messageText, "Open style in…");
    EXPECT_EQ(prompter->alerts.back().buttons, QStringList({"Default Editor", "Cancel"}));
    EXPECT_EQ(workspace->opened, QStringList({mine.path()}));

    QString generatorPath;
    // Only the second opener is supplied. From here on the alert offers "Style Generator" first,
    // so answer 0 no longer means the default editor.
    VTSetStyleOpeners({nullptr, [&](const QString& path, const QString&) { generatorPath = path; }});
    prompter->answer(0);
    row->editButton->click();
    EXPECT_EQ(prompter->alerts.back().buttons.first(), "Style Generator");
    EXPECT_EQ(generatorPath, mine.path());

    // The duplicate follows the entry it was made from, and is selected.
    row->duplicateButton->click();
    // Mine stands at 9 after the nine built-ins, so its duplicate goes to 10. "Mine 2" also
    // matches the filter, which lets it be shown and selected.
    EXPECT_EQ(styles().entryAtIndex(10).name(), "Mine 2");
    EXPECT_EQ(selectedName(), "Mine 2");
}

TEST_F(ManagerWindow, EditAndRevealExplainWhatIsMissing) {
    const VTStyleEntry gone = styles().createCustomStyleWithName("Gone", "/nowhere/gone.css", 99, true);
    const VTStyleEntry bare = styles().createCustomStyleWithName("Bare", "", 99, true);
    open();
    // Stands in for a row's button: the controller reads the row number from the sender's tag
    // property, so one button can speak for row after row.
    QToolButton edit;
    edit.setProperty(VTStyleManagerWindowController::kTagProperty, 0);  // Alpine
    controller->editStyle(&edit);
    EXPECT_EQ(prompter->alerts.back().messageText, "Built-in styles are read-only.");
    // Row 9 is Gone, whose path leads to no file; row 10 below is Bare, which has no path at all.
    edit.setProperty(VTStyleManagerWindowController::kTagProperty, 9);
    controller->editStyle(&edit);
    EXPECT_EQ(prompter->alerts.back().messageText, "Style file not found on disk.");
    controller->revealSelectedStyle(&edit);
    EXPECT_EQ(prompter->alerts.back().messageText, "The style file could not be found.");
    edit.setProperty(VTStyleManagerWindowController::kTagProperty, 10);
    controller->editStyle(&edit);
    EXPECT_EQ(prompter->alerts.back().messageText, "This style has no editable file on disk.");
    // Without a path, reveal only beeps, while edit explains the matter in an alert.
    controller->revealSelectedStyle(&edit);
    EXPECT_EQ(beeps, 1);
    // Senders that are no buttons, and tags out of range, do nothing.
    const size_t alerts = prompter->alerts.size();
    QObject notAButton;
    // Tag 9 is a valid row, so it is the sender's type alone that gets this call ignored.
    notAButton.setProperty(VTStyleManagerWindowController::kTagProperty, 9);
    controller->editStyle(&notAButton);
    // Eleven entries make rows 0 to 10, so this is the first number past the end.
    edit.setProperty(VTStyleManagerWindowController::kTagProperty, 11);
    controller->editStyle(&edit);
    EXPECT_EQ(prompter->alerts.size(), alerts);
    (void)gone;
    (void)bare;
}

TEST_F(ManagerWindow, DeletingAStyle) {
    const VTStyleEntry keep = addCustomStyle("Keep", "k{}");
    const VTStyleEntry trash = addCustomStyle("Trash", "t{}");
    const VTStyleEntry gone = addCustomStyle("Gone", "g{}");
    // Leaves the file without write permission, so that the later move to the Trash has to deal
    // with a read-only file.
    QFile::setPermissions(trash.path(), QFileDevice::ReadOwner);
    open();
    // Built-ins are never removed.
    controller->deleteSelectedStyle(actions(rowOf("Alpine"))->deleteButton);
    EXPECT_EQ(beeps, 1);

    prompter->answer(0);  // Remove Reference
    actions(rowOf("Keep"))->deleteButton->click();
    EXPECT_EQ(prompter->alerts.back().messageText, "Remove “Keep”?");
    EXPECT_EQ(prompter->alerts.back().buttons,
              QStringList({"Remove Reference", "Move to Trash", "Cancel"}));
    // Removing the reference takes the entry out of the list and leaves the file on disk.
    EXPECT_TRUE(QFileInfo::exists(keep.path()));
    EXPECT_TRUE(styles().styleEntryWithIdentifier(keep.identifier()).isNull());

    prompter->answer(1);  // Move to Trash: made owner-writable first
    actions(rowOf("Trash"))->deleteButton->click();
    EXPECT_FALSE(QFileInfo::exists(trash.path()));
    EXPECT_TRUE(styles().styleEntryWithIdentifier(trash.identifier()).isNull());

    // A file that cannot go to the Trash: the alert, then the entry goes all the same.
    QFile::remove(gone.path());
    prompter->answer(1);
    prompter->answer(0);
    actions(rowOf("Gone"))->deleteButton->click();
    EXPECT_EQ(prompter->alerts.back().messageText, "Couldn’t move the CSS file to Trash.");
    EXPECT_TRUE(styles().styleEntryWithIdentifier(gone.identifier()).isNull());
    // The last entry of the list was removed: the new last entry is selected.
    EXPECT_EQ(selectedName(), "Grouch");
}

TEST_F(ManagerWindow, RestoreBuiltinsAsksAboutTheOrder) {
    open();
    // Position 9 is the gap after the last of nine entries, so Alpine ends at index 8 once it has
    // been taken out of the front.
    styles().moveEntriesAtIndexes({0}, 9);
    controller->refreshStyleData();
    prompter->answer(0);  // Keep Current Order
    controller->restoreBuiltinsButton()->click();
    EXPECT_EQ(prompter->alerts.back().messageText, "Restore Default Styles");
    EXPECT_EQ(styles().entryAtIndex(8).name(), "Alpine");
    prompter->answer(1);  // Restore Default Order
    controller->restoreBuiltinsButton()->click();
    EXPECT_EQ(styles().entryAtIndex(0).name(), "Alpine");
    EXPECT_EQ(shownNames().first(), "Alpine");
    // Two posts in all for the move, the refresh and both restores.
    EXPECT_EQ(posts, 2);
}

TEST_F(ManagerWindow, WindowTextsAndTheShortcutLegend) {
    defaults().setBool(true, "useCommandNumberForStyles");
    open();
    EXPECT_EQ(controller->window()->windowTitle(), "Manage Styles");
    EXPECT_EQ(controller->searchField()->placeholderText(), "Filter Styles");
    EXPECT_FALSE(controller->galleryButton()->isVisibleTo(controller->window()));
    EXPECT_EQ(controller->shortcutLegendLabel()->text(),
              "Shortcuts update based on order (Ctrl+1-9, Ctrl+Alt+1-0, Ctrl+Meta+1-0)");
    defaults().setBool(false, "useCommandNumberForStyles");
    // The open window has to follow the changed setting by itself; the label is polled because the
    // change may reach it only later.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return controller->shortcutLegendLabel()->text() ==
               "Shortcuts update based on order (Ctrl+Alt+1-0, Ctrl+Meta+1-0)";
    }));
    EXPECT_EQ(controller->tableView()->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole),
              "Controls");
    // Every control's symbol is painted from an installed font, not as a missing-glyph box.
    VTStyleActionCellView* row = actions(0);
    ASSERT_TRUE(row);
    const QList<QToolButton*> buttons = row->findChildren<QToolButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QToolButton* button : buttons) {
        // The text is laid out as painting would do it, so glyphs that come from a fallback font
        // count as found. The runs exist only after a line was created between beginLayout() and
        // endLayout().
        QTextLayout layout(button->text(), button->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Glyph index 0 is a font's missing-glyph box. A button without text yields no runs and so
        // passes.
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << button->objectName().toStdString() << " " << button->text().toStdString();
    }
}

// Uses the table view alone, with a plain model and no controller, so moves reach only the
// delegate and the notification centre.
TEST_F(ManagerWindow, ATableOfItsOwnMovesOneRowAtATime) {
    // Keeps each call's rows and target. It is declared before the table and so outlives it.
    struct Delegate : VTStyleManagerTableViewDelegate {
        std::vector<std::pair<std::set<int>, int>> calls;
        void tableViewDidReorderRows(QTableView*, const std::set<int>& moved, int to) override {
            calls.push_back({moved, to});
        }
    } delegate;
    VTStyleManagerTableView table;
    table.setUsesOwnDataSource(true);
    table.setStyleManagerDelegate(&delegate);
    QStandardItemModel model(5, 1);
    table.setModel(&model);
    // Gaps 2 and 3 are the upper and lower edge of row 2, so these moves change nothing and must
    // neither call the delegate nor post.
    EXPECT_FALSE(table.moveOwnRow(2, 2));  // its own gaps
    EXPECT_FALSE(table.moveOwnRow(2, 3));
    EXPECT_TRUE(table.moveOwnRow(2, 0));
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].first, std::set<int>({2}));
    EXPECT_EQ(delegate.calls[0].second, 0);
    // The selection goes along with the moved row to its new place.
    EXPECT_EQ(table.selectedRowSet(), std::set<int>({0}));
    EXPECT_EQ(posts, 1);
}
