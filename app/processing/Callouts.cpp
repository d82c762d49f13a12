/*
 * Converts two notations for callouts, quoted blocks that open with "[!type]" and list items such
 * as "- Note: text", into the same HTML boxes. Both converters walk the text line by line, copy
 * indented lines and fenced code, gather the lines that belong to a callout and pass the parts to
 * one shared HTML builder. Bodies remain Markdown and go through the converter again, down to a
 * fixed depth. The rest turns playground source into Markdown, with comments as text and code in
 * fences, and removes callout markup from finished HTML.
 */
#include "app/processing/Callouts.h"

#include "app/processing/VTTextScan.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

#include <QFileInfo>
#include <QSet>

using platform::Regex;
using platform::RegexMatch;

namespace MultiMarkdown {
namespace {

// Deeper nesting than this is left as written: no real note nests so deep, and hostile input
// must not recurse without bound.
constexpr int kMaxCalloutNesting = 48;

struct IconEntry {
    // Keys are in lower case and the lookup is case-sensitive, so a caller has to lower the type
    // before asking for its icon.
    const char* type;
    const char* className;  // the class the page styles know
    const char* file;       // the drawing among the embedded Lucide icons
};

// "cite" and "quote" share a class but not a drawing.
constexpr IconEntry kIcons[] = {
    {"bug", "lucide-bug", "bug"},
    {"cite", "lucide-quote", "text-quote"},
    {"danger", "lucide-alert-octagon", "alert-octagon"},
    {"error", "lucide-x-circle", "x-circle"},
    {"example", "lucide-book-open", "book-open"},
    {"fail", "lucide-x", "x"},
    {"failure", "lucide-x", "x"},
    {"hint", "lucide-flame", "flame"},
    {"info", "lucide-info", "info"},
    {"missing", "lucide-x", "x"},
    {"note", "lucide-file-text", "file-text"},
    {"question", "lucide-help-circle", "help-circle"},
    {"quote", "lucide-quote", "quote"},
    {"success", "lucide-check-circle", "check-circle"},
    {"tip", "lucide-flame", "flame"},
    {"todo", "lucide-list-checks", "list-checks"},
    {"warning", "lucide-alert-triangle", "alert-triangle"},
};

// The shapes are inserted as markup without escaping, so they have to be valid SVG elements.
QString svgElement(const QString& className, const QString& shapes) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
               "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\" class=\"svg-icon ") +
           className + QStringLiteral("\">") + shapes + QStringLiteral("</svg>");
}

// Built once on first use and keyed by type. The finished elements are stored, so an icon lookup
// is only a hash access.
const QHash<QString, QString>& iconTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto& shapes = detail::lucideIconShapes();
        for (const IconEntry& e : kIcons)
            t.insert(QString::fromLatin1(e.type),
                     svgElement(QString::fromLatin1(e.className),
                                shapes.value(QString::fromLatin1(e.file))));
        return t;
    }();
    return table;
}

const QString& foldIcon() {
    // The path given as the second argument is used when the icon set has no drawing of that name,
    // so a foldable callout still shows an arrow.
    static const QString icon = svgElement(
        QStringLiteral("lucide-chevron-down"),
        detail::lucideIconShapes().value(QStringLiteral("chevron-down"),
                                         QStringLiteral("<path d=\"m6 9 6 6 6-6\"></path>")));
    return icon;
}

// Keyword (lower case) -> icon type.
const QHash<QString, QString>& playgroundKeywords() {
    static const QHash<QString, QString> keywords = [] {
        QHash<QString, QString> k;
        // Each word starts out with the "note" icon, and the inserts below replace some of these
        // values: "attention" is first "note", then "info". The keys also decide which words count
        // as callouts at all, so a new keyword has to be added here even if it uses the default
        // icon.
        for (const char* word :
             {"attention", "author",         "authors",  "bug",          "complexity",
              "copyright", "custom callout", "date",     "example",      "experiment",
              "important", "invariant",      "note",     "precondition", "postcondition",
              "remark",    "requires",       "see also", "since",        "version",
              "warning"})
            k.insert(QString::fromLatin1(word), QStringLiteral("note"));
        k.insert(QStringLiteral("attention"), QStringLiteral("info"));
        k.insert(QStringLiteral("important"), QStringLiteral("info"));
        k.insert(QStringLiteral("warning"), QStringLiteral("warning"));
        k.insert(QStringLiteral("example"), QStringLiteral("example"));
        k.insert(QStringLiteral("experiment"), QStringLiteral("tip"));
        k.insert(QStringLiteral("bug"), QStringLiteral("bug"));
        return k;
    }();
    return keywords;
}

