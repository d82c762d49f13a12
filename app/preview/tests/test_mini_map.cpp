#include <QApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTMiniMapOverlayView.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PageProcesses.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

// The thumbnail shows the page at the width it has beside the strip, and nothing more is
// being taken.
bool thumbnailSettled(VTPreviewWindow* window, VTMiniMapController* controller) {
    if (controller->thumbPath().isEmpty() || controller->isCapturing()) return false;
    return std::abs(QImageReader(controller->thumbPath()).size().width() * 2 - window->webView()->width()) <= 8;
}

VTMiniMapMark mark(int index, double ratio, const QString& title = QString()) {
    VTMiniMapMark m;
    m.index = index;
    m.ratio = ratio;
    m.title = title;
    return m;
}

// Opens the text in a window of the size given, shown and active, and waits until the page is
// rendered and the window can be captured: the window and its mini map, or a null controller
// when either never came.
struct MapWindow {
    VTPreviewWindow* window = nullptr;
    VTMiniMapController* controller = nullptr;
};
MapWindow openShownWithMap(const QString& name, const QString& body, QSize size) {
    VTPreviewWindow* window =
        VTPreviewWindow::open(testsupport::writeFile(testsupport::scratchDir() + "/" + name, body.toUtf8()));
    if (!window) return {};
    window->resize(size);
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    if (!waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                !window->isPreviewLoading(); }, testsupport::kEndsWithin))
        return {window, nullptr};
    VTMiniMapController* controller = VTMiniMapController::forWindow(window);
    // Active and shown on the screen (a loaded machine may expose the window some time after
    // it became active).
    if (!controller || !waitUntil([&] { return controller->isCapturable(); }, 60s)) return {window, nullptr};
    return {window, controller};
}

}  // namespace

TEST(MiniMap, ThumbnailSizingKeepsTheCaps) {
    struct Case {
        qint64 w, h, requested;
        double docHeight;
        int tw, th;
        double ppp;
    } cases[] = {
        {1600, 40000, 0, 20000, 800, 20000, 1.0},
        {2000, 100000, 0, 50000, 655, 32767, 50000.0 / 32767},
        {20000, 20000, 0, 0, 7745, 7745, 1.0},  // 60,000,000 pixels at most
        {3, 1, 0, 10, 1, 1, 10.0},
        {1000, 200000, 500, 100000, 163, 32767, 100000.0 / 32767},
    };
    for (const Case& c : cases) {
        const auto s = VTMiniMapGeometry::thumbnailSize(c.w, c.h, c.requested, c.docHeight);
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h;
        EXPECT_NEAR(s.documentPointsPerPixel, c.ppp, 1e-9);
    }
    EXPECT_FALSE(VTMiniMapGeometry::thumbnailSize(0, 100, 0, 10).valid);
}

TEST(MiniMap, PathsAndStripWidths) {
    struct PathCase {
        QVariant in;
        const char* out;
    } paths[] = {{QString("file:///data/b-frame.jpg#x?y"), "/data/b-frame.jpg"},
                 {QString("/tmp/a-frame.jpg?q#f"), "/tmp/a-frame.jpg"},
                 {QString(), ""},
                 {42, ""}};
    for (const PathCase& p : paths) EXPECT_EQ(VTMiniMapGeometry::normalizedPath(p.in), p.out);

    struct WidthCase {
        bool marksOnly;
        QSizeF image;
        double viewHeight;
        bool marks;
        double width;
    } widths[] = {{false, {100, 1000}, 500, false, 50},  {false, {100, 1000}, 500, true, 110},
                  {true, {100, 1000}, 500, true, 14},    {false, {}, 500, false, 48},
                  {false, {1000, 1000}, 500, false, 180}, {false, {10, 1000}, 500, false, 40}};
    for (const WidthCase& w : widths)
        EXPECT_DOUBLE_EQ(VTMiniMapGeometry::stripWidth(w.marksOnly, w.image, w.viewHeight, w.marks), w.width);
}

