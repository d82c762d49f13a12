#pragma once
// One deck PDF export: the page script's print page (one slide a printed page) loaded in a
// view that is never shown, a wait for its images, a check that every slide is there, and
// one print of the whole page with the slide size and no margins. The PDF is written beside
// the target under a temporary name and renamed over it only when complete, so a failed or
// cancelled export leaves the previous file as it was. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {
class WebView;
}

class VTDeckPDFPrinter : public QObject {
    Q_OBJECT
  public:
    struct Request {
        QString html;
        QString outputPath;
        QUrl baseURL;  // empty for none
        double pageWidth = 0;
        double pageHeight = 0;
        qint64 pageCount = 0;
    };
    // `finished` gets "" on success or the failure message; it is not called for a printer
    // destroyed before it finished (nothing of it reaches the disk).
    VTDeckPDFPrinter(const Request& request, std::function<void(const QString& failure)> finished);
    ~VTDeckPDFPrinter() override;

    void start();
    // How long a loaded page may go without holding its pages.
    static int readinessTimeoutMs();
    static void setReadinessTimeoutMsForTesting(int ms);

    qint64 imageWaits() const { return m_imageWaits; }
    bool drawStarted() const { return m_drawStarted; }

  private:
    void loadFinished(bool ok);
    void drawWhenImagesSettle();
    void checkPage(qint64 index);
    void writePDF();
    void fail(const QString& message);
    void finish(const QString& failure);

    Request m_request;
    std::function<void(const QString&)> m_finished;
    std::unique_ptr<platform::WebView> m_view;
    qint64 m_imageWaits = 0;
    bool m_drawStarted = false;
    bool m_done = false;
    QTimer m_readiness;
};
