/*
 * Puts the document, or what is selected in its preview, on the pasteboard as HTML, Markdown or
 * rich text. Apart from copyRTFHack, the commands ask the loaded page for its selection by script,
 * and a blank answer sends them to the document's own text or to a fresh render. File names known
 * only to the page become real paths on the way. Rich text is converted before the pasteboard is
 * touched, so a page that cannot be converted leaves the old contents in place. A flash message
 * reports success, and a beep tells the user that nothing was copied.
 */
#include "app/export/MarkdownDocumentCopy.h"
#include "app/export/VTExportProcessing.h"

#include <QAction>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/export/RTFConversion.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTImageEmbedding.h"
#include "app/export/VTRTFWriter.h"
#include "app/export/VTRichTextDocument.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/preview/VTPreviewStyleCSS.h"
#include "app/processing/Metadata.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/WikiLinks.h"
#include "app/styles/VTSassCompiler.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Log.h"
#include "platform/core/RTFReader.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"

namespace MarkdownDocumentCopy {

namespace {

VTExportServices& services() { return VTSharedExportServices(); }

// An empty string counts as blank too, because the loop then finds nothing to object to.
bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (!c.isSpace()) return false;
    return true;
}

// What the page answers, with the files it names by the page scheme's names for their folders
// named by their real paths, as other programs read them.
std::optional<QString> nonBlankAnswer(MarkdownDocument& document, const QString& script) {
    const QString answer = services().evaluatePageScript(document, script);
    // A null answer and a blank one both become none, so callers can take a value as proof that
    // something is selected. The selection scripts answer '' when the page lacks their function,
    // which ends here as well.
    if (answer.isNull() || isBlank(answer)) return std::nullopt;
    return VTExportProcessing::withRealPathsOfServedNames(answer);
}

// The RTF of a page for the pasteboard, or none with the reason (a page over the writer's bound).
std::optional<QString> rtfForCopy(const QString& html, QString* reason) {
    VTError error;
    const auto document = VTRichTextDocument::fromHTML(html, &error);
    if (!document) {
        DDLogError(error.message);
        *reason = error.message;
        return std::nullopt;
    }
    // Latin-1 maps each byte to the character of the same number, so the conversion to text cannot
    // fail on a byte.
    return QString::fromLatin1(VTRTFWriter::rtfFromTextDocument(*document).rtf);
}

// The pasteboard keeps what it held; the user hears why nothing was copied.
void tellRichTextNotCopied(MarkdownDocument& document, const QString& reason) {
    services().beep();
    services().flashMessage(document, QStringLiteral("Rich text not copied: %1").arg(reason));
}

}  // namespace

// The actions belong to the parent, and the list only points at them. Their order in the menu is
// the order of the table below.
QList<QAction*> previewCopyFormatMenuItems(MarkdownDocument& document, QObject* parent) {
    struct Item {
        const char* key;
        void (*command)(MarkdownDocument&);
    };
    const Item items[] = {{"menu.copyMarkdown", copyMarkdown},
                          {"menu.copyHTML", copySource},
                          {"menu.copyRichText", copyRTF}};
    QList<QAction*> actions;
    // The menu may outlive the document. The guarded pointer turns a late click into a no-op
    // instead of a call on a dead object.
    QPointer<MarkdownDocument> target(&document);
    for (const Item& item : items) {
        auto* action = new QAction(VTPreviewContextMenuLocalizedString(QString::fromLatin1(item.key)), parent);
        // Copied out of the table because the table is a local that is gone by the time the action
        // is triggered.
        auto command = item.command;
        QObject::connect(action, &QAction::triggered, action, [target, command] {
            if (target) command(*target);
        });
        actions << action;
    }
    return actions;
}

std::optional<QString> selectedPreviewHTML(MarkdownDocument& document) {
    return nonBlankAnswer(document, QStringLiteral(
        "(window.Vantry&&Vantry.document&&Vantry.document.getSelectionHTML)?Vantry.document.getSelectionHTML():''"));
}

std::optional<QString> selectedPreviewMarkdownHTML(MarkdownDocument& document) {
    return nonBlankAnswer(document, QStringLiteral(
        "(window.Vantry&&Vantry.document&&Vantry.document.getSelectionHTMLForMarkdown)?"
        "Vantry.document.getSelectionHTMLForMarkdown():''"));
}

// Only the exact answer "1" counts as yes. A page without the function answers '0', so
// copyMarkdown then treats the selection as partial and converts it.
bool previewSelectionCoversEntireDocument(MarkdownDocument& document) {
    return services().evaluatePageScript(
               document, QStringLiteral("(window.Vantry&&Vantry.document&&Vantry.document.selectionCoversEntirePreview)?"
                                        "Vantry.document.selectionCoversEntirePreview():'0'")) == QLatin1String("1");
}

