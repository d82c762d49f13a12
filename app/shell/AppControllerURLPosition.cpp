// Opening at a URL position: a window frame on the right screen, speed reading and a heading to
// scroll to once the document is open and its preview ready; the follow-up steps look the
// document up again after short delays, a bounded number of times.
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>

#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"

namespace {
// Both delays count from the moment the preview reports ready, not from each other, so the second
// run comes 550 ms after the first.
constexpr int kHeadingFirstRunMs = 350;
constexpr int kHeadingSecondRunMs = 900;
// In seconds, unlike the two millisecond delays above.
constexpr double kPreviewReadySeconds = 30.0;
}  // namespace

// A displayFrames hook in m_services replaces the real screens when set. Both display lookups
// below go through here, so they follow the same list.
QList<QRectF> AppController::displayFrames() const {
    if (m_services.displayFrames) return m_services.displayFrames();
    return VTScreenVisibleFrames();
}

QRectF AppController::findDisplayForRect(const QRectF& frame) const {
    return VTFindDisplayForRect(frame, displayFrames());
}

QRectF AppController::findDisplayForOriginX(int x, int width) const {
    return VTFindDisplayForOriginX(x, width, displayFrames());
}

void AppController::setWindowFrameForDocument(QObject* document, const QRectF& frame) {
    QWidget* window = vt_windowForDocument(document);
    // An empty frame means "leave the window alone": a default QRectF has zero width and height
    // and stops here.
    if (!window || frame.width() <= 0 || frame.height() <= 0) return;
    QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? primary->geometry().height() : 0;
    // The flip needs the primary screen's height, which counts as 0 when there is no primary
    // screen. toRect() then rounds to whole pixels.
    window->setGeometry(VTFlipRectAgainstPrimaryScreen(frame, height).toRect());
    window->update();
}

// Returns the document only if openDocument calls back before this method returns. A null result
// can therefore mean failure or an open still in progress; framing, speed reading and error alerts
// happen in the callback either way.
QObject* AppController::openMarkdownDocumentAtURL(const QUrl& url, const QRectF& frame,
                                                  bool startSpeedRead) {
    const QString path = url.toLocalFile();
    // A URL that is not a local file gives an empty path. An embedded NUL would cut the path short
    // in the C string passed to access(). These cases and a missing file return null without an
    // alert.
    if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo::exists(path)) return nullptr;
    auto readable = [this](const QString& p) {
        if (m_services.isReadablePath) return m_services.isReadablePath(p);
        return ::access(QFile::encodeName(p).constData(), R_OK) == 0;
    };
    if (!readable(path)) {
        // Access is requested for a folder itself, but for a file through the path getParentPath
        // gives.
        const QString target =
            QFileInfo(path).isDir() ? path : VASandboxFileAccess::getParentPath({path});
        const QUrl granted = VASandboxFileAccess::sandboxFileHandle(target, false, QString());
        bool ok = false;
        if (!granted.isEmpty()) {
            VASandboxFileAccess::startAccessingSecurityScopedResource(granted);
            ok = readable(target);
        }
        auto alert = [](const QString& informative, const QString& button) {
            VTAlertRequest request;
            request.messageText = QStringLiteral("The wrong file was selected, or you may have cancelled.");
            request.informativeText = informative;
            request.buttons = {button};
            VTSharedAccessPrompter()->runAlert(request, nullptr);
        };
        // With no grant, ok is still false, the retry is skipped and the two alerts follow one
        // another. With a grant, the second alert appears only if the retry fails too.
        if (!ok) {
            alert(QStringLiteral("Vantry can't open this file without your permission!"),
                  QStringLiteral("Try Again"));
            // The alert asks nothing: the access granted above is tried once more.
            if (!granted.isEmpty()) {
                VASandboxFileAccess::startAccessingSecurityScopedResource(granted);
                ok = readable(target);
            }
        }
        if (!ok) {
            alert(QStringLiteral("To try again, reopen the file."), QStringLiteral("OK"));
            return nullptr;
        }
    }
    struct Answer {
        bool returned = false;
        QPointer<QObject> document;
    };
    // Shared ownership keeps the answer alive for a callback that runs after this method has
    // returned.
    auto answer = std::make_shared<Answer>();
    QPointer<AppController> self(this);
    m_documents->openDocument(url, true, [self, answer, frame, startSpeedRead](
                                             const VTShellDocuments::OpenResult& result) {
        if (!self) return;
        // The alert needs both a missing document and an error; a result with neither ends
        // silently at the next check.
        if (!result.document && !result.error.isNull()) {
            VTAlertRequest alert;
            alert.messageText = result.error.message;
            alert.style = VTAlertRequest::Style::Warning;
            DDLogError(QStringLiteral("[AppController] %1").arg(result.error.message));
            VTSharedAccessPrompter()->runAlert(alert, nullptr);
            return;
        }
        if (!result.document) return;
        if (frame.width() > 0 && frame.height() > 0)
            self->setWindowFrameForDocument(result.document, frame);
        // Once the caller has its return value, a late document has nobody to receive it, so it is
        // not stored.
        if (!answer->returned) answer->document = result.document;
        if (startSpeedRead) self->startSpeedReadForDocumentIfPossible(result.document);
    });
    answer->returned = true;
    return answer->document.data();
}

