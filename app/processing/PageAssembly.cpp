/*
 * Builds whole HTML pages from Markdown: the live preview, a second page with its stylesheet
 * embedded, a bare document and the Dingus result. In the preview, rules run first, then the
 * stylesheet is settled, the text is converted, and the fragment is bounded, stripped where
 * needed, given its tables of contents and relieved of its stylesheets before the page is joined
 * up. Those steps depend on their order, since later ones read what earlier ones leave in the
 * fragment. Helpers above the builders make the body classes, rewrite markers in single passes and
 * decide how a stylesheet may be read. Settings and the processing environment steer nearly every
 * step.
 */
#include "app/processing/PageAssembly.h"

#include <QHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/Callouts.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Ostrel.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/PageScans.h"
#include "app/processing/PrintStyles.h"
#include "app/processing/ProcessingSettings.h"
#include "app/document/ProcessingSender.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/TextSearch.h"
#include "app/processing/CSSHelpers.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"

using platform::Regex;
using platform::RegexCaseInsensitive;

namespace {

// Custom stylesheets larger than this are not inlined.
constexpr qint64 kMaxInlinedStylesheetBytes = 32LL * 1024 * 1024;

// Missing keys read as their registered defaults, so a page looks the same before the
// application registered them.
bool boolSetting(const char* key, bool fallback = false) {
    return processing::boolSetting(QString::fromLatin1(key), fallback);
}

bool environmentIs(const VTProcessingEnvironment& environment, const char* key, const char* value) {
    return environment.value(QString::fromLatin1(key)) == QLatin1String(value);
}

// From 99999 to 99999 + 9999, so that the page never reuses a cached stylesheet or script.
quint32 cacheBustingNumber() {
    // The remainder lies between 0 and 9999, so the lowest result is 99999 and the highest 109998.
    return QRandomGenerator::global()->generate() % 10000 + 99999;
}

// A file path as the value of an href attribute: percent-encoded as a URL path, then escaped
// for the attribute.
QString hrefForPath(const QString& path) {
    // "?", "#" and "%" are not in the list of kept characters, so "a#b?.css" becomes
    // "a%23b%3F.css" and the "?number" that callers append is the one query. "&" is kept by the
    // encoding and then escaped for the attribute.
    return MultiMarkdown::escapeHTML(QString::fromLatin1(
        QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,-./:;=@_~"))));
}

// Looks in the resources themselves first, then in their "styles" folder; the result is empty when
// neither has the file.
QString resourcePath(const QString& name, const QString& type) {
    QString path = platform::ResourceLocator::resourcePath(name, type);
    if (path.isEmpty())
        path = platform::ResourceLocator::resourcePath(name, type, QStringLiteral("styles"));
    return path;
}

QString alpineStylesheetPath() {
    return resourcePath(QStringLiteral("alpine"), QStringLiteral("css"));
}

const QString& defaultPrimaryCSSElement() {
    // Keeps an element with the id "primaryCSS" in the page even when there is no stylesheet to
    // load.
    static const QString element = QStringLiteral(
        "<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"about:blank\">\n");
    return element;
}

// The alpine.css link, or the empty link when even that file is missing.
QString alpineFallback(QString* cssPath) {
    *cssPath = alpineStylesheetPath();
    // The caller's path has been changed by now, to alpine.css or to "". The print styles and the
    // style's class words are made from that path later, so they match the style really used.
    if (cssPath->isEmpty()) {
        DDLogWarn(QStringLiteral("[PreviewStyle] alpine.css is missing from the resources"));
        return defaultPrimaryCSSElement();
    }
    return VTPrimaryCSSLinkTag(*cssPath);
}

// The page-break element with the given title words and description.
QString pageBreakElement(const QString& titleWords, const QString& description) {
    // Both texts go into attributes as they are, so callers must pass words that need no escaping.
    return QStringLiteral(
               "\n<div class=\"vtpagebreak manualbreak\" data-manual-page-break=\"1\" "
               "title=\"Page break created ") +
           titleWords + QStringLiteral("\" data-description=\"PAGE (") + description +
           QStringLiteral(
               ")\" style=\"page-break-after:always\"><span "
               "style=\"display:none\">&nbsp;</span></div>\n");
}

// Badges for the first-change markers: numbered circles left of the text while the body has
// "showDiffMarkers"; never while proofing.
const QString& diffMarkerStyleElement() {
    static const QString element = QStringLiteral(
        "<style id=\"vt-diff-marker-css\">\n"
        "ins.diff-marker{display:none;text-decoration:none}\n"
        "body.showDiffMarkers ins.diff-marker,body.showEditMarkerOnly ins.diff-marker.edit-only{"
        "display:inline-block;position:absolute;margin-left:-24px;margin-top:0.2em;width:15px;"
        "height:15px;border-radius:50%;background:#e0902f;color:#fff;font:bold 9px/15px "
        "-apple-system,sans-serif;text-align:center;text-indent:0;overflow:hidden;"
        "pointer-events:none}\n"
        "body.showDiffMarkers ins.diff-marker::before{content:attr(data-counter)}\n"
        "body.showDiffMarkers ins.diff-marker.duplicate,body.showDiffMarkers "
        "ins.diff-marker.hidden,body.showDiffMarkers ins.diff-marker[hidden]{display:none}\n"
        "body.showEditMarkerOnly ins.diff-marker:not(.edit-only){display:none}\n"
        "body.proofing ins.diff-marker{display:none!important}\n"
        "</style>\n");
    return element;
}

// Heading ids off with "noLabels", MultiMarkdown's markdown attributes removed, ids fixed.
QString cleanHeadings(const QString& html) {
    QString result = html;
    if (boolSetting("noLabels")) {
        MultiMarkdown::logger(QStringLiteral("Disabling header IDs"));
        // Turns an h2 tag that has the id "intro" into a plain h2 tag. The id has to be the first
        // attribute, one space after the tag name.
        static const Regex headerIDs(QStringLiteral("(?s:<(h[1-6]) id=\\\".*?\\\">)"));
        result = headerIDs.replaceAll(result, QStringLiteral("<$1>"));
    }
    MultiMarkdown::logger(QStringLiteral("Removing \"markdown='0'\""));
    static const Regex markdownAttribute(QStringLiteral("(?s:\\smarkdown=\\\"[10]\\\")"));
    // The pattern runs only when the quick scan finds something for it; most of the cost on a
    // large page is saved this way.
    if (pagescan::holdsMarkdownAttribute(result))
        result = markdownAttribute.replaceAll(result, QString());
    // Comes last, so it works on the ids that are left after the steps above.
    return VTNSString::fixHeaderID(result);
}

QString outlineClasses(const VTProcessingEnvironment& environment) {
    const QString outline = environment.value(QStringLiteral("OUTLINE"));
    if (outline == u"DECIMAL") return QStringLiteral(" vtoutlinestyle");
    if (outline == u"APA") return QStringLiteral(" vtoutlinestyle vtoutlinestyle-apa");
    return QString();
}

QString diffMarkerClass() {
    // "showDiffs" decides alone once it has a value; a stored false hides the markers even with
    // "showEditMarker" on. With neither set the markers are shown.
    const bool show = processing::settingValue(QStringLiteral("showDiffs")).isValid()
                          ? boolSetting("showDiffs")
                          : boolSetting("showEditMarker", true);
    return show ? QStringLiteral(" showDiffMarkers") : QStringLiteral(" hideEditMarker");
}

QString bodyClasses(bool asProof, const VTProcessingEnvironment& environment,
                    VTProcessingSender* sender) {
    // The first word has no space before it and each later one brings its own, so parts can be
    // added or left out without breaking the list.
    QString classes =
        boolSetting("inverseColors") ? QStringLiteral("inverted") : QStringLiteral("normal");
    classes += diffMarkerClass();
    if (boolSetting("hrefAfterLinkTextforPrint")) classes += QStringLiteral(" hrefafterlinktext");
    if (boolSetting("suppressPrintLinks")) classes += QStringLiteral(" suppressprintlinks");
    // Left out when horizontal rules already act as page breaks.
    if (boolSetting("breakBeforeFootnotes") && !boolSetting("hrIsPageBreak"))
        classes += QStringLiteral(" breakfootnotes");
    if (boolSetting("codeIsPoetry")) classes += QStringLiteral(" poetry");
    if (boolSetting("autoHighlight")) classes += QStringLiteral(" highlightavoid");
    if (boolSetting("showComments")) classes += QStringLiteral(" vtshowcomments");
    // A null sender is allowed: the question is put to the services only when there is a document
    // to ask about.
    if (sender && processing::frontEndServices()->documentDimsLinks(sender))
        classes += QStringLiteral(" vtdimlinks");
    if (asProof) classes += QStringLiteral(" proofing");
    if (environmentIs(environment, "HIGHLIGHTREPEATS", "TRUE"))
        classes += QStringLiteral(" vthighlightrepeats");
    if (environmentIs(environment, "FIRSTLOAD", "TRUE")) classes += QStringLiteral(" firstload");
    if (environmentIs(environment, "VANTRY_IMAGE_PREVIEW", "YES"))
        classes += QStringLiteral(" vtimagepreview");
    classes += outlineClasses(environment);
    // The fallback is true, so this class appears only when the setting is stored as off.
    // "codeCanWrap" below works the other way: unset reads as off and adds its class.
    if (!boolSetting("allowPageBreakInCode", true)) classes += QStringLiteral(" nocodebreak");
    if (boolSetting("showPageBreaksInPreview")) classes += QStringLiteral(" showpagebreaks");
    if (boolSetting("breakAfterTOC")) classes += QStringLiteral(" breakAfterTOC");
    if (boolSetting("autoHyphenate")) classes += QStringLiteral(" autoHyphenate");
    if (!boolSetting("codeCanWrap")) classes += QStringLiteral(" vtcodescroll");
    if (boolSetting("alwaysWrapCode")) classes += QStringLiteral(" alwayswrapcode");
    return classes;
}

// The style's own class words: its file name without extension as a class, twice.
QString styleClassWords(const QString& cssPath) {
    if (cssPath.isEmpty()) return QString();
    const QString name = MultiMarkdown::sanitizeClassName(QFileInfo(cssPath).completeBaseName());
    // A name made up of separators alone leaves nothing to use as a class. Otherwise "My
    // Style.css" gives " mystyle vtstyle--mystyle".
    if (name.isEmpty()) return QString();
    return QStringLiteral(" ") + name + QStringLiteral(" vtstyle--") + name;
}

// A replacement of html[start, end).
struct Rewrite {
    QString text;
    // The position just past the replaced part, counted in the text being searched. It must lie
    // behind the opener, or the pass would not move on.
    qsizetype end = 0;
};
// One pass over the places where `opener` stands and a `closer` follows: `rewrite` gets the
// opener's position and the first closer's, and gives a replacement or nothing (the pass then
// goes on at the next opener). Only the openers are visited: an ICU search with
// case-insensitive parts would look at every character of a large page.
QString rewriteDelimited(
    const QString& html, QLatin1String opener, QChar closer,
    const std::function<std::optional<Rewrite>(qsizetype start, qsizetype close)>& rewrite) {
    // Stays null until the first replacement. That is how the end of the function knows that it
    // can return the input itself without a copy.
    QString out;
    // Everything before this position is already in the output, so each replacement adds just the
    // stretch between the last one and itself.
    qsizetype copied = 0;
    // "<!-" is found by its "!": the general search stops at every "<" of the page.
    const bool comment = opener == QLatin1String("<!-");
    const auto next = [&](qsizetype from) {
        return comment ? processing::nextCommentOpening(html, from) : html.indexOf(opener, from);
    };
    for (qsizetype p = next(0); p >= 0; p = next(p + 1)) {
        const qsizetype close = html.indexOf(closer, p + opener.size());
        // With no closer after this opener there is none after a later one either, so the pass
        // ends instead of searching to the end again for each opener.
        if (close < 0) break;
        const std::optional<Rewrite> r = rewrite(p, close);
        if (!r) continue;
        if (out.isNull()) out.reserve(html.size() + 1024);
        out += QStringView(html).mid(copied, p - copied);
        out += r->text;
        copied = r->end;
        // The loop steps on by one, so the next search starts exactly at the end of the replaced
        // part and never looks inside it.
        p = r->end - 1;
    }
    if (out.isNull()) return html;
    out += QStringView(html).mid(copied);
    return out;
}

// Manual page breaks in one element, when it holds one.
std::optional<Rewrite> pageBreakIn(const QString& element, const char16_t* word, qsizetype end) {
    // A cheap word test comes first, so elements that cannot hold a page break are not converted
    // at all.
    if (!element.contains(QStringView(word), Qt::CaseInsensitive)) return std::nullopt;
    QString converted = MultiMarkdown::convertManualPageBreakMarkersInHTML(element);
    // Unchanged text counts as no match; the pass then goes on at the next opener, which may lie
    // inside this element.
    if (converted == element) return std::nullopt;
    return Rewrite{std::move(converted), end};
}

// Pauses, manual page breaks and table-of-contents markers in the body. Each of these
// patterns ends at the first ">" or "}" after its start, and none makes or breaks another's
// markers, so one pass over the comments and one over the braces give the same page as
// running them over the whole body one after the other.
QString pausesBreaksAndTOCs(const QString& html) {
    // Every marker is in a comment or a brace: a body without "<!-" and "{", found in one pass
    // over its "!" and "{" instead of one search for each, is left as it is.
    static constexpr char16_t kMarks[] = {u'!', u'{'};
    // A "!" counts only with "<" before it and "-" after it, and a "{" counts by itself. A
    // negative result means that no such mark was found, and the body is returned untouched.
    const QStringView view(html);
    if (processing::visitEachOf(view, 0, kMarks, [&](qsizetype i) {
            return view[i] == u'{' ||
                   (i >= 1 && view[i - 1] == u'<' && i + 1 < view.size() && view[i + 1] == u'-');
        }) < 0)
        return html;
    // Empty unless page breaks are shown and one is wanted after the contents. It is escaped
    // because it becomes part of a replacement template, where some characters have a meaning.
    QString autoBreak;
    if (boolSetting("showPageBreaksInPreview") && boolSetting("breakAfterTOC"))
        autoBreak = Regex::escapedTemplate(pageBreakElement(
            QStringLiteral("automatically after Table of Contents"), QStringLiteral("TOC")));
    static const Regex pause(QStringLiteral("(?si:<!-{2,}\\s*PAUSE:\\s*(\\d+)\\s*-{2,}>)"));
    static const Regex tocComment(QStringLiteral(
        "(?si:<!-{2,}\\s*TOC\\s*( (?:min|max)-?\\d)?( (?:min|max)-?\\d)?\\s*-{2,}>)"));
    // "{{TOC:2-4}}" gives the classes "min-2 max-4". The dash may also be an en dash or its
    // entity, as a processor may have changed the typed hyphen before this runs.
    static const Regex tocRange(
        QStringLiteral("(?si:\\{\\{TOC:(\\d)(?:-|\u2013|&ndash;|&#8211;)(\\d)\\}\\})"));
    const QString pauseTemplate =
        QStringLiteral("<span class=\"vtpause\" data-duration=\"$1\"></span>");
    // The captured groups bring their own leading space, so "TOC min2 max3" in a comment gives the
    // classes "vtrelocated-toc min2 max3". Without levels both groups are empty and just the first
    // class is left.
    const QString tocTemplate =
        QStringLiteral("\n<div class=\"vtrelocated-toc$1$2\"></div>\n") + autoBreak;
    const QString rangeTemplate =
        QStringLiteral("\n<div class=\"vtrelocated-toc min-$1 max-$2\"></div>\n") + autoBreak;

    const QString commentsDone = rewriteDelimited(
        html, QLatin1String("<!-"), u'>',
        [&](qsizetype start, qsizetype close) -> std::optional<Rewrite> {
            // Most comments (the held code's placeholders) are no marker: passed over without
            // a copy or a pattern.
            const QStringView span = QStringView(html).mid(start, close + 1 - start);
            if (!pagescan::mayOpenWithPauseOrTOC(span) &&
                !processing::containsWordIgnoringCase(span, QLatin1StringView("break"), 1))
                return std::nullopt;
            const QString comment = span.toString();
            // The pattern must cover the comment from end to end. "PAUSE:3" gives a span whose
            // data-duration is 3.
            if (pause.matchesEntirely(comment))
                return Rewrite{pause.replaceAll(comment, pauseTemplate), close + 1};
            if (tocComment.matchesEntirely(comment))
                return Rewrite{tocComment.replaceAll(comment, tocTemplate), close + 1};
            return pageBreakIn(comment, u"break", close + 1);
        });
    return rewriteDelimited(
        commentsDone, QLatin1String("{"), u'}',
        [&](qsizetype start, qsizetype close) -> std::optional<Rewrite> {
            // Reading the next character is in bounds, because a closer was found somewhere after
            // the opener.
            if (commentsDone.at(start + 1) == u'{') {
                // The closer found is the first of the two braces, so one character more is taken
                // to include the second. At the end of the text, mid simply gives what is there.
                const QString range = commentsDone.mid(start, close + 2 - start);
                if (tocRange.matchesEntirely(range))
                    return Rewrite{tocRange.replaceAll(range, rangeTemplate), close + 2};
            }
            return pageBreakIn(commentsDone.mid(start, close + 1 - start), u"pagebreak", close + 1);
        });
}

// The headings of a body: level, id ("" when none) and inner HTML, from their tags.
struct BodyHeading {
    // From 1 to 6.
    int level;
    QString id;
    QString inner;
};

QList<BodyHeading> bodyHeadings(const QString& html) {
    QList<BodyHeading> out;
    const qsizetype n = html.size();
    // By level: a heading of it that opens here on has no closing tag (one search each).
    bool unclosed[7] = {};
    // The search is case-insensitive, as a processor or an author may write the tags in capitals.
    for (qsizetype i = html.indexOf(QLatin1String("<h"), 0, Qt::CaseInsensitive); i >= 0;
         i = html.indexOf(QLatin1String("<h"), i + 2, Qt::CaseInsensitive)) {
        // Passes over other tags that begin with the same letters, such as hr, head and html, and
        // a tag cut off at the end of the text.
        if (i + 3 >= n || html[i + 2] < u'1' || html[i + 2] > u'6') continue;
        const QChar after = html[i + 3];
        // The digit must end the tag name, so that a made-up name such as h2x is not taken for a
        // heading.
        if (after != u'>' && !after.isSpace()) continue;
        const qsizetype tagEnd = html.indexOf(u'>', i);
        if (tagEnd < 0) break;
        const int level = html[i + 2].unicode() - u'0';
        // Without this note, a page full of unclosed headings would be searched to its end once
        // for each of them.
        if (unclosed[level]) continue;
        const QString close = QStringLiteral("</h") + html[i + 2] + u'>';
        // The closing tag must have the same level, so an h2 is not ended by the closing tag of an
        // h3.
        const qsizetype end = html.indexOf(close, tagEnd, Qt::CaseInsensitive);
        if (end < 0) {
            unclosed[level] = true;
            continue;
        }
        BodyHeading h{level, QString(), QString()};
        const QStringView tag = QStringView(html).mid(i, tagEnd - i);
        // Looked for inside the opening tag alone, so an id on an element within the heading is
        // not taken for the heading's own.
        const qsizetype idAt = tag.indexOf(QLatin1String(" id=\""));
        if (idAt >= 0) {
            const qsizetype idEnd = tag.indexOf(u'"', idAt + 5);
            if (idEnd > idAt) h.id = tag.mid(idAt + 5, idEnd - idAt - 5).toString();
        }
        h.inner = html.mid(tagEnd + 1, end - tagEnd - 1);
        out.append(h);
        // Continues at the closing tag, so a heading written inside another one is not listed
        // separately.
        i = end;
    }
    return out;
}

// The heading's inner HTML without its tags (links do not nest), entities kept.
QString headingText(const QString& inner) {
    // Text between "<" and ">" is dropped, while entities stay, since the result goes back into
    // HTML without being escaped again.
    QString out;
    bool inTag = false;
    for (QChar c : inner) {
        if (c == u'<') inTag = true;
        else if (c == u'>') inTag = false;
        else if (!inTag) out += c;
    }
    return out.trimmed();
}

// Each "{{TOC}}" placeholder gets the body's headings (within its "min"/"max" levels) as a
// nested list, nested by the headings' levels relative to each other: a document whose first
// heading is "##" and whose later ones are "#" lists them all.
QString fillTablesOfContents(const QString& html) {
    static const QLatin1String kOpen("<div class=\"vtrelocated-toc");
    if (!html.contains(kOpen)) return html;
    const QList<BodyHeading> headings = bodyHeadings(html);
    QHash<QString, QString> lists;  // by the placeholder's classes
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(kOpen); at >= 0; at = html.indexOf(kOpen, at + 1)) {
        const qsizetype tagEnd = html.indexOf(u'>', at);
        // Only an empty placeholder is filled. One that already has content is left alone.
        if (tagEnd < 0 || !QStringView(html).mid(tagEnd + 1).startsWith(QLatin1String("</div>")))
            continue;
        // The 12 characters skipped are the start of the tag up to and including the opening
        // quote, so the key begins with "vtrelocated-toc" and carries the level words.
        const QString classes = html.mid(at + 12, tagEnd - at - 12);
        // The same request (the same levels) gets the same list, made once.
        if (const auto made = lists.constFind(classes); made != lists.constEnd()) {
            // An empty stored list means that no heading fits these levels; the placeholder stays
            // as it is and is copied with the text around it.
            if (made->isEmpty()) continue;
            out += QStringView(html).mid(copied, tagEnd + 1 - copied);
            out += *made;
            copied = tagEnd + 1;
            continue;
        }
        // Creates the entry and fills it in place. The reference is used only until the next turn
        // of the loop, before another key can be inserted.
        QString& list = lists[classes];
        int minLevel = 1, maxLevel = 6;
        static const Regex bound(QStringLiteral("(min|max)-?(\\d)"));
        // Accepts both spellings, "min2" from the comment form and "min-2" from the brace form. A
        // bound that is not given keeps its default, 1 or 6.
        for (const platform::RegexMatch& m : bound.allMatches(classes))
            (m.captured(classes, 1) == QLatin1String("min") ? minLevel : maxLevel) =
                m.captured(classes, 2).toInt();
        // Strictly rising from first to last, which lets the last two values decide where a
        // shallower heading belongs.
        QList<int> levels;  // the level of each open list
        for (const BodyHeading& h : headings) {
            if (h.level < minLevel || h.level > maxLevel) continue;
            if (levels.isEmpty()) {
                list += QStringLiteral("<ul>\n");
                levels.append(h.level);
            } else if (h.level > levels.last()) {
                // The list item above is left open on purpose, so that the new list is nested
                // inside it. One list is opened however many levels are skipped: an h4 after an h2
                // goes one step deeper.
                list += QStringLiteral("\n<ul>\n");
                levels.append(h.level);
            } else {
                list += QStringLiteral("</li>\n");
                while (levels.size() > 1 && h.level < levels.last()) {
                    // With h1, h3, h2 the open levels are 1 and 3. The h2 lies between them, so it
                    // stays in the inner list, whose level becomes 2, instead of closing it and
                    // landing beside the h1.
                    if (h.level > levels[levels.size() - 2]) {
                        levels.last() = h.level;
                        break;
                    }
                    // Ends the inner list and also the item that held it, so the outer list is
                    // ready for its next item.
                    list += QStringLiteral("</ul>\n</li>\n");
                    levels.removeLast();
                }
                // With h2, h3, h1 the inner list is closed and the outermost level drops from 2 to
                // 1. Later h2 headings are then nested under the h1.
                if (levels.size() == 1 && h.level < levels.last()) levels.last() = h.level;
            }
            // The inner HTML may hold links, and the entry is itself a link, so the heading is
            // reduced to its text.
            const QString text = headingText(h.inner);
            // The item is not closed here, because a deeper heading that follows puts its list
            // inside it.
            list += h.id.isEmpty() ? QStringLiteral("<li>") + text
                                   : QStringLiteral("<li><a href=\"#") + h.id +
                                         QStringLiteral("\">") + text + QStringLiteral("</a>");
        }
        // Covers a body without headings as well as one whose headings all lie outside the asked
        // levels.
        if (levels.isEmpty()) {
            list.clear();
            continue;
        }
        list += QStringLiteral("</li>\n");
        // Closes what is still open: the last item, then each nested list with the item around it,
        // then the outermost list.
        for (qsizetype k = 1; k < levels.size(); ++k) list += QStringLiteral("</ul>\n</li>\n");
        list += QStringLiteral("</ul>\n");
        out += QStringView(html).mid(copied, tagEnd + 1 - copied);
        out += list;
        copied = tagEnd + 1;
    }
    // Nothing was filled in, so the text is returned without building a copy.
    if (copied == 0) return html;
    out += QStringView(html).mid(copied);
    return out;
}

// Hoisting, skipped at once for a fragment without link and style elements.
MultiMarkdown::VTHoistedStylesheets hoistStylesheets(const QString& html) {
    const bool found = pagescan::mayHoldStylesheetTag(html);
    if (!found) return {QString(), html};
    return MultiMarkdown::hoistStylesheetTagsFromHTMLFragment(html);
}

// The first part of the page, the same for both page builders.
QString pageOpening(const VTProcessingEnvironment& environment, const QString& title) {
    // Ends with the head element still open. The page builders add the styles and close it
    // themselves; the language and the title are escaped here, so they are passed in plain.
    return QStringLiteral("<!DOCTYPE html>  \n<html lang=\"") +
           MultiMarkdown::escapeHTML(environment.value(QStringLiteral("LANGUAGE"))) +
           QStringLiteral(
               "\">\n<head>\n  <meta charset=\"utf-8\" />\n  <meta "
               "http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\" />\n  "
               "<title>") +
           MultiMarkdown::escapeHTML(title) + QStringLiteral("</title>\n");
}

}  // namespace

bool VTPathIsInsideAppBundle(const QString& path) {
    const QString bundle = platform::ResourceLocator::resourcesFolder();
    if (bundle.isEmpty() || path.isEmpty()) return false;
    // The slash matters: without it a sibling folder whose name merely starts like the resources
    // folder would count as inside.
    return VTPath::standardizingPath(path).startsWith(bundle + u'/');
}

namespace {

// VTEnsurePreviewCSSAccess, also telling the access it started from a stored grant (empty
// when none), which the caller stops once it has read the file.
bool ensurePreviewCSSAccess(const QString& path, VTProcessingSender* sender, QUrl* started) {
    if (path.isEmpty()) return false;
    const QString standardized = VTPath::standardizingPath(path);
    const auto services = processing::frontEndServices();
    // The style in use is accepted first, before the file system is looked at, and no grant is
    // started for it.
    if (sender && services->matchesActiveOrPinnedPreviewCSSPath(sender, standardized)) return true;
    if (!QFileInfo::exists(standardized)) return false;
    const QUrl grant = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(standardized));
    if (!grant.isEmpty()) {
        VASandboxFileAccess::startAccessingSecurityScopedResource(grant);
        *started = grant;
    }
    // Files of the application and of the home folder need no further permission. Others go on to
    // the grants kept for their parent folder.
    if (VTPathIsInsideAppBundle(standardized) || standardized.startsWith(QDir::homePath() + u'/'))
        return true;
    const QString parent = VASandboxFileAccess::getParentPath(QVariantList{standardized});
    if (parent.isEmpty()) return true;
    // A grant that the sender already holds open is used before a new one is asked for.
    if (sender && sender->openSecurityBookmarks().contains(parent)) return true;
    return MultiMarkdown::openAccessFor(parent, sender);
}

}  // namespace

