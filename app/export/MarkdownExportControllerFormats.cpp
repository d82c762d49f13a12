// The Markdown and HTML formats, and the page fragments of exported HTML.
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTImageEmbedding.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/processing/Metadata.h"
#include "app/processing/PageFragments.h"
#include "app/processing/CSSScoping.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/LinkRewriting.h"
#include "app/processing/WikiLinks.h"
#include "app/processing/Wrapping.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// Pinned releases; the integrity values are the SHA-384 digests of these exact files.
constexpr const char* kMathJaxBase = "https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/";
// The browser hashes the downloaded script and refuses to run it when the digest differs. The
// version in the base address and this value must therefore change together, or exported pages
// lose their maths.
constexpr const char* kMathJaxIntegrity =
    "sha384-Wuix6BuhrWbjDBs24bXrjf4ZQ5aFeFWBuKkFekO2t8xFU0iNaLQfp2K6/1Nxveei";
// Ends in a slash because file names are appended directly, as in "%1katex.min.css". The three
// digests below belong to files under this one version, so a new version needs all three replaced.
constexpr const char* kKatexBase = "https://cdn.jsdelivr.net/npm/katex@0.16.8/dist/";
constexpr const char* kKatexCSSIntegrity =
    "sha384-GvrOXuhMATgEsSwCs4smul74iXGOixntILdUW9XmUC6+HX0sLNAK3q71HotJqlAn";
constexpr const char* kKatexJSIntegrity =
    "sha384-cpW21h6RZv/phavutF+AuVYrr+dA8xD9zs6FwLpaCct6O9ctzYFfFr4dgmgccOTx";
constexpr const char* kAutoRenderIntegrity =
    "sha384-+VBxd3r6XgURycqtZ117nYw44OOcIax56Z4dCRWbxyPt0Koah1uHoK0o4+/RRE05";
constexpr const char* kHighlightBase = "https://cdn.jsdelivr.net/gh/highlightjs/cdn-release@11.11.1/";
constexpr const char* kLineNumbersScript =
    "https://cdn.jsdelivr.net/npm/highlightjs-line-numbers.js@2.9.0/dist/"
    "highlightjs-line-numbers.min.js";

// The original document's folder wins over the base URL. Both are treated as paths to a file, so
// the last component is dropped: "/a/b/c.md" gives "/a/b". An empty string comes back when neither
// is a local path, and the callers pass that on as the base folder.
QString baseFolderForDocument(const MarkdownDocument& document) {
    const QString orig = document.origDoc();
    if (!orig.isEmpty()) return QFileInfo(orig).path();
    const QString basePath = document.baseURL().toLocalFile();
    if (!basePath.isEmpty()) return QFileInfo(basePath).path();
    return {};
}

// A theme name as it may stand in a URL path.
QString safeThemeName(const QString& name) {
    // Anchored at both ends, so one character outside the set rejects the whole name. A slash is
    // not in the set, which keeps the name to one path segment: "atom-one-dark" passes, "a/b"
    // becomes "default".
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // Dots are allowed by the pattern, so ".." needs its own test; otherwise a name made of dots
    // could climb out of the styles folder in the address built from it.
    if (name.isEmpty() || name.contains(QLatin1String("..")) || !safe.match(name).hasMatch())
        return QStringLiteral("default");
    return name;
}

}  // namespace

// Plain substring tests on the markup, without parsing it. The class tests leave out the closing
// quote, so class="MathJax_Display" also counts, while a MathJax class that is not the first in
// its attribute is not found by them. Both quote styles are tried because the markup may use
// either.
bool VTHTMLContainsRenderedMathJax(const QString& html) {
    if (html.isEmpty()) return false;
    return html.contains(QLatin1String("mjx-container")) || html.contains(QLatin1String("mjx-math")) ||
           html.contains(QLatin1String("class=\"MathJax")) ||
           html.contains(QLatin1String("class='MathJax"));
}

// Works like the MathJax test above: class="katex is a prefix, so class="katex-html" matches too.
// The HTML export uses the answer to add the stylesheet for maths that is already typeset, without
// the scripts.
bool VTHTMLContainsRenderedKaTeX(const QString& html) {
    if (html.isEmpty()) return false;
    return html.contains(QLatin1String("katex-display")) ||
           html.contains(QLatin1String("class=\"katex")) ||
           html.contains(QLatin1String("class='katex"));
}