qsizetype leadingBlanks(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t')) ++i;
    return i;
}

// Four blanks or a tab mark an indented code block in Markdown. Both converters test this first,
// so callout syntax and fences at that indentation are copied as they are.
bool isIndentedLine(const QString& line) {
    return line.startsWith(u'\t') || line.startsWith(QLatin1String("    "));
}

bool isBacktickFenceLine(const QString& line) {
    return QStringView(line).mid(leadingBlanks(line)).startsWith(QLatin1String("```"));
}

bool isBlankLine(const QString& line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

// Only the type is escaped here. The title has to arrive as finished HTML, and the indent, fold,
// classes and icon are inserted as they come.
QString calloutHTML(const QString& indent, const QString& fold, const QString& type,
                    const QString& classes, const QString& icon, const QString& titleHTML,
                    bool withFoldIcon, const QString& body) {
    QString html;
    html.reserve(body.size() + icon.size() + titleHTML.size() + 400);
    html += indent;
    html += QStringLiteral("<div data-callout-metadata=\"\" data-callout-fold=\"");
    html += fold;
    html += QStringLiteral("\" data-callout=\"");
    html += escapeHTML(type);
    html += QStringLiteral("\" class=\"");
    html += classes;
    html +=
        QStringLiteral("\"><div class=\"callout-title\" dir=\"auto\"><div class=\"callout-icon\">");
    html += icon;
    html += QStringLiteral("</div><div class=\"callout-title-inner\">");
    html += titleHTML;
    html += QStringLiteral("</div>");
    if (withFoldIcon) {
        html += QStringLiteral("<div class=\"callout-fold\">");
        html += foldIcon();
        html += QStringLiteral("</div>");
    }
    html += QStringLiteral("</div>");
    // With no body the content element is left out, so a callout of a title alone shows no empty
    // box. The attribute markdown="1" asks the Markdown processor to go on converting inside the
    // div.
    if (!body.isEmpty()) {
        html += QStringLiteral("<div class=\"callout-content\" markdown=\"1\" style=\"\">\n");
        html += body;
        html += QStringLiteral("\n</div>");
    }
    html += QStringLiteral("</div>\n");
    return html;
}

// Lines are copied with a line feed after each but the last.
struct LineWriter {
    // A reference, so the list must outlive the writer.
    const QStringList& lines;
    QString out;
    void copy(qsizetype i) {
        out += lines.at(i);
        // Splitting a text that ends in a line feed gives an empty last entry, so copying every
        // line restores the text exactly.
        if (i < lines.size() - 1) out += u'\n';
    }
};

QString convertObsidian(const QString& text, int level) {
    // Every callout opens with "[!"; without one the lines would only be copied.
    if (text.isEmpty() || vtscan::indexOfAround(text, QLatin1StringView("[!"), 1) < 0) return text;
    // The groups are the indentation, the run of ">", the type, the fold mark and the title. ">
    // [!tip]- Read me" gives ">", "tip", "-" and "Read me" after an empty indentation.
    static const Regex calloutRe(
        QStringLiteral(R"(^([\t ]*)(>+)\s*\[!([A-Za-z][A-Za-z0-9_-]*)\]([+-])?\s*(.*)$)"));
    static const Regex bodyRe(QStringLiteral(R"(^[\t ]*(>+))"));

    const QStringList lines = text.split(u'\n');
    LineWriter w{lines, QString()};
    w.out.reserve(text.size() + 64);
    bool inFence = false;
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n;) {
        const QString& line = lines.at(i);
        if (isIndentedLine(line)) {
            w.copy(i++);
            continue;
        }
        if (isBacktickFenceLine(line)) {
            inFence = !inFence;
            w.copy(i++);
            continue;
        }
        std::optional<RegexMatch> m;
        // A cheap test before the expression: the first ">" has to be the first character after
        // the blanks. A line without one gives -1, which never equals the count of blanks.
        if (!inFence && line.indexOf(u'>') == leadingBlanks(line)) m = calloutRe.firstMatch(line);
        if (!m) {
            w.copy(i++);
            continue;
        }
        const QString indent = m->captured(line, 1);
        const qsizetype depth = m->length(2);
        const QString type = m->captured(line, 3).toLower();
        const QString fold = m->captured(line, 4);
        QString title = m->captured(line, 5);
        // Without a title the type is shown with a capital first letter, so "[!warning]" is titled
        // "Warning".
        if (title.isEmpty()) title = type.left(1).toUpper() + type.mid(1);

        QStringList body;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QString& bodyLine = lines.at(j);
            const auto bm = bodyRe.firstMatch(bodyLine);
            // The body ends at the first line with fewer ">" in its leading run than the opening
            // line. A deeper line stays in the body, which is how nested callouts get there.
            if (!bm || bm->length(1) < depth) break;
            QStringView rest = QStringView(bodyLine).mid(leadingBlanks(bodyLine));
            // Takes off as many ">" as the opening line had, each with at most one blank, so
            // further indentation survives. At depth 1 ">> [!tip] Hi" becomes "> [!tip] Hi", which
            // the recursive call then recognises.
            for (qsizetype k = 0; k < depth && rest.startsWith(u'>'); ++k) {
                rest = rest.mid(1);
                if (rest.startsWith(u' ')) rest = rest.mid(1);
            }
            body.append(rest.toString());
        }
        QString bodyText = body.join(u'\n');
        // At the limit the body is still put into its callout, but markers inside it stay as text.
        if (level < kMaxCalloutNesting) bodyText = convertObsidian(bodyText, level + 1);

        QString classes = QStringLiteral("callout");
        // Either fold mark makes the callout collapsible; "-" also starts it collapsed.
        if (!fold.isEmpty()) classes += QStringLiteral(" is-collapsible");
        if (fold == QLatin1String("-")) classes += QStringLiteral(" is-collapsed");
        w.out += calloutHTML(indent, fold, type, classes, svgIconForCalloutType(type),
                             calloutTitleHTML(title), !fold.isEmpty(), bodyText);
        // j is at least i + 1 and points to the first line not taken into the body, so the scan
        // moves on without handling a line twice.
        i = j;
    }
    return w.out;
}