bool VTEnsurePreviewCSSAccess(const QString& path, VTProcessingSender* sender) {
    // A grant's access lasts only for the answer; readers open it again around their read.
    QUrl started;
    // The grant may have been started even when the answer is false, so it is stopped by its own
    // test and not by the result.
    const bool readable = ensurePreviewCSSAccess(path, sender, &started);
    if (!started.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(started);
    return readable;
}

QString VTPrimaryCSSLinkTag(const QString& path) {
    return QStringLiteral("<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"") +
           hrefForPath(path) + u'?' + QString::number(cacheBustingNumber()) +
           QStringLiteral("\">\n");
}

// Gives the stylesheet's text, from the style manager when it has it and else from the file. Every
// failure is logged and gives an empty string, which the preview answers by falling back to
// alpine.css.
QString VTCSSContentsForPreviewPath(const QString& path, VTProcessingSender* sender) {
    if (path.isEmpty()) {
        DDLogWarn(QStringLiteral("[PreviewStyle] VTCSSContentsForPreviewPath empty cssUrl"));
        return QString();
    }
    const auto services = processing::frontEndServices();
    // A document's style line may name any file; only stylesheets are put into the page.
    if (!services->styleManager->isStylesheetPath(path)) {
        DDLogWarn(QStringLiteral("[PreviewStyle] Not a stylesheet, not inlined: %1").arg(path));
        return QString();
    }
    QUrl started;
    // The answer is used for the log alone; whether the file can be read shows when it is opened
    // below.
    const bool readable = ensurePreviewCSSAccess(path, sender, &started);
    DDLogDebug(QStringLiteral("[PreviewStyle] VTCSSContentsForPreviewPath path=%1 readable=%2")
                   .arg(path)
                   .arg(readable ? 1 : 0));
    // Ends the grant on every way out, the early return with cached text included. It must outlive
    // the file read, so it belongs to the function and not to an inner block.
    struct StopAccess {
        QUrl url;
        ~StopAccess() {
            if (!url.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(url);
        }
    } stopAccess{started};

    // Both sides are standardised before they are compared, so two spellings of one path still
    // meet.
    const QString wanted = VTPath::standardizingPath(path);
    for (const QVariant& item : services->styleManager->orderedEntries()) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("isBuiltin")).toBool()) continue;
        const QString entryPath = entry.value(QStringLiteral("path")).toString();
        const QString identifier = entry.value(QStringLiteral("identifier")).toString();
        if (entryPath.isEmpty() || identifier.isEmpty()) continue;
        if (VTPath::standardizingPath(entryPath) != wanted) continue;
        const QString cached = services->styleManager->cssContentsForEntryIdentifier(identifier);
        // An entry without stored text does not end the search; if no other entry matches, the
        // file itself is read.
        if (cached.isEmpty()) continue;
        DDLogDebug(QStringLiteral("[PreviewStyle] VTCSSContents cache id=%1 len=%2")
                       .arg(identifier)
                       .arg(cached.size()));
        return cached;
    }

    QString error;
    QString text;
    QFile file(VTPath::expandingTildeInPath(path));
    if (!QFileInfo(file.fileName()).isFile()) {
        // Not a plain file (a folder, a pipe that would never end): nothing to read.
        error = QStringLiteral("not a regular file");
    } else if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (file.size() > kMaxInlinedStylesheetBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(kMaxInlinedStylesheetBytes);
    } else {
        // The read is capped as well, since the file may have grown after its size was checked.
        // Bytes that are not valid UTF-8 are refused instead of being shown with replacement
        // characters.
        const auto decoded =
            VTPath::decodeUtf8Strict(platform::readAtMost(file, kMaxInlinedStylesheetBytes));
        if (decoded)
            text = *decoded;
        else
            error = QStringLiteral("not UTF-8 text");
    }
    DDLogDebug(QStringLiteral("[PreviewStyle] VTCSSContents file read len=%1 error=%2")
                   .arg(text.size())
                   .arg(error.isEmpty() ? QStringLiteral("(none)") : error));
    return text;
}

