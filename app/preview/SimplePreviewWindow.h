#pragma once
// The first walking path: a window that shows one Markdown file rendered by cmark-gfm and
// renders it again whenever another program saves the file. Deliberately small; the real
// document, pipeline and preview take its place.
#include <QMainWindow>
#include <QString>
#include <QTimer>

namespace platform {
class FileWatcher;
class WebView;
}  // namespace platform

// The page for the Markdown file at `path`: its GitHub-flavoured rendering, or a page that
// says clearly why the file cannot be shown. Invalid UTF-8 comes out as U+FFFD.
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
    platform::WebView* m_view = nullptr;
    platform::FileWatcher* m_watcher = nullptr;
    QTimer m_coalesce;  // one render for a burst of change events
    QTimer m_retry;     // while the file is missing, look for it again now and then
};
