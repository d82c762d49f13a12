/*
 * Supplies what the export commands need from the rest of the application: style choices,
 * metadata, scripts run in the preview page, the clipboard, message boxes and printing. Exports
 * reach it through one shared, replaceable VTExportServices object. Page scripts go through
 * evaluatePageScript, which waits for the answer with a time limit and marks a silent view as
 * hung, so that later scripts wait less. Several services give a fixed answer or do nothing here,
 * such as outlineMode and avoidWordsHighlighted.
 */
#include "app/export/VTExportServices.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QPointer>

#include "app/pdf/PageSize.h"
#include "app/pdf/VTPDFPrinting.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileDialog>
#include <QMessageBox>
#include "app/document/VTDocumentServices.h"
#include "platform/core/Log.h"
#include <QFileInfo>
#include <QWebEnginePage>
#include <QMutex>
#include <atomic>
#include <chrono>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/CSSHelpers.h"
#include "app/styles/VTStyleManager.h"
#include "app/export/MarkdownDocumentExportProfiles.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/BoundedWait.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "platform/ui/Workspace.h"

namespace {

// Guards the g_services pointer only, not the calls made on the object behind it.
QMutex g_mutex;
std::shared_ptr<VTExportServices> g_services;

// Long enough for a big page's HTML to cross on a machine that is busy with much else (15 s was
// seen to pass with the page alive); short enough that a hung page cannot stall an export for
// good.
constexpr std::chrono::milliseconds kPageScriptTimeout{60000};
// Wait granted to a view whose last script went unanswered. After one full wait of 60 s, five more
// scripts to the same hung page cost at most 10 s together instead of 300 s.
constexpr std::chrono::milliseconds kHungPageScriptTimeout{2000};
std::atomic<qint64> g_pageScriptTimeoutMs{kPageScriptTimeout.count()};
std::atomic<quint64> g_unansweredPageScripts{0};

}  // namespace

// The default services are made on first use, and again after a null pointer was set. The caller
// gets a plain reference that does not keep the object alive, so VTSetExportServices must not
// replace it while a caller still works with it.
VTExportServices& VTSharedExportServices() {
    QMutexLocker lock(&g_mutex);
    if (!g_services) g_services = std::make_shared<VTExportServices>();
    return *g_services;
}

void VTSetExportServices(std::shared_ptr<VTExportServices> services) {
    QMutexLocker lock(&g_mutex);
    g_services = std::move(services);
}

// A selected item in the export panel's style control wins; without commands, control or selection
// the document's active preview style counts. The manager's kNotFound is turned into -1, the value
// callers get for no style.
qint64 VTExportServices::outputStyleTag(const MarkdownDocument& document) {
    // The export panel's output style control, once a save panel has prepared it.
    if (VTDocumentExportCommands* commands = VTDocumentExportCommands::existingForDocument(&document))
        if (VTStylePopupButton* output = commands->outputStyleButton(); output && output->selectedItem())
            return output->selectedTag();
    const qint64 index = VTPreviewStyleState::of(document).activePreviewStyleIndex();
    return index == VTStyleManager::kNotFound ? -1 : index;
}

qint64 VTExportServices::previewStyleTag(const MarkdownDocument&) {
    return VTStyleManager::resolvedDefaultPreviewStyleIndex();
}

bool VTExportServices::outlineMode(const MarkdownDocument&) { return false; }

QString VTExportServices::resolvedFountainStylesheetPath(const MarkdownDocument&) {
    return platform::ResourceLocator::resourcePath(QStringLiteral("Fountain"),
                                                   QStringLiteral("css"));
}