namespace {

// Each url() of the bundle's MathJax fonts as the font's data URL; other addresses stay.
QString withBundledMathJaxFonts(const QString& css) {
    // Group 1 is the address without its optional quotes, while group 0 is the whole url(...)
    // text, which is what gets copied back when the address is not replaced.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]+)[\"']?\\s*\\)"));
    static const QRegularExpression fontName(QStringLiteral("^MathJax_[A-Za-z0-9_-]+\\.woff$"));
    // Fonts are looked up by bare file name in this one folder, whatever folder the address in the
    // CSS names.
    const QString fonts = platform::ResourceLocator::resourcesFolder() +
                          QStringLiteral("/MathJax/es5/output/chtml/fonts/woff-v2/");
    QString out;
    qsizetype from = 0;
    // The result is built from the gaps between matches plus a replacement for each match. "from"
    // is the end of the last match, so text outside url() is copied unchanged and the loop never
    // edits the string it is scanning.
    for (const QRegularExpressionMatch& m : url.globalMatch(css)) {
        out += QStringView(css).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        QString name = m.captured(1);
        // Cuts the query first and the folders second: "x/y/MathJax_Main-Regular.woff?v=1" becomes
        // "MathJax_Main-Regular.woff". In the other order, a slash inside a query would be taken
        // for a folder separator.
        name = name.left(name.indexOf(u'?') < 0 ? name.size() : name.indexOf(u'?'));
        name = name.mid(name.lastIndexOf(u'/') + 1);
        QFile file(fonts + name);
        // The name test stands first, so a file is opened only when its name has the MathJax font
        // form. A missing font, or one of 1 MiB (1048576 bytes) or more, falls through to the
        // original address instead of failing the export.
        if (fontName.match(name).hasMatch() && file.open(QIODevice::ReadOnly) && file.size() < (qint64(1) << 20)) {
            out += QStringLiteral("url(\"data:font/woff;base64,%1\")").arg(QString::fromLatin1(file.readAll().toBase64()));
        } else {
            out += m.captured(0);
        }
    }
    // The rest after the last match. With no match at all, "from" is still 0 and the whole sheet
    // is copied here.
    out += QStringView(css).mid(from);
    return out;
}

}  // namespace

QString VTMathJaxRulesWithBundledFonts(const QString& css) { return withBundledMathJaxFonts(css); }

// The two tests are independent, so a page with both kinds of typeset maths gets both links,
// MathJax first. Without either kind the result is empty and can be added to a head as it is.
QString VTMathStylesheetLinksForHTML(const QString& html) {
    QString links;
    if (VTHTMLContainsRenderedMathJax(html)) links += MarkdownExportController::mathJaxStylesheetLink();
    if (VTHTMLContainsRenderedKaTeX(html)) links += MarkdownExportController::katexStylesheetLink();
    return links;
}

QString MarkdownExportController::looseDollarMathFunction() {
    // A static filled by a lambda: the resource is read on the first call and the same text is
    // returned for the rest of the run. A failed read is kept in the same way, so the file is not
    // looked for again.
    static const QString text = [] {
        const auto read = platform::ResourceLocator::readResource(
            QStringLiteral("vantryRewriteLooseDollarMath"), QStringLiteral("js"),
            QStringLiteral("export"));
        if (!read.hasValue()) {
            DDLogError(QStringLiteral("The page function vantryRewriteLooseDollarMath is missing"));
            // An empty function of the same name, because the scripts built below call it
            // unconditionally. Without a definition that call would throw before the maths library
            // starts typesetting; with it, only the rewriting of loose dollars is lost.
            return QStringLiteral("function vantryRewriteLooseDollarMath(root, escapeLoose) {}\n");
        }
        return QString::fromUtf8(*read.value);
    }();
    return text;
}

