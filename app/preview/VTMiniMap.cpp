#include "app/preview/VTMiniMap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDeckRenderState.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTRenderTexts.h"
#include "app/preview/VTMiniMapOverlayView.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewPane.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTReadingState.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/WebView.h"

// ---- Geometry ----

namespace VTMiniMapGeometry {

VTMiniMapThumbnailSize thumbnailSize(qint64 W, qint64 H, qint64 requested, double D) {
    VTMiniMapThumbnailSize out;
    if (W <= 0 || H <= 0) return out;
    qint64 w = requested > 0 ? requested : W / 2;
    w = std::max<qint64>(1, w);
    qint64 h = std::max<qint64>(1, std::llround(double(H) * double(w) / double(W)));
    double s = 1;
    if (w > 32767 || h > 32767) s = std::min(32767.0 / double(w), 32767.0 / double(h));
    if (double(w) * double(h) > 60000000.0) s = std::min(s, std::sqrt(60000000.0 / (double(w) * double(h))));
    if (s < 1) {
        w = std::max<qint64>(1, qint64(std::floor(double(w) * s)));
        h = std::max<qint64>(1, qint64(std::floor(double(h) * s)));
    }
    out.width = int(w);
    out.height = int(h);
    out.documentPointsPerPixel = D > 0 ? D / double(h) : 1;
    out.valid = true;
    return out;
}

double stripWidth(bool marksOnly, const QSizeF& image, double viewHeight, bool hasMarks) {
    if (marksOnly) return 14;
    double w = 48;
    if (image.height() > 0 && image.width() > 0)
        w = std::clamp(viewHeight / image.height() * image.width(), 40.0, 180.0);
    if (hasMarks) w = std::max(w, 110.0);
    return w;
}

QString normalizedPath(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return QString();
    QString text = value.toString();
    if (text.isEmpty()) return QString();
    if (text.startsWith(QLatin1String("file://"))) {
        const QUrl url(text);
        text = url.isValid() && url.isLocalFile() ? url.toLocalFile() : text.mid(7);
    }
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) text.truncate(hash);
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query >= 0) text.truncate(query);
    return text;
}

}  // namespace VTMiniMapGeometry

// ---- The capture: a hidden web view of the preview's width, viewport by viewport ----

struct VTMiniMapCaptureState {
    std::mutex mutex;
    std::condition_variable changed;
    QSize source;                  // whole page in device pixels (set before the first slice)
    double documentHeightPoints = 0;
    double sliceScale = 1;         // slice pixels per pixel of `source`
    std::deque<QPair<int, QImage>> slices;  // top in device pixels, the slice
    bool finished = false;
    bool failed = false;
    std::atomic<bool> cancelled{false};

    void push(int top, QImage slice) {
        std::lock_guard<std::mutex> lock(mutex);
        slices.push_back({top, std::move(slice)});
        changed.notify_all();
    }
    void finish(bool ok) {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        failed = !ok;
        changed.notify_all();
    }
};

namespace {

constexpr int kCaptureViewportHeight = 900;
// The largest page (its HTML, in characters) whose thumbnail is taken.
constexpr qsizetype kMaxCapturedPageChars = 3 * 1024 * 1024;
// A thumbnail is half the page's width at most: its capture draws the page at half size, so a
// viewport takes four times as much of it (twice the height on the screen, at half the size).
constexpr double kThumbnailCaptureScale = 0.5;
constexpr int kThumbnailViewportHeight = 1800;
// Time for the engine to draw after a scroll before the slice is taken.
constexpr int kSettleMs = 60;

class VTMiniMapCapture : public QObject {
  public:
    // `range` picks the part of the page to take once its height is known (all of it when
    // unset): from and to, in points.
    using Range = std::function<std::pair<double, double>(double documentHeight)>;
    // `scale` draws the page smaller (laid out at `width` all the same).
    VTMiniMapCapture(const QString& html, const QUrl& base, int width,
                     std::shared_ptr<VTMiniMapCaptureState> state, Range range = {}, double scale = 1,
                     int viewportHeight = kCaptureViewportHeight)
        : m_state(std::move(state)), m_range(std::move(range)), m_scale(scale) {
        m_view = new platform::WebView;
        // The document's page, as the preview shows it (no bridge: the page script only draws).
        VTPageBridge::prepareDocumentView(*m_view);
        // A picture of the page knows nothing of what the page holds: it takes from the web only
        // what the user allowed for the folder (see VTRemoteContent).
        m_view->setHoldsIncludedText(true);
        // Drawn for the program only: on X11 a window that is not to be shown still shows at 0,0
        // unless it lies off every screen.
        platform::keepOffScreen(m_view);
        m_view->setAttribute(Qt::WA_ShowWithoutActivating);
        m_width = std::max(8, width);
        m_view->resize(std::max(8, int(std::lround(m_width * m_scale))), viewportHeight);
        if (m_scale != 1) m_view->setZoomFactor(m_scale);
        m_view->show();
        connect(m_view, &platform::WebView::loadFinished, this, [this](bool ok) {
            if (!ok) return fail();
            measure();
        });
        // A capture given up (a newer one asked for, the window closed) ends at once with its
        // view and the page process under it, not when its page has loaded: a large page takes
        // many seconds and as much memory as the window's own.
        m_cancelPoll = new QTimer(this);
        connect(m_cancelPoll, &QTimer::timeout, this, [this] {
            if (cancelled()) fail();
        });
        m_cancelPoll->start(kCancelPollMs);
        m_view->loadHtml(html, base);
    }
    ~VTMiniMapCapture() override { delete m_view; }

