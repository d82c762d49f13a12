// The preview's answers to the document's calls into it (VTDocumentPreviewCalls), installed
// when the preview's library is loaded.
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/preview/VTWindowTitle.h"

// Fills a table of callbacks through which the document layer reaches the preview, so that the
// lower layer needs no link to the preview's types. Every entry forwards to an object looked up
// when the call is made: the one belonging to the document passed in, or the shared style
// environment for the two deck lookups. The callbacks capture nothing and the table holds no state
// of its own. The table is filled completely, handed over once, and that happens from the
// initialiser of the constant at the end.
struct VTPreviewDocumentCalls {
    static void install() {
        VTDocumentPreviewCalls calls;
        calls.refreshWindowTitle = [](MarkdownDocument& document) {
            VTDocumentWindowTitle::of(document).refreshWindowTitle();
        };
        calls.setPreviewStyle = [](MarkdownDocument& document, qint64 number) {
            VTDocumentPreviewStyle::of(document).setPreviewStyle(number);
        };
        calls.setEmbeddedStyle = [](MarkdownDocument& document, const QString& name) {
            VTDocumentPreviewStyle::of(document).setEmbeddedStyle(name);
        };
        // The document is const here, so this entry and the two after it can use only what the
        // style object offers for a const document.
        calls.selectedPreviewStyleTag = [](const MarkdownDocument& document) {
            return VTDocumentPreviewStyle::of(document).selectedPreviewStyleTag();
        };
        calls.matchesActiveOrPinnedPreviewCSSPath = [](const MarkdownDocument& document,
                                                       const QString& path) {
            return VTDocumentPreviewStyle::of(document).matchesActiveOrPinnedPreviewCSSPath(path);
        };
        calls.styleIdentifierFromStyleChangeSender = [](const MarkdownDocument& document,
                                                        const QAction* sender) {
            return VTDocumentPreviewStyle::of(document).styleIdentifierFromStyleChangeSender(sender);
        };
        calls.pinPreviewStyleForRestoreWithIndex = [](MarkdownDocument& document, qint64 number,
                                                      const QString& identifier,
                                                      const QString& persistedPath) {
            VTDocumentPreviewStyle::of(document).pinPreviewStyleForRestoreWithIndex(number, identifier,
                                                                        persistedPath);
        };
        calls.refreshPreview = [](MarkdownDocument& document, QObject* sender) {
            VTDocumentPreviewStyle::of(document).refreshPreview(sender);
        };
        calls.refreshStyleMenu = [](MarkdownDocument& document) {
            VTDocumentPreviewStyle::of(document).refreshStyleMenu();
        };
        calls.reloadPrimaryCSSInPreviewFromDisk = [](MarkdownDocument& document) {
            VTDocumentPreviewStyle::of(document).reloadPrimaryCSSInPreviewFromDisk();
        };
        calls.preferenceUpdateHandler = [](MarkdownDocument& document,
                                           const platform::Notification& notification) {
            VTDocumentPreviewStyle::of(document).preferenceUpdateHandler(notification);
        };
        calls.styleFileSaved = [](MarkdownDocument& document,
                                  const platform::Notification& notification) {
            VTDocumentPreviewStyle::of(document).styleFileSaved(notification);
        };
        // Deck themes and appearances are looked up by their text alone, so these two entries take
        // no document and ask the shared environment.
        calls.canonicalDeckThemeID = [](const QString& theme) {
            return VTDocumentStyleEnvironment::shared()->canonicalDeckThemeID(theme);
        };
        calls.canonicalDeckAppearance = [](const QString& appearance) {
            return VTDocumentStyleEnvironment::shared()->canonicalDeckAppearance(appearance);
        };
        calls.setOutlineStyle = [](MarkdownDocument& document, int tag, bool refresh) {
            VTPreviewOutline::of(document).setOutlineStyle(tag, refresh);
        };
        // Handed over last, when every entry above is set; a new entry has to be assigned before
        // this line.
        VTDocumentPreviewCalls::install(calls);
    }
};

namespace {
// The value carries no information: the constant exists so that its initialiser runs. That is
// during static initialisation, when the order between source files is unspecified, so install()
// must not come to depend on namespace-scope objects defined elsewhere.
const bool g_previewAnswersTheDocument = [] {
    VTPreviewDocumentCalls::install();
    return true;
}();
}  // namespace
