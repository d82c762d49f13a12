#include "app/preview/SimplePreviewWindow.h"

#include <QFile>
#include <QFileInfo>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include "platform/core/FileWatcher.h"
#include "platform/core/Log.h"
#include "platform/ui/WebView.h"

namespace {

// Larger files would stall the window for seconds in one render.
constexpr qint64 kMaxPreviewBytes = qint64(32) * 1024 * 1024;
constexpr int kCoalesceMs = 250;
constexpr int kRetryMs = 1000;

QString renderMarkdown(const QByteArray& text) {
    cmark_gfm_core_extensions_ensure_registered();
    // Raw HTML passes as in GitHub's own rendering; the tag filter defuses script, iframe,
    // style and the other tags GitHub filters.
    const int options = CMARK_OPT_UNSAFE | CMARK_OPT_VALIDATE_UTF8;
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
        else
            DDLogWarn(QStringLiteral("cmark-gfm extension missing: %1").arg(name));
    }
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

QString pageWithBody(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;line-height:1.5;max-width:50em;"
               "margin:2em auto;padding:0 1em}pre,code{background:#f4f4f4}"
               "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em}"
               ".vantry-error{color:#a00}</style></head><body>\n")
               .arg(title.toHtmlEscaped()) +
           body + QStringLiteral("\n</body></html>\n");
}

QString errorPage(const QString& title, const QString& message) {
    DDLogWarn(message);
    return pageWithBody(title, QStringLiteral("<p class=\"vantry-error\">") +
                                   message.toHtmlEscaped() + QStringLiteral("</p>"));
}

}  // namespace

QString simplePreviewPage(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return errorPage(name, QStringLiteral("The file “%1” no longer exists.").arg(path));
    if (!info.isFile()) return errorPage(name, QStringLiteral("“%1” is not a file.").arg(path));
    if (info.size() > kMaxPreviewBytes)
        return errorPage(name, QStringLiteral("The file “%1” is too large to preview (%2 MB).")
                                   .arg(path)
                                   .arg(info.size() / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return errorPage(
            name,
            QStringLiteral("The file “%1” could not be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.read(kMaxPreviewBytes + 1);
    if (bytes.size() > kMaxPreviewBytes)
        return errorPage(name, QStringLiteral("The file “%1” is too large to preview.").arg(path));
    return pageWithBody(name, renderMarkdown(bytes));
}

SimplePreviewWindow::SimplePreviewWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent), m_path(QFileInfo(path).absoluteFilePath()) {
    setWindowTitle(QFileInfo(m_path).fileName());
    resize(900, 1000);
    m_view = new platform::WebView(this);
    setCentralWidget(m_view);

    m_watcher = new platform::FileWatcher(this);
    connect(m_watcher, &platform::FileWatcher::fileChanged, this,
            [this](const QString&, uint32_t, const QString&) { fileChanged(); });
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &SimplePreviewWindow::refresh);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (QFileInfo::exists(m_path)) refresh();
    });

    refresh();
}

SimplePreviewWindow::~SimplePreviewWindow() = default;

void SimplePreviewWindow::fileChanged() {
    m_coalesce.start();
}

void SimplePreviewWindow::rewatch() {
    // An atomic save renames a new file over the old one, so the watch must follow the path,
    // not the file it was first set on; a file moved away is no longer ours.
    m_watcher->unwatchAll();
    if (m_watcher->watchPath(m_path))
        m_retry.stop();
    else if (!m_retry.isActive())
        m_retry.start();
}

void SimplePreviewWindow::refresh() {
    rewatch();  // before reading, so no save between the two goes unseen
    m_view->loadHtml(simplePreviewPage(m_path), QUrl::fromLocalFile(m_path));
}
