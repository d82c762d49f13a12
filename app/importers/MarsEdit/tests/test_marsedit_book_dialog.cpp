// The blog book dialog under the offscreen platform: its controls, defaults and endings.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "app/importers/MarsEdit/VTMarsEditBookDialogController.h"

namespace {

// Records what the dialog reports and how often, so a test can catch a doubled or missing
// callback. windowWasOpen starts as true: a test expecting false passes only if a callback ran and
// found the dialog already hidden.
struct Choice : VTMarsEditBookDialogControllerDelegate {
    int selections = 0;
    int cancels = 0;
    bool windowWasOpen = true;
    QString blog, scope;
    bool drafts = false, tags = false, permalink = false, breaks = false;
    void marsEditBookDialogControllerDidSelectBlog(VTMarsEditBookDialogController* dialog, const QString& b,
                                                   const QString& s, bool d, bool t, bool p, bool pb) override {
        ++selections;
        windowWasOpen = dialog->isVisible();
        blog = b;
        scope = s;
        drafts = d;
        tags = t;
        permalink = p;
        breaks = pb;
    }
    void marsEditBookDialogControllerDidCancel(VTMarsEditBookDialogController* dialog) override {
        ++cancels;
        windowWasOpen = dialog->isVisible();
    }
};

const QStringList kBlogs = {QStringLiteral("First"), QStringLiteral("Second")};

// Runs the dialog modally and does `act` once it shows; false when the modal loop did not end.
bool runDialog(VTMarsEditBookDialogController& dialog, const std::function<void()>& act) {
    bool ended = false;
    // showDialog() blocks, so the action has to be queued beforehand. The zero timer fires once
    // the modal loop handles events, when the dialog is expected to be visible.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        act();
    });
    // Ends a stuck dialog after 10 seconds, so a broken ending shows up as a failed test rather
    // than a hanging run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] { dialog.done(QDialog::Rejected); });
    watchdog.start(10000);
    dialog.showDialog();
    // A single-shot timer is inactive once it has fired. Still active therefore means that the
    // action, not the watchdog, closed the dialog.
    ended = watchdog.isActive();
    return ended;
}

// Checks the dialog without showing it: texts, fixed frames and the first blog preselected.
TEST(MarsEditBookDialog, ControlsTextsAndDefaults) {
    VTMarsEditBookDialogController dialog(kBlogs);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Book from MarsEdit Blog"));
    EXPECT_EQ(dialog.size(), QSize(500, 400));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.blogPopup()->count(), 2);
    EXPECT_EQ(dialog.blogPopup()->currentText(), QStringLiteral("First"));
    EXPECT_EQ(dialog.allPostsRadio()->text(), QStringLiteral("All Posts"));
    EXPECT_EQ(dialog.selectedPostsRadio()->text(), QStringLiteral("Selected Posts"));
    EXPECT_EQ(dialog.includeDraftsCheckbox()->text(), QStringLiteral("Include draft posts"));
    EXPECT_EQ(dialog.includeTagsCheckbox()->text(), QStringLiteral("Include tags line"));
    EXPECT_EQ(dialog.includePermalinkCheckbox()->text(), QStringLiteral("Include permalink"));
    EXPECT_EQ(dialog.pageBreakBeforeH2Checkbox()->text(), QStringLiteral("Insert page breaks before each post heading"));
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("Create Book"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    // Frames measured from the top-left corner of the 400-point-high window.
    EXPECT_EQ(dialog.blogPopup()->geometry(), QRect(150, 27, 300, 26));
    EXPECT_EQ(dialog.allPostsRadio()->geometry(), QRect(150, 80, 300, 20));
    EXPECT_EQ(dialog.selectedPostsRadio()->geometry(), QRect(150, 105, 300, 20));
    // The buttons keep 20 points to the window's edges: 380 + 100 leaves 20 of the 500 width, and
    // 348 + 32 leaves 20 of the 400 height. Cancel ends at 265 + 100 = 365, a gap of 15 before the
    // OK button.
    EXPECT_EQ(dialog.okButton()->geometry(), QRect(380, 348, 100, 32));
    EXPECT_EQ(dialog.cancelButton()->geometry(), QRect(265, 348, 100, 32));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    // Compares the whole list, so an extra label or a changed creation order fails as well.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Blog:"), QStringLiteral("Posts:")}));
    // Checking one radio button must clear the other, since the scope is a single choice.
    dialog.selectedPostsRadio()->setChecked(true);
    EXPECT_FALSE(dialog.allPostsRadio()->isChecked());
}

