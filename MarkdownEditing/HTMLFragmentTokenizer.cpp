// The forgiving HTML tokenizer of the HTML paste: one pass over the input, a stack of open
// elements under a sentinel root, forward searches for the ends of comments and raw text.
//
// The input is read by user-perceived characters: a "<", ">", quote, "=" or "/" that carries a
// combining mark is another character and no markup, and CR LF is one white-space character.
// Characters are found on the UTF-16 units directly (an ASCII unit followed by no extending
// code point is a character of its own), so no array of characters is built.
#include "MarkdownEditing/HTMLPaste.h"

#include <QChar>
#include <QHash>
#include <algorithm>
#include <optional>
#include <utility>

#include "MarkdownEditing/TextScanning.h"
#include "platform/core/HexDigits.h"
#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::HTMLPaste {

namespace {

using TextScanning::codePointAt;

class Scanner {
  public:
    explicit Scanner(const QString& s) : m_s(s), m_n(s.size()) {}

    qsizetype size() const { return m_n; }

    // The end of the character that starts at i.
    qsizetype charEnd(qsizetype i) const {
        const char16_t c = m_s[i].unicode();
        if (c == u'\r') return (i + 1 < m_n && m_s[i + 1] == u'\n') ? i + 2 : i + 1;
        int units = 1;
        const char32_t cp = c < 0x80 ? c : codePointAt(m_s, i, &units);
        qsizetype j = i + units;
        // Controls never take marks.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return j;
        while (j < m_n) {
            if (m_s[j].unicode() < 0x300) break;
            int more = 1;
            const char32_t next = codePointAt(m_s, j, &more);
            if (!platform::TextBreaks::extendsCharacter(next)) break;
            j += more;
        }
        return j;
    }

    // The character at i is the ASCII character c, alone.
    bool is(qsizetype i, char16_t c) const {
        return i < m_n && m_s[i].unicode() == c && TextScanning::standsAlone(m_s, i);
    }

    bool isSpace(qsizetype i) const {
        return i < m_n && TextScanning::isWhitespaceOrNewline(codePointAt(m_s, i));
    }

    // Letters and digits by their first code point, "-" and ":".
    bool isNameCharacter(qsizetype i) const {
        if (i >= m_n) return false;
        const char16_t c = m_s[i].unicode();
        if (c < 0x80) {
            if (!TextScanning::standsAlone(m_s, i)) {
                // An ASCII letter or digit with a mark is still a letter or digit.
                return QChar::isLetterOrNumber(c);
            }
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                   (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
        }
        return QChar::isLetterOrNumber(codePointAt(m_s, i));
    }

    qsizetype skipSpaces(qsizetype i) const {
        while (i < m_n && isSpace(i)) i = charEnd(i);
        return i;
    }

    // The end of the name that starts at i (after white space already skipped).
    qsizetype nameEnd(qsizetype i) const {
        while (i < m_n && isNameCharacter(i)) i = charEnd(i);
        return i;
    }

    // Just past the next ">" outside single or double quotes, or the end.
    qsizetype pastTagEnd(qsizetype i) const {
        char16_t quote = 0;
        while (i < m_n) {
            if (quote) {
                if (is(i, quote)) quote = 0;
            } else if (is(i, u'"') || is(i, u'\'')) {
                quote = m_s[i].unicode();
            } else if (is(i, u'>')) {
                return i + 1;
            }
            i = charEnd(i);
        }
        return m_n;
    }

    // The next "<" character at or after i, or the end.
    qsizetype nextTagOpen(qsizetype i) const {
        while (i < m_n) {
            const qsizetype at = m_s.indexOf(u'<', i);
            if (at < 0) return m_n;
            if (TextScanning::standsAlone(m_s, at)) return at;
            i = at + 1;
        }
        return m_n;
    }

    // Just past the first "-->" at or after i, or the end.
    qsizetype pastCommentEnd(qsizetype i) const {
        while (i < m_n) {
            const qsizetype at = m_s.indexOf(QStringLiteral("-->"), i);
            if (at < 0) return m_n;
            if (is(at, u'-') && is(at + 1, u'-') && is(at + 2, u'>')) return at + 3;
            i = at + 1;
        }
        return m_n;
    }

    // The ASCII word at i, each character alone, compared case-insensitively.
    bool matchesWord(qsizetype i, QLatin1StringView word) const {
        if (i + word.size() > m_n) return false;
        for (qsizetype k = 0; k < word.size(); ++k) {
            const char16_t c = m_s[i + k].unicode();
            const char16_t w = char16_t(word[k].unicode());
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            if (lower != w || !TextScanning::standsAlone(m_s, i + k)) return false;
        }
        return true;
    }

    // Just past the end tag of a raw-text element, searched from i, or the end.
    qsizetype pastRawTextEnd(qsizetype i, const QString& name) const {
        const QByteArray latin = name.toLatin1();
        const QLatin1StringView word(latin.constData(), latin.size());
        while (i < m_n) {
            const qsizetype at = m_s.indexOf(QStringLiteral("</"), i);
            if (at < 0) return m_n;
            if (is(at, u'<') && is(at + 1, u'/') && matchesWord(at + 2, word))
                return pastTagEnd(at + 2 + word.size());
            i = at + 1;
        }
        return m_n;
    }

    QString mid(qsizetype from, qsizetype to) const { return m_s.mid(from, to - from); }

  private:
    const QString& m_s;
    qsizetype m_n;
};

bool isVoidElement(const QString& name) {
    static const QStringList voids = {"area",  "base", "br",   "col",  "embed",
                                      "hr",    "img",  "input", "link", "meta",
                                      "source", "track", "wbr"};
    return voids.contains(name);
}

// The open elements. Past the depth limit only the names of further open elements are kept,
// so closing tags still match what they would have closed; their content lands in the deepest
// element kept.
class OpenElements {
  public:
    OpenElements() {
        m_stack.push_back(HTMLNode::element(QStringLiteral("root")));
        ++m_counts[m_stack.back().name];
    }

