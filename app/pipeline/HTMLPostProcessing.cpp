// After the processor: held blocks put back, the switches that act on HTML, deck sections,
// task checkboxes; then, for a render that reached the processor, cache-busting versions on
// local images, include markers as hidden spans, print titles and the text's language. Also
// the processing environment a render starts with, and the print title the page reports.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPrintHeadersAndFooters.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/document/HTMLEntityEscaping.h"
#include "app/pipeline/HeldCodePutBack.h"
#include "app/pipeline/RenderPass.h"
#include "app/processing/TextFileReading.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTPreviewPageForText.h"
#include "app/processing/VTTextScan.h"
#include "app/pipeline/WideScans.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/PageFragments.h"
#include "app/processing/Hashtags.h"
#include "app/processing/WikiLinks.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

bool mermaidRestored(const MarkdownDocument& doc) {
    return doc.renderTexts().env().value(QStringLiteral("VANTRY_MERMAID_BLOCKS_RESTORED")) == QLatin1String("YES");
}

// src="x.png" -> src="x.png?v=N", src="x.png?a=1" -> src="x.png?a=1&v=N"; sources beginning
// with "http" stay. One pass over the text, the same matches as the pattern
// src=["']((?!http)[^\s]+?\.(?:jpe?g|png|gif|svg|pdf)(\?[^\s]+?)?)["'] (case-insensitive).
QString addImageCacheBusting(const QString& html, qint64 version) {
    static const Regex image(
        QStringLiteral("src=[\"']((?!http)[^\\s]+?\\.(?:jpe?g|png|gif|svg|pdf)(\\?[^\\s]+?)?)[\"']"),
        platform::RegexCaseInsensitive | platform::RegexDotAll | platform::RegexMultiline);
    // The pattern is tried only where "src=" stands, in any case.
    const auto nextSource = [&html](qsizetype from) { return VTNextSourceAttribute(html, from); };
    const QList<RegexMatch> matches = image.allMatchesAt(html, nextSource);
    if (matches.isEmpty()) return html;
    const QString v = QString::number(version);
    QString out;
    out.reserve(html.size() + matches.size() * (v.size() + 3));
    qsizetype copied = 0;
    for (const RegexMatch& m : matches) {
        out.append(QStringView(html).mid(copied, m.start() - copied));
        out.append(QLatin1String("src=\""));
        out.append(QStringView(html).mid(m.start(1), m.length(1)));
        out.append(m.hasGroup(2) ? u'&' : u'?');
        out.append(QLatin1String("v="));
        out.append(v);
        out.append(u'"');
        copied = m.end();
    }
    out.append(QStringView(html).mid(copied));
    return out;
}

// The include pass writes its marker paths HTML-escaped; the span attributes escape them once.
// The page never carries where the user's files lie (the account's name among it), which a
// page's style could read and send away: a file inside the document's folder is named from
// there, any other by the name the page scheme serves it under (its way up from the document's
// folder would spell out the folders above).
QString attributeValue(const QString& markerText, const QString& documentFolder) {
    QString value = VTHTMLEntities::stringByUnescapingFromHTML(markerText);
    if (value.startsWith(u'/')) {
        const QString path = QDir::cleanPath(value);
        const QString relative = documentFolder.isEmpty() ? QString() : QDir(documentFolder).relativeFilePath(path);
        const bool inside = !relative.isEmpty() && !QDir::isAbsolutePath(relative) && relative != QLatin1String("..") &&
                            !relative.startsWith(QLatin1String("../"));
        value = inside ? relative : platform::servedPathOfFile(path);
    }
    return VTHTMLEntities::stringByEscapingForAttribute(value);
}

QString includeMarkersAsSpans(const QString& html, const QString& documentFolder) {
    // Found by its "!": a page is full of "<".
    if (vtscan::indexOfAround(html, QLatin1StringView("<!-- vantry: "), 1) < 0) return html;
    static const Regex begin(QStringLiteral("<!-- vantry: include \\[(.*?)\\]\\{(.*?)\\} -->"));
    static const Regex end(QStringLiteral("<!-- vantry: end include \\[(.*?)\\] -->"));
    QString out = begin.replaceAll(html, [&html, &documentFolder](const RegexMatch& m) {
        return QStringLiteral(
                   "<span class=\"begininclude\" style=\"display:none\" data-path=\"%1\" "
                   "data-file=\"%2\"></span>")
            .arg(attributeValue(m.captured(html, 1), documentFolder),
                 attributeValue(m.captured(html, 2), documentFolder));
    });
    const QString once = out;
    return end.replaceAll(once, [&once, &documentFolder](const RegexMatch& m) {
        return QStringLiteral("<span class=\"endinclude\" style=\"display:none\" "
                              "data-path=\"%1\"></span>")
            .arg(attributeValue(m.captured(once, 1), documentFolder));
    });
}

}  // namespace

