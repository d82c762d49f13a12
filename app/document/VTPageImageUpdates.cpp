// Images swapped inside one document's loaded page.
#include "app/document/VTPageImageUpdates.h"

#include <QPointer>
#include <memory>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"

namespace {

constexpr int kImageRetryDelayMs = 150;
// Compared with ">" against a counter that starts at 0, so retries are scheduled at counts 0 to
// 49: 50 of them, or about 7.5 s of waiting plus the time the page takes to answer.
constexpr int kImageRetryLimit = 49;

const QString kFlushKey = QStringLiteral("flushPendingImageReloads");

// The page's count of refreshed images (its answer as text).
int imageUpdateCountOf(const QString& text) {
    // An answer that is not a number counts as 0 refreshed images, which callers treat as "not in
    // the page yet".
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? int(value) : 0;
}

}  // namespace

VTPageImageUpdates::VTPageImageUpdates(MarkdownDocument& document) : m_document(document) {}

VTPageImageUpdates::~VTPageImageUpdates() = default;

VTPageImageUpdates& VTPageImageUpdates::of(const MarkdownDocument& document) {
    // Callers holding a const document can still reach the component, which itself needs a mutable
    // reference.
    auto& mutableDocument = const_cast<MarkdownDocument&>(document);
    return document.components().obtain<VTPageImageUpdates>(
        [&] { return std::make_unique<VTPageImageUpdates>(mutableDocument); });
}

// A flush may still be waiting for answers here. Its in-flight flag is left alone, since the
// flush's last answer clears it.
void VTPageImageUpdates::pageWillLoad() {
    m_pendingImageReloadRetryAttempts = 0;
    m_pendingImageReloadPaths.clear();
    platform::cancelPrevious(&m_document, kFlushKey);
}

// The path is standardised before it is queued, so different spellings of one file share a single
// entry in the pending set.
void VTPageImageUpdates::updateWebView(platform::WebView* view, const QString& imagePath) {
    (void)view;
    const QString path = VTPath::standardizingPath(imagePath);
    QPointer<MarkdownDocument> self(&m_document);
    platform::dispatchMainAsync([self, path] {
        // The document may have gone, or be on its way out, by the time the posted block runs. The
        // answer from the page comes later still, so it checks again.
        if (!self || self->flags().isDeallocating()) return;
        VTPageImageUpdates::of(*self).applyImageUpdateForPath(path, [self, path](int count) {
            if (!self) return;
            if (count < 1) {
                VTPageImageUpdates::of(*self).m_pendingImageReloadPaths.insert(path);
                DDLogInfo(
                    QStringLiteral("[WatchEvent] Image update deferred (no DOM match yet): %1")
                        .arg(path));
                // Asks again at once. If a flush is already running this call returns early, and
                // the path is picked up when that flush merges its results.
                VTPageImageUpdates::of(*self).flushPendingImageReloads();
            } else {
                DDLogInfo(QStringLiteral("Image update: %1 (%2 element(s))").arg(path).arg(count));
                // The timestamp moves only once the page has really swapped the image; a deferred
                // path keeps its old one.
                self->watch().updateTimestampForPath(path);
            }
            // Reached for deferred images too, so a pending retry does not keep the document
            // marked as updating.
            self->flags().setIsUpdating(false);
        });
    });
}

void VTPageImageUpdates::applyImageUpdateForPath(const QString& path, std::function<void(int)> done) {
    if (path.isEmpty()) {
        done(0);
        return;
    }
    // The trailing "|| 0" turns a missing update function into the answer 0, so the image is
    // retried later.
    m_document.runJavascript(QStringLiteral("(Vantry.util.updateImageWithResult && "
                                 "Vantry.util.updateImageWithResult(%1)) || 0")
                      .arg(VTNSString::jsonStringLiteral(path)),
                  [done](const QString& answer) { done(imageUpdateCountOf(answer)); });
}

// Asks the page about every queued path at once; the last answer to arrive decides what stays
// queued. Only one flush runs at a time, so that two sets of answers never rewrite the queue
// against each other.
void VTPageImageUpdates::flushPendingImageReloads() {
    if (m_pendingImageReloadPaths.isEmpty() || m_flushInFlight) return;
    m_flushInFlight = true;
    const QStringList tried(m_pendingImageReloadPaths.begin(), m_pendingImageReloadPaths.end());
    auto kept = std::make_shared<QSet<QString>>();
    auto remaining = std::make_shared<int>(int(tried.size()));
    // Remembered so that the last answer can tell whether another page was shown meanwhile; its
    // results then say nothing about the new page.
    const int page = VTPageReadiness::of(m_document).m_pageGeneration;
    QPointer<MarkdownDocument> self(&m_document);
    for (const QString& path : tried) {
        applyImageUpdateForPath(path, [self, path, kept, remaining, tried, page](int count) {
            if (!self) return;
            if (count < 1) {
                DDLogInfo(
                    QStringLiteral("[WatchEvent] No DOM match yet for %1, will retry").arg(path));
                kept->insert(path);
            }
            if (--*remaining > 0) return;
            VTPageImageUpdates& updates = VTPageImageUpdates::of(*self);
            updates.m_flushInFlight = false;
            if (page != VTPageReadiness::of(*self).m_pageGeneration)
                return;  // a new page started over
            // Paths queued while this flush ran wait for the next one.
            QSet<QString> next = *kept;
            for (const QString& p : std::as_const(updates.m_pendingImageReloadPaths))
                if (!tried.contains(p)) next.insert(p);
            // With a and b tried, b not found and c queued meanwhile, the set goes from {a, b, c}
            // to {b, c}.
            updates.m_pendingImageReloadPaths = next;
            updates.flushPendingImageReloadsNow();
        });
    }
}

// Does not ask the page itself: it schedules the next flush, gives up, or resets the counter once
// nothing is left.
void VTPageImageUpdates::flushPendingImageReloadsNow() {
    if (!m_pendingImageReloadPaths.isEmpty()) {
        if (m_pendingImageReloadRetryAttempts > kImageRetryLimit) {
            DDLogWarn(QStringLiteral("[WatchEvent] Giving up on %1 pending image reload(s)")
                          .arg(m_pendingImageReloadPaths.size()));
            m_pendingImageReloadPaths.clear();
            m_pendingImageReloadRetryAttempts = 0;
            return;
        }
        // The counter is shared by all queued paths, so one that joins after 30 attempts has at
        // most 20 left.
        ++m_pendingImageReloadRetryAttempts;
        // Replaces a retry already waiting, so at most one is scheduled. pageWillLoad() cancels by
        // the same document and key.
        platform::cancelPrevious(&m_document, kFlushKey);
        platform::performAfterDelay(&m_document, kFlushKey, kImageRetryDelayMs,
                                    [this] { flushPendingImageReloads(); });
        return;
    }
    DDLogInfo(QStringLiteral("[WatchEvent] Flushed all queued image reload(s)"));
    m_pendingImageReloadRetryAttempts = 0;
}
