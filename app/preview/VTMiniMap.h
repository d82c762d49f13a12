#pragma once
// The mini map's thumbnail: the page is drawn in a hidden web view of the preview's width,
// scrolled viewport by viewport and captured on the main thread (each step checks for
// cancellation), while the operation on the document's "MiniMap processing" queue scales
// the slices into the thumbnail and writes it as a JPEG (quality 0.55, 72 dpi) on its own
// thread. The thumbnail is half the captured width, at most 32,767 pixels a side and
// 60,000,000 pixels in all; it is named after the document's unique identity in the cache
// folder, so two documents of the same name never share one.
//
// VTMiniMapController is the document's side: it schedules captures, installs and lays out
// the strip (VTMiniMapOverlayView) and carries the page's reports to it.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/OperationQueue.h"

class MarkdownDocument;
#include "app/preview/VTMiniMapOverlayView.h"
class VTPreviewWindow;
class QJsonArray;
class QJsonValue;
namespace platform {
class WebView;
}

struct VTMiniMapThumbnailSize {
    int width = 0;
    int height = 0;
    double documentPointsPerPixel = 1;
    bool valid = false;
};

namespace VTMiniMapGeometry {
// Source W × H pixels, the requested width (0: half of W) and the document height in points.
VTMiniMapThumbnailSize thumbnailSize(qint64 sourceWidth, qint64 sourceHeight, qint64 requestedWidth,
                                     double documentHeightPoints);
// The strip's width beside a web view `viewHeight` high.
double stripWidth(bool marksOnly, const QSizeF& imageSize, double viewHeight, bool hasMarks);
// A path or file URL text: the plain path without fragment or query; empty for no text.
QString normalizedPath(const QVariant& value);
}  // namespace VTMiniMapGeometry

// What a capture yields: horizontal slices of the page at device pixels.
struct VTMiniMapCaptureState;

class VTMiniMap : public platform::Operation {
  public:
    struct Delegate {
        std::function<void(VTMiniMap&)> didFinish;
        std::function<void()> didFinishWithError;
        std::function<void()> captureWasCancelled;
    };
    // `capture` runs on the main thread and fills the state (see VTMiniMapCapture).
    using CaptureStarter = std::function<void(std::shared_ptr<VTMiniMapCaptureState>)>;
    VTMiniMap(CaptureStarter capture, QString imageName, Delegate delegate);
    void main() override;
    QString imagePath() const { return m_imagePath; }
    double documentPointsPerPixel() const { return m_pointsPerPixel; }
    QString imageName() const { return m_imageName; }
    QString description() const;
    // The thumbnail file for a name: "<name>-frame.jpg" in the cache folder.
    static QString thumbnailPathForName(const QString& name);
    // Scales `slices` (their tops in source pixels) of a W × H page into the thumbnail and
    // writes it; the path, or empty on failure.
    QString generateThumbnail(const QList<QPair<int, QImage>>& slices, QSize source,
                              const QString& path, unsigned width, double documentHeightPoints);

  private:
    void notifyCancelled();
    CaptureStarter m_capture;
    QString m_imageName;
    Delegate m_delegate;
    QString m_imagePath;
    double m_pointsPerPixel = 1;
};

class VTMiniMapController : public QObject {
    Q_OBJECT
  public:
    static VTMiniMapController* install(VTPreviewWindow* window);
    static VTMiniMapController* forWindow(VTPreviewWindow* window);
    VTMiniMapController(VTPreviewWindow* window, MarkdownDocument* document);
    ~VTMiniMapController() override;

    // The page's requests.
    void updateMiniMapThumb();
    void showMiniMapOverlay(const QVariant& path);
    void hideMiniMapOverlay();
    void updateMiniMapViewport(const QJsonValue& top, const QJsonValue& windowHeight,
                               const QJsonValue& documentHeight);
    void updateMiniMapBookmarks(const QJsonValue& marks);
    bool isCapturable() const;
    // A capture asked for has not ended yet (waiting to start, or running).
    bool isCapturing() const {
        return m_widthRecapturePending || m_startedRequest != m_captureRequest || m_awaitedCapture != 0;
    }
    void installMiniMapOverlayIfNeeded();
    // Deck mode or the teleprompter began or ended in the window (the strip is put away while
    // either shows).
    void pageModeChanged();
    void layoutMiniMapOverlay();
    VTMiniMapOverlayView* overlay() const { return m_overlay; }
    QString thumbPath() const { return m_thumbPath; }
    double documentPointsPerPixel() const { return m_pointsPerPixel; }
    // A slice of the live page (from the capture view), from a cached band of three slice
    // heights taken while the document had its present size; pending while the band is
    // still being captured (the strip is told when it is in).
    VTMiniMapOverlayView::Slice miniMapMagnifierSliceAtRatio(double ratio, double height);
    // The size of the page now, as the page reports it (height) and as it is laid out (width).
    QSizeF liveDocumentSize() const;
    // Scripts the page is sent (for tests).
    QStringList sentScripts() const { return m_sent; }

  private:
    void startCapture();
    void skipCapture();
    void watchNativeWindow();
    bool putAwayForPageMode();
    bool skipWhilePutAway();
    void miniMapDidFinish(VTMiniMap& op);
    void miniMapDidFinishWithError();
    void miniMapCaptureWasCancelled();
    void showGenerationStatus();
    void hideGenerationStatus();
    void putStripAway();
    void miniMapSettingChanged();
    void run(const QString& script);
    QString imageName() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<VTPreviewWindow> m_window;
    QPointer<MarkdownDocument> m_document;
    QPointer<VTMiniMapOverlayView> m_overlay;
    QString m_thumbPath;
    double m_pointsPerPixel = 0;
    double m_reportedDocumentHeight = 0;  // the page's last viewport report
    QStringList m_sent;
    quint64 m_captureRequest = 0;             // the newest request; older ones start nothing
    quint64 m_startedRequest = 0;             // the newest one that began
    quint64 m_captureSerial = 0;
    quint64 m_awaitedCapture = 0;             // the capture whose end is awaited (0: none)
    bool m_captureSkippedWhileHidden = false;  // an update came while the map was put away
    bool m_stripWantedAfterDeck = false;       // the strip showed when a deck or the teleprompter put it away
    bool m_captureMissedInBackground = false;  // one came while the window could not be captured
    QPointer<QWindow> m_watchedHandle;          // the native window whose exposure is watched
    int m_captureWidth = 0;                    // the page's width for the last capture begun
    QString m_captureHtml;                     // and its page
    QString m_failedCaptureHtml;               // the page and width of the last capture that failed
    int m_failedCaptureWidth = 0;
    std::shared_ptr<QPointer<QObject>> m_captureSlot = std::make_shared<QPointer<QObject>>();  // its view
    int m_thumbWidth = 0;                      // and for the thumbnail shown
    int m_widthRecaptures = 0;                 // taken again for a new width, in a row
    bool m_widthRecapturePending = false;
    bool m_inWidthRecapture = false;
    bool m_settingWasOn = false;       // enableMiniMap as last seen
    std::uint64_t m_settingToken = 0;  // its observer
    struct SliceCache {
        QImage band;
        double top = 0, height = 0;
        double pageHeight = 0;            // the captured page's height (the band's geometry)
        double docHeight = 0, docWidth = 0;  // the document's size when the band was asked for
        bool pending = false;
    } m_slice;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
