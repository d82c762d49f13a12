/*
 * Ticks task boxes as a click in the page would and checks what ends up in the Markdown files on
 * disk. A toggle names a file, a box index within that file and the item's text; it is refused at
 * once or accepted and finished later, after alerts that a test presenter answers in place of the
 * user. A file can be written only if it belongs to the current render's set of writable paths, so
 * the fixture records its included file before a test starts. Tests wait for the write-back's
 * sheet state to clear before they read the files.
 */
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/document/FileTextEncodingAttribute.h"
#include "app/document/MarkdownDocument.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "platform/core/Dispatch.h"
#include "platform/core/ExtendedAttributes.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Answers every alert with `button` (and the suppression box), recording what was asked.
struct Answers {
    // The alerts in the order they were shown, so tests can check both their wording and their
    // number.
    QList<VTTaskCheckboxAlert> asked;
    QList<int> buttons;  // one per alert, in order; missing: the first button
    bool suppress = false;
    // The presenter is shared by the whole process and captures this object, so the object must
    // not be moved or copied while installed.
    Answers() {
        VTTaskCheckboxWriteBack::setAlertPresenter(
            [this](MarkdownDocument&, const VTTaskCheckboxAlert& alert, std::function<void(int, bool)> done) {
                // The number of alerts so far selects the answer, so it is read before the new
                // alert is appended. With buttons {0, 1} the first alert gets 0, the second 1, and
                // a third would get 0 again.
                const int button = asked.size() < buttons.size() ? buttons.at(asked.size()) : 0;
                asked.append(alert);
                // The answer is given inside the presenter call itself, without returning to the
                // event loop first.
                done(button, suppress);
            });
    }
    // Without this the installed function would keep a pointer to a destroyed object.
    ~Answers() { VTTaskCheckboxWriteBack::setAlertPresenter(nullptr); }
};

// A document on a real file plus a second file it is said to include, both in a scratch folder.
// The included text has a nested item by default, so ticking its parent raises the question about
// child items.
struct Fixture {
    QString folder = scratchDir();
    QString main, included;
    MarkdownDocument doc;
    std::shared_ptr<VTTaskCheckboxWriteBack> writeBack;

    explicit Fixture(const QByteArray& mainText = "- [ ] one\n- [ ] two\n",
                     const QByteArray& includedText = "- [ ] inner\n  - [ ] nested\n") {
        main = writeFile(folder + "/main.md", mainText);
        included = writeFile(folder + "/inc.md", includedText);
        doc.setFileURL(QUrl::fromLocalFile(main));
        doc.setBaseURL(QUrl::fromLocalFile(main));
        writeBack = VTTaskCheckboxWriteBack::forDocument(doc);
        recordIncludes();
    }
    // What a render of a page that includes `included` records.
    void recordIncludes() {
        // Starting the set over leaves only the document's own file in it, so this has to come
        // before the include is recorded. Recording is switched off again afterwards, as a render
        // would leave it.
        writeBack->taskCheckboxBeginWritablePathsForRender();
        writeBack->taskCheckboxSetRecordIncludes(true);
        writeBack->taskCheckboxRecordIncludeAbsolutePath(included, included);
        writeBack->taskCheckboxSetRecordIncludes(false);
    }
    // Returns false if the write-back is still busy after a minute; callers assert on it so that
    // they do not read a half-finished result.
    bool finished() {
        return waitUntil([&] { return !writeBack->taskCheckboxSheetOpen(); }, 60s);
    }
};

}  // namespace

TEST(TaskCheckboxWriteBack, RecordsWritablePathsOnTheRecordingThreadOnly) {
    Fixture f;
    EXPECT_EQ(f.writeBack->taskCheckboxWritablePaths(), QSet<QString>({f.main, f.included}));
    EXPECT_FALSE(f.writeBack->taskCheckboxRecordsIncludesForPreview());
    f.writeBack->taskCheckboxSetRecordIncludes(true);
    // Starts as true so that the check fails unless the other thread really ran and stored false.
    // The join makes the value ready to read.
    bool elsewhere = true;
    std::thread([&] { elsewhere = f.writeBack->taskCheckboxRecordsIncludesForPreview(); }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(f.writeBack->taskCheckboxRecordsIncludesForPreview());
    f.writeBack->taskCheckboxBeginWritablePathsForRender();
    // The include recorded by the fixture is gone, while the document's own file is back without
    // being recorded.
    EXPECT_EQ(f.writeBack->taskCheckboxWritablePaths(), QSet<QString>({f.main}));
}

TEST(TaskCheckboxWriteBack, RefusesFilesOfOtherRendersKindsAndASecondToggle) {
    Fixture f;
    Answers answers;
    // This path was not recorded by the render, so the toggle is refused by its return value and
    // no file is touched.
    EXPECT_FALSE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, scratchDir() + "/other.md", "one"));
    f.doc.setTransient(true);
    // A transient document refuses even its own file, which is accepted again once the flag is
    // cleared.
    EXPECT_FALSE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.main, "one"));
    f.doc.setTransient(false);
    EXPECT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.main, "one"));
    // A second click while the first is under way is refused.
    EXPECT_FALSE(f.writeBack->toggleTaskCheckboxAtIndex(1, true, f.main, "two"));
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(readFile(f.main), "- [x] one\n- [ ] two\n");
}