namespace MultiMarkdown {

QString sanitizeClassName(const QString& text) {
    // White space, "!", ",", "_" and "-" are removed, not replaced, so "Night_Mode 2" becomes
    // "nightmode2". Quotes and dots stay, so callers must still escape the result for an
    // attribute.
    static const Regex separators(QStringLiteral("(?s:[\\s!,_\\- ]+)"));
    return separators.replaceAll(text, QString()).toLower();
}

QString pageBreakForWPMoreComment(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex more(QStringLiteral("<!-{2,}\\s*MORE\\s*-{2,}>"), RegexCaseInsensitive);
    // Spares the pattern search on pages that have no such comment.
    if (!processing::mayHoldCommentWord(html, QLatin1StringView("more"))) return html;
    static const QString element = QStringLiteral(
        "\n<div class=\"vtpagebreak manualbreak\" title=\"WordPress page break\" "
        "data-description=\"PAGE (Manual)\" style=\"page-break-after:always\"><span "
        "style=\"display:none\">&nbsp;</span></div>\n");
    return more.replaceAll(html, [](const platform::RegexMatch&) { return element; });
}

// Builds the live preview and returns two strings: the finished body fragment and the complete
// page around it. The environment comes as a changeable reference and is shared by the rules, the
// conversion and the body classes.
QStringList previewWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                              bool customPreProcessor, bool asProof,
                                              const QString& cssPath, const QString& script,
                                              const QString& title,
                                              VTProcessingEnvironment& environment,
                                              VTProcessingSender* sender) {
    const auto services = processing::frontEndServices();

    // 1. Rules.
    const VTProcessPhaseResult rules = runProcessPhaseRules(text, environment, sender);
    QString markdown = rules.text;
    // A stylesheet chosen by a rule wins over the one passed in.
    QString stylesheet = rules.stylesheetPath.isEmpty() ? cssPath : rules.stylesheetPath;

    // 2. Primary stylesheet.
    QString primaryCSS = defaultPrimaryCSSElement();
    // With no stylesheet at all the empty link stays. The application's own styles are linked by
    // path, while custom ones are read and put into the page.
    if (!stylesheet.isEmpty()) {
        if (VTPathIsInsideAppBundle(stylesheet)) {
            if (!VTEnsurePreviewCSSAccess(stylesheet, sender)) {
                DDLogWarn(QStringLiteral("[PreviewStyle] Cannot access built-in preview style at "
                                         "%1, reverting to Alpine")
                              .arg(stylesheet));
                primaryCSS = alpineFallback(&stylesheet);
            } else {
                primaryCSS = VTPrimaryCSSLinkTag(stylesheet);
            }
        } else {
            const QString css = VTCSSContentsForPreviewPath(stylesheet, sender);
            // An empty file is treated like an unreadable one: both fall back to alpine.css.
            if (css.isEmpty()) {
                DDLogWarn(QStringLiteral("[PreviewStyle] Cannot load custom preview style at %1 "
                                         "(contents empty), reverting to orderedEntries[0] "
                                         "(alpine.css link)")
                              .arg(stylesheet));
                primaryCSS = alpineFallback(&stylesheet);
            } else {
                DDLogInfo(QStringLiteral("[PreviewStyle] Inlining custom preview CSS from %1")
                              .arg(stylesheet));
                primaryCSS = QStringLiteral("<style id=\"primaryCSS\" type=\"text/css\">\n") + css +
                             QStringLiteral("\n</style>\n");
            }
        }
    }

    // 3. Style elements.
    QString styles = QStringLiteral(
                         "<link rel=\"stylesheet\" id=\"vttocstyle\" type=\"text/css\" "
                         "href=\"") +
                     hrefForPath(resourcePath(QStringLiteral("tocstyle"), QStringLiteral("css"))) +
                     u'?' + QString::number(cacheBustingNumber()) + QStringLiteral("\">");
    styles +=
        QStringLiteral("<style id=\"vttocwrapper\">") + getTOCStyles() + QStringLiteral("</style>");
    styles += diffMarkerStyleElement();
    // Screenplays get no print styles in this builder or the next. The others get those that go
    // with the stylesheet in force, after a possible fallback.
    if (!environmentIs(environment, "FOUNTAIN", "TRUE"))
        styles += printStylesForCSSPath(stylesheet);

    // 4, 5. Script element and head parts.
    const QString scriptElement =
        QStringLiteral("<script src=\"") +
        hrefForPath(resourcePath(QStringLiteral("head.min"), QStringLiteral("js"))) + u'?' +
        QString::number(cacheBustingNumber()) + QStringLiteral("\"></script>");
    QString headParts = primaryCSS + styles + u'\n' + scriptElement + u'\n';

    // 6. Includes.
    const bool includesPreprocessed =
        environmentIs(environment, "VANTRY_INCLUDES_PREPROCESSED", "YES");
    // Files are included twice: here into the Markdown, so that what they hold is converted too,
    // and after the conversion into the HTML. The environment flag turns both off when the
    // includes have already been made.
    if (!includesPreprocessed && sender) {
        markdown = services->insertIncludedFiles(sender, markdown, true);
        markdown = services->insertIncludedCode(sender, markdown);
    }

    // 7. Conversion.
    // A rule that ran a processor left HTML, already stripped and finished.
    // A screenplay's page is about three times its text: one whose page could not be held is not
    // laid out at all.
    const bool screenplayPastPageBound =
        !rules.processorRun && environmentIs(environment, "FOUNTAIN", "TRUE") &&
        markdown.size() > kMaxPreviewPageCharacters / 2;
    QString html = rules.processorRun ? markdown
                   : screenplayPastPageBound
                       ? tooLargeToPreviewHTML(markdown, TooLargeReason::PageTooLarge)
                       : processMultiMarkdown(markdown, customProcessor, customPreProcessor,
                                              environment, true, sender);
    html = normalizeCustomProcessorOutput(html, true);
    // Comes before the size bound and the script removal, so that included HTML goes through both
    // of them.
    if (!includesPreprocessed && sender) html = services->insertIncludedFiles(sender, html, false);
    // The page a processor made may be more than the web engine can hold.
    html = boundedPreviewFragment(html, markdown);
    // Before the stylesheets move into the head, where nothing cleans them later.
    if (sender && sender->rendersOutsideText()) html = VTNSString::stripScripts(html);
    logger(QStringLiteral("Processed"));

    // 8, 9. Body classes.
    QString classes = bodyClasses(asProof, environment, sender);
    // These words come from a file name, which may hold a quote or an ampersand, hence the
    // escaping before they enter the class attribute.
    classes += escapeHTML(styleClassWords(stylesheet));
    if (VTNSString::vt_hasAdditionalCSS()) classes += QStringLiteral(" vt-has-additional-css");

    // 10. Wrapper width.
    const QString widthStyle =
        boolSetting("limitTextWidth")
            ? QStringLiteral("<style>#wrapper { max-width:%1px; margin:0 auto; }</style>")
                  .arg(processing::integerSetting(QStringLiteral("limitTextWidthPixels")))
            : QStringLiteral("<style>#wrapper { max-width:auto; margin:0 auto; }</style>");

    // 11 to 14. Headings, pauses, page breaks, tables of contents.
    if (!customProcessor) html = cleanHeadings(html);
    // The inner call turns markers into empty placeholders and the outer one fills them, so the
    // two cannot change places.
    html = fillTablesOfContents(pausesBreaksAndTOCs(html));

    // 15. Stylesheets of the body go into the head.
    const VTHoistedStylesheets hoisted = hoistStylesheets(html);
    // Hoisted styles are added after the primary and print styles, so a document's own rules win
    // over theirs where both are equally specific.
    if (!hoisted.head.isEmpty()) {
        headParts += u'\n' + hoisted.head;
        html = hoisted.body;
    }

    // 16. The page.
    QString page = pageOpening(environment, title);
    // Room for the large parts is set aside once, so the page is not copied again and again as it
    // grows.
    page.reserve(page.size() + headParts.size() + html.size() + script.size() + 1024);
    page += QStringLiteral(
        "<meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1.0\" />\n  ");
    // The additional CSS stands last in the head and so has the final word among rules of equal
    // weight.
    page += headParts + u'\n' + widthStyle + u'\n' +
            VTNSString::vt_additionalCSSBlockForInjection() +
            QStringLiteral("\n</head>\n<body class=\"") + classes +
            QStringLiteral("\">\n        <div id=\"wrapper\">\n            ");
    page += html;
    page += QStringLiteral(
                "\n<!-- ##END VANTRY WRAPPER## -->\n    </div><div id=\"generated-toc\" "
                "class=\"generate_from_h1 generate_for_page\" "
                "style=\"display:none\"></div>\n\n") +
            script + QStringLiteral("</body>\n</html>");
    return {html, page};
}