  private:
    static constexpr int kCancelPollMs = 100;
    bool cancelled() const { return m_state->cancelled.load(); }
    void fail() {
        if (m_ended) return;
        m_ended = true;
        m_cancelPoll->stop();
        m_state->finish(false);
        deleteLater();
    }
    void measure() {
        if (cancelled()) return fail();
        // Runs the page lays out only as they near the view stand in with a guessed height: laid
        // out while the capture scrolls, they would move what follows between two slices, and
        // the thumbnail would show parts of the page twice. The capture lays out the whole page
        // first.
        m_view->runJavaScript(
            QStringLiteral("(function(){var s=document.createElement('style');"
                           "s.textContent='*{content-visibility:visible!important}';"
                           "(document.head||document.documentElement).appendChild(s);"
                           "return JSON.stringify([Math.max(document.documentElement.scrollHeight, document.body ? "
                           "document.body.scrollHeight : 0), window.innerHeight, window.devicePixelRatio || 1]);})()"),
            [this](const QVariant& v) {
                const QJsonArray a = QJsonDocument::fromJson(v.toString().toUtf8()).array();
                m_docHeight = a.at(0).toDouble();
                m_viewport = std::max(1.0, a.at(1).toDouble());
                // The page's own ratio counts the zoom in; the screen's alone is wanted here.
                m_dpr = std::max(0.5, m_scale == 1 ? a.at(2).toDouble(1) : m_view->devicePixelRatioF());
                if (m_docHeight <= 0) return fail();
                {
                    std::lock_guard<std::mutex> lock(m_state->mutex);
                    m_state->documentHeightPoints = m_docHeight;
                    m_state->sliceScale = m_scale;
                    m_state->source = QSize(int(std::lround(m_width * m_dpr)),
                                            int(std::min(2.0e9, std::ceil(m_docHeight * m_dpr))));
                }
                m_end = m_docHeight;
                double from = 0;
                if (m_range) {
                    const auto [a, b] = m_range(m_docHeight);
                    from = std::clamp(a, 0.0, m_docHeight);
                    m_end = std::clamp(b, from, m_docHeight);
                }
                step(from);
            });
    }
    void step(double y) {
        if (cancelled()) return fail();
        if (y >= m_end) {
            m_ended = true;
            m_cancelPoll->stop();
            m_state->finish(true);
            deleteLater();
            return;
        }
        m_view->runJavaScript(QStringLiteral("window.scrollTo(0, %1); window.scrollY").arg(y),
                              [this, y](const QVariant& v) {
                                  const double at = v.toDouble();
                                  QTimer::singleShot(kSettleMs, this, [this, y, at] { take(y, at); });
                              });
    }
    void take(double wanted, double at) {
        if (cancelled()) return fail();
        QImage slice = m_view->grab().toImage();
        if (slice.isNull()) return fail();
        // The last viewport may stop short of the wanted top: only its new part counts.
        const double skip = std::max(0.0, wanted - at);
        const int skipPx = int(std::lround(skip * m_dpr * m_scale));
        if (skipPx > 0) slice = slice.copy(0, skipPx, slice.width(), std::max(0, slice.height() - skipPx));
        m_state->push(int(std::lround(wanted * m_dpr)), slice);
        step(wanted + m_viewport);
    }

    std::shared_ptr<VTMiniMapCaptureState> m_state;
    Range m_range;
    platform::WebView* m_view = nullptr;
    QTimer* m_cancelPoll = nullptr;
    bool m_ended = false;
    double m_docHeight = 0;
    double m_end = 0;
    double m_viewport = kCaptureViewportHeight;
    double m_dpr = 1;
    double m_scale = 1;
    int m_width = 8;
};

}  // namespace

// ---- VTMiniMap ----

VTMiniMap::VTMiniMap(CaptureStarter capture, QString imageName, Delegate delegate)
    : m_capture(std::move(capture)), m_imageName(std::move(imageName)), m_delegate(std::move(delegate)) {}

QString VTMiniMap::thumbnailPathForName(const QString& name) {
    return QDir(platform::cacheFolder()).filePath(name + QStringLiteral("-frame.jpg"));
}

QString VTMiniMap::description() const {
    return QStringLiteral("VTMiniMap description:\n%1 delegate: %2\nwebView: %3\nimageName: %4\nimagePath: %5\n")
        .arg(QStringLiteral("VTMiniMap"), QStringLiteral("document"), QStringLiteral("capture view"),
             m_imageName, m_imagePath);
}

void VTMiniMap::notifyCancelled() {
    auto cb = m_delegate.captureWasCancelled;
    platform::dispatchMainAsync([cb] {
        if (cb) cb();
    });
}