TEST(MiniMap, MagnifierGeometryStaysInsideTheScreen) {
    const QRectF screen(0, 0, 2560, 1440);
    const QRectF strip(2400, 100, 50, 800);
    struct Case {
        double docWidth;
        QSizeF size;
    } cases[] = {{1000, {612, 340}}, {400, {360, 200}}, {100000, {612, 340}}};
    for (const Case& c : cases) EXPECT_EQ(VTMagnifierGeometry::panelSize(strip, screen, c.docWidth), c.size);
    // Left of the strip, centred on the pointer, 4 points inside the top and bottom.
    EXPECT_EQ(VTMagnifierGeometry::panelFrame(strip, screen, 400, 500), QRectF(2028, 400, 360, 200));
    EXPECT_EQ(VTMagnifierGeometry::panelFrame(strip, screen, 400, 10).y(), 4);
    EXPECT_EQ(VTMagnifierGeometry::panelFrame(strip, screen, 400, 1439).bottom(), 1436);
    // A strip at the screen's left edge: the panel keeps 4 points from it.
    EXPECT_EQ(VTMagnifierGeometry::panelFrame(QRectF(10, 0, 50, 500), screen, 400, 200).x(), 4);
}

TEST(MiniMap, StripViewportMarksAndMouse) {
    VTMiniMapOverlayView strip;
    strip.resize(60, 400);
    strip.updateViewportOrigin(-0.1, 0.01);
    EXPECT_EQ(strip.viewportRect(), QRectF(0, 0, 60, 8));
    strip.updateViewportOrigin(1.5, 0.2);
    EXPECT_DOUBLE_EQ(strip.viewportOrigin(), 1.0);
    EXPECT_EQ(VTMiniMapOverlayView::bookmarkColor(10), VTMiniMapOverlayView::bookmarkColor(0));
    EXPECT_NE(VTMiniMapOverlayView::bookmarkColor(1), VTMiniMapOverlayView::bookmarkColor(0));

    QList<double> scrolls;
    QList<int> opened;
    strip.scrollToRatioHandler = [&](double r) { scrolls << r; };
    strip.bookmarkClickHandler = [&](int i) { opened << i; };
    strip.setBookmarkMarks({mark(3, 0.5, "Third")});
    strip.updateViewportOrigin(0.1, 0.1);  // the box spans y 40..80

    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(30, 205));  // 5 below the mark's line
    EXPECT_EQ(opened, QList<int>({3}));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(30, 209));  // 9 below: a jump instead
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_NEAR(scrolls[0], 209.0 / 400, 1e-9);
    EXPECT_FALSE(strip.dragging());

    // A press inside the box starts a drag and centres the box on the pointer.
    scrolls.clear();
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(30, 60));
    EXPECT_TRUE(strip.dragging());
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_NEAR(scrolls[0], 60.0 / 400 - 0.05, 1e-9);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(30, 60));
    EXPECT_FALSE(strip.dragging());
    // With Alt any press starts a drag.
    QTest::mousePress(&strip, Qt::LeftButton, Qt::AltModifier, QPoint(30, 300));
    EXPECT_TRUE(strip.dragging());
    QTest::mouseRelease(&strip, Qt::LeftButton, Qt::AltModifier, QPoint(30, 300));
    EXPECT_EQ(strip.bookmarkMarkAtY(200)->title, "Third");
}