const Regex& playgroundCalloutRegex() {
    // The keyword needs at least two characters and may hold blanks, as in "- See also: the
    // guide", which gives "See also" and "the guide".
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}-\s+([A-Za-z][A-Za-z0-9\s]+?):\s*(.*)$)"));
    return re;
}

// Must accept every line the expression accepts, as it decides whether the expression is run at
// all: at most three leading blanks, then a hyphen.
bool mayBePlaygroundCallout(const QString& line) {
    const qsizetype blanks = leadingBlanks(line);
    return blanks <= 3 && blanks < line.size() && line.at(blanks) == u'-';
}

QString convertPlayground(const QString& text, int level) {
    if (text.isEmpty()) return text;
    const Regex& calloutRe = playgroundCalloutRegex();
    const QStringList lines = text.split(u'\n');
    LineWriter w{lines, QString()};
    w.out.reserve(text.size() + 64);
    bool inFence = false;
    const qsizetype n = lines.size();
    // The shape alone counts, not the keyword. A list item such as "- Size: 3" therefore ends a
    // callout's body, although the main loop then copies it as ordinary text.
    auto isCalloutLine = [&](const QString& line) {
        return mayBePlaygroundCallout(line) && calloutRe.firstMatch(line).has_value();
    };
    for (qsizetype i = 0; i < n;) {
        const QString& line = lines.at(i);
        if (isIndentedLine(line)) {
            w.copy(i++);
            continue;
        }
        if (isBacktickFenceLine(line)) {
            inFence = !inFence;
            w.copy(i++);
            continue;
        }
        std::optional<RegexMatch> m;
        if (!inFence && mayBePlaygroundCallout(line)) m = calloutRe.firstMatch(line);
        QString keyword;
        if (m) {
            keyword = m->captured(line, 1);
            // The expression allows blanks before the colon, so "- Note : x" captures "Note ";
            // without the trimming the lookup would miss it.
            qsizetype a = 0, b = keyword.size();
            while (a < b && (keyword.at(a) == u' ' || keyword.at(a) == u'\t')) ++a;
            while (b > a && (keyword.at(b - 1) == u' ' || keyword.at(b - 1) == u'\t')) --b;
            keyword = keyword.mid(a, b - a);
        }
        const QString lowerKeyword = keyword.toLower();
        // This check keeps ordinary list items with a colon from turning into callouts. When the
        // line did not match, the keyword is empty and the first test decides.
        if (!m || !playgroundKeywords().contains(lowerKeyword)) {
            w.copy(i++);
            continue;
        }
        QString title = m->captured(line, 2);
        if (title.isEmpty()) title = keyword;

        QStringList body;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QString& bodyLine = lines.at(j);
            // The line that ends the body is not consumed; the main loop sees it next, so a blank
            // line is copied and a fence switches the fence state.
            if (isBlankLine(bodyLine) || isBacktickFenceLine(bodyLine) || isCalloutLine(bodyLine))
                break;
            body.append(bodyLine);
        }
        QString bodyText = body.join(u'\n');
        if (level < kMaxCalloutNesting) bodyText = convertPlayground(bodyText, level + 1);

        // The keyword goes into the data attribute while the table gives the icon: "experiment"
        // keeps its name but shows the "tip" drawing. The title is only escaped, without inline
        // formatting.
        w.out += calloutHTML(QString(), QString(), lowerKeyword, QStringLiteral("callout"),
                             svgIconForCalloutType(playgroundKeywords().value(lowerKeyword)),
                             escapeHTML(title), false, bodyText);
        i = j;
    }
    return w.out;
}