void VTMiniMap::main() {
    if (isCancelled()) return notifyCancelled();
    auto state = std::make_shared<VTMiniMapCaptureState>();
    platform::dispatchMainAsync([capture = m_capture, state] {
        if (capture) capture(state);
        else state->finish(false);
    });

    // Slices are scaled into the thumbnail as they arrive.
    QImage thumb;
    VTMiniMapThumbnailSize size;
    QSize source;
    double sliceScale = 1;
    bool ok = false;
    while (true) {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return state->finished || !state->slices.empty(); });
        if (isCancelled()) {
            state->cancelled = true;
            lock.unlock();
            return notifyCancelled();
        }
        if (thumb.isNull() && state->source.isValid() && !state->source.isEmpty()) {
            source = state->source;
            sliceScale = state->sliceScale;
            size = VTMiniMapGeometry::thumbnailSize(source.width(), source.height(), source.width() / 2,
                                                    state->documentHeightPoints);
            if (size.valid) {
                thumb = QImage(size.width, size.height, QImage::Format_RGB32);
                if (thumb.isNull()) {
                    DDLogError(QStringLiteral("Mini Map thumbnail context failed (%1x%2 from source %3x%4)")
                                   .arg(size.width).arg(size.height).arg(source.width()).arg(source.height()));
                    state->cancelled = true;
                    break;
                }
                thumb.fill(Qt::white);
            }
        }
        std::deque<QPair<int, QImage>> batch;
        batch.swap(state->slices);
        const bool finished = state->finished;
        const bool failed = state->failed;
        lock.unlock();
        if (!thumb.isNull() && !batch.empty()) {
            QPainter painter(&thumb);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const double sx = double(size.width) / source.width() / sliceScale;
            const double sy = double(size.height) / source.height();
            for (const auto& [top, slice] : batch)
                painter.drawImage(QRectF(0, top * sy, slice.width() * sx, slice.height() * sy / sliceScale), slice);
        }
        if (finished) {
            ok = !failed && !thumb.isNull();
            break;
        }
    }

    QString path;
    if (ok) {
        m_imagePath = thumbnailPathForName(m_imageName);
        m_pointsPerPixel = size.documentPointsPerPixel;
        if (!isCancelled()) {
            QDir().mkpath(QFileInfo(m_imagePath).absolutePath());
            thumb.setDotsPerMeterX(2835);  // 72 dpi
            thumb.setDotsPerMeterY(2835);
            const QString temp = m_imagePath + QStringLiteral(".part");
            QImageWriter writer(temp, "jpeg");
            writer.setQuality(55);
            if (writer.write(thumb) && (QFile::remove(m_imagePath) || !QFile::exists(m_imagePath)) &&
                QFile::rename(temp, m_imagePath)) {
                path = m_imagePath;
            } else {
                QFile::remove(temp);
                DDLogError(QStringLiteral("Failed to write image to %1").arg(m_imagePath));
            }
        }
    }
    const bool cancelled = isCancelled();
    auto delegate = m_delegate;
    // The operation is kept alive by the queue only while it runs: the result travels by value.
    auto self = std::make_shared<VTMiniMap>(nullptr, m_imageName, Delegate{});
    self->m_imagePath = path;
    self->m_pointsPerPixel = m_pointsPerPixel;
    platform::dispatchMainAsync([delegate, self, cancelled, path] {
        if (!cancelled && !path.isEmpty()) {
            if (delegate.didFinish) delegate.didFinish(*self);
        } else if (cancelled) {
            if (delegate.captureWasCancelled) delegate.captureWasCancelled();
        } else {
            DDLogError(QStringLiteral("Mini Map failed to create thumbnail"));
            if (delegate.didFinishWithError) delegate.didFinishWithError();
        }
    });
}