TEST(MiniMap, MagnifierShowsWithCtrlAndHidesOnLeave) {
    QWidget host;
    host.resize(300, 400);
    auto* strip = new VTMiniMapOverlayView(&host);
    strip->setGeometry(240, 0, 60, 400);
    host.show();
    QImage thumb(100, 1000, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    strip->setImage(thumb);
    strip->setDocumentPointsPerPixel(2.0);  // docW 200: at least 280 wide
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 200), strip->mapToGlobal(QPointF(30, 200)), Qt::NoButton,
                     Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(strip, &move);
    ASSERT_TRUE(strip->magnifierPanel());
    EXPECT_TRUE(strip->magnifierPanel()->isVisible());
    const QRectF area = strip->screen()->availableGeometry();
    const QSizeF expected =
        VTMagnifierGeometry::panelSize(QRectF(strip->mapToGlobal(QPointF(0, 0)), QSizeF(strip->size())), area, 200);
    EXPECT_EQ(QSizeF(strip->magnifierImage().size()), expected);
    EXPECT_GE(strip->magnifierPanel()->geometry().top(), area.top() + 4);
    EXPECT_EQ(strip->magnifierImage().pixelColor(180, 100), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    EXPECT_FALSE(strip->magnifierPanel()->isVisible());
}

// With a coarse thumbnail the magnifier shows the page's own slice: while it is on its way the
// panel waits instead of enlarging the thumbnail, and shows the slice once it is in.
TEST(MiniMap, MagnifierWaitsForThePagesSliceInsteadOfEnlargingTheThumbnail) {
    QWidget host;
    host.resize(300, 400);
    auto* strip = new VTMiniMapOverlayView(&host);
    strip->setGeometry(240, 0, 60, 400);
    host.show();
    QImage thumb(100, 1000, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    strip->setImage(thumb);
    strip->setDocumentPointsPerPixel(3.0);  // coarser than 2.2 points a pixel
    VTMiniMapOverlayView::Slice answer{QImage(), true};
    int asked = 0;
    strip->documentSliceHandler = [&](double, double) {
        ++asked;
        return answer;
    };
    const auto ctrlMove = [&](double y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(30, y), strip->mapToGlobal(QPointF(30, y)), Qt::NoButton,
                         Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(strip, &move);
    };
    ctrlMove(200);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(strip->magnifierPanel() && strip->magnifierPanel()->isVisible());
    EXPECT_TRUE(strip->magnifierImage().isNull());

    QImage slice(300, 200, QImage::Format_RGB32);
    slice.fill(Qt::red);
    answer = {slice, false};
    strip->sliceArrived();
    ASSERT_TRUE(strip->magnifierPanel());
    EXPECT_TRUE(strip->magnifierPanel()->isVisible());
    const QImage shown = strip->magnifierImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));

    // Once the magnifier was put away, a late slice shows nothing.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    strip->sliceArrived();
    EXPECT_FALSE(strip->magnifierPanel()->isVisible());
}

