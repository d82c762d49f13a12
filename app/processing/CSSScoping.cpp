/*
 * Rewrites the user's CSS so that its selectors apply only inside the preview, and also moves
 * asset paths and generates list styles for tables of contents. The rule scanner walks a range of
 * the text once, copies comments, statements and declarations, and hands each selector of a rule
 * to the selector function. Conditional blocks such as @media are scanned by recursion on their
 * inner range, always with positions in the same string. The scoped rules match only when the body
 * carries the marker class, which a separate function adds to the class list.
 */
#include "app/processing/CSSScoping.h"

#include "platform/core/Log.h"

#include <QUrl>
#include <algorithm>

namespace VTNSString {
namespace {

// The class in this prefix is also spelled out in VTScopableBodyClasses and
// VTBodyClassesAddingAdditionalCSSMarker. The spellings must agree, or the scoped rules match
// nothing.
const QString& scopePrefix() {
    static const QString s = QStringLiteral("body.vt-has-additional-css");
    return s;
}

bool isCSSSpace(QChar c) {
    return c.isSpace();
}

// The position after a quoted string that opens at `p`, or `end` when it does not close.
qsizetype skipString(const QString& css, qsizetype p, qsizetype end) {
    const QChar quote = css[p];
    for (qsizetype i = p + 1; i < end; ++i) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        if (css[i] == u'\\') {
            ++i;
            continue;
        }
        if (css[i] == quote) return i + 1;
    }
    return end;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// The "}" that closes the block opened by the "{" at `open`; -1 when the range ends first.
qsizetype closingBrace(const QString& css, qsizetype open, qsizetype end, bool skipComments) {
    // The opening brace itself is counted first, so the matching "}" is the one met at depth 1. In
    // "{a{}b}" with open at 0, the brace at 3 lowers the depth from 2 to 1 and the one at 5 is
    // returned. Braces in quoted strings do not count.
    int depth = 0;
    for (qsizetype i = open; i < end;) {
        const QChar c = css[i];
        if (isQuote(c)) {
            i = skipString(css, i, end);
            continue;
        }
        if (skipComments && c == u'/' && i + 1 < end && css[i + 1] == u'*') {
            const qsizetype close = css.indexOf(QLatin1String("*/"), i + 2);
            // indexOf searches the whole text, so a comment end found beyond the range is treated
            // like a missing one.
            i = (close < 0 || close + 2 > end) ? end : close + 2;
            continue;
        }
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (depth == 1) return i;
            --depth;
        }
        ++i;
    }
    return -1;
}

// Selectors split at the commas that separate them, not at those inside ":is(a, b)",
// "[title='a,b']" or strings.
QStringList selectorList(const QString& text) {
    // "a:is(b, c), d" gives "a:is(b, c)" and " d". Pieces keep their blanks and may be empty; the
    // caller trims and filters them.
    QStringList pieces;
    int nesting = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (isQuote(c)) {
            i = skipString(text, i, text.size());
            continue;
        }
        if (c == u'(' || c == u'[') {
            ++nesting;
        } else if ((c == u')' || c == u']') && nesting > 0) {
            // The count does not fall below zero, so a stray closing bracket does not stop later
            // commas from splitting.
            --nesting;
        } else if (c == u',' && nesting == 0) {
            pieces.append(text.mid(from, i - from));
            from = i + 1;
        }
        ++i;
    }
    pieces.append(text.mid(from));
    return pieces;
}

bool isClassNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'-';
}

// Joins with exactly one slash: "img//" and "/a.png" give "img/a.png". The root folder "/" is kept
// and gets no second slash, and an empty folder gives the name alone.
QString joinedPath(const QString& folder, const QString& name) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    QString n = name;
    while (n.startsWith(u'/')) n.remove(0, 1);
    if (f.isEmpty()) return n;
    if (f == u'/') return f + n;
    return f + u'/' + n;
}

QString percentEncoded(const QString& text, const QByteArray& allowed) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, allowed));
}

// Both containers get the same suffix, which has to bring its own leading blank or combinator: "
// ul" gives "#wrapper #generated-toc-clone ul,#wrapper #vtreplaced-toc ul{...}".
QString tocRule(const QString& suffix, const QStringList& declarations) {
    QString rule = QStringLiteral("#wrapper #generated-toc-clone") + suffix +
                   QStringLiteral(",#wrapper #vtreplaced-toc") + suffix + u'{';
    for (const QString& d : declarations) rule += d + u';';
    return rule + u'}';
}

}  // namespace