TEST(TaskCheckboxWriteBack, IncludedFileIsWrittenAfterPermissionAndCascade) {
    Fixture f;
    Answers answers;
    // The index counts boxes within the named file: "inner" is 0 here although the main file has
    // two boxes of its own.
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.included, "inner"));
    ASSERT_TRUE(f.finished());
    // Permission is asked first and the question about children second, the latter because "inner"
    // has an unticked child. The presenter picks the first button both times, so parent and child
    // are both ticked.
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(answers.asked[0].message, "This will alter your source file.");
    EXPECT_EQ(answers.asked[0].buttons, QStringList({"Continue", "Cancel"}));
    EXPECT_TRUE(answers.asked[0].informativeText.startsWith("inc.md\nThis change is written"));
    EXPECT_EQ(answers.asked[1].message, "Mark all child items completed?");
    EXPECT_EQ(readFile(f.included), "- [x] inner\n  - [x] nested\n");
    EXPECT_EQ(readFile(f.main), "- [ ] one\n- [ ] two\n");
    // "Continue" recorded the file: it is not asked again; the document's own file still is.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Consent is kept per path, which is why the main file still asks. Resetting the alerts makes
    // the included file ask again.
    EXPECT_FALSE(MultiMarkdown::taskCheckboxShouldPromptForPath(f.included, defaults));
    EXPECT_TRUE(MultiMarkdown::taskCheckboxShouldPromptForPath(f.main, defaults));
    MultiMarkdown::taskCheckboxResetAlertsInDefaults(defaults);
    EXPECT_TRUE(MultiMarkdown::taskCheckboxShouldPromptForPath(f.included, defaults));
}

TEST(TaskCheckboxWriteBack, CancelAtEitherPromptWritesNothing) {
    // The first list declines the permission prompt; the second accepts it and declines the
    // question about children. Equal sizes below show that no further alert follows a refusal, and
    // the second run shows that the parent is not ticked on its own either.
    for (const QList<int>& buttons : {QList<int>{1}, QList<int>{0, 1}}) {
        Fixture f;
        Answers answers;
        answers.buttons = buttons;
        ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.included, "inner"));
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(answers.asked.size(), buttons.size());
        EXPECT_EQ(readFile(f.included), "- [ ] inner\n  - [ ] nested\n");
    }
}

TEST(TaskCheckboxWriteBack, DontAskAgainStopsThePromptForEveryFile) {
    Fixture f;
    Answers answers;
    // The presenter now reports the suppression box as ticked along with its "Continue" answer.
    answers.suppress = true;
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(1, true, f.main, "two"));
    ASSERT_TRUE(f.finished());
    // "two" has no children, so the permission prompt is the only alert.
    EXPECT_EQ(answers.asked.size(), 1);
    // Another file is named on purpose: suppression holds for more than the file it was given for.
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(1, false, f.included, "nested"));
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(answers.asked.size(), 1);  // no prompt, and unchecking asks no cascade
    EXPECT_EQ(readFile(f.main), "- [ ] one\n- [x] two\n");
}

TEST(TaskCheckboxWriteBack, OutOfDatePagesAndUnreadableFilesWriteNothing) {
    Fixture f;
    Answers answers;
    // Another text at the index: the page is out of date (re-render, no prompt).
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.main, "changed elsewhere"));
    ASSERT_TRUE(f.finished());
    EXPECT_TRUE(answers.asked.isEmpty());
    // The re-render starts the writable set over; once it is done, the page's include again.
    ASSERT_TRUE(waitUntil([&] { return !f.doc.isProcessorOperationActive(); }, 60s));
    f.recordIncludes();
    // A vanished file: the failure alert, nothing written.
    QFile::remove(f.included);
    // The path is still in the writable set, so the call returns true and the missing file is
    // reported through an alert instead.
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.included, "inner"));
    ASSERT_TRUE(f.finished());
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0].message, "The source file could not be updated.");
    EXPECT_FALSE(answers.asked[0].informativeText.isEmpty());
    // The failed write must not bring the deleted file back.
    EXPECT_FALSE(QFileInfo::exists(f.included));
    EXPECT_EQ(readFile(f.main), "- [ ] one\n- [ ] two\n");
}