QString htmlPreparedForMarkdownConversion(const QString& html) {
    if (html.isEmpty()) return QString(QLatin1String(""));
    QString out = html;
    // No-break spaces can arrive as the entity or as the character itself, so both are replaced:
    // "a&nbsp;b" and its U+00A0 form both become "a b" with a plain space.
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QChar(0xA0), QLatin1Char(' '));
    // These elements are dropped with their contents, which would otherwise reach the Markdown
    // converter as text. The lazy .*? stops at the first closing tag, so with two scripts around a
    // paragraph the paragraph survives. The dot must match line breaks, or a script of several
    // lines would stay. An opening tag without its closing tag matches nothing and is left in.
    // Being static, the patterns are built once.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("<script\\b[^>]*>.*?</script>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("<style\\b[^>]*>.*?</style>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("<svg\\b[^>]*>.*?</svg>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("<math\\b[^>]*>.*?</math>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("<mjx-container\\b[^>]*>.*?</mjx-container>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption),
    };
    for (const QRegularExpression& pattern : patterns) out.remove(pattern);
    return out;
}

// The fragment goes in unescaped, so it must already be HTML. The charset is declared so that a
// reader does not have to guess the encoding.
QString htmlDocumentWrappingFragment(const QString& fragment) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") + fragment +
           QStringLiteral("</body></html>");
}

void placeRichTextCopyOnPasteboardWithHTML(MarkdownDocument& document, const QString& html,
                                           const QString& rtf) {
    // The plain text is read back out of the RTF, so that a paste into a plain-text field gives
    // the same words as a rich paste. With empty RTF it stays null.
    QString plain;
    if (!rtf.isEmpty()) plain = platform::RTFReader::readRTF(rtf.toUtf8()).plainText;
    platform::GeneralPasteboard::Contents contents;
    contents.html = html;
    contents.rtf = rtf.toUtf8();
    contents.text = plain;
    platform::GeneralPasteboard::shared().setContents(contents);
    services().flashMessage(document, QStringLiteral("RTF copied"));
}

// None stands for a document that is itself HTML and so has no Markdown source; copyMarkdown then
// tries the selection or beeps.
std::optional<QString> markdownTextForCopy(const MarkdownDocument& document) {
    if (document.isHTML()) return std::nullopt;
    // The render's text names the pictures of files from other folders as the page does.
    return VTExportProcessing::markdownWithRealPathsOfServedNames(document.text());
}

void copySource(MarkdownDocument& document) {
    // value_or takes a finished argument, so the whole document's source is prepared even when a
    // selection is used.
    QString html = selectedPreviewHTML(document).value_or(
        VTExportProcessing::withRealPathsOfServedNames(document.renderTexts().sourceText()));
    html = VTNSString::removeMissingFileSpans(html);
    // Embedding comes last, when both the selection and the whole source already carry real paths
    // instead of served names.
    if (platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("embedImagesInHTMLCopy")))
        html = VTImageEmbedding::encodeImagesInString(document, html);
    platform::GeneralPasteboard::shared().setString(html);
    services().flashMessage(document, QStringLiteral("HTML copied"));
}

// Tries three sources in turn: the document's own Markdown when the selection covers everything,
// Markdown converted from the selected HTML, and the document's Markdown when nothing is selected.
// The first keeps the source as it was typed, which a conversion back from HTML could not promise.
void copyMarkdown(MarkdownDocument& document) {
    std::optional<QString> text;
    if (previewSelectionCoversEntireDocument(document)) text = markdownTextForCopy(document);
    // Also reached when everything is selected in an HTML document: markdownTextForCopy gave none,
    // so the selection is converted instead.
    if (!text) {
        if (const std::optional<QString> selection = selectedPreviewMarkdownHTML(document)) {
            HTMLToMarkdownConverter converter;
            text = converter.markdownFromHTML(htmlPreparedForMarkdownConversion(*selection)).trimmed();
        } else {
            text = markdownTextForCopy(document);
        }
    }
    // The conversion can come out empty, for instance when the selection held only elements that
    // were stripped beforehand. The pasteboard then keeps what it had.
    if (!text || text->isEmpty()) {
        services().beep();
        return;
    }
    platform::GeneralPasteboard::shared().setString(*text);
    services().flashMessage(document, QStringLiteral("Markdown copied"));
}