QString VTMiniMap::generateThumbnail(const QList<QPair<int, QImage>>& slices, QSize source,
                                     const QString& path, unsigned width, double documentHeightPoints) {
    if (slices.isEmpty() || source.isEmpty()) return QString();
    const auto size = VTMiniMapGeometry::thumbnailSize(source.width(), source.height(), width, documentHeightPoints);
    if (!size.valid) return QString();
    m_pointsPerPixel = size.documentPointsPerPixel;
    QImage thumb(size.width, size.height, QImage::Format_RGB32);
    if (thumb.isNull()) return QString();
    thumb.fill(Qt::white);
    {
        QPainter painter(&thumb);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double sx = double(size.width) / source.width();
        const double sy = double(size.height) / source.height();
        for (const auto& [top, slice] : slices)
            painter.drawImage(QRectF(0, top * sy, slice.width() * sx, slice.height() * sy), slice);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    thumb.setDotsPerMeterX(2835);
    thumb.setDotsPerMeterY(2835);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(55);
    if (!writer.write(thumb)) {
        DDLogError(QStringLiteral("Failed to write image to %1").arg(path));
        return QString();
    }
    return path;
}

// ---- VTMiniMapController ----

namespace {

const char* kControllerProperty = "vtMiniMapController";

}  // namespace

VTMiniMapController* VTMiniMapController::install(VTPreviewWindow* window) {
    if (!window) return nullptr;
    if (auto* existing = forWindow(window)) return existing;
    auto* controller = new VTMiniMapController(window, window->document());
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(controller));
    VTPageBridge* bridge = window->bridge();
    if (!bridge) return controller;
    QPointer<VTMiniMapController> c(controller);
    bridge->setHandler(QStringLiteral("updateThumb"), [c](const QJsonArray&) {
        if (c) c->updateMiniMapThumb();
        return QJsonValue(QJsonValue::Null);
    });
    bridge->setHandler(QStringLiteral("showMiniMapOverlay"), [c](const QJsonArray& a) {
        if (c) c->showMiniMapOverlay(a.at(0).toVariant());
        return QJsonValue(QJsonValue::Null);
    });
    bridge->setHandler(QStringLiteral("hideMiniMapOverlay"), [c](const QJsonArray&) {
        if (c) c->hideMiniMapOverlay();
        return QJsonValue(QJsonValue::Null);
    });
    bridge->setHandler(QStringLiteral("updateMiniMapViewport"), [c](const QJsonArray& a) {
        if (c) c->updateMiniMapViewport(a.at(0), a.at(1), a.at(2));
        return QJsonValue(QJsonValue::Null);
    });
    bridge->setHandler(QStringLiteral("updateMiniMapBookmarks"), [c](const QJsonArray& a) {
        if (c) c->updateMiniMapBookmarks(a.at(0));
        return QJsonValue(QJsonValue::Null);
    });
    return controller;
}

VTMiniMapController* VTMiniMapController::forWindow(VTPreviewWindow* window) {
    if (!window) return nullptr;
    return qobject_cast<VTMiniMapController*>(window->property(kControllerProperty).value<QObject*>());
}

VTMiniMapController::VTMiniMapController(VTPreviewWindow* window, MarkdownDocument* document)
    : QObject(window), m_window(window), m_document(document) {
    if (window && window->webView()) window->webView()->installEventFilter(this);
    if (window) window->installEventFilter(this);
    m_settingWasOn = platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap"));
    // The setting reaches every open window at once, not only the next one.
    QPointer<VTMiniMapController> self(this);
    m_settingToken = platform::UserDefaults::standardUserDefaults().addObserver(
        QStringLiteral("enableMiniMap"), [self](const QString&, const QVariant&, const QVariant&) {
            if (self) platform::dispatchMainAsync([self] {
                if (self) self->miniMapSettingChanged();
            });
        });
}

VTMiniMapController::~VTMiniMapController() {
    *m_alive = false;
    if (m_settingToken) platform::UserDefaults::standardUserDefaults().removeObserver(m_settingToken);
}

void VTMiniMapController::miniMapSettingChanged() {
    const bool on = platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap"));
    if (on == m_settingWasOn) return;
    m_settingWasOn = on;
    // The page keeps its own copy of the setting (its Toggle Mini Map reads it).
    run(QStringLiteral("if (window.Vantry && Vantry.config && Vantry.config.update) { Vantry.config.update(); }"));
    if (!on) {
        m_startedRequest = ++m_captureRequest;  // a capture on its way starts nothing
        m_awaitedCapture = 0;
        if (m_document) m_document->miniMapOperations().cancelAllOperations();
        hideGenerationStatus();
        hideMiniMapOverlay();
        return;
    }
    if (!m_thumbPath.isEmpty()) {
        // The thumbnail kept may be of an older page: shown at once, taken again.
        m_captureSkippedWhileHidden = true;
        showMiniMapOverlay(m_thumbPath);
    } else {
        updateMiniMapThumb();
    }
}