const QStringList& VTScopableBodyClasses() {
    // A selector that starts with one of these classes is attached to body itself; other classes
    // are looked for inside "#wrapper". A class set on the body but absent here would therefore
    // not be reached by a selector that starts with it.
    static const QStringList names = {"vtprinting",      "inverted",       "poetry",
                                      "bandw",           "breakAfterTOC",  "export",
                                      "export-outline",  "export-leanpub", "firstload",
                                      "showpagebreaks",  "autoHyphenate",  "vtcodescroll",
                                      "alwayswrapcode",  "critic",         "vtoutlinestyle",
                                      "nocodebreak",     "vtreadingmode",  "vt-has-additional-css",
                                      "vtexportcomments"};
    return names;
}

const QStringList& VTTOCListStyleNames() {
    // The position is the index that callers pass, and index 2 must remain "decimal" because
    // VTTOCListStyleCSS uses it for missing levels. New names belong at the end.
    static const QStringList names = {
        "upper-roman", "lower-roman", "decimal",     "decimal-leading-zero",
        "upper-alpha", "lower-alpha", "lower-greek", "disc",
        "circle",      "square",      "none"};
    return names;
}

bool VTSelectorStartsWithElement(const QString& selector, const QString& name) {
    if (name.isEmpty()) return false;
    if (selector == name) return true;
    if (!selector.startsWith(name) || selector.size() == name.size()) return false;
    // The character after the name decides, so that "body" is not found in "body-text", where a
    // longer name goes on.
    const QChar next = selector[name.size()];
    return next == u'.' || next == u'#' || next == u':' || next == u'[' || next == u' ' ||
           next == u'\t' || next == u'\n' || next == u'\r';
}

QString VTScopeCSSSelectorToPreviewWrapper(const QString& selector) {
    const QString s = selector.trimmed();
    if (s.isEmpty() || s.startsWith(u'@')) return s;
    if (s == QLatin1String("body")) return scopePrefix();
    // The 4 is the length of "body"; the rest is attached directly, so "body.dark p" becomes
    // "body.vt-has-additional-css.dark p".
    if (VTSelectorStartsWithElement(s, QStringLiteral("body"))) return scopePrefix() + s.mid(4);
    if (s.size() > 1 && s[0] == u'.') {
        // The class name is read to its end before the lookup, so ".export-outline" is looked up
        // as a whole and not as "export". ".poetry p" then becomes
        // "body.vt-has-additional-css.poetry p".
        qsizetype e = 1;
        while (e < s.size() && isClassNameCharacter(s[e])) ++e;
        const QString name = s.mid(1, e - 1);
        if (!name.isEmpty() &&
            (name.startsWith(QLatin1String("vtstyle--")) || VTScopableBodyClasses().contains(name)))
            return scopePrefix() + u'.' + name + s.mid(e);
    }
    // A selector that already names the wrapper must not get a second "#wrapper" in front, which
    // would ask for one wrapper inside another.
    if (s.startsWith(QLatin1String("#wrapper")) ||
        VTSelectorStartsWithElement(s, QStringLiteral("html")) ||
        VTSelectorStartsWithElement(s, QStringLiteral(":root")))
        return scopePrefix() + u' ' + s;
    return scopePrefix() + QStringLiteral(" #wrapper ") + s;
}

