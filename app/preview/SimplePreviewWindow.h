#pragma once
// The first walking path: a window that shows one Markdown file as the preview page the
// processor front end builds (metadata and processor lines honoured, the built-in style) and
// renders it again whenever another program saves the file. Deliberately small; the real
// document, pipeline and preview take its place.
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <memory>

class SimplePreviewSender;

namespace platform {
class FileWatcher;
class WebView;
}  // namespace platform

// The preview page for the Markdown file at `path`, or a page that says clearly why the file
// cannot be shown. Invalid UTF-8 comes out as U+FFFD. `firstLoad` marks the first render of
// a window.
QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad = false);
// The same with a sender of its own.
QString simplePreviewPage(const QString& path);

class SimplePreviewWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit SimplePreviewWindow(const QString& path, QWidget* parent = nullptr);
    ~SimplePreviewWindow() override;

    QString path() const { return m_path; }
    platform::WebView* webView() const { return m_view; }

  private:
    void fileChanged();
    void refresh();
    void rewatch();

    QString m_path;
    std::unique_ptr<SimplePreviewSender> m_sender;
    platform::WebView* m_view = nullptr;
    platform::FileWatcher* m_watcher = nullptr;
    QTimer m_coalesce;  // one render for a burst of change events
    QTimer m_retry;     // while the file is missing, look for it again now and then
    bool m_firstLoad = true;
};
