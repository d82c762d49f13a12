#include "app/preview/SimplePreviewWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

#include "app/preview/SimplePreviewSender.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/Metadata.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/VTProcessingEnvironment.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"

namespace {

// Larger files would stall the window for seconds in one render.
constexpr qint64 kMaxPreviewBytes = qint64(32) * 1024 * 1024;
constexpr int kCoalesceMs = 250;
constexpr int kRetryMs = 1000;

QString pageWithBody(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;line-height:1.5;max-width:50em;"
               "margin:2em auto;padding:0 1em}.vantry-error{color:#a00}</style></head><body>\n")
               .arg(title.toHtmlEscaped()) +
           body + QStringLiteral("\n</body></html>\n");
}

QString errorPage(const QString& title, const QString& message) {
    DDLogWarn(message);
    return pageWithBody(title, QStringLiteral("<p class=\"vantry-error\">") +
                                   message.toHtmlEscaped() + QStringLiteral("</p>"));
}

// Invalid sequences become U+FFFD; a byte-order mark would hide a metadata header.
QString decodeText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

VTProcessingEnvironment environmentFor(const QString& path, const QString& phase,
                                       const QString& language, const QString& cssPath,
                                       bool firstLoad) {
    VTProcessingEnvironmentInputs inputs;
    inputs.homeDirectory = QDir::homePath();
    inputs.documentPath = path;
    inputs.documentFolder = QFileInfo(path).absolutePath();
    inputs.baseFolder =
        inputs.documentFolder.endsWith(u'/') ? inputs.documentFolder : inputs.documentFolder + u'/';
    inputs.language = language;
    inputs.phase = phase;
    inputs.cssPath = cssPath;
    inputs.firstLoad = firstLoad;
    return VTMakeProcessingEnvironment(inputs);
}

QString renderedPage(const QString& path, const QString& source, SimplePreviewSender& sender,
                     bool firstLoad) {
    sender.setText(source);
    const auto metadata = MultiMarkdown::extractMetaDataFromString(source);
    const auto value = [&metadata](const char* key) {
        return metadata ? metadata->value(QString::fromLatin1(key)).trimmed() : QString();
    };
    const QString title = value("title").isEmpty() ? QFileInfo(path).fileName() : value("title");
    const QString language = value("language").isEmpty() ? QStringLiteral("en") : value("language");
    // The default preview style of the style list, else the built-in one.
    const std::optional<QString> chosen =
        processing::frontEndServices()->styleManager->defaultStylesheetPath();
    const QString cssPath = chosen ? *chosen
                                   : platform::ResourceLocator::resourcePath(
                                         QStringLiteral("alpine"), QStringLiteral("css"),
                                         QStringLiteral("styles"));
    if (!chosen && cssPath.isEmpty())
        DDLogWarn(QStringLiteral("The built-in preview style is missing"));

    const VTProcessingEnvironment preEnvironment =
        environmentFor(path, QStringLiteral("PREPROCESS"), language, cssPath, firstLoad);
    const QString text = MultiMarkdown::preprocess(source, preEnvironment, &sender);
    VTProcessingEnvironment environment =
        environmentFor(path, QStringLiteral("PROCESS"), language, cssPath, firstLoad);
    const QStringList result = MultiMarkdown::previewWithProcessedMultiMarkdown(
        text, sender.useCustomProcessor(), sender.useCustomPreprocessor(), false, cssPath,
        QString(), title, environment, &sender);
    return result.size() == 2 ? result[1]
                              : errorPage(title, QStringLiteral("The file “%1” could not be "
                                                                "rendered.")
                                                     .arg(path));
}

}  // namespace

QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad) {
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
    return renderedPage(info.absoluteFilePath(), decodeText(bytes), sender, firstLoad);
}

QString simplePreviewPage(const QString& path) {
    SimplePreviewSender sender(QFileInfo(path).absoluteFilePath());
    return simplePreviewPage(path, sender);
}

SimplePreviewWindow::SimplePreviewWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent),
      m_path(QFileInfo(path).absoluteFilePath()),
      m_sender(std::make_unique<SimplePreviewSender>(m_path, this)) {
    setWindowTitle(QFileInfo(m_path).fileName());
    resize(900, 1000);
    m_view = new platform::WebView(this);
    setCentralWidget(m_view);
    m_sender->setStatusHandler(
        [this](const QString& message) { statusBar()->showMessage(message, 10000); });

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
    // On the main thread: the front end may ask the user to approve a processor, and that
    // prompt waits for the main thread.
    m_view->loadHtml(simplePreviewPage(m_path, *m_sender, m_firstLoad),
                     QUrl::fromLocalFile(m_path));
    m_firstLoad = false;
}