    HTMLNode& top() { return m_stack.back(); }

    void append(HTMLNode node) { m_stack.back().children.push_back(std::move(node)); }

    void open(HTMLNode element) {
        ++m_counts[element.name];
        if (int(m_stack.size()) - 1 < kMaxDepth)
            m_stack.push_back(std::move(element));
        else
            m_flattened.push_back(std::move(element.name));
    }

    void close(const QString& name) {
        const auto count = m_counts.constFind(name);
        if (count == m_counts.constEnd() || *count == 0) return;  // nothing of that name is open
        while (!m_flattened.empty()) {
            const QString popped = std::move(m_flattened.back());
            m_flattened.pop_back();
            --m_counts[popped];
            if (popped == name) return;
        }
        while (m_stack.size() > 1) {
            HTMLNode popped = std::move(m_stack.back());
            m_stack.pop_back();
            --m_counts[popped.name];
            const bool matches = popped.name == name;
            m_stack.back().children.push_back(std::move(popped));
            if (matches) return;
        }
    }

    HTMLNode finish() {
        m_flattened.clear();
        while (m_stack.size() > 1) {
            HTMLNode popped = std::move(m_stack.back());
            m_stack.pop_back();
            m_stack.back().children.push_back(std::move(popped));
        }
        return std::move(m_stack.back());
    }