// Fixes the defaults a user gets by confirming untouched: first blog, all posts, tags and
// permalink on, drafts and page breaks off.
TEST(MarsEditBookDialog, ConfirmingAtOnceGivesTheDefaults) {
    VTMarsEditBookDialogController dialog(kBlogs);
    Choice choice;
    dialog.setDelegate(&choice);
    // An assertion rather than an expectation, because the recorded values mean nothing if the
    // watchdog had to end the dialog.
    ASSERT_TRUE(runDialog(dialog, [&] { dialog.okButton()->click(); }));
    EXPECT_EQ(choice.selections, 1);
    EXPECT_EQ(choice.cancels, 0);
    EXPECT_FALSE(choice.windowWasOpen);
    EXPECT_EQ(choice.blog, QStringLiteral("First"));
    EXPECT_EQ(choice.scope, QStringLiteral("all"));
    EXPECT_FALSE(choice.drafts);
    EXPECT_TRUE(choice.tags);
    EXPECT_TRUE(choice.permalink);
    EXPECT_FALSE(choice.breaks);
}

// Changes everything but the permalink box, so the result shows both that the changes arrive and
// that an untouched option keeps its default. The values differ from one another enough to expose
// swapped arguments in the callback.
TEST(MarsEditBookDialog, ReturnConfirmsTheChosenOptions) {
    VTMarsEditBookDialogController dialog(kBlogs);
    Choice choice;
    dialog.setDelegate(&choice);
    ASSERT_TRUE(runDialog(dialog, [&] {
        dialog.blogPopup()->setCurrentIndex(1);
        dialog.selectedPostsRadio()->click();
        dialog.includeDraftsCheckbox()->click();
        dialog.includeTagsCheckbox()->click();
        dialog.pageBreakBeforeH2Checkbox()->click();
        dialog.okButton()->setFocus();
        // The key goes to the dialog itself, so this exercises its handling of Return instead of a
        // direct click on the button.
        QTest::keyClick(&dialog, Qt::Key_Return);
    }));
    EXPECT_EQ(choice.selections, 1);
    EXPECT_EQ(choice.blog, QStringLiteral("Second"));
    EXPECT_EQ(choice.scope, QStringLiteral("selected"));
    EXPECT_TRUE(choice.drafts);
    EXPECT_FALSE(choice.tags);
    EXPECT_TRUE(choice.permalink);
    EXPECT_TRUE(choice.breaks);
}

// The three ways out must look the same to the delegate: one cancel, no selection, and the window
// already hidden when the callback comes.
TEST(MarsEditBookDialog, CancelEscapeAndTheCloseButtonCancel) {
    const std::function<void(VTMarsEditBookDialogController&)> endings[] = {
        [](VTMarsEditBookDialogController& d) { d.cancelButton()->click(); },
        [](VTMarsEditBookDialogController& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](VTMarsEditBookDialogController& d) { d.close(); },
    };
    for (const auto& end : endings) {
        // A new dialog and recorder for each ending keep the counts at one and stop an earlier
        // ending from affecting the next.
        VTMarsEditBookDialogController dialog(kBlogs);
        Choice choice;
        dialog.setDelegate(&choice);
        ASSERT_TRUE(runDialog(dialog, [&] { end(dialog); }));
        EXPECT_EQ(choice.cancels, 1);
        EXPECT_EQ(choice.selections, 0);
        EXPECT_FALSE(choice.windowWasOpen);
    }
}

}  // namespace
