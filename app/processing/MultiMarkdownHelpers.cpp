/*
 * Turns Markdown, OPML, HTML and setting strings into other strings, doing part of the work itself
 * and handing the rest to a replaceable table of callbacks. That table is the only changing state
 * the functions share here: a mutex guards it, and a caller gets a copy in which empty callbacks
 * have been filled with fallbacks, so calls work before anything is installed. OPML import parses
 * the outline into a tree and then writes it out as headings, while OPML and RTF export normalise
 * the text and pass it to the conversion callback. The plain-text path runs an ordered list of
 * regex replacements and ends with a line-by-line removal of indented code.
 */
#include "app/processing/MultiMarkdownHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QXmlStreamReader>
#include <mutex>

#include "app/processing/BuiltinProcessors.h"
#include "app/processing/Callouts.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

QString defaultCleanUpPath(const QString& path) {
    QString out = path;
    out.replace(QLatin1String("\\ "), QLatin1String(" "));
    if (out == QLatin1String("~"))
        out = QDir::homePath();
    else if (out.startsWith(QLatin1String("~/")))
        out = QDir::homePath() + out.mid(1);
    return out;
}

// Works on its by-value argument, so the fallbacks never get into the stored table. Each fallback
// returns something its caller can handle: no result for a conversion or dispatch, the input
// itself for the checkbox and Ruby calls, an empty map for the processor choice.
MultiMarkdownHelperServices withDefaults(MultiMarkdownHelperServices s) {
    if (!s.markdownToString)
        s.markdownToString = [](const QByteArray&, unsigned long, int format) {
            DDLogDebug(
                QStringLiteral("MultiMarkdown conversion (format %1) is unavailable").arg(format));
            return std::optional<QByteArray>();
        };
    if (!s.openAccessFor)
        s.openAccessFor = [](const QString& path, bool) { return QFileInfo(path).isReadable(); };
    if (!s.cleanUpPath) s.cleanUpPath = defaultCleanUpPath;
    if (!s.executableAvailable)
        s.executableAvailable = [](const QString& path) {
            const QFileInfo info(defaultCleanUpPath(path));
            // Requiring a regular file matters because directories usually carry the execute
            // permission too. The path is tested in its cleaned form, so a setting with "~/" or
            // escaped spaces is found.
            return !path.isEmpty() && info.isFile() && info.isExecutable();
        };
    if (!s.processorExtraction)
        s.processorExtraction = [](const QString&) { return QVariantMap(); };
    if (!s.convertGithubCheckboxes)
        s.convertGithubCheckboxes = [](const QString& html, const QString&) { return html; };
    if (!s.processMultiMarkdown)
        s.processMultiMarkdown = [](const QString&, bool, bool, const VTProcessingEnvironment&,
                                    bool, MarkdownDocument*) {
            DDLogDebug(QStringLiteral("Processor dispatch is unavailable"));
            return std::optional<QString>();
        };
    if (!s.runRubyScript)
        s.runRubyScript = [](const QString& script, const QStringList&, const QString& input) {
            DDLogWarn(
                QStringLiteral("Ruby script %1 cannot run here; text left as it is").arg(script));
            return input;
        };
    return s;
}

// Function-local statics here and in installed() are built on first use, so other static
// initialisers may call in without depending on initialisation order.
std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

// Holds the table exactly as it was installed, empty members included. The returned reference must
// be used only while servicesMutex() is held.
MultiMarkdownHelperServices& installed() {
    static MultiMarkdownHelperServices s;
    return s;
}

// Folds only A to Z, so the result doesn't depend on the locale. The size check comes first
// because the loop indexes both strings by the same position.
bool asciiEqualsIgnoringCase(const QString& a, QLatin1String b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t c = a.at(i).unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        char16_t d = char16_t(b.at(i).unicode());
        if (d >= u'A' && d <= u'Z') d = char16_t(d + 32);
        if (c != d) return false;
    }
    return true;
}

// An OPML outline element with its children.
struct Outline {
    QString text;
    QString note;
    QList<Outline> children;
};