// A tab counts as four columns wherever it stands, not up to the next tab stop.
// outdentMarkdownBlock has to count in the same way when it removes indentation.
int indentWidth(const QString& line) {
    int width = 0;
    for (QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    return width;
}

// Fence bookkeeping shared by measuring and outdenting: true when the line is a fence line or
// inside a fence.
struct FenceTracker {
    // Empty outside a fence, otherwise the marker that closes it. Holding the marker keeps a "~~~"
    // line inside a backtick fence from ending that fence.
    QString marker;
    bool step(const QString& line) {
        const QString trimmed = line.trimmed();
        if (!marker.isEmpty()) {
            // The closing line still belongs to the fence, so true is returned after the marker
            // has been cleared.
            if (trimmed.startsWith(marker)) marker.clear();
            return true;
        }
        if (trimmed.startsWith(QLatin1String("```"))) {
            marker = QStringLiteral("```");
            return true;
        }
        if (trimmed.startsWith(QLatin1String("~~~"))) {
            marker = QStringLiteral("~~~");
            return true;
        }
        return false;
    }
};

}  // namespace

QString escapeHTML(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("");
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // Each character is looked at once, so the ampersands of the inserted entities are not escaped
    // again.
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            case u'\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString svgIconForCalloutType(const QString& type) {
    const auto& table = iconTable();
    auto it = table.constFind(type.isNull() ? QStringLiteral("note") : type);
    // An unknown type falls back to the "note" icon, so a callout with a type of the user's own
    // still gets a drawing.
    return it != table.constEnd() ? it.value() : table.value(QStringLiteral("note"));
}