bool VTMiniMapController::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the window's other events keep coming while it is being destroyed, when
    // its pointer may no longer be read as a window.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_window &&
        watched == m_window->webView())
        layoutMiniMapOverlay();
    // A window that rendered while in the background (opened without focus, not yet on the
    // screen) takes the capture it missed once the reader turns to it.
    if ((event->type() == QEvent::WindowActivate && m_window && watched == m_window.data()) ||
        (event->type() == QEvent::Expose && m_watchedHandle && watched == m_watchedHandle.data())) {
        if (m_captureMissedInBackground) {
            QPointer<VTMiniMapController> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self || !self->m_captureMissedInBackground) return;
                if (!self->isCapturable()) return self->watchNativeWindow();  // active, not yet shown
                self->m_captureMissedInBackground = false;
                self->updateMiniMapThumb();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void VTMiniMapController::run(const QString& script) {
    m_sent << script;
    // Through the document, which leaves out calls a page without its page script (the
    // loading page) could not take.
    if (m_document) m_document->runJavascript(script);
    else if (m_window && m_window->webView()) m_window->webView()->runJavaScript(script);
}

QString VTMiniMapController::imageName() const {
    // The document's own identity, so notes.md in two folders never share a thumbnail.
    QString id = m_document ? VTDocumentViews::of(*m_document).viewInstanceID() : QString();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    id.replace(unsafe, QStringLiteral("_"));
    if (id.isEmpty() || id.startsWith(QLatin1Char('.'))) {
        const QString path = m_document ? m_document->filePath() : QString();
        id = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    return id;
}

bool VTMiniMapController::isCapturable() const {
    VTPreviewWindow* w = m_window;
    if (!w || !w->isVisible() || !w->isActiveWindow() || w->isMinimized()) return false;
    if (w->width() < 8 || w->height() < 8) return false;
    if (QWindow* handle = w->windowHandle(); !handle || !handle->isExposed()) return false;
    return true;
}

// Only the page's progress mark: a note in the page would show in its screenshots and
// exports, and lie over its text.
void VTMiniMapController::showGenerationStatus() {
    run(QStringLiteral("Vantry.util.setIndeterminateProgressBar(2, true);"));
}

void VTMiniMapController::hideGenerationStatus() {
    run(QStringLiteral("Vantry.message.clearStatusBar('minimapgenerating');"
                       "Vantry.util.setIndeterminateProgressBar(2, false);"));
}

void VTMiniMapController::updateMiniMapThumb() {
    if (!m_inWidthRecapture) m_widthRecaptures = 0;
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap"))) {
        hideGenerationStatus();
        return;
    }
    if (putAwayForPageMode()) return;
    if (skipWhilePutAway()) return;
    if (!isCapturable() || !m_document) {
        skipCapture();
        return;
    }
    // The capture lays the whole page out a second time, beside the page's own update: it
    // starts once the page has run the update that asked for it (the page runs its calls in
    // order) and had a moment to paint it. A later request replaces one still waiting.
    const quint64 request = ++m_captureRequest;
    const int paintMs = int(std::min<qsizetype>(1000, 20 + m_document->renderTexts().html().size() / 60000));
    QPointer<VTMiniMapController> self(this);
    const auto start = [self, request] {
        if (!self || self->m_captureRequest != request) return;
        self->m_startedRequest = request;
        self->startCapture();
    };
    m_document->runJavascript(QStringLiteral("0"), [self, start, paintMs](const QString&) {
        if (!self) return;
        platform::cancelPrevious(self, QStringLiteral("miniMapCapture"));
        platform::performAfterDelay(self, QStringLiteral("miniMapCapture"), paintMs, start);
    });
}

// Put away (a thumbnail made, the strip hidden or showing its marks only): nothing would show
// the capture. It is taken when the map is shown again.
bool VTMiniMapController::skipWhilePutAway() {
    if (m_thumbPath.isEmpty() || !m_overlay || (!m_overlay->isHidden() && !m_overlay->tabsOnly()))
        return false;
    m_captureSkippedWhileHidden = true;
    hideGenerationStatus();
    return true;
}

// A slide deck shows one slide at a time and the teleprompter its own rolling script, never the
// page the thumbnail draws: the strip stays away while either shows (above all before an
// audience) and comes back after it.
bool VTMiniMapController::putAwayForPageMode() {
    if (!m_document) return false;
    const auto teleprompter = VTReadingState::current().teleprompterActive;
    if (!VTDeckRenderState::of(*m_document).deckActive() && !(teleprompter && teleprompter(*m_document)))
        return false;
    if (m_overlay && !m_overlay->isHidden()) {
        m_stripWantedAfterDeck = true;
        putStripAway();
    }
    m_captureSkippedWhileHidden = true;
    hideGenerationStatus();
    return true;
}

void VTMiniMapController::pageModeChanged() {
    if (putAwayForPageMode() || !m_stripWantedAfterDeck) return;
    m_stripWantedAfterDeck = false;
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap"))) return;
    // Shown again at once with the thumbnail it had, and taken again of the plain page.
    if (!m_thumbPath.isEmpty()) showMiniMapOverlay(m_thumbPath);
    else updateMiniMapThumb();
}

void VTMiniMapController::watchNativeWindow() {
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle || handle == m_watchedHandle) return;
    handle->installEventFilter(this);
    m_watchedHandle = handle;
}

void VTMiniMapController::skipCapture() {
    if (m_document) {
        m_captureMissedInBackground = true;
        watchNativeWindow();
    }
    hideGenerationStatus();
    run(QStringLiteral("if (Vantry.bookmarks && Vantry.bookmarks.restoreAfterSkippedCapture) "
                       "{ Vantry.bookmarks.restoreAfterSkippedCapture(); }"));
}