QMap<QString, QString> VTCreateProcessingEnvironment(const MarkdownDocument& document,
                                                     const QString& documentPath,
                                                     const QString& extension,
                                                     const QString& originFolder) {
    // The document's folder is never put on the search path: a document could otherwise
    // place a program there that a rule or processor command runs by name.
    QString outline = QStringLiteral("NONE");
    if (VTDocumentSettings::of(document).outlineMode()) outline = VTDocumentSettings::of(document).outlineModeAPA() ? QStringLiteral("APA")
                                                                     : QStringLiteral("DECIMAL");
    return {
        {QStringLiteral("HOME"), document.homeDir()},
        {QStringLiteral("PATH"), MultiMarkdown::VTProcessingEnvironmentDefaultPATH()},
        {QStringLiteral("VANTRY_EXT"), extension.isEmpty() ? QStringLiteral("md") : extension},
        {QStringLiteral("VANTRY_PATH"), documentPath},
        {QStringLiteral("VANTRY_ORIGIN"), originFolder},
        {QStringLiteral("VANTRY_INCLUDES"), QStringLiteral("")},
        {QStringLiteral("OUTLINE"), outline},
        {QStringLiteral("LANGUAGE"), VTDocumentSettings::of(document).mainLocale()},
    };
}

void VTRenderPass::postProcess() {
    MarkdownDocument& doc = m_doc;
    const VTHeldCodePutBackScope codePutBack;  // the page, the body and the text
    const auto both = [this](const std::function<QString(const QString&)>& f) {
        m_html = f(m_html);
        m_sourceText = f(m_sourceText);
    };
    // 1, 2, 3.
    {
        setRecordIncludes(true);
        VTDocumentIncludes includes(doc, doc.includeSourceFacts(), doc.includeServices());
        m_sourceText = includes.insertIncludedFiles(m_bodyFragment.isNull() ? QStringLiteral("")
                                                                            : m_bodyFragment,
                                                    QUrl(), false);
        VTIncludeState::of(doc).setFileLoadCount({});
        m_html = includes.insertIncludedFiles(m_processorHTML, QUrl(), false);
        setRecordIncludes(false);
    }
    // 4, 5.
    m_html = MultiMarkdown::pageBreakForWPMoreComment(m_html);
    if (setting("hrIsPageBreak") && !setting("breakBeforeFootnotes") &&
        m_html.contains(QLatin1String("footnotes"))) {
        static const Regex footnoteRule(QStringLiteral(
            "(<div[^>]*(?:class|id)=[\"'][^\"']*footnotes[^\"']*[\"'][^>]*>\\s*)(<hr)([^>]*?)(/?>)"));
        m_html = footnoteRule.replaceAll(m_html, QStringLiteral("$1$2 class=\"vt-no-page-break\"$3$4"));
    }
    // 6, 7.
    if (doc.highlightRepeats()) both(MultiMarkdown::removePreCode);
    if (!doc.renderTexts().lastPassUsedCustomProc() && doc.kind().isBearNote) both(VTNSString::postConvertBearSyntax);
    // 8, 9, 10.
    if (mermaidRestored(doc)) {
        DDLogDebug(QStringLiteral(
            "Skipping replaceFencedCodeBlocks; processor already restored Mermaid code blocks"));
    } else {
        // The page holds the body: a page without the word "svg" answers for the body too.
        VTCheckedText svgWord;
        VTHeldBlocks::of(doc).replaceFencedCodeBlocksInPageAndBody(m_html, m_sourceText, &svgWord);
        if (!VTHeldBlocks::of(doc).heldCodeBlocks().isEmpty())
            doc.renderTexts().setEnvValue(QStringLiteral("VANTRY_MERMAID_BLOCKS_RESTORED"), QStringLiteral("YES"));
    }
    {
        // As for the SVG word: a page without a Mermaid block answers for the body it holds.
        VTCheckedText mermaidBlock;
        both([&mermaidBlock](const QString& t) {
            if (mermaidBlock.excludes(t)) return t;
            mermaidBlock = {t, MultiMarkdown::holdsMermaidBlockOpening(t)};
            return MultiMarkdown::dedupeAdjacentMermaidCodeBlocksInHTML(t, mermaidBlock.holds);
        });
    }
    m_html = VTHeldBlocks::of(doc).replaceHTMLComments(m_html);
    // 11.
    VTDeckRenderState& deckState = VTDeckRenderState::of(doc);
    if (deckState.vt_deckModeShouldProcess()) takeDeckSource();
    if (deckState.vt_deckModeShouldProcess() && deckState.deckSource()) {
        deckState.setDeckRendered(true);
        const std::optional<QString> wrapped = deckState.deckSource()->htmlByWrappingProcessorHTML(m_html);
        if (wrapped) {
            m_html = *wrapped;
        } else {
            QList<QPair<QString, QString>> results;
            QList<int> startLines;
            for (const VTDeckSlide& slide : deckState.deckSource()->slides()) {
                VTProcessingEnvironment environment = doc.renderTexts().env();
                VTPreviewPageForText& pageForText = VTPreviewPageForText::of(doc);
                const QString page =
                    pageForText.vt_previewHTMLForMarkdown(slide.body, m_cssPath, m_scriptHead, m_title,
                                                          environment);
                results.append({pageForText.vt_lastPreviewBodyFragment(), page.isNull() ? QStringLiteral("") : page});
                startLines.append(slide.startLine);
            }
            const QString deck =
                m_services.previewHTMLFromSlideProcessorResults(results, startLines, m_html);
            if (!deck.isEmpty()) m_html = deck;
        }
    } else if (!deckState.vt_deckModeShouldProcess()) {
        deckState.setDeckRendered(false);
    }
    // 12. Checkboxes learn their file, index and text, so a click can write back.
    m_html = VTStampTaskCheckboxesInPage(doc, m_html, m_taskMarkdown);
    // 13 to 19.
    m_sourceText = VTHeldBlocks::of(doc).replaceHTMLComments(m_sourceText);
    m_html = MultiMarkdown::convertManualPageBreakMarkersInHTML(m_html);
    both([&doc](const QString& t) { return VTHeldBlocks::of(doc).replaceMathBlocks(t); });
    both([&doc](const QString& t) { return VTHeldBlocks::of(doc).replaceHeldScrippets(t); });
    both(VTNSString::removeBlanks);
    m_html = VTHeldBlocks::normalizeCodeBlockWhitespaceInHTML(m_html);
    m_sourceText = VTNSString::removeMissingFileSpans(m_sourceText);
    // 20.
    QString text = doc.text();
    VTHeldBlocks& held = VTHeldBlocks::of(doc);
    if (!mermaidRestored(doc)) text = held.replaceFencedCodeBlocks(text);
    text = held.replaceHeldScrippets(held.replaceMathBlocks(held.replaceHTMLComments(text)));
    doc.setText(text);
    DDLogDebug(QStringLiteral("[Render] post-processing done"));
}