TEST(MiniMap, CaptureWritesAThumbnailNamedByTheDocumentsIdentity) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("enableMiniMap"));
    QString body = "# Title\n\n";
    for (int i = 0; i < 200; ++i) body += "A paragraph of text for the page, line " + QString::number(i) + ".\n\n";
    const MapWindow opened = openShownWithMap("notes.md", body, QSize(800, 600));
    VTPreviewWindow* const window = opened.window;
    VTMiniMapController* const controller = opened.controller;
    ASSERT_TRUE(window && controller);
    controller->updateMiniMapThumb();
    ASSERT_TRUE(waitUntil([&] { return !controller->thumbPath().isEmpty(); }, 60s));
    const QString thumb = controller->thumbPath();
    EXPECT_TRUE(thumb.startsWith(platform::cacheFolder()));
    EXPECT_FALSE(QFileInfo(thumb).fileName().startsWith("notes"));
    EXPECT_TRUE(thumb.endsWith("-frame.jpg"));
    // Taken again once the page gave the strip its width: half the width the reader sees.
    EXPECT_TRUE(waitUntil([&] { return thumbnailSettled(window, controller); }, 60s));
    QImageReader reader(thumb);
    EXPECT_EQ(QString(reader.format()), "jpeg");
    const QSize size = reader.size();
    EXPECT_GT(size.height(), size.width());
    EXPECT_GT(controller->documentPointsPerPixel(), 0.5);
    ASSERT_TRUE(controller->overlay());
    EXPECT_TRUE(controller->overlay()->isVisible());
    // Beside the page, to the window's right edge.
    EXPECT_EQ(controller->overlay()->geometry().left(), window->webView()->geometry().right() + 1);
    EXPECT_EQ(controller->overlay()->mapTo(window, QPoint(controller->overlay()->width(), 0)).x(), window->width());
    EXPECT_FALSE(controller->sentScripts().filter(QRegularExpression("^Vantry\\.bookmarks\\.createMiniMap\\('/")).isEmpty());

    // Bookmarks with the thumbnail hidden: a strip of marks only; none: hidden again.
    controller->hideMiniMapOverlay();
    EXPECT_FALSE(controller->overlay()->isVisible());
    controller->updateMiniMapBookmarks(QJsonValue(QStringLiteral("[{\"index\":0,\"ratio\":0.4,\"title\":\"A\"}]")));
    EXPECT_TRUE(controller->overlay()->tabsOnly());
    EXPECT_EQ(controller->overlay()->width(), 14);
    controller->updateMiniMapBookmarks(QJsonValue(QJsonArray()));
    EXPECT_FALSE(controller->overlay()->isVisible());
    // Viewport reports: a zero document height is ignored; a window taller than the page is 1.
    controller->showMiniMapOverlay(QString("file://" + thumb + "#frag?q"));
    EXPECT_TRUE(controller->overlay()->isVisible());
    // (The page reports its own viewport while the overlay is shown, so the test sets one first.)
    controller->updateMiniMapViewport(QJsonValue(10), QJsonValue(150), QJsonValue(1000));
    EXPECT_DOUBLE_EQ(controller->overlay()->viewportHeight(), 0.15);
    controller->updateMiniMapViewport(QJsonValue(10), QJsonValue(100), QJsonValue(0));
    EXPECT_DOUBLE_EQ(controller->overlay()->viewportHeight(), 0.15);
    controller->updateMiniMapViewport(QJsonValue(0), QJsonValue(900), QJsonValue(600));
    EXPECT_DOUBLE_EQ(controller->overlay()->viewportHeight(), 1.0);
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("enableMiniMap"));
    window->close();
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("enableMiniMap"));
}

// The page asks for a capture with every update: none starts before the page has run that
// update, none while the map is put away, and showing the map again takes the one it missed.
TEST(MiniMap, CapturesWaitForThePageAndSkipAMapPutAway) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("enableMiniMap"));
    QString body = "# Title\n\n";
    for (int i = 0; i < 100; ++i) body += "Text of the page, line " + QString::number(i) + ".\n\n";
    const MapWindow opened = openShownWithMap("put-away.md", body, QSize(800, 600));
    VTPreviewWindow* const window = opened.window;
    VTMiniMapController* const controller = opened.controller;
    ASSERT_TRUE(window && controller);
    const auto captures = [&] {
        return controller->sentScripts().filter(QRegularExpression("^Vantry\\.bookmarks\\.createMiniMap\\('/")).size();
    };
    controller->updateMiniMapThumb();
    EXPECT_EQ(window->document()->miniMapOperations().operationCount(), 0);  // the page answers first
    ASSERT_TRUE(waitUntil([&] { return captures() == 1; }, 60s));
    const QString thumb = controller->thumbPath();
    // The document's own update may have asked for a capture too, and the page's new width
    // beside the strip asks for one: let them end first.
    ASSERT_TRUE(waitUntil([&] { return thumbnailSettled(window, controller); }, 60s));
    QTest::qWait(500);
    ASSERT_TRUE(waitUntil([&] { return thumbnailSettled(window, controller); }, 60s));
    const auto generating = [&] {
        return controller->sentScripts().filter("setIndeterminateProgressBar(2, true)").size();
    };

    controller->hideMiniMapOverlay();
    const qsizetype capturesHidden = captures(), generatingHidden = generating();
    for (int update = 0; update < 3; ++update) controller->updateMiniMapThumb();
    QTest::qWait(500);
    EXPECT_EQ(window->document()->miniMapOperations().operationCount(), 0);
    EXPECT_EQ(captures(), capturesHidden);
    EXPECT_EQ(generating(), generatingHidden);

    controller->showMiniMapOverlay(thumb);
    EXPECT_TRUE(controller->overlay()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return captures() == capturesHidden + 1; }, 60s));
    // Shown again with nothing missed: the thumbnail it has is current.
    controller->hideMiniMapOverlay();
    controller->showMiniMapOverlay(thumb);
    QTest::qWait(500);
    EXPECT_EQ(window->document()->miniMapOperations().operationCount(), 0);
    EXPECT_EQ(captures(), capturesHidden + 1);
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("enableMiniMap"));
    // Gone before the next test opens its windows: the capture views with the window.
    QPointer<VTPreviewWindow> closing(window);
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !closing; }, 60s));
}