// Reads the outlines under the current element (an outline or the body) until its end.
bool readOutlines(QXmlStreamReader& xml, QList<Outline>& into, int depth) {
    while (xml.readNextStartElement()) {
        // Elements other than outline are skipped with their whole content. Outlines nested below
        // level 500 are skipped too, which bounds the recursion here and later in writeOutline,
        // since that walks the tree built here.
        if (xml.name() != QLatin1String("outline") || depth > 500) {
            xml.skipCurrentElement();
            continue;
        }
        Outline outline;
        const QXmlStreamAttributes attributes = xml.attributes();
        outline.text = attributes.value(QLatin1String("text")).toString();
        outline.note = attributes.value(QLatin1String("_note")).toString();
        // The recursive call consumes input up to this outline's end tag, so the loop goes on with
        // the next sibling. The attributes have to be read before it, because the reader has moved
        // on afterwards.
        if (!readOutlines(xml, outline.children, depth + 1)) return false;
        into.append(std::move(outline));
    }
    // The loop ends both at the parent's end tag and on a parse error, and only hasError() tells
    // the two apart.
    return !xml.hasError();
}

// Writes a parent before its children, with the depth as the number of hashes. At depth 2 the text
// "Plan" with the note "Soon" gives "## Plan ##", a blank line, "Soon" and another blank line. An
// empty note just leaves extra blank lines.
void writeOutline(const Outline& outline, int depth, QString& out) {
    const QString hashes(depth, u'#');
    out += hashes + u' ' + outline.text + u' ' + hashes + QLatin1String("\n\n") + outline.note +
           QLatin1String("\n\n");
    for (const Outline& child : outline.children) writeOutline(child, depth + 1, out);
}

}  // namespace

// The lock covers only the copying. Callbacks run on the returned copy after it is released, so
// one may itself call current() or install() without deadlocking, and a later install doesn't
// change a copy already taken.
MultiMarkdownHelperServices MultiMarkdownHelperServices::current() {
    std::lock_guard lock(servicesMutex());
    return withDefaults(installed());
}

// Replaces the whole table instead of merging: a member left empty goes back to its fallback even
// if an earlier install had set it.
void MultiMarkdownHelperServices::install(const MultiMarkdownHelperServices& services) {
    std::lock_guard lock(servicesMutex());
    installed() = services;
}

// Must not take the lock itself, because install() does and the mutex is not recursive.
void MultiMarkdownHelperServices::reset() {
    install({});
}

namespace MultiMarkdown {

void logger(const QString& message) {
    if (processing::boolSetting(QStringLiteral("debugMode"), false)) DDLogDebug(message);
}

bool openAccessFor(const QString& path) {
    return MultiMarkdownHelperServices::current().openAccessFor(path, false);
}

QString stringToTrueOrFalse(const QString& text) {
    static const Regex no(QStringLiteral("^(false|no(ne)?|0)"),
                          platform::RegexCaseInsensitive | platform::RegexMultiline);
    static const Regex yes(QStringLiteral("^(true|yes|1)"),
                           platform::RegexCaseInsensitive | platform::RegexMultiline);
    // The negative pattern is tested first and "^" matches at every line start, so "yes" followed
    // by a line "0" gives "false". Only the beginning counts: "10" gives "true" because it starts
    // with 1.
    if (no.hasMatch(text)) return QStringLiteral("false");
    if (yes.hasMatch(text)) return QStringLiteral("true");
    return QStringLiteral("");
}

QString mmdDirectory(bool useDocumentChoice, const QVariantMap& documentProcessors) {
    const auto services = MultiMarkdownHelperServices::current();
    const bool wanted =
        (useDocumentChoice && documentProcessors.value(QStringLiteral("processor")).toString() ==
                                  QLatin1String("true")) ||
        processing::boolSetting(QStringLiteral("useCustomMarkdownProcessor"), false);
    const QString custom = processing::stringSetting(QStringLiteral("customMarkdownProcessor"));
    // The check receives the raw setting, and the path is cleaned only when it is returned. A
    // wanted processor that can't be run falls through to the bundled program without an error.
    if (wanted && services.executableAvailable(custom)) {
        DDLogInfo(QStringLiteral("Using default custom processor"));
        return services.cleanUpPath(custom);
    }
    DDLogInfo(QStringLiteral("Using default MultiMarkdown processor"));
    return QDir(processing::frontEndServices()->resourcesFolder())
        .filePath(QStringLiteral("multimarkdown"));
}

QString cpDirectory(const QString& text) {
    const auto services = MultiMarkdownHelperServices::current();
    const QString preprocessor =
        services.processorExtraction(text).value(QStringLiteral("preprocessor")).toString();
    if (!preprocessor.isEmpty() && services.executableAvailable(preprocessor)) {
        DDLogInfo(QStringLiteral("Using custom preprocessor"));
        return services.cleanUpPath(preprocessor);
    }
    return QStringLiteral("");
}

// Parses everything before writing anything, so an error anywhere in the XML gives "" and not half
// a document. Only the first body element is read. A body without outlines is still valid and
// gives just the two line breaks.
QString convertOPMLtoMMD(const QString& opml) {
    QXmlStreamReader xml(opml);
    QList<Outline> body;
    bool sawBody = false;
    while (!xml.atEnd() && !sawBody) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("body")) {
            if (!readOutlines(xml, body, 1)) break;
            sawBody = true;
        }
    }
    // The rest must parse too: a damaged document gives nothing.
    while (!xml.atEnd()) xml.readNext();
    // Also catches the break above: readOutlines fails only on a parse error, which ends the
    // draining loop at once and is still set here.
    if (xml.hasError()) {
        DDLogDebug(QStringLiteral("OPML not readable: %1").arg(xml.errorString()));
        return QStringLiteral("");
    }
    if (!sawBody) return QStringLiteral("");

    QString out;
    // Only the last top-level outline is considered, and its direct children become the header
    // lines: text "Title" with note "Report" gives "Title:", a tab and "Report". It is then
    // removed so that it isn't written again as a heading.
    if (!body.isEmpty() && asciiEqualsIgnoringCase(body.last().text, QLatin1String("metadata"))) {
        for (const Outline& entry : body.last().children)
            out += entry.text + QLatin1String(":\t") + entry.note + u'\n';
        body.removeLast();
    }
    // The blank line ends the metadata header, since header parsing stops at the first blank line.
    // Without it the first heading would be read as a continuation of the last value.
    out += QLatin1String("\n\n");
    for (const Outline& outline : body) writeOutline(outline, 1, out);
    return out;
}