// The ready hook rewrites the loose dollars before defaultReady(), which begins MathJax's normal
// start and typesetting. A single dollar is not a delimiter in this configuration. Backslashes are
// halved twice on the way: '\\\\(' in this source is '\\(' in the script, which JavaScript reads
// as \( in the page.
QString MarkdownExportController::mathJaxBlock() {
    // The configuration comes before the library so that it is in place however fast the
    // library arrives.
    QString block = QStringLiteral(
        "<script>\n%%LOOSE_DOLLAR_MATH%%\n"
        "window.MathJax = {\n"
        "  startup: { ready: function () {\n"
        "    vantryRewriteLooseDollarMath(document.body, true);\n"
        "    MathJax.startup.defaultReady();\n"
        "  } },\n"
        "  tex: { inlineMath: [['\\\\(', '\\\\)']], displayMath: [['$$', '$$'], ['\\\\[', '\\\\]']],\n"
        "         processEscapes: true },\n"
        "  svg: { fontCache: 'global' }\n"
        "};\n"
        "</script>\n"
        "<script id=\"MathJax-script\" async src=\"%1tex-mml-chtml.js\" integrity=\"%2\" "
        "crossorigin=\"anonymous\"></script>\n")
                        .arg(QLatin1String(kMathJaxBase), QLatin1String(kMathJaxIntegrity));
    // Put in after arg() has run. Done earlier, a percent sign followed by a digit in the
    // function's own text would be taken for a place marker.
    block.replace(QLatin1String("%%LOOSE_DOLLAR_MATH%%"), looseDollarMathFunction());
    return block;
}

// The link brings styles only and typesets nothing, so it suits a page whose MathJax output is
// already in the markup.
QString MarkdownExportController::mathJaxStylesheetLink() {
    return QStringLiteral("<link rel=\"stylesheet\" href=\"%1output/chtml.css\" crossorigin=\"anonymous\">\n")
        .arg(QLatin1String(kMathJaxBase));
}

QString MarkdownExportController::katexStylesheetLink() {
    return QStringLiteral("<link rel=\"stylesheet\" href=\"%1katex.min.css\" integrity=\"%2\" "
                          "crossorigin=\"anonymous\">\n")
        .arg(QLatin1String(kKatexBase), QLatin1String(kKatexCSSIntegrity));
}

// Both library scripts are deferred, so they run in document order once the page is parsed and
// before DOMContentLoaded. The inline handler waits for that event, which is why
// renderMathInElement exists when it is called. The dollar rewriting gets false here and true in
// the MathJax block. "%1" occurs twice in the script tags and one argument fills both.
QString MarkdownExportController::katexBlock() {
    QString block =
        katexStylesheetLink() +
        QStringLiteral("<script defer src=\"%1katex.min.js\" integrity=\"%2\" crossorigin=\"anonymous\"></script>\n"
                       "<script defer src=\"%1contrib/auto-render.min.js\" integrity=\"%3\" "
                       "crossorigin=\"anonymous\"></script>\n")
            .arg(QLatin1String(kKatexBase), QLatin1String(kKatexJSIntegrity),
                 QLatin1String(kAutoRenderIntegrity)) +
        QStringLiteral(
            "<script>\n%%LOOSE_DOLLAR_MATH%%\n"
            "document.addEventListener('DOMContentLoaded', function () {\n"
            "  vantryRewriteLooseDollarMath(document.body, false);\n"
            "  renderMathInElement(document.body, { delimiters: [\n"
            "    { left: '$$', right: '$$', display: true },\n"
            "    { left: '\\\\(', right: '\\\\)', display: false },\n"
            "    { left: '\\\\[', right: '\\\\]', display: true }\n"
            "  ] });\n"
            "});\n"
            "</script>\n");
    // As in the MathJax block, the function goes in last, out of reach of arg().
    block.replace(QLatin1String("%%LOOSE_DOLLAR_MATH%%"), looseDollarMathFunction());
    return block;
}