TEST(MiniMap, SkippedWhenTheMapIsOffOrTheWindowCannotBeCaptured) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/a.md", "# A\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    VTMiniMapController* controller = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(controller);
    controller->updateMiniMapThumb();  // off by default
    EXPECT_TRUE(controller->sentScripts().last().startsWith("Vantry.message.clearStatusBar"));
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("enableMiniMap"));
    window->hide();
    controller->updateMiniMapThumb();
    EXPECT_TRUE(controller->sentScripts().last().contains("restoreAfterSkippedCapture"));
    EXPECT_EQ(window->document()->miniMapOperations().operationCount(), 0);
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("enableMiniMap"));
    window->close();
}

// The page's slices come from a band that serves only while the document keeps its size: after
// the page reports another height, the next slice is captured afresh.
TEST(MiniMap, MagnifierBandIsTakenAgainWhenTheDocumentChangesSize) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    QString body = "# Title\n\n";
    for (int i = 0; i < 200; ++i) body += "A paragraph of text for the page, line " + QString::number(i) + ".\n\n";
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/band.md", body.toUtf8());
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                       !window->isPreviewLoading(); }, testsupport::kEndsWithin));
    VTMiniMapController* controller = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(controller);
    controller->installMiniMapOverlayIfNeeded();
    ASSERT_TRUE(controller->overlay());
    controller->overlay()->show();
    controller->updateMiniMapViewport(QJsonValue(0), QJsonValue(600), QJsonValue(4000));

    EXPECT_TRUE(controller->miniMapMagnifierSliceAtRatio(0.5, 100).pending);
    ASSERT_TRUE(waitUntil([&] { return !controller->miniMapMagnifierSliceAtRatio(0.5, 100).image.isNull(); }, 60s));
    // Near the same place and at the same size: cropped from the band at once.
    EXPECT_FALSE(controller->miniMapMagnifierSliceAtRatio(0.5, 90).image.isNull());

    controller->updateMiniMapViewport(QJsonValue(0), QJsonValue(600), QJsonValue(5200));
    const VTMiniMapOverlayView::Slice again = controller->miniMapMagnifierSliceAtRatio(0.5, 100);
    EXPECT_TRUE(again.pending);
    EXPECT_TRUE(again.image.isNull());
    EXPECT_TRUE(waitUntil([&] { return !controller->miniMapMagnifierSliceAtRatio(0.5, 100).image.isNull(); }, 60s));
    defaults.removeObjectForKey(QStringLiteral("enableMiniMap"));
    window->close();
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("enableMiniMap"));
}

