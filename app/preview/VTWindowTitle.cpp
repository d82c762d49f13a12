/*
 * Builds a document window's title in layers: the name of what is previewed, then review progress,
 * the view number and the zoom percentage. The VTWindowTitle functions work on plain values alone,
 * while VTDocumentWindowTitle reads those values from the document and writes the result to its
 * window. A refresh sets the title, adds the zoom, renumbers the other views of the same file and
 * queues a delayed re-check. A generation number stored on the document lets a newer refresh
 * cancel an older re-check. An empty title means there is nothing to show, and callers test for it
 * before falling back or stopping.
 */
#include "app/preview/VTWindowTitle.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTTextSize.h"
#include "app/preview/VTReadingState.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WindowTabGroup.h"

namespace VTWindowTitle {

QString pathForWindowTitle(const QString& path, bool showFullPath) {
    if (path.isEmpty()) return path;
    // A transient source name wins even when the full path is asked for.
    const QString transient = vtdocument::VTTransientDocumentSourceName(path);
    if (!transient.isEmpty()) return transient;
    return showFullPath ? path : VTPath::lastPathComponent(path);
}

// The order of the tests is the precedence: transient name, text bundle, Bear note, other note
// title, then path. A Bear note returns its title even when that is empty, so it never falls
// through to the path.
QString titleWithoutReviewProgress(const Inputs& in) {
    if (in.basePath.isEmpty()) return QString();
    const QString transient = vtdocument::VTTransientDocumentSourceName(in.basePath);
    if (!transient.isEmpty()) return transient;
    if (!in.textBundleWindowTitle.isEmpty()) return in.textBundleWindowTitle;
    if (in.isBearNote) return in.bearNoteTitle;
    if (!in.noteTitle.isEmpty()) return in.noteTitle;
    const QString forPath = pathForWindowTitle(in.basePath, in.showFullPath);
    // With the watch title "Inbox" and the path "/a/notes" this gives "Inbox: notes", or "Inbox:
    // /a/notes" with full paths on.
    if (in.isFolder && !in.watchFolderTitle.isEmpty())
        return QStringLiteral("%1: %2").arg(in.watchFolderTitle, forPath);
    return forPath;
}

// Rounding absorbs binary fractions: 1.1 * 100 is slightly above 110 as a double and still gives
// 110.
int zoomPercent(double multiplier) {
    const double percent = std::round(multiplier * 100.0);  // halves away from zero
    // NaN and infinity have no int value; 100 makes titleWithZoom leave the title bare.
    if (!std::isfinite(percent)) return 100;
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined.
    return int(std::clamp(percent, -1.0e6, 1.0e6));
}

QString titleWithZoom(const QString& base, int percent) {
    if (percent == 100) return base;
    return QStringLiteral("%1 (%2%)").arg(base).arg(percent);
}

QString titleWithoutZoomSuffix(const QString& title) {
    // Anchored at the end, so just the last group goes: "notes (2) (125%)" becomes "notes (2)".
    static const QRegularExpression suffix(QStringLiteral(" \\(\\d+%\\)$"));
    QString out = title;
    out.remove(suffix);
    return out;
}

// The count decides whether a number appears, the ordinal which one: ordinal 3 of 2 open views
// reads "View 3". A count of 0, as for a document without a file URL, leaves the title alone.
QString listTitle(const QString& title, quint64 viewOrdinal, quint64 viewCount) {
    if (viewCount <= 1) return title;
    return QStringLiteral("%1 — View %2").arg(title).arg(viewOrdinal);
}

}  // namespace VTWindowTitle

// ---- The document's side ----

namespace {

const char kGenerationProperty[] = "vtWindowTitleGeneration";

bool showFullPath() {
    return platform::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("showFullPathInWindowTitle"));
}

QString absolutePath(const QString& path) {
    if (path.isEmpty()) return path;
    QString expanded = path;
    // Just the bare "~" and "~/" forms are expanded; "~name/x" is taken as a relative path.
    if (expanded.startsWith(QLatin1String("~/")) || expanded == QLatin1String("~"))
        expanded.replace(0, 1, QDir::homePath());
    // A relative path is resolved against the process's current directory; cleanPath then folds
    // "." and ".." textually, without following symbolic links.
    return QDir::cleanPath(QFileInfo(expanded).absoluteFilePath());
}

// The folder review's progress (" — 3 / 12"), while review mode is on.
QString reviewTitleSuffix(const MarkdownDocument& doc) {
    const auto suffix = VTReadingState::current().reviewTitleSuffix;
    return suffix ? suffix(doc) : QString();
}

QString currentTitleOfWindow(const MarkdownDocument& doc) {
    VTDocumentWindow* window = doc.documentWindow();
    QWidget* widget = window ? window->windowWidget() : nullptr;
    return widget ? widget->windowTitle() : QString();
}