TEST(TaskCheckboxWriteBack, AFileEditedBeforeTheWriteIsLeftAlone) {
    Fixture f;
    // Its own presenter is replaced just below, but its destructor still clears whichever one is
    // installed. It is declared after the fixture and so destroyed first, which removes the
    // function before the fixture it refers to is gone.
    Answers answers;
    // The file changes while the permission prompt is open, so that the same click now
    // means another edit (the new child would change too).
    VTTaskCheckboxWriteBack::setAlertPresenter(
        [&](MarkdownDocument&, const VTTaskCheckboxAlert&, std::function<void(int, bool)> done) {
            // Box 0 still reads "one" after this change, so comparing the item's text alone would
            // not notice it. What differs is the edit itself, which would now involve a child.
            writeFile(f.main, "- [ ] one\n  - [ ] child\n- [ ] two\n");
            done(0, false);
        });
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, f.main, "one"));
    ASSERT_TRUE(f.finished());
    // The file holds exactly what was written during the prompt, with no box ticked.
    EXPECT_EQ(readFile(f.main), "- [ ] one\n  - [ ] child\n- [ ] two\n");
}

TEST(TaskCheckboxWriteBack, ReplacementKeepsEncodingModeAttributesAndLinks) {
    Fixture f;
    Answers answers;
    // Latin-1 with its encoding attribute, mode 0640, reached through a symbolic link.
    const QByteArray latin1 = "- [ ] caf\xE9\n";
    // A lone E9 byte followed by a line break is not valid UTF-8, so the text can be matched only
    // if the file is read as Latin-1.
    const QString target = writeFile(f.folder + "/latin.md", latin1);
    ASSERT_TRUE(FileTextEncodingAttribute::setTextEncodingAttribute(
        FileTextEncodingAttribute::kISOLatin1StringEncoding, target));
    ::chmod(QFile::encodeName(target).constData(), 0640);
    const QString link = f.folder + "/link.md";
    ASSERT_TRUE(QFile::link(target, link));
    // The toggle below names the link, so it is the link's path that has to be in the writable
    // set.
    f.writeBack->taskCheckboxRecordIncludeAbsolutePath(link);
    ASSERT_TRUE(f.writeBack->toggleTaskCheckboxAtIndex(0, true, link, QString::fromLatin1("caf\xE9")));
    ASSERT_TRUE(f.finished());
    // The accented letter must still be the single byte E9; written as UTF-8 it would be the two
    // bytes C3 A9.
    EXPECT_EQ(readFile(target), QByteArray("- [x] caf\xE9\n"));
    // Replacing the file at the link's own path would have left a regular file here and the target
    // unchanged.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(platform::xattr::get(target, FileTextEncodingAttribute::kTextEncodingAttributeName).has_value());
    // The write is kept from the watch for 2 s (by its link's and its target's path).
    EXPECT_TRUE(VTTaskCheckboxWriteBack::watchIsSuppressed(f.doc, link));
    // The suppression ends by itself, so later changes by others are noticed again.
    EXPECT_TRUE(waitUntil([&] { return !VTTaskCheckboxWriteBack::watchIsSuppressed(f.doc, link); }, 60s));
}

TEST(TaskCheckboxWriteBack, PageUpdateScriptCarriesJSON) {
    // The file by the name the page's boxes carry, not by its folders.
    const QString served = platform::servedPathOfFile("/a/\"b\".md");
    // The served path keeps the file name but not the real folder, so the expected script is built
    // from the served form.
    ASSERT_TRUE(served.endsWith("/\"b\".md") && !served.startsWith("/a/")) << served.toStdString();
    // Cuts the six characters of the file name and keeps the slash before it.
    const QString folder = served.chopped(QStringLiteral("\"b\".md").size());
    // The arguments arrive as one JSON object with its keys in alphabetical order. The quotes in
    // the file name are escaped, so the name cannot end the string early.
    EXPECT_EQ(VTTaskCheckboxWriteBack::applyDOMScript("/a/\"b\".md", 2, true, false),
              "(function(p){ if (window.Vantry && Vantry.document && "
              "Vantry.document.applyTaskCheckboxEdit) { Vantry.document.applyTaskCheckboxEdit("
              "p.file, p.index, p.checked, p.descendants); } })("
              "{\"checked\":true,\"descendants\":false,\"file\":\"" + folder + "\\\"b\\\".md\",\"index\":2});");
}