void VTMiniMapController::startCapture() {
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap"))) {
        hideGenerationStatus();
        return;
    }
    // A request made while the map showed can start after it was put away.
    if (putAwayForPageMode()) return;
    if (skipWhilePutAway()) return;
    if (!isCapturable() || !m_document) {
        skipCapture();
        return;
    }
    m_captureSkippedWhileHidden = false;
    m_captureMissedInBackground = false;
    const QString html = m_document->renderTexts().html();
    const QUrl base = m_document->fileURL();
    const int width = m_window->webView()->width();
    // A page this large is not captured: the capture lays it out whole a second time in a view
    // of its own, which costs about as much memory again as the page (measured: 1.6 GB for the
    // page of 100,000 headings with a paragraph each, 3.8 GB with its capture). The strip keeps
    // the reader's marks.
    if (html.size() > kMaxCapturedPageChars) {
        if (m_awaitedCapture != 0) m_document->miniMapOperations().cancelAllOperations();
        m_awaitedCapture = 0;
        m_captureHtml.clear();
        hideGenerationStatus();
        run(QStringLiteral("Vantry.bookmarks.createMiniMap(false)"));
        return;
    }
    // The page asks again as it lays out its later parts; the capture under way lays out the
    // same text at the same width in a view of its own, so it goes on (starting anew each time
    // would start a page process each time, none ever finishing on a large page).
    if (m_awaitedCapture != 0 && width == m_captureWidth && html == m_captureHtml) return;
    // Nor is a page whose capture failed (its page process ran out of memory, say) taken again
    // until the text or the width changes.
    if (width == m_failedCaptureWidth && html == m_failedCaptureHtml) {
        hideGenerationStatus();
        return;
    }
    m_failedCaptureHtml.clear();
    m_slice = SliceCache();
    m_document->miniMapOperations().cancelAllOperations();
    showGenerationStatus();
    m_captureWidth = width;
    m_captureHtml = html;
    const quint64 capture = ++m_captureSerial;
    m_awaitedCapture = capture;
    auto alive = m_alive;
    QPointer<VTMiniMapController> self(this);
    const auto ended = [self, capture] {
        if (self->m_awaitedCapture != capture) return;
        self->m_awaitedCapture = 0;
        self->m_captureHtml.clear();
    };
    VTMiniMap::Delegate delegate;
    delegate.didFinish = [alive, self, ended](VTMiniMap& op) {
        if (!*alive || !self) return;
        ended();
        self->miniMapDidFinish(op);
    };
    delegate.didFinishWithError = [alive, self, ended, html, width] {
        if (!*alive || !self) return;
        ended();
        self->m_failedCaptureHtml = html;
        self->m_failedCaptureWidth = width;
        self->miniMapDidFinishWithError();
    };
    delegate.captureWasCancelled = [alive, self, ended] {
        if (!*alive || !self) return;
        ended();
        self->miniMapCaptureWasCancelled();
    };
    // One capture view per window: one given up goes before the next one starts.
    auto slot = m_captureSlot;
    auto op = std::make_shared<VTMiniMap>(
        [html, base, width, slot](std::shared_ptr<VTMiniMapCaptureState> state) {
            delete slot->data();
            *slot = new VTMiniMapCapture(html, base, width, std::move(state), {}, kThumbnailCaptureScale,
                                         kThumbnailViewportHeight);
        },
        imageName(), delegate);
    op->setQueuePriority(platform::QueuePriority::Low);
    m_document->miniMapOperations().addOperation(op);
}

void VTMiniMapController::miniMapDidFinish(VTMiniMap& op) {
    hideGenerationStatus();
    m_thumbPath = op.imagePath();
    m_pointsPerPixel = op.documentPointsPerPixel();
    m_thumbWidth = m_captureWidth;
    if (!m_overlay || (!m_overlay->isHidden() && !m_overlay->tabsOnly())) showMiniMapOverlay(m_thumbPath);
    const QString escaped = QString(m_thumbPath.toHtmlEscaped());
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(escaped, "/"));
    // Percent-encoding leaves nothing that could end the quoted literal.
    run(QStringLiteral("Vantry.bookmarks.createMiniMap('%1')").arg(encoded));
}

void VTMiniMapController::miniMapDidFinishWithError() {
    hideGenerationStatus();
    run(QStringLiteral("Vantry.bookmarks.createMiniMap(false)"));
}

void VTMiniMapController::miniMapCaptureWasCancelled() {
    if (m_document && m_document->miniMapOperations().operationCount() > 0) return;
    hideGenerationStatus();
    run(QStringLiteral("if (Vantry.bookmarks && Vantry.bookmarks.restoreAfterSkippedCapture) "
                       "{ Vantry.bookmarks.restoreAfterSkippedCapture(); }"));
}

void VTMiniMapController::installMiniMapOverlayIfNeeded() {
    if (m_overlay || !m_window || !m_window->webView() || !m_window->webView()->parentWidget()) return;
    auto* overlay = new VTMiniMapOverlayView(m_window->webView()->parentWidget());
    overlay->setGeometry(0, 0, 0, 0);
    overlay->hide();
    QPointer<VTMiniMapController> self(this);
    overlay->scrollToRatioHandler = [self](double r) {
        if (!self) return;
        self->run(QStringLiteral("(function(){var h=$(document).height(),w=window.innerHeight;$(window).scrollTop("
                                 "Math.max(0,Math.min(h-w,%1*h)));if(Vantry.bookmarks&&Vantry.bookmarks.highlight)"
                                 "{Vantry.bookmarks.highlight();}})();")
                      .arg(r, 0, 'f', 6));
    };
    overlay->bookmarkClickHandler = [self](int i) {
        if (self) self->run(QStringLiteral("if(Vantry.bookmarks){Vantry.bookmarks.scrollToIndex(%1);}").arg(i));
    };
    overlay->hoverHandler = [self](bool inside) {
        if (!self) return;
        self->run(inside ? QStringLiteral("Vantry.message.banner('Hold Ctrl to magnify, Alt to scrub, click to "
                                          "scroll','footnote');")
                         : QStringLiteral("Vantry.message.clearBanner();"));
    };
    overlay->documentSliceHandler = [self](double r, double h) {
        return self ? self->miniMapMagnifierSliceAtRatio(r, h) : VTMiniMapOverlayView::Slice();
    };
    m_overlay = overlay;
    if (auto* pane = qobject_cast<VTPreviewPane*>(overlay->parentWidget())) {
        pane->setSideStrip(overlay);
        connect(pane, &VTPreviewPane::resized, this, &VTMiniMapController::layoutMiniMapOverlay);
    }
    overlay->raise();
}