QString VTScopeCSSRulesToPreviewWrapper(const QString& css, qsizetype start, qsizetype end) {
    // The range is clamped to the text, and the function calls itself with the inside of a block
    // as the range. Each turn of the loop either moves p forward or leaves the loop.
    end = std::min(end, css.size());
    qsizetype p = std::max<qsizetype>(0, start);
    QString out;
    out.reserve(end - p + 64);
    while (p < end) {
        while (p < end && isCSSSpace(css[p])) ++p;
        if (p >= end) break;

        if (css[p] == u'/' && p + 1 < end && css[p + 1] == u'*') {
            const qsizetype close = css.indexOf(QLatin1String("*/"), p + 2);
            const qsizetype stop = (close < 0 || close + 2 > end) ? end : close + 2;
            out += QStringView(css).mid(p, stop - p);
            p = stop;
            continue;
        }
        if (css[p] == u'}') break;

        if (css[p] == u'@') {
            // The block's opening brace; an at-rule that ends with ";" first ("@import ...;")
            // has no block and is copied as a statement, so the rule after it is still scoped.
            qsizetype open = -1, i = p;
            bool statement = false;
            while (i < end) {
                const QChar c = css[i];
                // Quoted parts are skipped so that a semicolon or brace in a string, as in @import
                // "a;b.css";, does not end the search.
                if (isQuote(c)) {
                    i = skipString(css, i, end);
                    continue;
                }
                if (c == u'{') {
                    open = i;
                    break;
                }
                if (c == u';' || c == u'}') {
                    statement = true;
                    break;
                }
                ++i;
            }
            if (statement) {
                // A semicolon belongs to the statement; a "}" does not and is left for the next
                // turn, which stops there.
                const qsizetype stop = css[i] == u';' ? i + 1 : i;
                out += QStringView(css).mid(p, stop - p);
                p = stop;
                continue;
            }
            const qsizetype close = open < 0 ? -1 : closingBrace(css, open, end, false);
            // Without an opening or a closing brace the rest of the range is copied as it stands
            // and the scan ends.
            if (close < 0) {
                out += QStringView(css).mid(p, end - p);
                break;
            }
            const QString header = css.mid(p, open - p);
            out += header;
            out += u'{';
            // At-rule names ignore case, so "@MEDIA" is recognised as well; the output keeps the
            // header as written.
            const QString lower = header.toLower();
            const bool nested = lower.startsWith(QLatin1String("@media")) ||
                                lower.startsWith(QLatin1String("@supports")) ||
                                lower.startsWith(QLatin1String("@container")) ||
                                lower.startsWith(QLatin1String("@layer"));
            // Only these blocks hold ordinary rules. The contents of @font-face are declarations,
            // and "from" or "50%" in @keyframes are not selectors, so a prefix would break them.
            if (nested)
                out += VTScopeCSSRulesToPreviewWrapper(css, open + 1, close);
            else
                out += QStringView(css).mid(open + 1, close - open - 1);
            out += u'}';
            p = close + 1;
            continue;
        }

        qsizetype open = -1;
        for (qsizetype i = p; i < end;) {
            if (isQuote(css[i])) {
                i = skipString(css, i, end);
                continue;
            }
            if (css[i] == u'{') {
                open = i;
                break;
            }
            ++i;
        }
        if (open < 0) {
            out += QStringView(css).mid(p, end - p);
            break;
        }
        QStringList scoped;
        for (const QString& piece : selectorList(css.mid(p, open - p))) {
            const QString selector = piece.trimmed();
            // Empty pieces, as between the commas of "a,,b", are dropped; otherwise a bare comma
            // would remain and make the whole rule invalid.
            if (!selector.isEmpty()) scoped.append(VTScopeCSSSelectorToPreviewWrapper(selector));
        }
        out += scoped.join(QStringLiteral(", "));
        out += u'{';
        // Comments are skipped here, so a "}" in a comment among the declarations does not end the
        // rule. The block itself is copied unchanged.
        const qsizetype close = closingBrace(css, open, end, true);
        if (close < 0) {
            out += QStringView(css).mid(open + 1, end - open - 1);
            // An unclosed last rule gets a closing brace, so that its block does not swallow CSS
            // placed after it.
            out += u'}';
            break;
        }
        out += QStringView(css).mid(open + 1, close - open - 1);
        out += u'}';
        p = close + 1;
    }
    return out;
}

QString VTBodyClassesAddingAdditionalCSSMarker(const QString& classes, bool hasAdditionalCSS) {
    const QString list = classes.isNull() ? QStringLiteral("") : classes;
    if (!hasAdditionalCSS || list.contains(QLatin1String("vt-has-additional-css"))) return list;
    if (list.isEmpty()) return QStringLiteral("vt-has-additional-css");
    return list + QStringLiteral(" vt-has-additional-css");
}