// Runs the script in the document's preview and waits for its result as text. No view, an empty
// script, no answer in time and a null result all give a null string; only the missing answer is
// logged and counted in unansweredPageScripts.
QString VTExportServices::evaluatePageScript(MarkdownDocument& document, const QString& script) {
    platform::WebView* view = document.webView();
    if (!view || script.isEmpty()) return {};
    // A page that let the last script go unanswered is taken as hung until it answers again:
    // the scripts after it in the same export are not each given the whole wait.
    static const char* const kUnanswered = "vtExportScriptUnanswered";
    // The smaller of the two is taken so that a test's shorter limit still holds for a hung page:
    // with 50 ms set, the wait stays 50 ms and does not grow to 2 s.
    const std::chrono::milliseconds timeout =
        view->property(kUnanswered).toBool() ? std::min(pageScriptTimeout(), kHungPageScriptTimeout) : pageScriptTimeout();
    // The view can be destroyed during the wait, so it is touched afterwards only through this
    // guarded pointer.
    const QPointer<platform::WebView> alive(view);
    const std::optional<QVariant> result = platform::runJavaScriptSyncOnThisPage(view, script, timeout);
    if (alive) {
        // Written after each script, so a single answer brings back the full wait.
        alive->setProperty(kUnanswered, !result.has_value());
        // A page loaded anew is not the one that hung.
        if (!result)
            QObject::connect(alive.data(), &platform::WebView::loadFinished, alive.data(),
                             [view = alive.data()](bool) { view->setProperty(kUnanswered, false); },
                             Qt::SingleShotConnection);
    }
    if (!result) {
        ++g_unansweredPageScripts;
        DDLogWarn(QStringLiteral("The preview gave no answer to an export's page script"));
        return {};
    }
    if (result->isNull()) return {};
    return result->toString();
}

quint64 VTExportServices::unansweredPageScripts() { return g_unansweredPageScripts.load(); }

std::chrono::milliseconds VTExportServices::pageScriptTimeout() {
    return std::chrono::milliseconds(g_pageScriptTimeoutMs.load());
}

void VTExportServices::setPageScriptTimeoutForTesting(std::chrono::milliseconds timeout) {
    // Zero or a negative value restores the default of 60000 ms.
    g_pageScriptTimeoutMs.store(timeout.count() > 0 ? timeout.count() : kPageScriptTimeout.count());
}

MultiMarkdown::MetadataDictionary VTExportServices::metadata(const MarkdownDocument& document) {
    return document.renderTexts().metadata().value_or(MultiMarkdown::MetadataDictionary());
}

void VTExportServices::expandIncludesThenPreprocessTextAndMetadata(MarkdownDocument&) {}

QString VTExportServices::readingHighlightsJSONForTextBundle(MarkdownDocument&) { return {}; }

bool VTExportServices::isScriptedExportRunning() { return vtaccess::isHandlingScriptCommand(); }

void VTExportServices::appleScriptLog(const QString& message) { vtaccess::appleScriptLog(message); }

// Trims and lower-cases the name and turns each inner space into a hyphen: " Solarized Dark "
// becomes "solarized-dark", and two spaces in a row become two hyphens. A name of blanks alone
// gives "default".
QString VTExportServices::normalizedSyntaxStyleName(const QString& name) {
    QString normalized = name.trimmed().toLower();
    normalized.replace(QLatin1Char(' '), QLatin1Char('-'));
    return normalized.isEmpty() ? QStringLiteral("default") : normalized;
}

bool VTExportServices::hasAdditionalCSS() { return VTNSString::vt_hasAdditionalCSS(); }

void VTExportServices::revealFileInFinder(const QString& path) {
    if (QFileInfo::exists(path)) platform::Workspace::revealFile(path);
}

// Walks the styles until the manager returns a null entry, which marks the end of the list. The
// case of the name is ignored and the first match wins. When nothing matches, the document's style
// is left unchanged.
bool VTExportServices::applyPreviewStyleNamed(MarkdownDocument& document, const QString& name) {
    auto& styles = VTStyleManager::sharedManager();
    for (qint64 i = 0;; ++i) {
        const VTStyleEntry entry = styles.entryAtIndex(i);
        if (entry.isNull()) return false;
        if (entry.name().compare(name, Qt::CaseInsensitive) == 0) {
            // Index and identifier name the same style and are set together, so that neither is
            // left pointing at the previous one.
            VTPreviewStyleState::of(document).setActivePreviewStyleIndex(i);
            VTPreviewStyleState::of(document).setActivePreviewStyleIdentifier(entry.identifier());
            return true;
        }
    }
}

bool VTExportServices::waitForPreviewContentLoaded(MarkdownDocument& document, double seconds) {
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    if (!window) return true;  // nothing shows the document, so nothing needs to reload
    return window->waitForPreviewContentLoadedWithTimeout(seconds);
}

// The first document in the controller's list, or null when none is open.
MarkdownDocument* VTExportServices::currentDocument() {
    const QList<MarkdownDocument*> documents = VTDocumentController::shared().documents();
    return documents.isEmpty() ? nullptr : documents.first();
}

bool VTExportServices::hasPreview(MarkdownDocument& document) { return document.webView() != nullptr; }

