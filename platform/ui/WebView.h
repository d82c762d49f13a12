#pragma once
// The web view every page of the app is shown in (Qt WebEngine beneath).
//
// Pages of any size are served through our own URL scheme at a URL that mirrors the
// document's path, so relative images and links resolve against the document's folder (see
// platform/ui/WebSchemes.h). Script runs asynchronously: the answer arrives in a callback.
// A native object can be exposed to page script as a bridge over QWebChannel.
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

namespace platform {

class PageSchemeHandler;

class WebView : public QWidget {
    Q_OBJECT
  public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Shows `html`. `baseUrl` is the file URL of the document the page belongs to (or of a
    // folder, ending in "/"); relative URLs in the page resolve against its folder. A web
    // (non-file) base is honoured for pages under 2 MB; larger ones lose it.
    void loadHtml(const QString& html, const QUrl& baseUrl);
    // Loads a URL as it is (file://, qrc:, http(s), ...).
    void load(const QUrl& url);
    // The URL of the page being shown (for loadHtml, the mirrored page URL).
    QUrl url() const;
    QString title() const;
    // The page's text and image scale (1.0 is actual size).
    double zoomFactor() const;
    void setZoomFactor(double factor);

    // Runs script in the page's main world. The callback gets the result converted by Qt:
    // numbers as double, strings, booleans, arrays as QVariantList, objects as QVariantMap,
    // undefined/null or an exception as an invalid QVariant.
    void runJavaScript(const QString& script,
                       const std::function<void(const QVariant&)>& callback = {});

    // Exposes `object` to page script as window.<name> (for example window.Cocoa) from the next
    // page load on. Its public slots, invokable methods, properties and signals are reachable
    // from the page; a "nativebridgeready" event fires on window when the objects are set.
    void setBridgeObject(const QString& name, QObject* object);

    // Prints the current page to a PDF file; `done` gets whether the file was written. A second
    // request for a path still being printed joins the first. Callbacks pending when the view
    // goes away are not called.
    void printToPdf(const QString& filePath, const QPageLayout& layout,
                    const std::function<void(bool ok)>& done);
    // Prints the current page to PDF bytes; `done` gets empty bytes on failure.
    void printToPdf(const QPageLayout& layout, const std::function<void(const QByteArray&)>& done);
    static QPageLayout defaultPageLayout();

    // For code inside platform/ui and for tests.
    QWebEnginePage* page() const;

  Q_SIGNALS:
    void loadStarted();
    void loadFinished(bool ok);
    void titleChanged(const QString& title);

  private:
    QWebEngineView* m_view = nullptr;
    QWebChannel* m_channel = nullptr;
    QPointer<PageSchemeHandler> m_handler;  // owned by the profile
    QString m_host;
    QUrl m_servedPage;
    std::map<QString, std::vector<std::function<void(bool)>>> m_pdfCallbacks;
};

}  // namespace platform