std::optional<QString> extractMetadata(const QString& text, const QString& key,
                                       unsigned long extensions) {
    // The lookup normalises the key, so "Base Header" finds "baseheader". A key present with an
    // empty value gives an empty string, which differs from nothing for a missing key.
    const auto value = mmd::extract_metadata_value(text.toUtf8(), extensions, key.toUtf8());
    if (!value) return std::nullopt;
    return QString::fromUtf8(*value);
}

// Walks the lines with three pieces of state: the current indent width, whether the last indented
// text was code, and whether a list item set the context. Blank lines are kept and change none of
// it, so a block continues across them. The result is joined with "\n", whatever line separators
// the input had.
QString removeIndentedCodeBlocks(const QString& markdown) {
    static const Regex blank(QStringLiteral("^\\s*$"));
    static const Regex leading(QStringLiteral("^( {4}|\t)*"));
    static const Regex listMarker(QStringLiteral("^\\s*[\\*\\+\\>\\-]"));
    bool inCode = false, listContext = false;
    qsizetype indent = 0;
    QStringList kept;
    for (const QString& line : VTNSString::componentsSeparatedByLineSeparators(markdown)) {
        if (blank.hasMatch(line)) {
            kept.append(line);
            continue;
        }
        const auto lead = leading.firstMatch(line);
        const qsizetype leadLength = lead ? lead->length() : 0;
        // Only full steps of four spaces or a tab count as indentation, so a line with one to
        // three leading spaces lands here as well and resets the state.
        if (leadLength == 0) {
            inCode = false;
            listContext = listMarker.hasMatch(line);
            indent = 0;
            kept.append(line);
            continue;
        }
        // A tab already counts as one character in the match, so adding three makes it four
        // columns: a tab followed by four spaces is 5 + 3 = 8.
        const qsizetype width = leadLength + 3 * QStringView(line).first(leadLength).count(u'\t');
        if (width == indent) {
            if (!inCode) kept.append(line);
        } else if (width > indent && listContext && !inCode) {
            // In a list, one further level is item text and more than one is code. After "- item"
            // at indent 0, a line at width 4 is kept and sets the indent to 4; a line at width 12
            // is then 8 deeper, so it is dropped as code.
            if (width - indent > 4) {
                indent = width;
                inCode = true;
            } else {
                indent = width;
                kept.append(line);
            }
        } else if (width > indent) {
            // The indent is left alone here, so outside a list the next line at width 4 is again
            // deeper than 0 and is dropped too.
            inCode = true;
        } else {
            // Coming back to a smaller indent ends the code, and the line itself decides whether a
            // list context holds from here on.
            inCode = false;
            listContext = listMarker.hasMatch(line);
            indent = width;
            kept.append(line);
        }
    }
    return kept.join(u'\n');
}