// The strip stands beside the page, never over it: the page gives up its width, so line ends
// and the find bar stay in view; no note of its own shows in the page; and the setting turns
// it off and on again in a window that is open.
TEST(MiniMap, StandsBesideThePageAndTheSettingReachesAnOpenWindow) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    QString body = "# Title\n\n";
    for (int i = 0; i < 80; ++i)
        body += "A long line of the page that runs on and on to the right edge of the view and past it, "
                "so that it wraps where the view ends, number " + QString::number(i) + ".\n\n";
    const MapWindow opened = openShownWithMap("beside.md", body, QSize(900, 640));
    VTPreviewWindow* const window = opened.window;
    VTMiniMapController* const controller = opened.controller;
    ASSERT_TRUE(window && controller);
    QStringList pageNotes;
    const auto pageText = [&] {
        return previewtest::evaluate(*window, "document.body ? document.body.innerText : ''").toString();
    };
    controller->updateMiniMapThumb();
    while (!thumbnailSettled(window, controller) && pageNotes.size() < 2000) pageNotes << pageText();
    ASSERT_TRUE(waitUntil([&] { return thumbnailSettled(window, controller); }, 60s));
    for (const QString& text : pageNotes) EXPECT_FALSE(text.contains("Generating minimap"));
    // The thumbnail holds the page once, top to bottom: as tall as the page the reader scrolls.
    const double pageHeight = previewtest::evaluate(*window, "document.documentElement.scrollHeight").toDouble();
    EXPECT_NEAR(controller->documentPointsPerPixel() * QImageReader(controller->thumbPath()).size().height(),
                pageHeight, pageHeight * 0.02);

    // The find bar, opened with its key.
    auto* engine = window->webView()->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* keys = engine->focusProxy() ? engine->focusProxy() : engine;
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Slash);
    ASSERT_TRUE(waitUntil([&] {
        return previewtest::evaluate(*window, "(function(){var b=document.getElementById('vt-find-bar');"
                                              "return !!b&&b.style.display!=='none';})()").toBool();
    }, 10s));
    QTest::qWait(200);

    VTMiniMapOverlayView* strip = controller->overlay();
    ASSERT_TRUE(strip && strip->isVisible());
    const QRect stripRect(strip->mapTo(window, QPoint(0, 0)), strip->size());
    const QRect pageRect(window->webView()->mapTo(window, QPoint(0, 0)), window->webView()->size());
    EXPECT_FALSE(stripRect.intersects(pageRect)) << stripRect.x() << " " << pageRect.right();
    EXPECT_GE(stripRect.width(), 40);
    // In the page: the find bar and the right end of every line lie left of the strip.
    const double zoom = window->webView()->zoomFactor();
    const auto pageRight = [&](const QString& script) {
        return pageRect.x() + previewtest::evaluate(*window, script).toDouble() * zoom;
    };
    EXPECT_LT(pageRight("document.getElementById('vt-find-bar').getBoundingClientRect().right"), stripRect.left());
    EXPECT_LT(pageRight("Math.max.apply(null,Array.prototype.map.call(document.querySelectorAll('#wrapper p'),"
                        "function(p){return p.getBoundingClientRect().right;}))"),
              stripRect.left());
    // What is painted there is the strip's own drawing, and its thumbnail is of this page.
    const QImage shown = window->grab().toImage();
    const QImage own = strip->grab().toImage();
    const double dpr = shown.devicePixelRatio();
    int differing = 0;
    for (int y = 0; y < own.height(); y += 7)
        for (int x = 0; x < own.width(); x += 5)
            if (shown.pixelColor(int((stripRect.x() + x / own.devicePixelRatio()) * dpr),
                                 int((stripRect.y() + y / own.devicePixelRatio()) * dpr)) != own.pixelColor(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);

    // Off in the settings: gone from the open window, the page has the whole width again.
    defaults.setBool(false, QStringLiteral("enableMiniMap"));
    EXPECT_TRUE(waitUntil([&] { return !strip->isVisible(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return window->webView()->width() == strip->parentWidget()->width(); }, 10s));
    EXPECT_TRUE(waitUntil([&] {
        return !previewtest::evaluate(*window, "document.body.classList.contains('vtnativeoverlay')").toBool();
    }, 10s));
    // On again: back beside the page, with a thumbnail of the page at its new width.
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    EXPECT_TRUE(waitUntil([&] { return strip->isVisible(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return thumbnailSettled(window, controller); }, 60s));
    EXPECT_TRUE(waitUntil([&] {
        return previewtest::evaluate(*window, "document.body.classList.contains('vtnativeoverlay')").toBool();
    }, 10s));
    EXPECT_EQ(strip->mapTo(window, QPoint(0, 0)).x(), window->webView()->mapTo(window, QPoint(0, 0)).x() +
                                                          window->webView()->width());
    defaults.removeObjectForKey(QStringLiteral("enableMiniMap"));
    previewtest::closeWindow(window);
}

// A window that rendered behind another gets its thumbnail when the reader turns to it, without
// another render; the page the capture draws is laid out off every screen meanwhile.
TEST(MiniMap, AWindowOpenedBehindAnotherGetsItsThumbnailWhenTurnedTo) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    QWidget front;
    front.setWindowTitle("front");
    front.resize(300, 200);
    front.show();
    QString body = "# Behind\n\n";
    for (int i = 0; i < 150; ++i) body += "A paragraph of the page behind, line " + QString::number(i) + ".\n\n";
    VTPreviewWindow* window = VTPreviewWindow::open(testsupport::writeFile(testsupport::scratchDir() + "/behind.md", body.toUtf8()));
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    QApplication::setActiveWindow(&front);
    front.activateWindow();
    VTMiniMapController* controller = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(controller);
    // Its first render asks for a thumbnail, which a window in the background does not take.
    const auto skipped = [&] { return controller->sentScripts().filter("restoreAfterSkippedCapture").size(); };
    ASSERT_TRUE(waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                       !window->isPreviewLoading() && skipped() > 0; }, testsupport::kEndsWithin));
    ASSERT_FALSE(window->isActiveWindow());
    EXPECT_TRUE(controller->thumbPath().isEmpty());

    QApplication::setActiveWindow(window);
    window->activateWindow();
    QStringList onScreen;
    bool sawCapturePage = false;
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->testAttribute(Qt::WA_DontShowOnScreen) || !qobject_cast<platform::WebView*>(w))
                continue;
            sawCapturePage = true;
            for (QScreen* screen : QGuiApplication::screens())
                if (w->frameGeometry().intersects(screen->geometry()) && onScreen.size() < 3)
                    onScreen << QStringLiteral("capture page at %1,%2").arg(w->x()).arg(w->y());
        }
        return thumbnailSettled(window, controller);
    }, testsupport::kEndsWithin));
    ASSERT_TRUE(controller->overlay());
    EXPECT_TRUE(controller->overlay()->isVisible());
    EXPECT_FALSE(controller->overlay()->image().isNull());
    EXPECT_TRUE(sawCapturePage);
    EXPECT_EQ(onScreen, QStringList());
    defaults.removeObjectForKey(QStringLiteral("enableMiniMap"));
    previewtest::closeWindow(window);
}