void VTRenderPass::finishingSteps() {
    MarkdownDocument& doc = m_doc;
    // 21, 22.
    m_html = addImageCacheBusting(m_html, doc.loadVersion());
    {
        const QString file = VTPath::pathOfURL(doc.fileURL());
        const QString folder = file.isEmpty() ? QString() : QFileInfo(file).isDir() ? file : QFileInfo(file).absolutePath();
        m_html = includeMarkersAsSpans(m_html, folder);
    }
    // 23.
    {
        const QString title = doc.renderTexts().metaValue(QStringLiteral("title"), doc.noteTitle());
        std::lock_guard<QRecursiveMutex> guard(doc.documentLock());
        doc.renderTexts().m_printTitle = title;
    }
    QStringList printTexts;
    for (const char* key : {"printheaderleft", "printheadercenter", "printheaderright",
                            "printfooterleft", "printfootercenter", "printfooterright"})
        printTexts.append(doc.renderTexts().metaValue(QLatin1String(key), QString()));
    VTPrintHeadersAndFooters::of(doc).setMetadataHeadersAndFooters(printTexts);
    // 24. The language is for the spelling and grammar checks, never for this page: a render
    // finds it after its report, so that the page is shown first.
    const auto detectLanguage = [](MarkdownDocument& d) {
        const std::optional<QString> language = MarkdownDocument::services()->detectedLanguage(d.text());
        VTDocumentSettings& settings = VTDocumentSettings::of(d);
        settings.m_primaryLanguage = language ? *language : QLocale().name();
        static const QStringList nonLatin = {"zh-Hans", "zh-Hant", "ja", "ar"};
        settings.m_nonLatin = nonLatin.contains(settings.m_primaryLanguage);
        if (settings.m_nonLatin) DDLogInfo(QStringLiteral("Non-latin language detected"));
    };
    if (!afterReport(detectLanguage)) detectLanguage(doc);
}

void MarkdownDocument::setPrintTitle(const QString& title) {
    const QString metadataTitle = renderTexts().metaValue(QStringLiteral("title"), QString());
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    if (m_state->m_kind.isDuverDocument) {
        renderTexts().m_printTitle = metadataTitle.isEmpty() ? title : metadataTitle;
    } else if (!metadataTitle.isNull()) {
        renderTexts().m_printTitle = metadataTitle;
        m_state->m_noteTitle = metadataTitle;
    } else if (platform::UserDefaults::standardUserDefaults().boolForKey(
                   QStringLiteral("useFirstH1AsPrintTitle")) &&
               !title.isEmpty()) {
        renderTexts().m_printTitle = title;
        if (m_state->m_noteTitle == title && !m_state->m_originalFileLocation.isEmpty()) {
            const QString name = VTDisplayNameForDocumentPath(m_state->m_originalFileLocation);
            if (!name.isEmpty()) m_state->m_noteTitle = name;
        }
    }
}
