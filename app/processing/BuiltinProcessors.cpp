#include "app/processing/BuiltinProcessors.h"

#include <QByteArray>
#include <mutex>

#include "app/processing/CustomProcessors.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/VTNSString+TOCAndPageBreaks.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <mkdio.h>
}

using platform::Regex;

namespace MultiMarkdown {
namespace {

// Parser options: UTF-8 validation, smart punctuation, GitHub code languages, footnotes, raw
// HTML, and the two table-span bits (ignored by a table extension without span support).
constexpr int kCommonMarkParserOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_SMART |
                                         CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES |
                                         CMARK_OPT_UNSAFE | (1 << 20) | (1 << 21);
constexpr int kCommonMarkRenderOptions =
    kCommonMarkParserOptions | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
static_assert(kCommonMarkParserOptions == 0x322E00);
static_assert(kCommonMarkRenderOptions == 0x326E00);

// Heading ids, automatic links and Markdown Extra footnotes. This Discount writes the ids as
// separate anchors unless asked for id attributes on the headings themselves.
constexpr mkd_flag_t kDiscountFlags = MKD_TOC | MKD_AUTOLINK | MKD_EXTRA_FOOTNOTE | MKD_IDANCHOR;
static_assert((kDiscountFlags & ~MKD_IDANCHOR) == 0x205000);

// Discount keeps process-wide state (its initialisation and footnote numbering).
std::mutex& discountMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

unsigned long multiMarkdownExtensions() {
    unsigned long extensions = mmd::EXT_SNIPPET | mmd::EXT_NOTES;
    if (processing::boolSetting(QStringLiteral("compatMode"))) {
        extensions = mmd::EXT_COMPATIBILITY | mmd::EXT_SNIPPET;
        DDLogInfo(QStringLiteral("Running in Markdown Compatibility mode"));
    }
    if (!processing::boolSetting(QStringLiteral("noSmartyPants"))) {
        extensions |= mmd::EXT_SMART;
        DDLogInfo(QStringLiteral("Enabling SmartyPants"));
    }
    if (processing::boolSetting(QStringLiteral("randomFootnoteIDs"))) {
        extensions |= mmd::EXT_RANDOM_FOOT;
        DDLogInfo(QStringLiteral("Enabling Random Footnotes"));
    }
    if (processing::boolSetting(QStringLiteral("processHTMLFiles")))
        extensions |= mmd::EXT_PROCESS_HTML;
    return extensions;
}

QString convertWithMultiMarkdown(const QString& text) {
    return convertWithMultiMarkdown(text, QString());
}

QString convertWithMultiMarkdown(const QString& text, const QString& ownerPath) {
    if (text.isEmpty()) {
        DDLogWarn(QStringLiteral("inputString is empty!"));
        return QStringLiteral("");
    }
    QString input = VTNSString::normalizeTOCMarkers(text);
    if (isFullHTMLDocument(input) || outputBeginsWithHTMLDocumentShell(input)) {
        const QString snippet = htmlSnippetFromFullHTMLDocument(input);
        return snippet.isEmpty() ? QStringLiteral("") : snippet;
    }
    input = removeTerminalEscapes(input);
    if (processing::boolSetting(QStringLiteral("convertGithubCheckboxes"))) {
        input = normalizeSyntax(input, QLatin1String(kProcessorMultiMarkdown));
        input = MultiMarkdownHelperServices::current().convertGithubCheckboxes(input, ownerPath);
    }
    const QByteArray html =
        mmd::markdown_to_string(input.toUtf8(), multiMarkdownExtensions(), mmd::HTML_FORMAT);
    return QString::fromUtf8(html);
}

std::optional<QString> convertWithCommonMark(const QString& text) {
    QString input =
        normalizeSyntax(preconvertMermaidBlocksToHTML(text), QLatin1String(kProcessorCommonMark));
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    const char* const names[] = {"table", "autolink", "strikethrough"};
    const char* const missing[] = {"Table extension not found!", "Autolink extension not found!",
                                   "Strikethrough extension not found!"};
    cmark_syntax_extension* extensions[3] = {};
    for (int i = 0; i < 3; ++i) {
        extensions[i] = cmark_find_syntax_extension(names[i]);
        if (!extensions[i]) {
            DDLogError(QString::fromLatin1(missing[i]));
            return std::nullopt;
        }
    }

    cmark_parser* parser = cmark_parser_new(kCommonMarkParserOptions);
    if (!parser) return std::nullopt;
    for (cmark_syntax_extension* extension : extensions)
        cmark_parser_attach_syntax_extension(parser, extension);
    const QByteArray utf8 = input.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    std::optional<QString> result;
    if (document) {
        char* html = cmark_render_html(document, kCommonMarkRenderOptions,
                                       cmark_parser_get_syntax_extensions(parser));
        if (html) {
            result = QString::fromUtf8(html);
            cmark_get_default_mem_allocator()->free(html);
        }
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    return result;
}

std::optional<QString> convertWithDiscount(const QString& text) {
    QString input =
        normalizeSyntax(preconvertMermaidBlocksToHTML(text), QLatin1String(kProcessorDiscount));
    const QString fenced = convertFencedCodeBlocks(input);
    if (!fenced.isNull()) input = fenced;

    const QByteArray utf8 = input.toUtf8();
    QString html;
    {
        std::lock_guard<std::mutex> lock(discountMutex());
        MMIOT* document = gfm_string(utf8.constData(), int(utf8.size()), kDiscountFlags);
        if (!document) return std::nullopt;
        if (!mkd_compile(document, kDiscountFlags)) {
            mkd_cleanup(document);
            return std::nullopt;
        }
        char* out = nullptr;
        const int length = mkd_document(document, &out);
        if (length > 0 && out) html = QString::fromUtf8(out, length);
        if (html.isNull()) html = QStringLiteral("");
        mkd_cleanup(document);
    }

    // Discount copies tags of the heading text into the id (raw, percent-encoded, or in its own
    // "-3c-...-3e-" form); take them out again.
    static const Regex headingID(QStringLiteral(R"((?<=<h[1-6] id=)(".*?"))"));
    static const Regex tag(QStringLiteral(R"((%3C.*?%3E|<.*?>|-3c-.*?-3e-))"));
    return headingID.replaceAll(html, [&html](const platform::RegexMatch& m) {
        return tag.replaceAll(m.captured(html, 1), QString());
    });
}

std::optional<QString> convertWithDiscountWithoutHTML(const QString& text, bool github) {
    constexpr mkd_flag_t flags = MKD_NOHTML | MKD_NOIMAGE | MKD_NOHEADER | MKD_AUTOLINK | MKD_FENCEDCODE;
    const QByteArray utf8 = text.toUtf8();
    std::lock_guard<std::mutex> lock(discountMutex());
    MMIOT* document = github ? gfm_string(utf8.constData(), int(utf8.size()), flags)
                             : mkd_string(utf8.constData(), int(utf8.size()), flags);
    if (!document) return std::nullopt;
    if (!mkd_compile(document, flags)) {
        mkd_cleanup(document);
        return std::nullopt;
    }
    char* out = nullptr;
    const int length = mkd_document(document, &out);
    QString html = length > 0 && out ? QString::fromUtf8(out, length) : QStringLiteral("");
    mkd_cleanup(document);
    return html;
}

}  // namespace MultiMarkdown