QString removePreCode(const QString& html) {
    static const Regex tags(QStringLiteral("</?(pre|code).*?>"));
    // Entities are decoded after the tags are gone. The other way round, an escaped "&lt;code&gt;"
    // shown as text would become a tag and be removed.
    return VTNSString::stringByConvertingHTMLEntities(tags.replaceAll(html, QString()));
}

QString stripMarkdownImagesAndLinks(const QString& text) {
    struct Step {
        Regex re;
        QString templ;
    };
    // The order matters, because each step works on the output of the one before. Images go before
    // links: the link pattern would otherwise match inside "![alt](a.png)" and leave "!alt". HTML
    // elements go before the step that turns a remaining "<...>" into parentheses.
    static const QList<Step> steps = {
        {Regex(
             QStringLiteral("(?mis:<script[^>]*type=\\\"text/x-mathjax-config[^>]*>.*?</script>)")),
         QString()},
        {Regex(QStringLiteral("(?is:<!-{2,}.*?-{2,}>)")), QString()},
        {Regex(QStringLiteral("(?i:<([a-z][a-z0-9]*)\\b[^>]*?>(.*?)</\\1>)")),
         QStringLiteral("$2")},
        {Regex(QStringLiteral("(?i:<(hr|br|img)\\b[^>]*>)")), QString()},
        {Regex(QStringLiteral("(?m:\\[\\^.*?\\](\\:\\s*)?)")), QString()},
        {Regex(QStringLiteral("(?m:\\!\\[(.*?)\\][\\[\\(].*?[\\]\\)])")), QString()},
        {Regex(QStringLiteral("(?m:\\[(.*?)\\] *[\\[\\(].*?[\\]\\)])")), QStringLiteral("$1")},
        {Regex(QStringLiteral("(?m:<([^>]*?)>)")), QStringLiteral("($1)")},
        {Regex(QStringLiteral("(?m:^(\\s{0,3}|\\*)?\\[.*?\\]:\\s+.*?\\s*\\n)")), QString()},
        {Regex(QStringLiteral("(?:`(.*?)`)")), QStringLiteral("$1")},
        {Regex(QStringLiteral("(?mis:([~`]{3,})\\s*([a-z]+)?.*?\\1)")), QString()},
    };
    QString out = stripCalloutMarkup(text);
    // A null result from the callout step returns the original text with none of the replacements
    // applied.
    if (out.isNull()) return text;
    for (const Step& step : steps) out = step.re.replaceAll(out, step.templ);
    return removeIndentedCodeBlocks(out);
}

namespace {

// Shared by the OPML and RTF exports, which differ only in the format number. Other exceptions
// than the budget one pass through to the caller.
QString convertMarkdownTo(int format, const QString& markdown, unsigned long extensions,
                          QString* failure) {
    const QString normalized = processing::frontEndServices()->normalizeSyntax(markdown);
    try {
        const auto result = MultiMarkdownHelperServices::current().markdownToString(
            normalized.toUtf8(), extensions, format);
        return result ? QString::fromUtf8(*result) : QStringLiteral("");
    } catch (const mmd::ConversionBudgetExceeded& e) {
        DDLogWarn(QStringLiteral("MultiMarkdown conversion (format %1) stopped: %2")
                      .arg(format)
                      .arg(QString::fromUtf8(e.what())));
        // Written only on this path. An empty conversion result leaves *failure untouched, so a
        // caller that wants to tell the two apart must pass in a cleared string.
        if (failure) *failure = conversionStoppedMessage(e);
        return QStringLiteral("");
    }
}

}  // namespace

QString convertMarkdownToOPML(const QString& markdown, unsigned long extensions,
                              QString* failure) {
    return convertMarkdownTo(5, markdown, extensions, failure);
}