void VTMiniMapController::putStripAway() {
    m_overlay->setTabsOnly(false);
    m_overlay->hide();
    m_overlay->setGeometry(0, 0, 0, 0);
    if (auto* pane = qobject_cast<VTPreviewPane*>(m_overlay->parentWidget())) pane->setSideStripWidth(0);
    run(QStringLiteral("if (document.body) document.body.classList.remove('vtnativeoverlay');"));
}

void VTMiniMapController::layoutMiniMapOverlay() {
    if (!m_overlay || !m_window || !m_window->webView()) return;
    auto* pane = qobject_cast<VTPreviewPane*>(m_overlay->parentWidget());
    if (m_overlay->isHidden()) {
        if (pane) pane->setSideStripWidth(0);
        return;
    }
    const QRect f = m_window->webView()->geometry();
    const QSizeF image = m_overlay->image().isNull() ? QSizeF() : QSizeF(m_overlay->image().size());
    const int w = int(std::lround(VTMiniMapGeometry::stripWidth(m_overlay->tabsOnly(), image, f.height(),
                                                                !m_overlay->bookmarkMarks().isEmpty())));
    if (!pane) {
        m_overlay->setGeometry(f.x() + f.width() - w, f.y(), w, f.height());
        m_overlay->raise();
        return;
    }
    // Beside the page: the page gives up the strip's width, so nothing of it lies under the
    // strip (line ends, the find bar, a slide, an error page, a note).
    pane->setSideStripWidth(w);
    m_overlay->raise();
    // The page now wraps at another width than the thumbnail shows: it is taken again, a
    // couple of times at most, since the new thumbnail may ask for a strip of another width.
    const int now = m_window->webView()->width();
    if (m_overlay->tabsOnly() || m_thumbPath.isEmpty() || m_thumbWidth <= 0) return;
    if (std::abs(now - m_thumbWidth) <= 8) {
        m_widthRecaptures = 0;
        return;
    }
    if (m_widthRecaptures >= 2 || m_widthRecapturePending) return;
    m_widthRecapturePending = true;
    QPointer<VTMiniMapController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_widthRecapturePending = false;
        ++self->m_widthRecaptures;
        self->m_inWidthRecapture = true;
        self->updateMiniMapThumb();
        self->m_inWidthRecapture = false;
    });
}

void VTMiniMapController::showMiniMapOverlay(const QVariant& value) {
    const QString path = VTMiniMapGeometry::normalizedPath(value);
    if (path.isEmpty()) return;
    if (putAwayForPageMode()) return;
    installMiniMapOverlayIfNeeded();
    if (!m_overlay) return;
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        DDLogError(QStringLiteral("MiniMap overlay failed to load %1").arg(path));
        return;
    }
    image.setDevicePixelRatio(1);  // one point per pixel
    m_overlay->setImage(image);
    if (m_pointsPerPixel >= 0.05) m_overlay->setDocumentPointsPerPixel(m_pointsPerPixel);
    m_overlay->setTabsOnly(false);
    m_overlay->show();
    layoutMiniMapOverlay();
    run(QStringLiteral("if (document.body) document.body.classList.add('vtnativeoverlay');if (Vantry.bookmarks && Vantry.bookmarks.highlight) "
                       "{ Vantry.bookmarks.highlight(); }if (Vantry.bookmarks && Vantry.bookmarks.update) "
                       "{ Vantry.bookmarks.update(); }"));
    // The page changed while the map was put away: the thumbnail shown is of the older one.
    if (m_captureSkippedWhileHidden) updateMiniMapThumb();
}

void VTMiniMapController::hideMiniMapOverlay() {
    if (!m_overlay) return;
    m_overlay->hideMagnifier();
    if (!m_overlay->bookmarkMarks().isEmpty()) {
        m_overlay->setTabsOnly(true);
        m_overlay->show();
        layoutMiniMapOverlay();
        run(QStringLiteral("if (document.body) document.body.classList.add('vtnativeoverlay');"));
    } else {
        putStripAway();
    }
}

void VTMiniMapController::updateMiniMapViewport(const QJsonValue& top, const QJsonValue& windowHeight,
                                                const QJsonValue& documentHeight) {
    const double t = top.toDouble(0), v = windowHeight.toDouble(0), d = documentHeight.toDouble(0);
    if (!(d > 0) || !m_overlay || m_overlay->isHidden()) return;
    m_reportedDocumentHeight = d;
    if (m_overlay->documentPointsPerPixel() < 0.05 && m_overlay->image().height() > 0)
        m_overlay->setDocumentPointsPerPixel(d / m_overlay->image().height());
    m_overlay->updateViewportOrigin(t / d, std::min(1.0, v / d));
}

