// The cover builder window driven with QTest, and the cover well's drops.
#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/epub_docx/VTCoverBuilderController.h"
#include "app/epub_docx/VTCoverImageWell.h"
#include "tests/support/TestSupport.h"

namespace {

// The count separates "called with nothing" from "not called", which the two empty optionals alone
// could not do.
struct Delivery {
    int calls = 0;
    std::optional<QString> path;
    std::optional<QVariantMap> saved;
};

// The returned callback refers to `d` and does not copy it, so the Delivery must outlive the
// window it is passed to.
VTCoverBuilderController::Completion record(Delivery& d) {
    return [&d](const std::optional<QString>& path, const std::optional<QVariantMap>& saved) {
        ++d.calls;
        d.path = path;
        d.saved = saved;
    };
}

QWidget* builderWindow() {
    auto* c = VTCoverBuilderController::activeController();
    return c ? c->window() : nullptr;
}

// Finds a button by its exact visible text, at any depth below the window. A miss is recorded as a
// failure and returns null, so changing a label in the window breaks the tests that press it.
QAbstractButton* button(QWidget* window, const QString& text) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

VTCoverDraft* draftOf(QWidget* window) {
    auto* view = window->findChild<VTCoverBuilderView*>();
    return view ? view->draft() : nullptr;
}

// Returns the path so that it can be used in the same expression. The default 40 by 64 has the
// same proportions as the 1600 by 2560 cover.
QString savePicture(const QString& path, const QColor& colour, QSize size = {40, 64}) {
    QImage pic(size, QImage::Format_RGB32);
    pic.fill(colour);
    EXPECT_TRUE(pic.save(path, "PNG"));
    return path;
}

}  // namespace

// Closing the window and pressing Cancel must both call the completion exactly once, with neither
// a path nor a saved cover.
TEST(CoverBuilder, ClosingOrCancellingDeliversNothingOnce) {
    Delivery closed;
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, nullptr, record(closed));
    QWidget* window = builderWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("EPUB Cover"));
    EXPECT_EQ(window->size(), QSize(620, 500));
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_EQ(closed.calls, 1);
    EXPECT_FALSE(closed.path);
    EXPECT_FALSE(closed.saved);
    // Closing also has to clear the active controller, not just hide the window.
    EXPECT_EQ(VTCoverBuilderController::activeController(), nullptr);

    Delivery cancelled;
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, nullptr, record(cancelled));
    // A QPointer becomes null if pressing Cancel deletes the window, so the checks below can tell
    // whether it still exists.
    QPointer<QWidget> second = builderWindow();
    ASSERT_TRUE(second);
    QTest::mouseClick(button(second, "Cancel"), Qt::LeftButton);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_FALSE(cancelled.path);
    if (second) {
        EXPECT_FALSE(second->isVisible());
        // If the window is only hidden, closing it a second time must not deliver again; the count
        // below stays at 1.
        second->close();
    }
    EXPECT_EQ(cancelled.calls, 1);
}

TEST(CoverBuilder, UseCoverWritesThePNGAndTheSavedCover) {
    Delivery used;
    VTCoverBuilderController::presentWithTitle("My Book", "Me", std::nullopt, nullptr, record(used));
    QWidget* window = builderWindow();
    ASSERT_TRUE(window);
    QTest::mouseClick(button(window, "Use Cover"), Qt::LeftButton);
    // The checks run directly after the click without waiting for events, so the cover has to be
    // written and delivered within the click. The ASSERTs also guard the optionals before they are
    // dereferenced.
    ASSERT_EQ(used.calls, 1);
    ASSERT_TRUE(used.path);
    EXPECT_TRUE(QFileInfo(*used.path).fileName().contains(QRegularExpression("^Vantry-EPUB-Cover-[0-9a-f-]{36}\\.png$")));
    // The reader looks at the written file itself, so format and size are confirmed from its
    // contents and not from its name.
    QImageReader reader(*used.path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(1600, 2560));
    ASSERT_TRUE(used.saved);
    // The count is exact, so adding or removing a key in the saved cover means changing it here.
    EXPECT_EQ(used.saved->size(), 11);
}