void AppController::openMarkdownDocumentAtURL(const QUrl& url) {
    // The empty frame keeps the window where it is, and the returned document is dropped.
    openMarkdownDocumentAtURL(url, QRectF(), false);
}

void AppController::startSpeedReadForDocumentIfPossible(QObject* document) {
    if (!document || !m_documents->isMarkdownDocument(document)) return;
    QPointer<AppController> self(this);
    QPointer<QObject> target(document);
    // The controller or the document may be destroyed during the delay, so both guarded pointers
    // are checked again when the timer fires.
    platform::performAfterDelay(kSpeedReadStartDelayMs, [self, target] {
        if (self && target)
            self->m_documents->runJavascript(target, QLatin1String(kSpeedReadScript));
    });
}

QString AppController::headingScriptForId(const QString& headingId) {
    // A JSON string literal: quotes, backslashes and line ends reach the page intact.
    const QByteArray array = QJsonDocument(QJsonArray{headingId}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    if (literal.isEmpty()) return QString();
    // The single arg() call fills both %1 places. The script prefers jumpToHeaderWhenReady, falls
    // back to jumpToHeader, and yields false if the page has neither.
    return QStringLiteral(
               "(function(){ if (Vantry.document && Vantry.document.jumpToHeaderWhenReady) { return "
               "Vantry.document.jumpToHeaderWhenReady(%1); } if (Vantry.document && "
               "Vantry.document.jumpToHeader) { return Vantry.document.jumpToHeader(%1); } return "
               "false; })()")
        .arg(literal);
}

void AppController::vt_scrollDocument(QObject* document, const QString& headingId) {
    if (!document || headingId.isEmpty()) return;
    // Recorded before the wait starts, because the second run below reads this id to decide
    // whether it is still needed.
    m_documents->setPendingDeepLinkHeadingId(document, headingId);
    const QString script = headingScriptForId(headingId);
    if (script.isEmpty()) return;
    QPointer<AppController> self(this);
    QPointer<QObject> target(document);
    m_documents->waitForPreviewReady(document, kPreviewReadySeconds, [self, target, script](bool ready) {
        // If the preview does not become ready, no script runs and this method leaves the pending
        // id set.
        if (!ready || !self || !target) return;
        platform::performAfterDelay(kHeadingFirstRunMs, [self, target, script] {
            if (self && target) self->m_documents->safeExecuteJavaScript(target, script);
        });
        // A repeat for a jump that has not settled: it is skipped once the document's pending id
        // is empty.
        platform::performAfterDelay(kHeadingSecondRunMs, [self, target, script] {
            if (self && target && !self->m_documents->pendingDeepLinkHeadingId(target).isEmpty())
                self->m_documents->safeExecuteJavaScript(target, script);
        });
    });
}

void AppController::showOverview() {
    // The hook is optional; without it the request is only logged.
    if (m_services.showOverview)
        m_services.showOverview();
    else
        DDLogInfo(QStringLiteral("[AppController] The overview is not available in this build"));
}