QString convertMarkdownToRTF(const QString& markdown, unsigned long extensions,
                             QString* failure) {
    return convertMarkdownTo(7, markdown, extensions, failure);
}

QString convertGithubCheckboxes(const QString& html) {
    return MultiMarkdownHelperServices::current().convertGithubCheckboxes(html, QString());
}

QString criticStyles() {
    // Pairs of selector and declarations, joined below into "selector{declarations}" without line
    // breaks. The text of an inline comment comes from its data-comment attribute and stays hidden
    // until the hover rule displays it.
    static const char* const rules[][2] = {
        {".critic mark.crit,.critic del.crit,.critic ins.crit",
         "-moz-border-radius: 3px;-webkit-border-radius: 3px;border-radius: 3px"},
        {".critic mark.crit", "background-color: #fffd38;text-decoration: none"},
        {".critic del.crit", "background-color: rgba(183,47,47,0.4);text-decoration: none"},
        {".critic ins.crit", "background-color: rgba(152,200,86,0.4);text-decoration: none"},
        {".critic ins.crit.criticbreak",
         "display: block;line-height: 2px;padding: 0 !important;margin: 0 !important"},
        {".critic ins.crit.criticbreak span", "line-height: 1.5em"},
        {".critic .criticcomment", "background: rgba(255,224,71,0.85);opacity: 0.75"},
        {".critic .criticcomment.inline",
         "font-size: .85em !important;position: relative;top: -.4em;font-weight: 700 "
         "!important;background: rgba(255,224,71,0.85);padding: 0;opacity: 1"},
        {".critic .criticcomment.inline:before",
         "content: attr(data-comment);display: none;font-weight: normal;font-family: "
         "Courier,monospace;font-size: 14px"},
        {".critic .criticcomment.inline:hover::before",
         "width: 250px;white-space: pre-wrap;white-space: pre-line;display: block;position: "
         "absolute;background: rgba(255,224,71,0.9);padding: 8px"},
        {".critic .criticcomment.inline:hover", "z-index: 10;position: relative;cursor: pointer"},
    };
    QString css;
    for (const auto& rule : rules)
        css += QLatin1String(rule[0]) + u'{' + QLatin1String(rule[1]) + u'}';
    return css;
}

std::optional<QString> stringWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                                        bool customPreprocessor,
                                                        const VTProcessingEnvironment& environment,
                                                        MarkdownDocument* sender) {
    // Tests for null, not for empty: an empty text is still dispatched. The fixed true below asks
    // for a snippet.
    if (text.isNull()) return std::nullopt;
    return MultiMarkdownHelperServices::current().processMultiMarkdown(
        text, customProcessor, customPreprocessor, environment, true, sender);
}

QString highlightAvoidWords(const QString& text) {
    QStringList arguments;
    for (const char* key : {"avoidWords", "alternateWords", "highlightWords", "tempWords"}) {
        const QVariant value = processing::settingValue(QString::fromLatin1(key));
        // The arguments are told apart by position, so the list stops at the first unset key. With
        // "highlightWords" unset, only the first two are passed even if "tempWords" is set;
        // skipping the gap would move later words into the wrong place.
        if (!value.isValid()) break;
        arguments.append(value.toString());
    }
    return MultiMarkdownHelperServices::current().runRubyScript(QStringLiteral("avoidwords.rb"),
                                                                arguments, text);
}

QStringList customCommandArguments(const QString& setting, bool forPreprocessor) {
    const QString escapedMark = QStringLiteral("%%escaped%%");
    QString marked = setting;
    marked.replace(QLatin1String("\\ "), escapedMark);
    const QString putBack = forPreprocessor ? QStringLiteral("\\ ") : QStringLiteral(" ");
    QStringList arguments;
    QString piece;
    const auto flush = [&] {
        arguments.append(QString(piece).replace(escapedMark, putBack));
        piece.clear();
    };
    for (QChar c : marked) {
        // Splits at tabs and at characters of the Unicode space-separator category; a line break
        // is in neither group and stays inside its argument.
        if (c == u'\t' || c.category() == QChar::Separator_Space)
            flush();
        else
            piece += c;
    }
    // Adds the last piece, which no separator follows. An empty setting therefore gives a list
    // with one empty argument, not an empty list.
    flush();
    return arguments;
}

}  // namespace MultiMarkdown