void setTitleOfWindow(MarkdownDocument& doc, const QString& title) {
    if (VTDocumentWindow* window = doc.documentWindow()) window->setDocumentTitle(title);
}

// The title of steps 2 and 4 of a refresh: the current one, or the full path when asked,
// numbered while other views of the file are open.
QString recomputedTitle(const MarkdownDocument& doc) {
    QString title = VTDocumentWindowTitle::of(doc).currentWindowTitleString();
    if (title.isEmpty()) return title;
    if (showFullPath()) {
        const QString full = absolutePath(doc.origDoc());
        // The full path replaces the whole composed title, review progress included, so the suffix
        // is appended again. The view number follows it, as in "/a/notes.md — 3 / 12 — View 2".
        if (!full.isEmpty()) title = full + reviewTitleSuffix(doc);
    }
    return VTDocumentWindowTitle::of(doc).titleWithViewNumber(title);
}

}  // namespace

VTDocumentWindowTitle::VTDocumentWindowTitle(MarkdownDocument& document) : m_document(document) {}

VTDocumentWindowTitle::~VTDocumentWindowTitle() = default;

VTDocumentWindowTitle& VTDocumentWindowTitle::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentWindowTitle>(document);
}

QString VTDocumentWindowTitle::vt_currentWindowTitleStringWithoutReviewProgress() const {
    const MarkdownDocument& d = m_document;
    VTWindowTitle::Inputs in;
    in.basePath = VTPath::pathOfURL(d.baseURL());
    // Stops before the document's other parts are asked; the empty result tells callers that there
    // is no title.
    if (in.basePath.isEmpty()) return QString();
    in.textBundleWindowTitle = VTTextBundle::of(d).textBundleWindowTitle();
    in.isBearNote = d.kind().isBearNote;
    if (in.isBearNote) in.bearNoteTitle = d.getNoteTitle();
    // The reader names every document; only notes and projects carry a title of their own.
    if (d.kind().isDraftsNote || d.kind().isDuverDocument) in.noteTitle = d.noteTitle();
    in.isFolder = d.isFolder();
    in.watchFolderTitle = d.watchFolderTitle();
    in.showFullPath = showFullPath();
    return VTWindowTitle::titleWithoutReviewProgress(in);
}

QString VTDocumentWindowTitle::currentWindowTitleString() const {
    const QString title = vt_currentWindowTitleStringWithoutReviewProgress();
    // An empty title gets no progress suffix, otherwise it would pass the callers' emptiness tests
    // as a real title.
    if (title.isEmpty()) return title;
    return title + reviewTitleSuffix(m_document);
}

QList<MarkdownDocument*> VTDocumentWindowTitle::openViewsOfFile() const {
    QList<MarkdownDocument*> views;
    const QUrl url = m_document.fileURL();
    if (url.isEmpty()) return views;
    // A view whose window closed is still registered until it goes; it no longer counts.
    for (MarkdownDocument* view : VTDocumentViewCoordinator::sharedCoordinator().documentsForFileURL(url))
        if (view && !view->flags().isDeallocating() && view->documentWindow()) views << view;
    return views;
}

QString VTDocumentWindowTitle::titleWithViewNumber(const QString& title) const {
    if (title.isEmpty()) return title;
    return VTWindowTitle::listTitle(title, VTDocumentViews::of(m_document).viewOrdinal(),
                                    quint64(openViewsOfFile().size()));
}

void VTDocumentWindowTitle::retitleOtherViewsOfFile() {
    for (MarkdownDocument* view : openViewsOfFile()) {
        // This view's title is set by the refresh that calls here. The others are retitled
        // directly, since calling refreshWindowTitle on them would come back to this loop without
        // end.
        if (view == &m_document) continue;
        const QString title = recomputedTitle(*view);
        if (title.isEmpty()) continue;
        setTitleOfWindow(*view, title);
        VTDocumentWindowTitle::of(*view).addZoomLevelToWindowTitle(title);
    }
}

// Leaves out the zoom percentage and the full path from recomputedTitle. The count is the
// coordinator's own, not the windowed views that titleWithViewNumber counts.
QString VTDocumentWindowTitle::displayTitleForWindowOrList() const {
    QString title = currentWindowTitleString();
    if (title.isEmpty()) title = m_document.displayName();
    const QUrl url = m_document.fileURL();
    if (url.isEmpty()) return title;
    auto& coordinator = VTDocumentViewCoordinator::sharedCoordinator();
    return VTWindowTitle::listTitle(title, VTDocumentViews::of(m_document).viewOrdinal(),
                                    coordinator.alternateViewCountForFileURL(url));
}

quint64 VTDocumentWindowTitle::windowTitleGeneration() const {
    // Before the first refresh the property is unset and reads as 0.
    return m_document.property(kGenerationProperty).toULongLong();
}

