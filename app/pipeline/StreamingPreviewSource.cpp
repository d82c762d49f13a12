// The streaming preview: another application writes Markdown to the named pasteboard
// "vtStreamingPreview" and the streaming document hands each new text to the shell, which
// writes it as the transient file this document watches.
#include <QFileInfo>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTStreamingPreviewPoll.h"
#include "app/pipeline/VTTextDiff.h"
#include "app/processing/PathHelpers.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/ui/Pasteboard.h"

namespace {

// Line breaks are escaped before the cut, so an entry stays on one log line and the 280 limit
// counts the escaped characters: 200 letters with 100 line breaks grow to 400 characters and are
// shortened, although the raw text has 300.
QString logSnippet(const QString& raw) {
    if (raw.isEmpty()) return QStringLiteral("(empty)");
    QString snippet = raw;
    snippet.replace(u'\n', QLatin1String("\\n"));
    if (snippet.size() > 280) snippet = snippet.left(280) + QStringLiteral("…");
    return snippet;
}

}  // namespace

// Once the pasteboard has been read, each way out records the change count, whether the text was
// applied or not. The timer would otherwise read the same revision again on its next call.
void VTStreamingPreviewPoll::checkPasteboard(MarkdownDocument& document, bool fromTimer) {
    VTStreamingPasteboard& streaming = VTStreamingPasteboard::of(document);
    if (!streaming.m_pasteboard) return;
    // 1.
    const qint64 count = streaming.m_pasteboard->changeCount();
    // Only timer calls stop at an unchanged count. Another caller goes on to read the same
    // revision, and the comparison in step 8 then decides whether its text is new.
    if (fromTimer && count == streaming.m_lastChangeCount) return;
    // 2. Junk, a text over the limit or an unreadable file reads as nothing; the revision is
    // consumed so it is not read again.
    const std::optional<platform::NamedPasteboard::Contents> contents =
        streaming.m_pasteboard->read();
    if (!contents) {
        DDLogDebug(QStringLiteral("[StreamingPasteboard] changeCount=%1 but readObjects empty "
                                  "(consuming revision)")
                       .arg(count));
        streaming.m_lastChangeCount = count;
        return;
    }
    // 3.
    const VTRenderServices render = VTRenderServices::current();
    if (!streaming.m_streamingHelpStyleHandedOff &&
        QFileInfo(VTPreviewStyleState::of(document).cssPath()).fileName() ==
            QLatin1String("vthelpstyle.css")) {
        // The flag makes this a single switch per streaming state: if the help style is chosen
        // again later, it is left in place. The full load is requested before setPreviewStyle, so
        // the request already stands when the style changes.
        streaming.m_streamingHelpStyleHandedOff = true;
        document.renderTexts().setPendingStyleFullHTMLLoad(true);
        render.setPreviewStyle(document, render.resolvedDefaultPreviewStyleIndex());
    }
    // 4. The pasteboard holds text or nothing; a write without text has no string entry.
    if (contents->text.isNull()) {
        DDLogDebug(QStringLiteral("[StreamingPasteboard] changeCount=%1 has objects but no "
                                  "NSPasteboardTypeString")
                       .arg(count));
        streaming.m_lastChangeCount = count;
        return;
    }
    // 5.
    const QString raw = contents->text;
    // The trimmed text is what gets compared, remembered and rendered, so writes that differ only
    // in outer white space count as the same, and white space alone counts as empty.
    const QString trimmed = raw.trimmed();
    // 6. A file URL gives its path; the folder of that path is the base.
    QString base;
    if (!contents->fileURL.isEmpty()) {
        const QString entry = contents->fileURL.isLocalFile() ? contents->fileURL.toLocalFile()
                                                              : contents->fileURL.toString();
        base = VTNSString::dirForPath(entry);
    }
    // This comes before the duplicate check, so unchanged text that arrives with another file URL
    // still hands over its new base. Without a URL a null string is passed.
    document.setFakeBaseURL(base);
    // 7.
    DDLogDebug(QStringLiteral("[StreamingPasteboard] changeCount %1→%2 rawLen=%3 trimLen=%4 base=%5 "
                              "snippet=%6")
                   .arg(streaming.m_lastChangeCount)
                   .arg(count)
                   .arg(raw.size())
                   .arg(trimmed.size())
                   .arg(base.isEmpty() ? QStringLiteral("(nil)") : base, logSnippet(raw)));
    // 8.
    if (!streaming.m_lastStreamingPreviewPlainText.isNull() &&
        streaming.m_lastStreamingPreviewPlainText == trimmed) {
        // QString treats null and empty as equal. The null test above therefore lets a first empty
        // write pass on to the placeholder instead of ending here as a duplicate of nothing.
        DDLogDebug(QStringLiteral("[StreamingPasteboard] skip duplicate content (trimmed text "
                                  "unchanged after pasteboard changeCount bump)"));
        streaming.m_lastChangeCount = count;
        return;
    }
    // 9.
    if (!streaming.m_lastStreamingPreviewPlainText.isEmpty() && !trimmed.isEmpty())
        DDLogDebug(QStringLiteral("[StreamingPasteboard] delta vs last applied: "
                                  "commonPrefixChars=%1 oldLen=%2 newLen=%3")
                       .arg(VTCommonPrefixLength(streaming.m_lastStreamingPreviewPlainText, trimmed))
                       .arg(streaming.m_lastStreamingPreviewPlainText.size())
                       .arg(trimmed.size()));
    // 10, 11.
    streaming.m_lastStreamingPreviewPlainText = trimmed.isNull() ? QStringLiteral("") : trimmed;
    // The document may be destroyed before the queued block runs; the QPointer is then null and
    // the block returns. Text and base are captured by value, so the block does not depend on
    // later pasteboard content.
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMainAsync([self, trimmed, base] {
        if (!self || self->flags().isDeallocating()) return;
        const VTRenderServices services = VTRenderServices::current();
        if (!trimmed.isEmpty()) {
            services.tempFileWithText(trimmed, QStringLiteral("Streaming Preview"),
                                      QStringLiteral("vantry.streamingpreview"), base);
        } else {
            // Step 10 stored an empty, non-null text, which makes repeated empty writes duplicates
            // while this block waits. Going back to null means that a later empty write shows the
            // placeholder again.
            VTStreamingPasteboard::of(*self).m_lastStreamingPreviewPlainText = QString();
            services.showStreamingPreviewPlaceholder();
        }
    });
    // 12.
    streaming.m_lastChangeCount = count;
}