QString VTRewriteAssetPathsInMarkdown(const QString& markdown, const QString& oldFolder,
                                      const QStringList& fileNames, const QString& newFolder) {
    if (markdown.isNull()) return QStringLiteral("");
    if (markdown.isEmpty() || oldFolder.isEmpty() || newFolder.isEmpty() || fileNames.isEmpty())
        return markdown;
    // The old path is encoded with "?" and ";" left as they are, the new one with both encoded. A
    // bare "?" in a link would begin the query and cut the file name short.
    static const QByteArray queryAllowed("!$&'()*+,/:;=?@");
    static const QByteArray pathAllowed("!$&'()*+,/:=@");
    QString out = markdown;
    for (const QString& name : fileNames) {
        if (name.isEmpty() || name.startsWith(u'.')) continue;
        const QString oldPath = joinedPath(oldFolder, name);
        const QString newPath = joinedPath(newFolder, name);
        const QString oldEncoded = percentEncoded(oldPath, queryAllowed);
        QString newEncoded = percentEncoded(newPath, pathAllowed);
        if (newEncoded.isEmpty()) newEncoded = newPath;
        // The encoded form is replaced separately, and only when it differs from the plain one.
        // With "my pic.png" moved from "img" to "assets", both "img/my%20pic.png" and "img/my
        // pic.png" become "assets/my%20pic.png".
        if (!oldEncoded.isEmpty() && oldEncoded != oldPath) out.replace(oldEncoded, newEncoded);
        out.replace(oldPath, newEncoded);
    }
    return out;
}

QString VTTOCListStyleName(qint64 index) {
    const QStringList& names = VTTOCListStyleNames();
    if (index < 0 || index >= names.size()) return QStringLiteral("decimal");
    return names.at(index);
}

QString VTTOCListStyleCSS(const QList<int>& levelStyles) {
    QStringList names;
    // Exactly six names are stored whatever the length of levelStyles, so the indexing below stays
    // in range; entries beyond the sixth are ignored.
    for (int level = 0; level < 6; ++level)
        names.append(VTTOCListStyleName(level < levelStyles.size() ? levelStyles.at(level) : 2));
    const QString outside = QStringLiteral("list-style-position: outside");
    const QString padding = QStringLiteral("padding-left: 1.6em !important");
    const QString inlinePadding = QStringLiteral("padding-inline-start: 1.6em !important");
    const QString noMargin = QStringLiteral("margin-left: 0");
    const auto type = [](const QString& name) {
        return QStringLiteral("list-style-type: ") + name;
    };

    QStringList lines;
    lines << QStringLiteral("/* base list */")
          << tocRule(QString(), {type(names[0]), outside, padding, inlinePadding, noMargin})
          << QStringLiteral("/* nested lists */")
          << tocRule(QStringLiteral(" ul"),
                     {outside, padding, inlinePadding, noMargin, QStringLiteral("display: block"),
                      QStringLiteral("margin-top: 0.2em")})
          << tocRule(QStringLiteral(" li > ul"),
                     {QStringLiteral("display: block"), QStringLiteral("clear: both")})
          << QStringLiteral("/* level-specific markers */");
    QString nesting;
    for (int level = 1; level < 6; ++level) {
        // Each level adds one " ul": names[1] goes to " ul", names[2] to " ul ul". The longer
        // selector is more specific, so a deeper list is not overridden by the rule of a level
        // above it.
        nesting += QStringLiteral(" ul");
        lines << tocRule(nesting, {type(names[level])});
    }
    lines << QStringLiteral("/* hide markers for explicitly missing items */")
          << tocRule(QStringLiteral(" li.missing"),
                     {QStringLiteral("list-style-type: none !important")})
          << tocRule(QStringLiteral(" li > a"),
                     {QStringLiteral("display: inline"), QStringLiteral("margin-bottom: 0.1em")});
    for (int level = 0; level < 6; ++level) {
        if (!names[level].endsWith(QLatin1String("roman"))) continue;
        // For level 0 the suffix is empty, for level 2 it is ">li>ul>li>ul". The single arg() call
        // fills both places marked %1.
        const QString suffix = QStringLiteral(">li>ul").repeated(level);
        lines << QStringLiteral("#wrapper #generated-toc-clone%1,#wrapper #vtreplaced-toc%1{}")
                     .arg(suffix);
    }
    return lines.join(u'\n');
}

}  // namespace VTNSString