// A click on the strip takes the page there: the page scrolls to the place clicked.
TEST(MiniMap, AClickOnTheStripScrollsThePageThere) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    QString body = "# Top\n\n";
    for (int i = 0; i < 150; ++i) body += "A paragraph far down the page, line " + QString::number(i) + ".\n\n";
    VTPreviewWindow* window = VTPreviewWindow::open(testsupport::writeFile(testsupport::scratchDir() + "/click.md", body.toUtf8()));
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    VTMiniMapController* controller = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitUntil([&] { return window->document() && !window->isPreviewLoading() &&
                                       thumbnailSettled(window, controller) && controller->overlay()->isVisible(); },
                          testsupport::kEndsWithin));
    VTMiniMapOverlayView* strip = controller->overlay();
    const double height = previewtest::evaluate(*window, "document.documentElement.scrollHeight").toDouble();
    ASSERT_GT(height, 3000);
    const int y = strip->height() * 3 / 4;
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 2, y));
    double top = 0;
    EXPECT_TRUE(waitUntil([&] {
        top = previewtest::evaluate(*window, "window.scrollY").toDouble();
        return top > height * 0.3;
    }, 30s)) << top << " of " << height;
    defaults.removeObjectForKey(QStringLiteral("enableMiniMap"));
    previewtest::closeWindow(window);
}