void VTMiniMapController::updateMiniMapBookmarks(const QJsonValue& value) {
    if (putAwayForPageMode()) return;  // the plain page reports its marks again
    installMiniMapOverlayIfNeeded();
    if (!m_overlay) return;
    QJsonArray array;
    if (value.isArray()) array = value.toArray();
    else if (value.isString()) array = QJsonDocument::fromJson(value.toString().toUtf8()).array();
    QList<VTMiniMapMark> marks;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) continue;
        VTMiniMapMark m;
        m.index = o.value("index").toInt();
        m.ratio = std::clamp(o.value("ratio").toDouble(), 0.0, 1.0);
        m.title = o.value("title").toString();
        marks << m;
    }
    m_overlay->setBookmarkMarks(marks);
    if (marks.isEmpty() && (m_overlay->tabsOnly() || m_overlay->isHidden())) {
        putStripAway();
        return;
    }
    if (!marks.isEmpty() && m_overlay->isHidden()) {
        m_overlay->setTabsOnly(true);
        m_overlay->show();
        run(QStringLiteral("if (document.body) document.body.classList.add('vtnativeoverlay');"));
    }
    layoutMiniMapOverlay();
}

QSizeF VTMiniMapController::liveDocumentSize() const {
    const double width = m_window && m_window->webView() ? m_window->webView()->width() : 0;
    return QSizeF(width, m_reportedDocumentHeight);
}

VTMiniMapOverlayView::Slice VTMiniMapController::miniMapMagnifierSliceAtRatio(double r, double s) {
    if (s < 8 || !m_document || !m_window) return {};
    // The band comes from a capture view of its own; it serves only while the document keeps
    // the size it had then.
    auto crop = [&](double c, double height) -> QImage {
        if (height <= 1 || m_slice.band.isNull() || m_slice.height <= 1) return QImage();
        height = std::min(height, m_slice.height);
        const double top = std::clamp(c - height / 2, m_slice.top, m_slice.top + m_slice.height - height);
        const double k = m_slice.band.height() / m_slice.height;
        QRect px(0, int(std::lround((top - m_slice.top) * k)), m_slice.band.width(),
                 int(std::min<double>(m_slice.band.height(), std::lround(height * k))));
        if (px.bottom() >= m_slice.band.height()) px.moveBottom(m_slice.band.height() - 1);
        if (px.top() < 0) px.moveTop(0);
        return m_slice.band.copy(px);
    };
    const QSizeF live = liveDocumentSize();
    if (!m_slice.band.isNull() && std::abs(m_slice.docHeight - live.height()) < 1 &&
        std::abs(m_slice.docWidth - live.width()) < 1) {
        const double B = m_slice.pageHeight;
        s = std::min(B, s);
        const double c = std::min(B, std::max(0.0, r * B));
        if (c >= m_slice.top + s / 2 && c <= m_slice.top + m_slice.height - s / 2) return {crop(c, s), false};
    }
    if (m_slice.pending) return {QImage(), true};
    // A new band of three slice heights around the centre, captured from a fresh view.
    m_slice.pending = true;
    auto state = std::make_shared<VTMiniMapCaptureState>();
    const QString html = m_document->renderTexts().html();
    const QUrl base = m_document->fileURL();
    const int width = m_window->webView()->width();
    new VTMiniMapCapture(html, base, width, state, [r, s](double B) {
        const double band = std::min(B, 3 * std::min(B, s));
        const double c = std::min(B, std::max(0.0, r * B));
        const double top = std::clamp(c - band / 2, 0.0, B - band);
        return std::make_pair(top, top + band);
    });
    QPointer<VTMiniMapController> self(this);
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakPoll = poll;
    *poll = [self, state, r, s, weakPoll, live] {
        if (!self) {
            state->cancelled = true;
            return;
        }
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->finished) {
            lock.unlock();
            if (auto p = weakPoll.lock()) QTimer::singleShot(50, self, [p] { (*p)(); });
            return;
        }
        self->m_slice.pending = false;
        if (state->failed || state->slices.empty()) return;
        const double B = state->documentHeightPoints;
        const double dpr = state->source.height() / std::max(1.0, B);
        const double band = std::min(B, 3 * std::min(B, s));
        const double c = std::min(B, std::max(0.0, r * B));
        const double top = std::clamp(c - band / 2, 0.0, B - band);
        QImage out(state->source.width(), int(std::lround(band * dpr)), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        for (const auto& [sliceTop, slice] : state->slices)
            painter.drawImage(QPointF(0, sliceTop - top * dpr), slice);
        painter.end();
        self->m_slice.band = out;
        self->m_slice.top = top;
        self->m_slice.height = band;
        self->m_slice.pageHeight = B;
        self->m_slice.docHeight = live.height();
        self->m_slice.docWidth = live.width();
        if (self->m_overlay) self->m_overlay->sliceArrived();
    };
    QTimer::singleShot(50, this, [poll] { (*poll)(); });
    return {QImage(), true};
}