// Builds a page whose stylesheet text is passed in and embedded, rather than linked or looked up.
// No rules are run, no files are included and no contents placeholders are filled here.
QString previewWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                          bool useCustomPreProcessor, const QString& cssString,
                                          const QString& title,
                                          VTProcessingEnvironment& environment,
                                          VTProcessingSender* sender) {
    // A null text gives a null page, while an empty one still gives a complete page with an empty
    // wrapper.
    if (text.isNull()) return QString();
    const bool critic = environmentIs(environment, "CRITIC", "TRUE");

    QString classes =
        boolSetting("inverseColors") ? QStringLiteral("inverted") : QStringLiteral("normal");
    classes += diffMarkerClass();
    if (boolSetting("suppressPrintLinks")) classes += QStringLiteral(" suppressprintlinks");
    if (boolSetting("codeIsPoetry")) classes += QStringLiteral(" poetry");
    if (boolSetting("autoHighlight")) classes += QStringLiteral(" highlightavoid");
    if (boolSetting("showComments")) classes += QStringLiteral(" vtshowcomments");
    if (sender && processing::frontEndServices()->documentDimsLinks(sender))
        classes += QStringLiteral(" vtdimlinks");
    if (environmentIs(environment, "FIRSTLOAD", "TRUE")) classes += QStringLiteral(" firstload");
    if (!boolSetting("allowPageBreakInCode", true)) classes += QStringLiteral(" nocodebreak");
    if (boolSetting("showPageBreaksInPreview")) classes += QStringLiteral(" showpagebreaks");
    if (boolSetting("breakAfterTOC")) classes += QStringLiteral(" breakAfterTOC");
    // Needs both settings. Side 0 puts the numbers on the left; every other value puts them on the
    // right.
    if (boolSetting("mathNumberEquations") && boolSetting("includeKatexInExport")) {
        classes += QStringLiteral(" vtkatex-number-equations vtkatex-number-equations-") +
                   (processing::integerSetting(QStringLiteral("mathNumberEquationsSide")) == 0
                        ? QStringLiteral("left")
                        : QStringLiteral("right"));
    }
    if (critic) classes += QStringLiteral(" critic");
    classes += outlineClasses(environment);
    if (VTNSString::vt_hasAdditionalCSS()) classes += QStringLiteral(" vt-has-additional-css");

    const QString widthStyle =
        boolSetting("limitTextWidth")
            ? QStringLiteral("<style>#wrapper { max-width:%1px; margin:0 auto }</style>")
                  .arg(processing::integerSetting(QStringLiteral("limitTextWidthPixels")))
            : QString();

    QString html = processMultiMarkdown(text, customProcessor, useCustomPreProcessor, environment,
                                        true, sender);
    html = boundedPreviewFragment(normalizeCustomProcessorOutput(html, true), text);
    // Has to happen before the stylesheets are hoisted: what moves into the head is not looked at
    // again.
    if (sender && sender->rendersOutsideText()) html = VTNSString::stripScripts(html);
    if (!customProcessor) html = cleanHeadings(html);

    const QString print =
        environmentIs(environment, "FOUNTAIN", "TRUE") ? QString() : printStyles();
    // The CriticMarkup rules follow the caller's stylesheet, so they win where both are equally
    // specific.
    const QString stylesheet = critic ? cssString + criticStyles() : cssString;
    const QString tocStyle = cssString + getTOCStyles();

    // A Scrivener project's links are relative to the folder that holds the project. The base
    // keeps its trailing "/" so that it names that folder, not a file in it.
    QString base = environment.value(QStringLiteral("BASE"));
    if (base.endsWith(QStringLiteral(".scriv/"))) {
        // The final slash is cut off first so that the last component is the project itself:
        // "/docs/Novel.scriv/" gives "/docs", and the slash added below makes it "/docs/".
        base = VTPath::deletingLastPathComponent(base.chopped(1));
        if (!base.endsWith(u'/')) base += u'/';
    }

    const VTHoistedStylesheets hoisted = hoistStylesheets(html);
    const QString hoistedHead = hoisted.head;
    if (!hoisted.head.isEmpty()) html = hoisted.body;

    QString page = pageOpening(environment, title);
    page += QStringLiteral(
                "  <meta name=\"viewport\" content=\"width=device-width, "
                "initial-scale=1.0\" />\n  <style id=\"vtstylesheet\">\n") +
            stylesheet + QStringLiteral("\n</style>\n  <style id=\"vttocwrapper\">") + tocStyle +
            QStringLiteral("</style>\n") + print + u'\n' + widthStyle + u'\n' + hoistedHead +
            u'\n' + VTNSString::vt_additionalCSSBlockForInjection() + u'\n' +
            diffMarkerStyleElement() + QStringLiteral("\n  <base href=\"") + escapeHTML(base) +
            QStringLiteral("\">\n</head>\n<body class=\"") + classes +
            QStringLiteral("\">\n  <div id=\"wrapper\">\n") + html +
            QStringLiteral("\n<!-- ##END VANTRY WRAPPER## -->\n    </div>\n</body>\n</html>");
    return page;
}