// Renders from the current text instead of reading the loaded page. Includes are expanded first,
// then code and scrippets are held back from the processor, the page is built, the held pieces
// return and images are embedded last. The steps depend on one another's output, so their order
// matters.
QString richTextCopyPage(MarkdownDocument& document) {
    const QString cssPath = VTPreviewStyleState::of(document).cssPath();
    const QString cssFolder = cssPath.isEmpty() ? QString() : QFileInfo(cssPath).absolutePath();
    // The stylesheet's folder is opened only if it is not among the document's open bookmarks, so
    // repeated copies do not open it again.
    if (!cssFolder.isEmpty() &&
        !VTIncludeState::of(document).openSecurityBookmarks().contains(cssFolder))
        document.openAccessFor(cssFolder);
    // A stylesheet that cannot be read or compiled gives empty CSS. The copy goes on without it,
    // and only a Sass path is logged.
    QString css =
        cssPath.isEmpty()
            ? QString()
            : VTPreviewStyleCSS::of(document).freshCSSContentsForPath(cssPath).value_or(QString());
    if (css.isEmpty() && VTSassCompiler::pathUsesSass(cssPath))
        DDLogError(QStringLiteral("Error compiling %1: %2").arg(cssPath, VTSassCompiler::lastErrorMessageForPath(cssPath)));

    VTDocumentIncludes includes(document, document.includeSourceFacts(), document.includeServices());
    QString text = includes.insertIncludedFiles(document.text(), QUrl(), true);
    text = includes.insertIncludedCode(text, QUrl());
    // Holding comes after the includes, so that fenced blocks brought in from included files are
    // held as well.
    text = VTHeldBlocks::of(document).holdFencedCodeBlocks(text);
    text = VTHeldBlocks::of(document).holdScrippets(text);

    // The title is looked up in the document's own text and not in the expanded one, so an
    // included file's metadata cannot rename the page.
    QString title = MultiMarkdown::extractMetaDataFromString(document.text())
                        .value_or(MultiMarkdown::MetadataDictionary())
                        .value(QStringLiteral("title"));
    if (title.isEmpty()) title = document.noteTitle();

    // These values must be set before env() is read below, or the processor would run without
    // them. The criticExportType value is fixed at "0" here and does not follow the setting of the
    // same name.
    document.renderTexts().setEnvValue(QStringLiteral("criticExportType"), QStringLiteral("0"));
    document.renderTexts().setEnvValue(QStringLiteral("VANTRY_PHASE"), QStringLiteral("PROCESS"));
    document.renderTexts().setEnvValue(QStringLiteral("LANGUAGE"), VTDocumentSettings::of(document).mainLocale());
    document.renderTexts().setEnvValue(
        QStringLiteral("BASE"), VTDocumentPaths::of(document).documentBaseDirectoryForLinks());
    VTProcessingEnvironment environment = document.renderTexts().env();
    QString page = MultiMarkdown::previewWithProcessedMultiMarkdown(
        text, VTDocumentSettings::of(document).useCustomProcessor(), document.useCustomPreprocessor(), css, title, environment,
        &VTDocumentSender::of(document));
    // Held pieces go back only after the processor has run; restored earlier, code would be
    // processed as Markdown.
    page = VTHeldBlocks::of(document).replaceFencedCodeBlocks(page);
    page = VTHeldBlocks::of(document).replaceHTMLComments(page);
    page = VTHeldBlocks::of(document).replaceMathBlocks(page);
    page = VTHeldBlocks::of(document).replaceHeldScrippets(page);
    page = includes.insertIncludedFiles(page, QUrl(), false);
    return VTImageEmbedding::encodeImagesInString(document, page);
}

// Picks the first page that applies: the selection, the proofing view, or a new render. The
// selection is tried before the HTML check, so part of an HTML document can be copied although the
// whole cannot.
void copyRTF(MarkdownDocument& document) {
    QString reason;
    if (const std::optional<QString> selection = selectedPreviewHTML(document)) {
        const QString wrapped = htmlDocumentWrappingFragment(*selection);
        const std::optional<QString> rtf = rtfForCopy(wrapped, &reason);
        if (!rtf) return tellRichTextNotCopied(document, reason);
        placeRichTextCopyOnPasteboardWithHTML(document, wrapped, *rtf);
        return;
    }
    if (document.isHTML()) {
        services().beep();
        return;
    }
    if (services().proofing(document)) {
        const QString html = VTExportProcessing::withRealPathsOfServedNames(
            services().evaluatePageScript(document, QStringLiteral("Vantry.document.getHTML()")));
        const QString page = NSString_RTF::proofingPage(
            VTDocumentSettings::of(document).mainLocale(), document.noteTitle(), html,
            NSString_RTF::proofingClassList(services().avoidWordsHighlighted(document)));
        const std::optional<QString> rtf = rtfForCopy(page, &reason);
        // The proofing changes are still to be copied when this copy failed.
        if (!rtf) return tellRichTextNotCopied(document, reason);
        services().evaluatePageScript(document, QStringLiteral("hasProofingChanges=false;"));
        placeRichTextCopyOnPasteboardWithHTML(document, page, *rtf);
        return;
    }
    const QString page = richTextCopyPage(document);
    const std::optional<QString> rtf = rtfForCopy(page, &reason);
    if (!rtf) return tellRichTextNotCopied(document, reason);
    placeRichTextCopyOnPasteboardWithHTML(document, page, *rtf);
}

// Lets the preview do the copying instead of building RTF here. The page must stay in its print
// form until the copy is done, so the form is switched off only afterwards. Removing the ranges
// then clears the select-all, and with it any selection the user had.
void copyRTFHack(MarkdownDocument& document) {
    services().evaluatePageScript(document, QStringLiteral("Vantry.print.makeBandW(true,'rtfd','false')"));
    services().selectAllAndCopyInPreview(document);
    services().evaluatePageScript(document, QStringLiteral("Vantry.print.makeBandW(false)"));
    services().evaluatePageScript(document, QStringLiteral("window.getSelection().removeAllRanges()"));
    services().flashMessage(document, QStringLiteral("RTF copied"));
}

}  // namespace MarkdownDocumentCopy