QString calloutTitleHTML(const QString& title) {
    static const Regex code(QStringLiteral(R"(`([^`]+)`)"));
    static const Regex strong(QStringLiteral(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"));
    static const Regex em(QStringLiteral(R"((?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*]))"));
    // Escaping comes first, because afterwards it would destroy the tags inserted below. It leaves
    // backticks, asterisks and underscores alone, so the patterns still match: "`a<b` **now**"
    // becomes "<code>a&lt;b</code> <strong>now</strong>".
    QString html = escapeHTML(title);
    html = code.replaceAll(html, QStringLiteral("<code>$1</code>"));
    // Double markers are replaced before single ones, and the backreference demands the same
    // marker at both ends. Text with a blank just inside the markers, as in "** a **", is left as
    // written.
    html = strong.replaceAll(html, QStringLiteral("<strong>$2</strong>"));
    html = em.replaceAll(html, QStringLiteral("<em>$1</em>"));
    return html;
}

QString convertObsidianCallouts(const QString& text) {
    return convertObsidian(text, 0);
}

QString convertXcodePlaygroundCallouts(const QString& text) {
    return convertPlayground(text, 0);
}

QStringList outdentMarkdownBlock(const QStringList& lines) {
    if (lines.isEmpty()) return lines;
    // Stays -1 until a line has been measured. Blank lines and fenced code are not measured, as
    // they would bring the common indentation down without being part of the prose.
    int minimum = -1;
    {
        FenceTracker fence;
        for (const QString& line : lines) {
            if (fence.step(line) || isBlankLine(line)) continue;
            const int width = indentWidth(line);
            if (minimum < 0 || width < minimum) minimum = width;
        }
    }
    // Covers both a block without any measured line and one where some line already starts at the
    // margin.
    if (minimum <= 0) return lines;

    QStringList out;
    out.reserve(lines.size());
    // A new tracker starts outside any fence, so the second pass sorts the lines exactly as the
    // first did.
    FenceTracker fence;
    for (const QString& line : lines) {
        if (fence.step(line) || isBlankLine(line)) {
            out.append(line);
            continue;
        }
        int removed = 0;
        qsizetype i = 0;
        // Columns are counted, not characters. A tab is removed whole even when fewer than four
        // columns are left to remove: with a minimum of 2, "\tx" becomes "x".
        while (i < line.size() && removed < minimum) {
            if (line.at(i) == u' ')
                removed += 1;
            else if (line.at(i) == u'\t')
                removed += 4;
            else
                break;
            ++i;
        }
        out.append(line.mid(i));
    }
    return out;
}

QString playgroundToMarkdown(const QString& source, const QString& resourceFolder) {
    static const Regex importCocoa(QStringLiteral(R"(^import Cocoa\s*)"));
    static const Regex textLine(QStringLiteral(R"(^//:\s*|^/\*:\s*)"), platform::RegexMultiline);
    static const Regex lineCommentOpen(QStringLiteral(R"(^//:\s*)"), platform::RegexMultiline);
    static const Regex blockOpen(QStringLiteral(R"(^/\*:\s*)"), platform::RegexMultiline);
    static const Regex blockClose(QStringLiteral(R"(\*/\s*$)"));
    static const Regex blank(QStringLiteral(R"(^\s*$)"));
    static const Regex codeComment(QStringLiteral(R"(^\s*//)"));
    static const Regex swiftFence(QStringLiteral("```swift"));
    static const Regex trailingFence(QStringLiteral("\n+```$"));
    static const Regex image(QStringLiteral(R"((!\[.*?\]\()(.*?)\))"));

    // Trimming first puts the import at the very start, the only place where the expression can
    // match.
    QString text = importCocoa.replaceFirst(source.trimmed(), QString());

    QStringList output;
    bool inBlockComment = false;
    bool inCode = false;
    // Holds the lines of an open block comment, since their common indentation is known only when
    // the comment is complete.
    std::optional<QStringList> buffer;
    auto dropTrailingBlankLines = [&] {
        while (!output.isEmpty() && blank.hasMatch(output.last())) output.removeLast();
    };
    // Dereferences the buffer, so it may only be called while one exists; resetting it marks the
    // comment as finished.
    auto flushBuffer = [&] {
        output.append(outdentMarkdownBlock(*buffer));
        buffer.reset();
    };

    QStringList lines = text.split(u'\n');
    // Text with CRLF line ends keeps a carriage return after the split, which would otherwise end
    // up in the output.
    for (QString& line : lines)
        if (line.endsWith(u'\r')) line.chop(1);

    for (QString line : lines) {
        if (inBlockComment || textLine.hasMatch(line)) {
            if (inCode) {
                dropTrailingBlankLines();
                // Text after code closes the fence first. The line feed in this entry, together
                // with the one from the join, leaves an empty line after the fence.
                output.append(QStringLiteral("```\n"));
                inCode = false;
            }
            // Tested before the opening case, so that the closing line ends the comment and its
            // remaining text joins the buffer before the flush.
            if (inBlockComment && blockClose.hasMatch(line)) {
                inBlockComment = false;
                line = blockClose.replaceAll(line, QString());
                if (buffer) {
                    buffer->append(line);
                    flushBuffer();
                } else {
                    output.append(line);
                }
            } else if (blockOpen.hasMatch(line)) {
                inBlockComment = true;
                buffer = QStringList();
                line = blockOpen.replaceFirst(line, QString());
                // "/*: text */" on one line closes where it opens.
                if (blockClose.hasMatch(line)) {
                    inBlockComment = false;
                    buffer->append(blockClose.replaceAll(line, QString()));
                    flushBuffer();
                } else {
                    buffer->append(line);
                }
            } else {
                // "//: # Title" becomes "# Title". Lines in the middle of a block comment come
                // through here as well and go to the buffer.
                line = lineCommentOpen.replaceFirst(line, QString());
                if (inBlockComment && buffer)
                    buffer->append(line);
                else
                    output.append(line);
            }
            continue;
        }
        // A blank line neither opens nor closes a fence, so code with gaps in it stays in one
        // block. Blanks at its end are removed when the fence closes.
        if (blank.hasMatch(line)) {
            output.append(QString());
            continue;
        }
        if (!inCode) {
            output.append(QStringLiteral("```swift"));
            inCode = true;
        }
        output.append(line);
    }

    // A block comment that is still open at the end of the source has not been flushed, and its
    // text would be lost without this.
    if (inBlockComment && buffer && !buffer->isEmpty()) flushBuffer();
    if (inCode) {
        // A line comment that ends the last code block is dropped. If it was the only line, the
        // opening fence is now last and goes too, and inCode is cleared so that no closing fence
        // is added.
        if (!output.isEmpty() && codeComment.hasMatch(output.last())) {
            output.removeLast();
            if (!output.isEmpty() && swiftFence.hasMatch(output.last())) {
                output.removeLast();
                inCode = false;
            }
        }
        dropTrailingBlankLines();
        if (inCode) output.append(QStringLiteral("```"));
    }

    QString markdown = trailingFence.replaceAll(output.join(u'\n'), QStringLiteral("\n```"));

    if (resourceFolder.isEmpty()) return markdown;
    const QString folderName = QFileInfo(resourceFolder).fileName();
    // fileName() is empty for a folder path that ends in a slash; the image paths then stay as
    // they are.
    if (folderName.isEmpty()) return markdown;
    return image.replaceAll(markdown, [&](const RegexMatch& m) {
        QString path = m.captured(markdown, 2);
        // Web addresses and absolute paths do not live in the page's resource folder.
        const bool external = path.startsWith(u'/') || path.contains(QLatin1String("://"));
        // With a folder named "Resources", "![x](a.png)" becomes "![x](Resources/a.png)". A path
        // that already starts with the folder name is kept, so the prefix is not doubled.
        if (!external && !path.startsWith(folderName + u'/')) path = folderName + u'/' + path;
        return m.captured(markdown, 1) + path + u')';
    });
}

QString stripCalloutMarkup(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex callout(
        QStringLiteral(
            R"RE(<div[^>]*class="callout[^"]*"[^>]*>.*?<div[^>]*class="callout-title-inner[^"]*"[^>]*>(.*?)</div>.*?<div[^>]*class="callout-content[^"]*"[^>]*>(.*?)</div>.*?</div>)RE"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);
    static const Regex dataAttributes(QStringLiteral(R"RE(\s*data-callout-[a-z0-9-]*="[^"]*")RE"));
    static const Regex calloutClass(QStringLiteral(R"RE(\s*class="callout[^"]*")RE"));
    static const Regex partClass(
        QStringLiteral(R"RE(\s*class="callout-(title|icon|title-inner|content)[^"]*")RE"));
    static const Regex iconClass(QStringLiteral(R"RE(\s*class="svg-icon[^"]*")RE"));
    static const Regex svg(QStringLiteral(R"(<svg\b[^>]*>.*?</svg>)"), platform::RegexDotAll);

    // Each step runs only when the text holds what its expression needs.
    QString out = html;
    // Has to run before the steps below, since the expression finds title and content by the class
    // attributes they remove. The test ignores case because this expression does; the later ones
    // are case-sensitive and use a plain search.
    if (processing::containsIgnoringCase(out, QLatin1String("callout-title-inner")) &&
        processing::containsIgnoringCase(out, QLatin1String("callout-content")))
        out = callout.replaceAll(out, QStringLiteral("$1\n$2"));
    if (out.contains(QLatin1String("data-callout-")))
        out = dataAttributes.replaceAll(out, QString());
    if (out.contains(QLatin1String("class=\"callout"))) {
        out = calloutClass.replaceAll(out, QString());
        out = partClass.replaceAll(out, QString());
    }
    if (out.contains(QLatin1String("class=\"svg-icon"))) out = iconClass.replaceAll(out, QString());
    // Removes the icons with everything inside them. "." also matches line ends here, so a drawing
    // spread over several lines goes as a whole.
    if (out.contains(QLatin1String("<svg"))) out = svg.replaceAll(out, QString());
    return out;
}

}  // namespace MultiMarkdown