// Goes from Logo to Full Cover, back and again to Full Cover, to show that neither the design nor
// the chosen image is lost when the style changes.
TEST(CoverBuilder, FullCoverUsesTheChosenImageAndKeepsTheDesign) {
    const QString picture = savePicture(testsupport::scratchDir("pics") + "/full.png", Qt::darkGreen);
    // The replacement chooser answers at once with the prepared picture, so no dialog opens. It
    // refers to a local variable and is stored beyond this window, which is why the test sets it
    // back to null at the end.
    VTCoverBuilderController::setImageFileChooser([&](QWidget*, std::function<void(const QString&)> chosen) { chosen(picture); });
    Delivery used;
    VTCoverBuilderController::presentWithTitle("T", "A", QVariantMap{{"fill", "gradient"}}, nullptr, record(used));
    QWidget* window = builderWindow();
    ASSERT_TRUE(window);
    VTCoverDraft* draft = draftOf(window);
    ASSERT_TRUE(draft);
    // Taken before the style changes, to compare with the value after returning to Logo.
    const QColor gradient = draft->gradientColor();
    QTest::mouseClick(button(window, "Full Cover"), Qt::LeftButton);
    EXPECT_EQ(draft->style(), VTCoverStyle::fullImage);
    EXPECT_FALSE(window->findChild<QWidget*>("designControls")->isVisible());
    EXPECT_FALSE(button(window, "Remove Image")->isEnabled());
    QTest::mouseClick(button(window, "Choose Image…"), Qt::LeftButton);
    EXPECT_TRUE(button(window, "Remove Image")->isEnabled());
    QTest::mouseClick(button(window, "Logo"), Qt::LeftButton);
    EXPECT_TRUE(window->findChild<QWidget*>("designControls")->isVisible());
    EXPECT_EQ(draft->fill(), VTCoverFill::gradient);
    EXPECT_EQ(draft->gradientColor(), gradient);
    // The image stays in the draft while Logo is shown, so the later switch back needs no second
    // choice.
    EXPECT_FALSE(draft->fullImage().isNull());
    QTest::mouseClick(button(window, "Full Cover"), Qt::LeftButton);
    QTest::mouseClick(button(window, "Use Cover"), Qt::LeftButton);
    ASSERT_TRUE(used.path);
    const QImage written(*used.path);
    // A full cover keeps the picture's own 40 by 64 pixels; it is not scaled to the 1600 by 2560
    // of a drawn cover.
    EXPECT_EQ(written.size(), QSize(40, 64));
    EXPECT_EQ(written.pixelColor(3, 3), QColor(Qt::darkGreen));
    EXPECT_EQ(used.saved->value("fullImageBookmark").toByteArray(), QFile::encodeName(picture));
    VTCoverBuilderController::setImageFileChooser(nullptr);
}

// The bottom colour of the gradient is derived from the top one until the user picks it, and from
// then on it no longer changes with the top.
TEST(CoverBuilder, BottomColourFollowsUntilPicked) {
    QColor next;
    // The chooser reads `next` by reference, so assigning it before a click decides which colour
    // that click picks.
    VTCoverBuilderController::setColorChooser([&](const QColor&, QWidget*) -> std::optional<QColor> { return next; });
    Delivery d;
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, nullptr, record(d));
    QWidget* window = builderWindow();
    ASSERT_TRUE(window);
    VTCoverDraft* draft = draftOf(window);
    QWidget* bottomWell = window->findChild<QWidget*>("bottomWell");
    EXPECT_FALSE(bottomWell->isVisible());
    QTest::mouseClick(button(window, "Gradient"), Qt::LeftButton);
    EXPECT_TRUE(bottomWell->isVisible());
    next = QColor(200, 0, 0);
    QTest::mouseClick(window->findChild<QPushButton*>("colorWell"), Qt::LeftButton);
    // No bottom colour has been picked yet, so it must equal the one computed from the new top
    // colour.
    EXPECT_EQ(draft->gradientColor(), VTCoverDraft::automaticGradientColor(QColor(200, 0, 0)));
    next = QColor(0, 120, 0);
    QTest::mouseClick(static_cast<QPushButton*>(bottomWell), Qt::LeftButton);
    EXPECT_FALSE(draft->gradientColorIsAutomatic());
    next = QColor(0, 0, 200);
    QTest::mouseClick(window->findChild<QPushButton*>("colorWell"), Qt::LeftButton);
    EXPECT_EQ(draft->color(), QColor(0, 0, 200));
    // The top colour is now blue, but the bottom keeps the green picked by hand.
    EXPECT_EQ(draft->gradientColor(), QColor(0, 120, 0));
    window->close();
    VTCoverBuilderController::setColorChooser(nullptr);
}