// The pieces depend on their order: highlight.js first, then the line-number plugin that extends
// it, then the script that calls both. That script waits for the load event unless the page is
// already complete. Class "nolinenums" on a block or its pre beats "linenums", which beats the
// setting, so with the setting off a "linenums" block is still numbered. A data-ln-start-from of
// "10" starts at 10; a missing one parses to NaN and sets no start.
QString MarkdownExportController::highlightResources(const QString& theme, bool lineNumbers) {
    return QStringLiteral("<link rel=\"stylesheet\" href=\"%1build/styles/%2.min.css\">\n"
                          "<script src=\"%1build/highlight.min.js\"></script>\n")
               .arg(QLatin1String(kHighlightBase), safeThemeName(theme)) +
           QStringLiteral(
               "<style>\n"
               "table.hljs-ln{width:100%;max-width:100%;margin:0;padding:0;border:0;"
               "border-collapse:collapse;border-spacing:0;border-radius:0;table-layout:auto;"
               "text-align:left;background:transparent}\n"
               "table.hljs-ln thead,table.hljs-ln tbody,table.hljs-ln tr,table.hljs-ln td,"
               "table.hljs-ln tr:nth-child(odd),table.hljs-ln tr:nth-child(even)"
               "{background:transparent;border:0}\n"
               "td.hljs-ln-numbers{user-select:none;-webkit-user-select:none;width:1%;"
               "white-space:nowrap;text-align:right;color:#b0b0b0;border-right:1px solid #ddd;"
               "vertical-align:top;padding:0 .75em 0 .5em}\n"
               "td.hljs-ln-numbers .hljs-ln-n{color:#b0b0b0}\n"
               "td.hljs-ln-code{width:auto;text-align:left;padding-left:1em}\n"
               "</style>\n") +
           QStringLiteral("<script src=\"%1\"></script>\n").arg(QLatin1String(kLineNumbersScript)) +
           QStringLiteral(
               "<script>\n(function () {\n"
               "  var prefOn = %1;\n"
               "  var force = ['linenums', 'numberLines'];\n"
               "  var skip = ['nolinenums', 'nohljsln', 'vtnohighlight'];\n"
               "  function has(el, list) {\n"
               "    if (!el || !el.classList) return false;\n"
               "    for (var i = 0; i < list.length; i++) if (el.classList.contains(list[i])) return true;\n"
               "    return false;\n"
               "  }\n"
               "  function run() {\n"
               "    if (window.hljs) hljs.highlightAll();\n"
               "    var blocks = document.querySelectorAll('pre code.hljs');\n"
               "    for (var i = 0; i < blocks.length; i++) {\n"
               "      var block = blocks[i];\n"
               "      var pre = block.parentElement;\n"
               "      if (block.classList.contains('mermaid')) continue;\n"
               "      if (has(block, skip) || has(pre, skip)) continue;\n"
               "      if (!(prefOn || has(block, force) || has(pre, force))) continue;\n"
               "      if (!window.hljs || typeof hljs.lineNumbersBlock !== 'function') continue;\n"
               "      var start = parseInt(block.getAttribute('data-ln-start-from'), 10);\n"
               "      var options = { singleLine: true };\n"
               "      if (!isNaN(start)) options.startFrom = start;\n"
               "      try { hljs.lineNumbersBlock(block, options); } catch (e) {}\n"
               "    }\n"
               "  }\n"
               "  if (document.readyState === 'complete') run();\n"
               "  else window.addEventListener('load', run);\n"
               "})();\n</script>\n")
               .arg(lineNumbers ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- Markdown ----

bool MarkdownExportController::exportMarkdownFromDocument(MarkdownDocument& document,
                                                          const QUrl& url, VTError* error) {
    const QString path = url.toLocalFile();
    // Uses the export source text when there is one and falls back to the document's own text.
    // Each step below takes the text the previous one returned, so their order decides the result.
    QString text = VTExportProcessing::processedMarkdownForExport(
        document, VTExportProcessing::exportSourceText(document).value_or(document.text()), criticExportTypeName());
    // Cleaned, with code, maths, HTML and their delimiters as written.
    text = VTExportProcessing::cleanedMarkdownForExport(text);
    // The base folder is what relative picture paths are resolved against; the target path tells
    // the step where the exported file will stand.
    text = VTExportProcessing::copyLocalAssetsAndUpdateImagePaths(text, path,
                                                                  baseFolderForDocument(document));
    // The maths stays as the writer typed it: "\\(" is MultiMarkdown's own delimiter, and a
    // doubled backslash made single would change the text of every other construct.
    if (document.isScrivenerDocument() || document.kind().isDOCXDocument || document.isRTFDocument() ||
        document.isPDFImportDocument())
        text = VTExportProcessing::copyAssetsAndUpdateImagePaths(text, path,
                                                                 document.docxAssetPath());
    // Comes after the asset steps, so the links it converts already carry their updated paths.
    // With the setting on, links stay inline and the text passes through untouched.
    if (!defaults().boolForKey(QStringLiteral("exportMarkdownLinksInline")))
        text = VTNSString::stringByConvertingInlineMarkdownLinksToReferenceLinks(text);
    // Wrapping is the last change to the text. Done earlier, the link conversion and new picture
    // paths would alter line lengths after they had been measured.
    if (defaults().boolForKey(QStringLiteral("wrapMarkdown")))
        text = VTNSString::markdownStringByWrappingAtWidth(
            text, defaults().integerForKey(QStringLiteral("wrapMarkdownWidth")));
    // A failed write leaves through here with the caller's error filled in by the writer, and the
    // reveal step is not reached.
    if (!writeFileAtomically(path, text.toUtf8(), error)) return false;
    runRevealStep(path);
    return true;
}

// ---- HTML ----

bool MarkdownExportController::exportHTMLFromDocument(MarkdownDocument& document, const QUrl& url,
                                                      VTError* error) {
    // The wait comes before the size check and before any reading of the page, since a preview
    // still rendering would be judged and exported half done.
    if (!waitForSettledPreview(document, error)) return false;
    if (refusesTooLargePreview(document, QStringLiteral("HTML"), error)) return false;
    auto& services = VTSharedExportServices();
    const QString path = url.toLocalFile();
    const QString stylesheetName = exportStylesheetName(document);
    // Remembered once because several later steps ask the live page for something: its HTML, its
    // maths rules and its head injection. Without a page those steps are skipped or replaced.
    const bool hasPage = document.webView() != nullptr;

    QString input;
    if (hasPage)
        input = VTExportProcessing::unhighlightedCode(previewHTMLForExport(document));
    // Reached when there is no web view and also when the page gave back nothing, so a view that
    // exists but is blank still gets the fallback.
    if (input.isEmpty()) {
        if (services.isScriptedExportRunning())
            DDLogInfo(QStringLiteral("[AppleScript] WebView HTML unavailable, using processed source fallback"));
        // The last render's page when there is one (the document's text holds the render's
        // placeholders), else the source.
        input = VTExportProcessing::unhighlightedCode(
            VTExportProcessing::cleanedPageHTML(VTPreviewPages::VTPreviewBodyFromHTML(document.renderTexts().html())));
        // Trimmed before the test, so a last render holding nothing but white space does not count
        // as content.
        if (input.trimmed().isEmpty()) {
            // A document in proofing mode skips the include expansion and goes to the next step
            // with its text as it stands.
            if (!VTDocumentSettings::of(document).proofing()) services.expandIncludesThenPreprocessTextAndMetadata(document);
            input = VTExportProcessing::processedMarkdownForExport(document, document.text(), QString());
        }
    }

    // The selected-style step without the preview-button and "alpine" fallbacks.
    if (document.isFountainDocument()) {
        // The chosen path is stored in the document's preview style state, not in a local, and
        // read back from there below. An export therefore changes state that belongs to the
        // document and outlives this call.
        VTPreviewStyleState::of(document).setCssPath(
            services.resolvedFountainStylesheetPath(document));
    } else {
        const qint64 tag = services.outputStyleTag(document);
        // "No style" is tested before the tag is used as an index. It stores an empty path, and
        // the stylesheet reading below is then skipped.
        if (VTStyleManager::isPreviewStyleNoneTag(tag)) {
            VTPreviewStyleState::of(document).setCssPath(QString());
        } else {
            auto& styles = VTStyleManager::sharedManager();
            // A negative tag that is not a "none" tag selects entry 0, and a tag with no entry
            // behind it does the same through the next line.
            VTStyleEntry entry = styles.entryAtIndex(tag < 0 ? 0 : tag);
            if (entry.isNull()) entry = styles.entryAtIndex(0);
            // Kept apart from the selected entry as the last resort. A custom style whose file has
            // been deleted fails the exists() test and falls back to the first entry's bundled
            // sheet; if that entry is null too, the path stays empty.
            const VTStyleEntry first = styles.entryAtIndex(0);
            QString css;
            if (entry.isBuiltin())
                css = bundleStylesheetPath(entry.bundleResource());
            else if (!entry.isNull() && !entry.path().isEmpty() && QFileInfo::exists(entry.path()))
                css = entry.path();
            else if (!first.isNull())
                css = bundleStylesheetPath(first.bundleResource());
            VTPreviewStyleState::of(document).setCssPath(css);
        }
    }

    QString css;
    const QString cssPath = VTPreviewStyleState::of(document).cssPath();
    if (!cssPath.isEmpty()) {
        VTError readError;
        css = stylesheetTextAtPath(cssPath, &readError);
        // Null and empty mean different things here: null is a failed read, empty is a stylesheet
        // with no text. A failure is logged and the export goes on without the style.
        if (css.isNull()) {
            DDLogError(QStringLiteral("Error reading contents of %1: %2").arg(cssPath, readError.message));
            css.clear();
        }
    }
    const bool highlight = defaults().boolForKey(QStringLiteral("includeSyntaxHighlightInExport"));
    const QString theme = services.normalizedSyntaxStyleName(
        defaults().stringForKey(QStringLiteral("defaultSyntaxStyle")));
    // Added after the document style, so where two rules have equal weight the syntax theme's rule
    // wins. A theme that is not among the resources adds nothing, without an error.
    if (highlight) {
        const auto read = platform::ResourceLocator::readResource(theme, QStringLiteral("css"),
                                                                 QStringLiteral("syntax"));
        if (read.hasValue()) css += QString::fromUtf8(*read.value);
    }

    // The metadata already held for the document comes first; the text is parsed only when that is
    // empty. Text without metadata gives an empty dictionary, which the steps below accept.
    MultiMarkdown::MetadataDictionary metadata = services.metadata(document);
    if (metadata.isEmpty())
        metadata = MultiMarkdown::extractMetaDataFromString(document.text()).value_or(
            MultiMarkdown::MetadataDictionary());
    // The author over several lines is one line of names, as every other format writes it.
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        if (it.key().compare(QLatin1String("author"), Qt::CaseInsensitive) == 0)
            it.value() = VTExportProcessing::exportAuthorText(it.value());
    const QString headFragment = MultiMarkdown::mmdHeadHTMLFragmentFromMetadata(metadata);

    // Stylesheet tags found in the content are separated from it: they go to the head with the
    // other extras, and what is left becomes the body.
    const MultiMarkdown::VTHoistedStylesheets split =
        MultiMarkdown::hoistStylesheetTagsFromHTMLFragment(input);
    // A null body means the split produced none, and the input is used whole. An empty but
    // non-null body is accepted as the result.
    QString body = split.body.isNull() ? input : split.body;

    QString math;
    // The setting brings the whole library. Otherwise maths already typeset in the body gets
    // styles only, as it needs no script. MathJax and KaTeX are decided separately, so a page can
    // receive both.
    if (defaults().boolForKey(QStringLiteral("includeMathJaxInExport")))
        math += mathJaxBlock();
    else if (VTHTMLContainsRenderedMathJax(body)) {
        // The page's own rules for what it typeset, with the bundle's fonts inside, so the
        // maths shows with no network; the library's sheet from the web only without a page.
        const QString rules = hasPage ? services.evaluatePageScript(document, QStringLiteral("Vantry.document.mathJaxRules()"))
                                      : QString();
        // The word "undefined" is how a page function without a result can come back as text, so
        // it is treated like an empty answer. Otherwise that word would end up inside the style
        // element.
        if (rules.trimmed().isEmpty() || rules == QLatin1String("undefined"))
            math += mathJaxStylesheetLink();
        else
            math += QStringLiteral("<style id=\"vt-mathjax-rules\">\n%1\n</style>\n").arg(withBundledMathJaxFonts(rules));
    }
    // An either-or choice because katexBlock() already begins with the stylesheet link; adding
    // both would link the sheet twice.
    if (defaults().boolForKey(QStringLiteral("includeKatexInExport")))
        math += katexBlock();
    else if (VTHTMLContainsRenderedKaTeX(body))
        math += katexStylesheetLink();

    QString headExtra = split.head;
    if (!headExtra.isEmpty() && !headExtra.endsWith(QLatin1Char('\n'))) headExtra += QLatin1Char('\n');
    // The page may have head content of its own to add. It goes after the hoisted stylesheets, and
    // the line end is added only where one is lacking.
    if (hasPage) {
        const QString injection = services.evaluatePageScript(
            document, QStringLiteral("Vantry.document.getExportHeadInjection()"));
        if (!injection.isEmpty()) {
            if (!headExtra.isEmpty()) headExtra += QLatin1Char('\n');
            headExtra += injection;
            if (!headExtra.endsWith(QLatin1Char('\n'))) headExtra += QLatin1Char('\n');
        }
    }

    QString title = metadata.value(QStringLiteral("title"));
    if (title.isEmpty()) title = VTExportProcessing::getNoteTitle(document);
    // Escaped after the choice, so a title from the metadata and one from the note are treated
    // alike: "A < B" is written as "A &lt; B" inside the title element.
    title = title.toHtmlEscaped();

    // The tag is placed inside a quoted attribute, and toHtmlEscaped() also turns double quotes
    // into entities, so the value cannot end the attribute early.
    const QString language = VTExportProcessing::exportLanguageTag(document).toHtmlEscaped();
    // A page saved away from the document's folder takes its pictures along (embedded ones are
    // read from where the document has them).
    const bool embedImages = defaults().boolForKey(QStringLiteral("includePreviewTemplateInOutput")) &&
                             defaults().boolForKey(QStringLiteral("embedImagesInExport"));
    if (!embedImages)
        body = VTExportProcessing::copyPageImagesAndUpdateSources(body, path, baseFolderForDocument(document));
    QString page;
    if (defaults().boolForKey(QStringLiteral("includePreviewTemplateInOutput"))) {
        QString scripts = math;
        if (highlight)
            scripts += highlightResources(theme,
                                          defaults().boolForKey(QStringLiteral("syntaxLineNumbers")));
        const QString style = css.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<style type=\"text/css\">\n%1\n</style>").arg(css);
        // The template page names its stylesheet among the body classes. The bare page below
        // passes an empty name, as it carries no stylesheet.
        const QString bodyClass =
            VTNSString::VTBodyClassesAddingAdditionalCSSMarker(stylesheetName, services.hasAdditionalCSS());
        // One arg() call with nine values replaces the markers in a single pass. Chained calls
        // would look for markers again in text already inserted, and a "%2" in the writer's body
        // would be overwritten. The empty string fills %8 so that the values after it keep their
        // numbers.
        page = QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"%9\">\n<head>\n  <meta charset=\"utf-8\">\n"
                   "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                   "  <title>%1</title>\n  %2  %3  %4\n  %5\n</head>\n<body class=\"%6\">\n"
                   "  <div id=\"wrapper\">%7</div>\n  %8\n</body>\n</html>")
                   .arg(title, headFragment, style, headExtra, scripts, bodyClass, body, QString(), language);
        // Runs before the embedding, which therefore works on the addresses this step leaves.
        // Embedding in turn comes before the missing-file spans are removed.
        page = VTNSString::removeQueryStrings(page);
        if (defaults().boolForKey(QStringLiteral("embedImagesInExport")))
            page = VTImageEmbedding::encodeImagesInString(document, page);
        page = VTNSString::removeMissingFileSpans(page);
    } else {
        const QString bodyClass =
            VTNSString::VTBodyClassesAddingAdditionalCSSMarker(QString(), services.hasAdditionalCSS());
        // The bare page: title, metadata, maths and the head extras around the body. The document
        // style, the highlighting and the wrapper element are left to the template branch. Again a
        // single arg() call, so percent signs in the body are kept.
        page = QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"%7\">\n<head>\n  <meta charset=\"utf-8\">\n"
                   "  <title>%1</title>\n%2%3%4</head>\n<body class=\"%5\">\n%6\n</body>\n</html>")
                   .arg(title, headFragment, math, headExtra, bodyClass, body, language);
    }
    return writeFileAtomically(path, page.toUtf8(), error);
}