  private:
    std::vector<HTMLNode> m_stack;
    std::vector<QString> m_flattened;
    QHash<QString, int> m_counts;  // open elements by name, root and flattened ones included
};

// The character a numeric reference at `at` ("&#65;", "&#x41;"; lowercase x only) names, and
// the index just past it. A number that overflows 32 bits or is no scalar value is no reference;
// NUL, which a document must not hold, becomes U+FFFD.
std::optional<std::pair<char32_t, qsizetype>> numericReferenceAt(const QString& s, qsizetype at) {
    const qsizetype n = s.size();
    qsizetype k = at + 2;
    const bool hex = k < n && s[k] == u'x';
    if (hex) ++k;
    const qsizetype digits = k;
    quint64 value = 0;
    while (k < n) {
        const int d = platform::digitValue(s[k].unicode(), hex);
        if (d < 0) break;
        if (value <= 0xFFFFFFFFull) value = value * (hex ? 16 : 10) + quint64(d);
        ++k;
    }
    if (k == digits || k >= n || s[k] != u';') return std::nullopt;
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::make_pair(value == 0 ? U'\uFFFD' : char32_t(value), k + 1);
}

}  // namespace

QString decodeEntities(const QString& text) {
    if (!text.contains(u'&')) return text;
    // One pass from the left: what a reference gives is text, never read again as a reference,
    // so "&amp;#60;" stays the text "&#60;" that the page showed.
    static const std::pair<QLatin1String, QChar> named[] = {
        {QLatin1String("&amp;"), u'&'},   {QLatin1String("&lt;"), u'<'},
        {QLatin1String("&gt;"), u'>'},    {QLatin1String("&quot;"), u'"'},
        {QLatin1String("&apos;"), u'\''}, {QLatin1String("&nbsp;"), u' '}};
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && at < n; at = text.indexOf(u'&', at)) {
        qsizetype past = -1;
        QString replacement;
        if (at + 1 < n && text[at + 1] == u'#') {
            if (const auto ref = numericReferenceAt(text, at)) {
                replacement = QString::fromUcs4(&ref->first, 1);
                past = ref->second;
            }
        } else {
            for (const auto& [name, c] : named)
                if (QStringView(text).mid(at).startsWith(name)) {
                    replacement = c;
                    past = at + name.size();
                    break;
                }
        }
        if (past < 0) {
            ++at;
            continue;
        }
        out.append(QStringView(text).mid(copied, at - copied));
        out.append(replacement);
        copied = at = past;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

Attributes parseAttributes(const QString& html, qsizetype from) {
    const Scanner sc(html);
    const qsizetype n = sc.size();
    Attributes result;
    qsizetype i = std::clamp<qsizetype>(from, 0, n);
    for (;;) {
        i = sc.skipSpaces(i);
        if (i >= n) break;
        if (sc.is(i, u'>')) {
            ++i;
            break;
        }
        if (sc.is(i, u'/')) {
            result.selfClosing = true;
            ++i;
            continue;
        }
        const qsizetype nameEnd = sc.nameEnd(i);
        if (nameEnd == i) break;  // punctuation: the rest of the tag becomes text
        QString name = sc.mid(i, nameEnd).toLower();
        i = sc.skipSpaces(nameEnd);
        QString value;
        if (sc.is(i, u'=')) {
            i = sc.skipSpaces(i + 1);
            if (sc.is(i, u'"') || sc.is(i, u'\'')) {
                const char16_t quote = html[i].unicode();
                qsizetype j = i + 1;
                while (j < n && !sc.is(j, quote)) j = sc.charEnd(j);
                value = sc.mid(i + 1, j);
                i = j < n ? j + 1 : n;
            } else {
                qsizetype j = i;
                while (j < n && !sc.isSpace(j) && !sc.is(j, u'>') && !sc.is(j, u'/'))
                    j = sc.charEnd(j);
                value = sc.mid(i, j);
                i = j;
            }
        }
        if (value.contains(u'&')) value = decodeEntities(value);
        result.attrs.insert(name, value);
    }
    result.position = i;
    return result;
}

HTMLNode parse(const QString& html) {
    const Scanner sc(html);
    const qsizetype n = sc.size();
    OpenElements open;
    qsizetype i = 0;
    while (i < n) {
        if (!sc.is(i, u'<')) {
            const qsizetype end = sc.nextTagOpen(i);
            open.append(HTMLNode::textNode(decodeEntities(sc.mid(i, end))));
            i = end;
            continue;
        }
        if (sc.is(i + 1, u'!') && sc.is(i + 2, u'-') && sc.is(i + 3, u'-')) {
            i = sc.pastCommentEnd(i + 4);
            continue;
        }
        const qsizetype k = i + 1;
        if (k >= n) break;  // a "<" at the very end is dropped
        if (sc.is(k, u'/')) {
            const qsizetype start = sc.skipSpaces(k + 1);
            const qsizetype end = sc.nameEnd(start);
            const QString name = sc.mid(start, end).toLower();
            i = sc.pastTagEnd(end);
            open.close(name);
            continue;
        }
        if (sc.is(k, u'!') || sc.is(k, u'?')) {
            i = sc.pastTagEnd(k + 1);
            continue;
        }
        const qsizetype start = sc.skipSpaces(k);
        const qsizetype end = sc.nameEnd(start);
        const QString name = sc.mid(start, end).toLower();
        Attributes attributes = parseAttributes(html, end);
        i = attributes.position;
        if (name.isEmpty()) continue;
        if (attributes.selfClosing || isVoidElement(name)) {
            open.append(HTMLNode::element(name, std::move(attributes.attrs)));
        } else if (name == u"script" || name == u"style" || name == u"title") {
            // A page's title is not part of its text either.
            i = sc.pastRawTextEnd(i, name);
        } else {
            open.open(HTMLNode::element(name, std::move(attributes.attrs)));
        }
    }
    return open.finish();
}

}  // namespace MarkdownEditing::HTMLPaste