// The mode buttons and Remove Background are enabled only while there is a background image, and
// the help text follows the state: a general hint first, then a description of the selected mode.
TEST(CoverBuilder, BackgroundModeWaitsForAnImage) {
    const QString picture = savePicture(testsupport::scratchDir("pics") + "/bg.png", Qt::gray);
    VTCoverBuilderController::setImageFileChooser([&](QWidget*, std::function<void(const QString&)> chosen) { chosen(picture); });
    Delivery d;
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, nullptr, record(d));
    QWidget* window = builderWindow();
    ASSERT_TRUE(window);
    auto* help = window->findChild<QLabel*>("helpText");
    EXPECT_FALSE(button(window, "Tile")->isEnabled());
    EXPECT_FALSE(button(window, "Remove Background")->isEnabled());
    EXPECT_EQ(help->text(), QStringLiteral("Title above the logo, author below. A background image can sit behind them."));
    QTest::mouseClick(button(window, "Choose Background…"), Qt::LeftButton);
    EXPECT_TRUE(button(window, "Tile")->isEnabled());
    // The fill text appears right after choosing, without a mode being pressed, so filling is the
    // mode a new background starts with.
    EXPECT_EQ(help->text(), QStringLiteral("Fills the cover and crops whatever does not fit."));
    QTest::mouseClick(button(window, "Tile"), Qt::LeftButton);
    EXPECT_EQ(help->text(), QStringLiteral("Repeats the image across the cover."));
    QTest::mouseClick(button(window, "Remove Background"), Qt::LeftButton);
    // Removing the image has to disable the mode buttons again; Stretch is checked here, and Tile
    // was checked before the image was chosen.
    EXPECT_FALSE(button(window, "Stretch")->isEnabled());
    window->close();
    VTCoverBuilderController::setImageFileChooser(nullptr);
}

TEST(CoverBuilder, StaysAboveItsParentWindow) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    Delivery d;
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, &parent, record(d));
    QWidget* window = builderWindow();
    // windowHandle is null until the native window exists, so it is asserted before its transient
    // parent is read.
    ASSERT_TRUE(window && window->windowHandle());
    EXPECT_EQ(window->windowHandle()->transientParent(), parent.windowHandle());
    window->close();
    VTCoverBuilderController::presentWithTitle("T", "A", std::nullopt, nullptr, record(d));
    window = builderWindow();
    ASSERT_TRUE(window && window->windowHandle());
    // The second window is opened without a parent and must not inherit the link from the first.
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    window->close();
    // Both windows report to the same Delivery, so one call from each makes 2.
    EXPECT_EQ(d.calls, 2);
}

TEST(CoverBuilder, RendersASavedCoverWithoutAWindow) {
    // Odd saved values, a style of 42 and an empty list for "red", must still give a path and a
    // cover of full size.
    const auto path = VTCoverBuilderController::renderedCoverPathWithTitle("T", "A", QVariantMap{{"style", 42}, {"red", QVariantList{}}});
    ASSERT_TRUE(path);
    EXPECT_EQ(QImageReader(*path).size(), QSize(1600, 2560));
    // A second rendering gets a path of its own, so it does not overwrite the first file.
    EXPECT_NE(VTCoverBuilderController::renderedCoverPathWithTitle("T", "A", std::nullopt), path);
    EXPECT_EQ(VTCoverBuilderController::activeController(), nullptr);
}

TEST(CoverImageWell, TakesTheFirstDroppedImageOnly) {
    const QString dir = testsupport::scratchDir("pics");
    const QString first = savePicture(dir + "/first.png", Qt::red);
    const QString second = savePicture(dir + "/second.png", Qt::blue);
    const QString text = testsupport::writeFile(dir + "/notes.txt", "text");
    VTCoverImageWell well;
    well.resize(100, 160);
    QStringList dropped;
    int entered = 0, exited = 0;
    well.imageDroppedHandler = [&](const QString& p) { dropped << p; };
    well.dragEnteredHandler = [&] { ++entered; };
    well.dragExitedHandler = [&] { ++exited; };
    // Plays a drag by sending the enter event and, if it is accepted, the drop. sendEvent delivers
    // at once, so the mime data on the stack outlives both events. The return value is the answer
    // to the enter event.
    auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&well, &enter);
        const bool accepted = enter.isAccepted();
        // As with a real drag, only an accepted one is dropped.
        if (accepted) {
            QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&well, &dropEvent);
        }
        return accepted;
    };
    // A drag with only a text file is refused on entry, so no drop is sent and the well stays
    // empty.
    EXPECT_FALSE(drop({text}));
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_TRUE(well.imagePath().isEmpty());
    EXPECT_TRUE(drop({first, second}));
    // Of the two images offered, only the first is reported and shown; the second is ignored
    // without an error.
    EXPECT_EQ(dropped, QStringList{first});
    EXPECT_EQ(well.imagePath(), first);
    // The count is 1 after two drags, so the refused text drag did not call the handler.
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 1);  // the end of the drag

    // With a validator that turns down every file, even a real picture is refused when the drag
    // enters. This and the direct call below must both leave the earlier picture in place.
    well.validateImageHandler = [](const QString&) { return false; };
    EXPECT_FALSE(drop({second}));
    EXPECT_EQ(well.imagePath(), first);
    EXPECT_FALSE(well.setImageFromPath(text));
    EXPECT_EQ(well.imagePath(), first);
}