namespace {

// A long reference manual's kind of text (headings, prose with code, links and emphasis, fenced
// examples of Markdown and HTML, lists, quotes) of about `bytes` bytes.
QString manualLikeText(qsizetype bytes) {
    QString t = QStringLiteral("# A Markdown Specification\n\n");
    for (int section = 1; t.size() < bytes; ++section) {
        t += QStringLiteral("## Section %1\n\n").arg(section);
        for (int sub = 0; sub < 3; ++sub) {
            t += QStringLiteral("### Blocks and inlines %1.%2\n\n").arg(section).arg(sub);
            t += QStringLiteral("A paragraph with a `code span`, *emphasis*, **strong emphasis** and a "
                                "[link](#section-%1) in it, continued\non a second line.\n\n")
                     .arg(section);
            for (int example = 0; example < 3; ++example)
                t += QStringLiteral("```````````````````````````````` example\n- foo %1\n\n  bar *baz*\n> quote\n.\n"
                                    "<ul>\n<li>\n<p>foo %1</p>\n<p>bar <em>baz</em></p>\n</li>\n</ul>\n"
                                    "````````````````````````````````\n\n")
                         .arg(section * 10 + example);
            t += QStringLiteral("1. First item\n2. Second item\n   - nested one\n   - nested two\n\n> A quote.\n\n");
        }
    }
    return t;
}

}  // namespace

// A page of 5 MB with the mini map on, opened as the reader opens it and read with keys while
// it loads. The page asks for a new thumbnail again and again as it lays out its later parts
// (through its bridge, as here, about every third of a second); the window never holds more
// than its page's process and one capture's. Closed before the capture ends, the capture's
// process goes with the window's.
TEST(MiniMap, ALargePageHoldsOnePageProcessAndOneCaptureWhateverIsPressed) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("enableMiniMap"));
    // Renderers of pages that an earlier test closed may still be ending.
    waitUntil([] { return testsupport::pageProcessCount() == 0; }, 10s);
    const qsizetype before = testsupport::pageProcessCount();
    // 5 MB, too large to be captured at all, and 1 MB, captured.
    for (const bool keys : {true, false}) {
        SCOPED_TRACE(keys ? "5 MB, keys while loading" : "1 MB");
        const QString body = manualLikeText((keys ? 5 : 1) * 1024 * 1024);
        const MapWindow opened = openShownWithMap(keys ? "big-keys.md" : "big.md", body, QSize(1366, 768));
        QPointer<VTPreviewWindow> window = opened.window;
        ASSERT_TRUE(window && opened.controller && window->bridge());
        const int pressed[] = {Qt::Key_Return, Qt::Key_End, Qt::Key_PageDown};
        qsizetype most = 0;
        for (int asked = 0; asked < 30; ++asked) {
            most = std::max(most, testsupport::pageProcessCount() - before);
            if (keys) {
                QWidget* page = window->webView()->findChild<QWebEngineView*>();
                if (page && page->focusProxy()) page = page->focusProxy();
                if (page) QTest::keyClick(page, Qt::Key(pressed[asked % 3]));
            }
            window->bridge()->invoke(QStringLiteral("updateThumb"), QJsonArray());
            testsupport::spin(300ms);
        }
        most = std::max(most, testsupport::pageProcessCount() - before);
        EXPECT_LE(most, keys ? 1 : 2);
        if (keys) {
            EXPECT_TRUE(waitUntil([&] { return !opened.controller->isCapturing(); }, testsupport::kEndsWithin));
            EXPECT_TRUE(opened.controller->thumbPath().isEmpty());
        }
        window->close();
        EXPECT_TRUE(waitUntil([&] { return testsupport::pageProcessCount() <= before; }, testsupport::kEndsWithin))
            << testsupport::pageProcessCount() - before << " left";
    }
    defaults.removeObjectForKey(QStringLiteral("enableMiniMap"));
}