// Gives the processor's own document, without the page frame of the two builders above.
QString documentWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                           bool customPreProcessor,
                                           VTProcessingEnvironment& environment,
                                           VTProcessingSender* sender) {
    QString source = text;
    if (!customProcessor && processing::stringSetting(QStringLiteral("defaultProcessor"),
                                                      QLatin1String(kProcessorMultiMarkdown)) ==
                                QLatin1String(kProcessorMultiMarkdown)) {
        // With metadata present, the line joins the block that opens the text. Without it, a blank
        // line ends the new block at once, so that the first line of the text is not read as
        // metadata.
        source = (hasMetadata(text) ? QStringLiteral("Creator: Vantry.app\n")
                                    : QStringLiteral("Creator: Vantry.app\n\n")) +
                 text;
    }
    const QString html = processMultiMarkdown(source, customProcessor, customPreProcessor,
                                              environment, false, sender);
    return sender && sender->rendersOutsideText() ? VTNSString::stripScripts(html) : html;
}

// Converts with a processor picked by name and no document behind it. The guards and holds are
// applied here, before the converter runs, and undone after it.
QString processMarkdownForDingus(const QString& text, const QString& processorName,
                                 const VTProcessingEnvironment* environment) {
    if (text.isEmpty()) return QStringLiteral("");
    const bool ostrel = VTIsOstrelProcessorName(processorName);
    // A null environment becomes an empty one, so the steps below need no test for null.
    const VTProcessingEnvironment env = environment ? *environment : VTProcessingEnvironment();

    QString markdown = VTNSString::normalizeTOCMarkers(text);
    markdown = VTImageMarkupGuard::guardMalformedImageMarkup(markdown);
    markdown = convertObsidianCallouts(markdown);
    QStringList heldComments;
    // Comments are held before the code, so a comment inside a code block is already a placeholder
    // when the block is taken out. This decides the order in which they are put back.
    markdown = holdHTMLComments(markdown, &heldComments);
    QStringList heldCode;
    // Ostrel gets its fenced code in place, and checkboxes are left to it as well; MultiMarkdown
    // also gets its checkboxes unconverted.
    if (!ostrel) markdown = holdFencedCodeBlocks(markdown, &heldCode);
    if (boolSetting("convertGithubCheckboxes") &&
        processorName != QLatin1String(kProcessorMultiMarkdown) && !ostrel)
        markdown = convertGithubCheckboxes(markdown);
    markdown = stripMMDHeadersForPreviewIfNeeded(markdown, env);

    std::optional<QString> result;
    if (processorName == QLatin1String(kProcessorCommonMark)) {
        DDLogDebug(QStringLiteral("Starting CommonMark (GFM) conversion for Dingus"));
        result = convertWithCommonMark(markdown);
    } else if (processorName == QLatin1String(kProcessorDiscount)) {
        DDLogDebug(QStringLiteral("Starting Discount conversion for Dingus"));
        result = convertWithDiscount(markdown);
    } else if (processorName == QLatin1String(kProcessorKramdown)) {
        DDLogDebug(QStringLiteral("Starting Kramdown conversion for Dingus"));
        result = convertWithKramdown(markdown);
    } else if (ostrel) {
        DDLogDebug(QStringLiteral("Starting Ostrel (beta) conversion for Dingus"));
        result = OstrelVantry::convertWithOstrelForVantry(markdown, nullptr, &env);
    } else {
        // A name that matches no processor is logged as a warning and still converted, with
        // MultiMarkdown.
        if (processorName == QLatin1String(kProcessorMultiMarkdown))
            DDLogDebug(QStringLiteral("Starting MultiMarkdown conversion for Dingus"));
        else
            DDLogWarn(
                QStringLiteral("Unknown processor '%1', defaulting to MultiMarkdown for Dingus")
                    .arg(processorName));
        result = convertWithMultiMarkdown(markdown);
    }

    QString html = result.value_or(QString());
    // A converter that gave nothing has no placeholders to fill, and the result is an empty
    // string.
    if (result) {
        // The reverse of the order in which they were held: code first, because the blocks may
        // bring back comment placeholders, which the next step then fills.
        if (!heldCode.isEmpty()) html = replaceFencedCodeBlocks(html, heldCode);
        if (!html.isNull() && !heldComments.isEmpty())
            html = replaceHTMLComments(html, heldComments);
    }
    // Comes after the comments are back, because a manual page break may be written as one of
    // them.
    if (!html.isEmpty()) html = convertManualPageBreakMarkersInHTML(html);
    // The result is made an empty string rather than a null one, as for an empty text.
    return VTFencedSVG::renderFencedSVGCodeBlocksInHTML(html.isNull() ? QStringLiteral("") : html);
}

}  // namespace MultiMarkdown
