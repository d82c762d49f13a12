/*
 * Presents the Ostrel options sheet on a real parent window, operates its check boxes and path
 * rows, and compares the widgets with what lands in the user defaults. The sheet and the tests
 * work on the same process-wide defaults object, so values a test wants the sheet to show are
 * written before it is presented. Path rows are driven through their buttons or by calling their
 * commit callback directly. The fixture ends any sheet that is still open after a test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "app/processing/OstrelVantry.h"
#include "app/settings/VTOstrelOptionsSheetController.h"
#include "app/settings/VTSettingsCatalog.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// Both the test and the sheet go through this shared object, so a value set here is what the next
// sheet is built from.
platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

// TearDown runs before the members are destroyed, so an open sheet is ended while its parent
// window still exists.
class OstrelSheet : public ::testing::Test {
  protected:
    // The assertion on the directory is fatal: without a temporary directory the test body does
    // not run at all.
    void SetUp() override {
        d().registerDefaults(OstrelVantry::registeredDefaults());
        ASSERT_TRUE(dir.isValid());
    }
    // The null check covers tests that have already ended their own sheet.
    void TearDown() override {
        if (auto* sheet = VTOstrelOptionsSheetController::current()) sheet->done();
    }
    // Creates a one-byte file and returns its path; the QFile closes as it goes out of scope, so
    // the content is on disk when the caller uses it. The check is an EXPECT because a fatal gtest
    // assertion cannot be used in a function that returns a value.
    QString file(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // The window is shown first because the sheet is window-modal to it.
    VTOstrelOptionsSheetController* present() {
        window.show();
        return VTOstrelOptionsSheetController::presentFrom(&window);
    }
    QTemporaryDir dir;
    QWidget window;
};

// An unset key and a stored empty list both come back as an empty list, so comparing with
// QStringList() does not tell them apart.
QStringList stored(const char* key) {
    return d().objectForKey(QString::fromLatin1(key)).toStringList();
}

}  // namespace

TEST_F(OstrelSheet, SwitchesShowTheirDefaults) {
    VTOstrelOptionsSheetController* sheet = present();
    ASSERT_TRUE(sheet->panel());
    EXPECT_EQ(sheet->panel()->size(), QSize(560, 560));
    EXPECT_EQ(sheet->panel()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->panel()->parentWidget(), &window);
    // The options are summed over the six groups, so adding or removing one means changing the 27
    // here.
    int count = 0;
    for (const auto& group : VTOstrelOptionsSheetController::optionGroups()) count += int(group.options.size());
    EXPECT_EQ(count, 27);
    EXPECT_EQ(VTOstrelOptionsSheetController::optionGroups().size(), 6);
    // Four keys from each side are sampled, not all 27.
    const QStringList on = {"ostrelOptTables", "ostrelOptPerCellAlignment", "ostrelOptIndices", "ostrelOptEmojiAutocorrect"};
    const QStringList off = {"ostrelOptGridTables", "ostrelOptWikiLinks", "ostrelOptARIA", "ostrelOptHeaderAnchors"};
    for (const QString& key : on) EXPECT_TRUE(sheet->checkboxForKey(key)->isChecked()) << key.toStdString();
    for (const QString& key : off) EXPECT_FALSE(sheet->checkboxForKey(key)->isChecked()) << key.toStdString();
    EXPECT_EQ(sheet->checkboxForKey("ostrelOptTables")->text(), VTLocalizedSettingsString("setting.ostrelOptTables"));
}

TEST_F(OstrelSheet, Couplings) {
    // Both values are set before the sheet exists, because the emoji check at the end depends on
    // the state found when the sheet is built.
    d().setBool(true, "noLabels");
    d().setBool(false, "convertGithubEmoji");
    VTOstrelOptionsSheetController* sheet = present();
    // Turning header anchors on writes its own key and also clears noLabels.
    sheet->checkboxForKey("ostrelOptHeaderAnchors")->click();
    EXPECT_TRUE(d().boolForKey("ostrelOptHeaderAnchors"));
    EXPECT_FALSE(d().boolForKey("noLabels"));
    // Set back to true so that the second click, which turns anchors off, would be caught if it
    // cleared the key again.
    d().setBool(true, "noLabels");
    sheet->checkboxForKey("ostrelOptHeaderAnchors")->click();
    EXPECT_TRUE(d().boolForKey("noLabels"));  // turning anchors off leaves it

    // The sanitize box can be used only while wiki links are on; toggling wiki links changes
    // whether it is enabled, not its stored value.
    QCheckBox* sanitize = sheet->checkboxForKey("ostrelOptWikiSanitize");
    EXPECT_FALSE(sanitize->isEnabled());
    sheet->checkboxForKey("ostrelOptWikiLinks")->click();
    EXPECT_TRUE(sanitize->isEnabled());
    sheet->checkboxForKey("ostrelOptWikiLinks")->click();
    EXPECT_FALSE(sanitize->isEnabled());
    EXPECT_FALSE(d().boolForKey("ostrelOptWikiSanitize"));

    EXPECT_FALSE(sheet->checkboxForKey("ostrelOptEmojiAutocorrect")->isEnabled());
    d().setBool(true, "convertGithubEmoji");
    EXPECT_FALSE(sheet->checkboxForKey("ostrelOptEmojiAutocorrect")->isEnabled());  // for the sheet's life
}

TEST_F(OstrelSheet, StatusOfPaths) {
    const QString readable = file("refs.bib");
    const QString fifo = dir.filePath("pipe.bib");
    // The pipe exists and its mode gives the owner read access, yet it must not count as a
    // readable file. A plain blocking open for reading would wait for a writer.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        QString path;
        int status;
    };
    // Blank text gives 0, a readable file 1 and the rest 2. Two valid paths joined by a newline
    // are taken as one path, not as a list, and so also give 2.
    for (const Case& c : {Case{"", 0}, Case{"   ", 0}, Case{readable, 1}, Case{dir.filePath("missing.bib"), 2},
                          Case{fifo, 2}, Case{readable + "\n" + readable, 2}})
        EXPECT_EQ(VTOstrelFilePathSupport::statusForPath(c.path), c.status) << c.path.toStdString();
    EXPECT_EQ(VTOstrelFilePathSupport::beginAccessForPath(readable, true), QUrl::fromLocalFile(readable));
    EXPECT_FALSE(VTOstrelFilePathSupport::beginAccessForPath(dir.filePath("missing.bib"), true));
    EXPECT_FALSE(VTOstrelFilePathSupport::beginAccessForPath(fifo, true));

    // One stored entry makes one row, in the stored order.
    d().setObject(QVariantList{readable, dir.filePath("missing.bib"), fifo}, "ostrelOptBibliographyPaths");
    VTOstrelOptionsSheetController* sheet = present();
    const auto rows = sheet->pathRows("ostrelOptBibliographyPaths");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->statusSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(rows[1]->statusSymbol(), "exclamationmark.triangle.fill");
    // The missing file and the pipe share status 2, but their tooltips tell the two causes apart.
    EXPECT_EQ(rows[1]->statusImageView()->toolTip(), VTLocalizedSettingsString("setting.configureOstrel.files.statusMissing"));
    EXPECT_EQ(rows[2]->statusImageView()->toolTip(),
              VTLocalizedSettingsString("setting.configureOstrel.files.statusPermission"));
    // Only the first row of an option carries the label; the rows below it leave it empty.
    EXPECT_EQ(rows[0]->labelField()->text(), VTLocalizedSettingsString("setting.ostrelOptBibliographyPaths"));
    EXPECT_TRUE(rows[1]->labelField()->text().isEmpty());
}

TEST_F(OstrelSheet, RepeatableRowsAddClearAndStore) {
    // "~" is the home the processor reads ($HOME), also where that is not the account's.
    qputenv("HOME", testsupport::scratchDir("home").toUtf8());
    VTOstrelOptionsSheetController* sheet = present();
    // With nothing stored, each path option still shows one empty row without a status symbol, and
    // only repeatable options get an add button.
    for (const auto& option : VTOstrelOptionsSheetController::pathOptions()) {
        const auto rows = sheet->pathRows(option.defaultsKey);
        ASSERT_EQ(rows.size(), 1) << option.defaultsKey.toStdString();
        EXPECT_TRUE(rows[0]->statusSymbol().isEmpty());
        EXPECT_EQ(sheet->addButton(option.defaultsKey) != nullptr, option.isRepeatable);
    }
    const QString key = "ostrelOptBibliographyPaths";
    sheet->addButton(key)->click();
    ASSERT_EQ(sheet->pathRows(key).size(), 2);
    EXPECT_TRUE(sheet->pathRows(key)[1]->labelField()->text().isEmpty());
    EXPECT_EQ(stored("ostrelOptBibliographyPaths"), QStringList());  // empty rows are never stored

    const QString a = file("a.bib"), b = file("b.bib");
    sheet->addButton(key)->click();
    auto rows = sheet->pathRows(key);
    // QLineEdit::setText does not emit editingFinished, so the commit callback is called by hand
    // after each change.
    rows[0]->pathField()->setText(a);
    rows[0]->onCommit(rows[0], a, true);
    rows[1]->pathField()->setText(b);
    rows[1]->onCommit(rows[1], b, true);
    // This file was never created: a missing path is stored like the others.
    rows[2]->pathField()->setText(dir.filePath("c.bib"));
    rows[2]->onCommit(rows[2], dir.filePath("c.bib"), true);
    EXPECT_EQ(stored("ostrelOptBibliographyPaths"), (QStringList{a, b, dir.filePath("c.bib")}));

    // Clearing the first row moves the label to the new first row.
    rows[0]->clearButton()->click();
    // The rows are fetched again because the clear took one away, leaving b and c.
    rows = sheet->pathRows(key);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->labelField()->text(), rows[0]->label());
    EXPECT_EQ(stored("ostrelOptBibliographyPaths"), (QStringList{b, dir.filePath("c.bib")}));
    // Going from the back keeps rows[0] valid for the second click. Clearing the last remaining
    // row empties it instead of removing it.
    rows[1]->clearButton()->click();
    rows[0]->clearButton()->click();
    ASSERT_EQ(sheet->pathRows(key).size(), 1);
    EXPECT_TRUE(sheet->pathRows(key)[0]->pathField()->text().isEmpty());
    EXPECT_EQ(stored("ostrelOptBibliographyPaths"), QStringList());

    // A tilde path is normalised on commit; a single option stores its string.
    auto* csl = sheet->pathRows("ostrelOptCSLPath")[0];
    csl->pathField()->setText("~/styles/apa.csl");
    csl->onCommit(csl, csl->pathField()->text(), true);
    EXPECT_EQ(d().stringForKey("ostrelOptCSLPath"), QDir::homePath() + "/styles/apa.csl");
    EXPECT_EQ(csl->pathField()->text(), QDir::homePath() + "/styles/apa.csl");
    EXPECT_EQ(VTOstrelFilePathSupport::current().normalizedPath("~/styles/apa.csl"),
              d().stringForKey("ostrelOptCSLPath"));
}

TEST_F(OstrelSheet, WrongTypesAndManyRows) {
    d().setObject(QStringLiteral("not a list"), "ostrelOptConcordancePaths");
    // The single number makes the whole list unusable: the result is one empty row, not a row for
    // "/a.bib".
    d().setObject(QVariantList{"/a.bib", 3}, "ostrelOptBibliographyPaths");
    d().setInteger(5, "ostrelOptCSLPath");
    {
        VTOstrelOptionsSheetController* sheet = present();
        EXPECT_EQ(sheet->pathRows("ostrelOptConcordancePaths").size(), 1);
        EXPECT_EQ(sheet->pathRows("ostrelOptBibliographyPaths").size(), 1);
        EXPECT_TRUE(sheet->pathRows("ostrelOptCSLPath")[0]->pathField()->text().isEmpty());
        // Ended here so that the next present() builds a sheet from the new list.
        sheet->done();
    }
    QVariantList many;
    // None of the 300 files exists, so the rows are built for paths that have to be found missing.
    for (int i = 0; i < 300; ++i) many << dir.filePath(QStringLiteral("missing-%1.bib").arg(i));
    d().setObject(many, "ostrelOptBibliographyPaths");
    QElapsedTimer timer;
    timer.start();
    VTOstrelOptionsSheetController* sheet = present();
    EXPECT_EQ(sheet->pathRows("ostrelOptBibliographyPaths").size(), 300);
    // The new row is empty and is not stored, so the array stays at 300. The time limit covers
    // both building the sheet and this click.
    sheet->addButton("ostrelOptBibliographyPaths")->click();
    EXPECT_EQ(d().arrayForKey("ostrelOptBibliographyPaths").size(), 300);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST_F(OstrelSheet, DoneStoresTheEditedPathWithoutPromptingAndCloses) {
    qputenv("HOME", testsupport::scratchDir("home").toUtf8());
    VTOstrelOptionsSheetController* sheet = present();
    // The QPointer turns null when the dialog is destroyed, which lets the test watch for that
    // without touching a dead object.
    QPointer<QDialog> panel = sheet->panel();
    auto* meta = sheet->pathRows("ostrelOptMetaFilePath")[0];
    // Only the field is changed and nothing is committed, so done() itself has to pick up the
    // text, expand the tilde and drop the trailing blank and newline.
    meta->pathField()->setText("~/meta.yml \n");
    // Escape does not end the sheet.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    sheet->done();
    EXPECT_EQ(d().stringForKey("ostrelOptMetaFilePath"), QDir::homePath() + "/meta.yml");
    // The wait keeps processing events, as the dialog may be destroyed only after done() has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, testsupport::kEndsWithinMillis));
    EXPECT_EQ(VTOstrelOptionsSheetController::current(), nullptr);
}

TEST_F(OstrelSheet, BrowseStoresTheChosenFile) {
    const QString chosen = file("chosen.csl");
    QStringList offered;
    // Stands in for the file dialog: it records the offered file types and returns the chosen path
    // at once.
    VTOstrelOptionsSheetController::setOpenPanelForTesting([&](const QStringList& types) {
        offered = types;
        return chosen;
    });
    VTOstrelOptionsSheetController* sheet = present();
    auto* csl = sheet->pathRows("ostrelOptCSLPath")[0];
    csl->browseButton()->click();
    EXPECT_EQ(offered, QStringList{"csl"});
    EXPECT_EQ(d().stringForKey("ostrelOptCSLPath"), chosen);
    EXPECT_EQ(csl->statusSymbol(), "checkmark.circle.fill");
    // The hook outlives the sheet and refers to local variables, so it is dropped before they go.
    // The checks above are not fatal, so this line is reached even when one fails.
    VTOstrelOptionsSheetController::setOpenPanelForTesting({});
}

TEST_F(OstrelSheet, Screenshot) {
    VTOstrelOptionsSheetController* sheet = present();
    QTest::qWait(50);
    const QImage shot = sheet->panel()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The grabbed image is in device pixels: at a ratio of 2 it would be 1120 by 1120, which
    // divides back to 560 by 560.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(560, 560));
    ASSERT_TRUE(shot.save(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                              .filePath("vantry-ostrel-sheet.png"),
                          "PNG"));
    // Every fifth pixel in both directions is sampled; an unpainted panel of one flat colour would
    // give a single entry.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
}