void VTDocumentWindowTitle::addZoomLevelToWindowTitle(const QString& baseTitle) {
    // The preview's text zoom as the zoom commands set it (the view takes the same value).
    const double multiplier = VTTextSize::of(m_document).textSizeMultiplier();
    const int percent = VTWindowTitle::zoomPercent(multiplier);
    QString base = baseTitle;
    if (base.isEmpty()) base = titleWithViewNumber(currentWindowTitleString());
    // The last resort is the text already in the window, which may carry an earlier zoom. Without
    // the strip, "notes.md (125%)" would grow to "notes.md (125%) (150%)".
    if (base.isEmpty()) base = VTWindowTitle::titleWithoutZoomSuffix(currentTitleOfWindow(m_document));
    const QString title = VTWindowTitle::titleWithZoom(base, percent);
    // The queued call may run after the document is destroyed, so it holds a guarded pointer and
    // its own copy of the title.
    QPointer<MarkdownDocument> self(&m_document);
    const auto apply = [self, title] {
        if (self && !self->flags().isDeallocating()) setTitleOfWindow(*self, title);
    };
    // On the main thread the title is set before this returns, so a refresh's later steps follow
    // it in order.
    if (platform::isMainThread())
        apply();
    else
        platform::dispatchMainAsync(apply);
}

QString VTDocumentWindowTitle::windowTitle() const {
    const MarkdownDocument& d = m_document;
    const QString base = VTPath::pathOfURL(d.baseURL());
    QString title;
    // Transient previews and Bear notes leave the title empty here, which selects the display name
    // below.
    if (!base.endsWith(QLatin1String(".vttransient")) && !d.kind().isBearNote) title = recomputedTitle(d);
    if (title.isEmpty()) title = titleWithViewNumber(d.displayName());
    return VTWindowTitle::titleWithZoom(title, VTWindowTitle::zoomPercent(VTTextSize::of(d).textSizeMultiplier()));
}

void VTDocumentWindowTitle::refreshWindowTitle() {
    MarkdownDocument& d = m_document;
    if (d.flags().isDeallocating() || !d.documentWindow()) return;
    QString title = currentWindowTitleString();
    if (title.isEmpty()) return;
    const QString base = VTPath::pathOfURL(d.baseURL());
    const QString transient = vtdocument::VTTransientDocumentSourceName(base);
    QPointer<MarkdownDocument> self(&d);
    // A transient path without a source name skips both deferred branches and takes the ordinary
    // route below.
    if (base.endsWith(QLatin1String(".vttransient")) && !transient.isEmpty()) {
        platform::dispatchMainAsync([self, transient] {
            if (!self || self->flags().isDeallocating()) return;
            setTitleOfWindow(*self, transient);
            VTDocumentWindowTitle::of(*self).addZoomLevelToWindowTitle();
        });
        return;
    }
    if (!base.endsWith(QLatin1String(".vttransient")) && d.kind().isBearNote) {
        platform::dispatchMainAsync([self] {
            if (!self || self->flags().isDeallocating()) return;
            // The note title is read when the queued call runs, so it is the one current then; the
            // transient name above was captured beforehand.
            setTitleOfWindow(*self, self->getNoteTitle());
            VTDocumentWindowTitle::of(*self).addZoomLevelToWindowTitle();
        });
        return;
    }
    // The earlier title served as the test for emptiness; this one adds the full path setting and
    // the view number.
    title = recomputedTitle(d);
    setTitleOfWindow(d, title);
    addZoomLevelToWindowTitle(title);
    // A view opening (or the first refresh of one) changes the number the others show.
    retitleOtherViewsOfFile();

    // A burst of refreshes settles on the last one: only the latest generation re-checks.
    const quint64 generation = windowTitleGeneration() + 1;
    d.setProperty(kGenerationProperty, generation);
    // With the document as context object, Qt drops the timer's call if the document is destroyed
    // first.
    QTimer::singleShot(VTWindowTitle::kRecheckDelayMs, &d, [self, generation] {
        if (!self || self->flags().isDeallocating() || !self->documentWindow()) return;
        if (VTDocumentWindowTitle::of(*self).windowTitleGeneration() != generation) return;
        // Composed afresh instead of reusing the earlier title, so changes made during the delay
        // are picked up.
        const QString again = recomputedTitle(*self);
        if (again.isEmpty()) return;
        setTitleOfWindow(*self, again);
        VTDocumentWindowTitle::of(*self).addZoomLevelToWindowTitle(again);
        QWidget* widget = self->documentWindow()->windowWidget();
        // Comes after the window has its final title, and just for windows in a tab group.
        if (widget && platform::WindowTabGroup::tabGroupForWindow(widget)) {
            if (auto controller = VTApplicationController::shared())
                controller->vt_resyncTabGroupTitlesForWindow(widget);
        }
        // Counts re-checks that ran to the end; superseded ones returned earlier.
        self->setProperty("vtWindowTitleRechecks", self->property("vtWindowTitleRechecks").toInt() + 1);
    });
}
