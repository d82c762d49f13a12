#include "app/pipeline/VTOpenElementClosing.h"

#include <vector>

#include "app/processing/VTTextScan.h"

namespace {

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool oneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QLatin1StringView(n)) return true;
    return false;
}

bool isVoid(const QString& name) {
    return oneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link",
                        "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
bool isRawText(const QString& name) {
    return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "noscript"});
}

// An end tag does not reach past these to an element of its name further out.
bool isScopeBoundary(const QString& name) {
    return oneOf(name, {"table", "td", "th", "caption", "object", "applet", "marquee", "template",
                        "svg", "math"});
}

// Open elements whose end tag, added where the parser already closed them, would make an
// element of its own; the parser closes them itself at the next block end.
bool isClosedImplicitly(const QString& name) { return name == QLatin1StringView("p"); }

struct Tag {
    QString name;
    qsizetype end = -1;       // just after '>', or -1 when the text ends inside the tag
    bool selfClosing = false;
    QString unfinished;       // what ends the tag when the text ends inside it
};

// Reads the tag whose name starts at `from`; attribute values in quotes may hold '>'.
Tag readTag(QStringView s, qsizetype from) {
    Tag tag;
    const qsizetype n = s.size();
    qsizetype i = from;
    while (i < n && !isSpace(s[i]) && s[i] != u'/' && s[i] != u'>') ++i;
    tag.name = s.sliced(from, i - from).toString().toLower();
    while (i < n) {
        const QChar c = s[i];
        if (c == u'>') {
            tag.selfClosing = i > from && s[i - 1] == u'/';
            tag.end = i + 1;
            return tag;
        }
        if (c == u'=') {
            ++i;
            while (i < n && isSpace(s[i])) ++i;
            if (i < n && (s[i] == u'"' || s[i] == u'\'')) {
                const QChar quote = s[i];
                const qsizetype close = s.indexOf(quote, i + 1);
                if (close < 0) {
                    tag.unfinished = QString(quote) + u'>';
                    return tag;
                }
                i = close + 1;
                continue;
            }
            continue;
        }
        ++i;
    }
    tag.unfinished = QStringLiteral(">");
    return tag;
}

}  // namespace

QString VTClosersForOpenElements(QStringView s) {
    std::vector<QString> open;
    QString ending;  // what ends a comment, tag or raw text the text stops inside
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (ending.isEmpty()) {
        i = s.indexOf(u'<', i);
        if (i < 0 || i + 1 >= n) break;
        const QChar next = s[i + 1];
        if (next == u'!' || next == u'?') {
            if (s.sliced(i).startsWith(u"<!--")) {
                const QStringView rest = s.sliced(i + 4);
                if (rest.startsWith(u">")) { i += 5; continue; }
                if (rest.startsWith(u"->")) { i += 6; continue; }
                const qsizetype close = vtscan::indexOf(s, QLatin1StringView("-->"), i + 4);
                if (close < 0) { ending = QStringLiteral("-->"); break; }
                i = close + 3;
                continue;
            }
            const qsizetype close = s.indexOf(u'>', i + 2);
            if (close < 0) { ending = QStringLiteral(">"); break; }
            i = close + 1;
            continue;
        }
        if (next == u'/' && i + 2 < n && isAsciiLetter(s[i + 2])) {
            const Tag tag = readTag(s, i + 2);
            if (tag.end < 0) { ending = tag.unfinished; break; }
            i = tag.end;
            for (qsizetype k = qsizetype(open.size()) - 1; k >= 0; --k) {
                if (open[size_t(k)] == tag.name) {
                    open.resize(size_t(k));
                    break;
                }
                if (isScopeBoundary(open[size_t(k)])) break;
            }
            continue;
        }
        if (!isAsciiLetter(next)) { ++i; continue; }
        const Tag tag = readTag(s, i + 1);
        if (tag.end < 0) {
            ending = tag.unfinished;
            if (!isVoid(tag.name) && !isRawText(tag.name)) open.push_back(tag.name);
            if (isRawText(tag.name)) ending += QStringLiteral("</") + tag.name + u'>';
            break;
        }
        i = tag.end;
        if (isVoid(tag.name)) continue;
        bool foreign = false;
        for (const QString& name : open)
            if (name == QLatin1StringView("svg") || name == QLatin1StringView("math")) foreign = true;
        if (tag.selfClosing && (foreign || tag.name == QLatin1StringView("svg") ||
                                tag.name == QLatin1StringView("math")))
            continue;
        if (isRawText(tag.name) && !foreign) {
            // Its text runs to the first end tag of its name.
            const QString endTag = QStringLiteral("</") + tag.name;
            qsizetype at = i;
            for (;;) {
                at = vtscan::indexOfNoCase(s, QLatin1StringView(endTag.toLatin1()), at);
                if (at < 0) break;
                const qsizetype after = at + endTag.size();
                if (after >= n || isSpace(s[after]) || s[after] == u'/' || s[after] == u'>') break;
                at = after;
            }
            if (at < 0) { ending = endTag + u'>'; break; }
            const qsizetype close = s.indexOf(u'>', at);
            if (close < 0) { ending = QStringLiteral(">"); break; }
            i = close + 1;
            continue;
        }
        open.push_back(tag.name);
    }
    QString closers = ending;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (!isClosedImplicitly(*it)) closers += QStringLiteral("</") + *it + u'>';
    return closers;
}

QString VTPageClosingOpenElements(const QString& page) {
    static const QString kOpen = QStringLiteral("<div id=\"wrapper\">");
    static const QString kEnd = QStringLiteral("<!-- ##END VANTRY WRAPPER## -->");
    const qsizetype open = vtscan::find(page, kOpen);
    if (open < 0) return page;
    const qsizetype start = open + kOpen.size();
    const qsizetype end = vtscan::find(page, kEnd, start);
    if (end < 0) return page;
    const QString closers = VTClosersForOpenElements(QStringView(page).sliced(start, end - start));
    if (closers.isEmpty()) return page;
    QString closed = page;
    closed.insert(end, closers + u'\n');
    return closed;
}