bool VTExportServices::proofing(const MarkdownDocument& document) { return VTDocumentSettings::of(document).proofing(); }

bool VTExportServices::avoidWordsHighlighted(const MarkdownDocument&) { return false; }

// The text is placed inside a single-quoted script literal, so it must be escaped first. The call
// waits for the page like other scripts and shows nothing without a preview.
void VTExportServices::flashMessage(MarkdownDocument& document, const QString& text) {
    evaluatePageScript(document, QStringLiteral("Vantry.message.tip('%1', 'clear', 3000);")
                                     .arg(VTSingleQuotedScriptString(text)));
}

void VTExportServices::beep() { QApplication::beep(); }

void VTExportServices::selectAllAndCopyInPreview(MarkdownDocument& document) {
    VTSelectAllAndCopy(document.webView());
}

void VTSelectAllAndCopy(platform::WebView* view) {
    if (!view || !view->page()) return;
    // The copy lands on the clipboard later, from the page's process; what runs next (clearing
    // the selection) must wait for it, or a busy machine copies an empty selection.
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool copied = false;
    // Connected before the copy is triggered, so that a quick change is not missed. Any change of
    // the clipboard counts, whoever made it.
    const QMetaObject::Connection connection =
        QObject::connect(clipboard, &QClipboard::dataChanged, [&copied] { copied = true; });
    view->page()->triggerAction(QWebEnginePage::SelectAll);
    view->page()->triggerAction(QWebEnginePage::Copy);
    // Bounded: an empty page copies nothing and so never reports.
    if (!platform::waitUntilOnMainThread([&copied] { return copied; }, std::chrono::seconds(3),
                                         std::chrono::milliseconds(10)))
        DDLogError(QStringLiteral("The preview's copy did not reach the clipboard"));
    // The handler writes to the local variable "copied", so it must be gone before this function
    // returns, above all after a timeout, when the change may still come.
    QObject::disconnect(connection);
}

// Escapes text for use between single quotes in JavaScript: "it's" becomes "it\'s". Line breaks
// are escaped because a raw one would end the literal with a syntax error; U+2028 and U+2029 count
// as line terminators in older JavaScript.
QString VTSingleQuotedScriptString(const QString& text) {
    QString out = text;
    // Backslashes go first. Done later, this step would double the backslashes that the other
    // replacements add, and an escaped quote would end the literal again.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

// Returns an empty string when the user cancels.
QString VTExportServices::choosePDFSavePath(MarkdownDocument& document, const QString& suggestedName) {
    QWidget* parent = document.documentWindow() ? document.documentWindow()->windowWidget() : nullptr;
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export PDF"), suggestedName,
                                        QStringLiteral("PDF (*.pdf)"));
}

// Shows the box and returns at once, so the work it announces can go on. endPDFWaitSheet finds it
// again by its object name and its "vtDocument" property, so both must match there.
void VTExportServices::beginPDFWaitSheet(MarkdownDocument& document, const QString& message,
                                         const QString& informative) {
    QWidget* parent = document.documentWindow() ? document.documentWindow()->windowWidget() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Information, message, message, QMessageBox::NoButton, parent);
    box->setInformativeText(informative);
    platform::showAsPlainText(*box);
    box->setObjectName(QStringLiteral("vtPDFWaitSheet"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Stored as a plain QObject pointer, the type endPDFWaitSheet reads back for its comparison.
    box->setProperty("vtDocument", QVariant::fromValue(static_cast<QObject*>(&document)));
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void VTExportServices::endPDFWaitSheet(MarkdownDocument& document) {
    // A message box is a top-level widget even with a parent, so this list holds it. Only boxes of
    // this document are closed, and closing deletes them through WA_DeleteOnClose; without a match
    // nothing happens.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("vtPDFWaitSheet") &&
            w->property("vtDocument").value<QObject*>() == &document)
            w->close();
}

// Prints finished PDF data on the paper size of the current page setup. A failure is logged only
// when it came with an error, but the result is false either way.
bool VTExportServices::printPDFData(MarkdownDocument&, const QByteArray& pdf, const QString& title) {
    VTError error;
    const bool ok = VTPrintExistingPDFData(pdf, VTCurrentPageSetup().paperPoints, title, &error);
    if (!ok && error) DDLogError(QStringLiteral("Printing failed: %1").arg(error.message));
    return ok;
}
