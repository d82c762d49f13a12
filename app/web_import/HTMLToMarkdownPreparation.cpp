// The text passes around the parse of HTMLToMarkdownConverter: the preparation that makes
// typical HTML fit for the parser and drops what would only disturb the Markdown, the heading
// map of rich-text paragraph classes, and the clean-up of the finished Markdown.
#include <QHash>

#include "app/web_import/HTMLToMarkdownConverter.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

const char* const kEmphasisTags[] = {"i", "b", "em", "strong"};

constexpr uint32_t kCaseless = platform::RegexCaseInsensitive;
constexpr uint32_t kCaselessDotAll = platform::RegexCaseInsensitive | platform::RegexDotAll;

QString repeatUntilStable(QString text, const Regex& re, const QString& templ) {
    for (;;) {
        const QString next = re.replaceAll(text, templ);
        if (next == text) return text;
        text = next;
    }
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiAlnum(QChar c) {
    return isAsciiLetter(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

// White space as the regular-expression engine's "\s" sees it.
bool isPatternSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u == '\t' || u == '\n' || u == '\f' || u == '\r' || u == 0x0B) return true;
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool hasPageBreakClass(QStringView attributes) {
    static const Regex re(QStringLiteral("(?:^|\\s)class\\s*=\\s*([\"'])page-break\\1"),
                          platform::RegexCaseInsensitive);
    return re.hasMatch(attributes.toString());
}

// Elements whose content is only white space are removed with their tags, inner ones first,
// as repeated passes of "<([a-z][a-z0-9]*)(?:\s[^>]*)?>\s*</\1>" would, in one pass: every start
// tag that has seen nothing but white space and removed elements since it opened waits on a
// stack, and its end tag removes it. Page-break divisions stay, and so do table cells, so the
// cells after an empty one keep their columns.
QString removeEmptyElements(const QString& html) {
    struct Open {
        QString name;
        qsizetype outputStart;
    };
    QString out;
    out.reserve(html.size());
    QList<Open> stack;
    const qsizetype n = html.size();
    // Past the last ">" no tag can close: no search from there (keeps unclosed "<" linear).
    const qsizetype lastGt = html.lastIndexOf(QLatin1Char('>'));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            if (!isPatternSpace(c)) stack.clear();
            out += c;
            ++i;
            continue;
        }
        // A start tag of the pattern's form.
        if (i + 1 < n && isAsciiLetter(html.at(i + 1))) {
            qsizetype j = i + 2;
            while (j < n && isAsciiAlnum(html.at(j))) ++j;
            const QString name = html.mid(i + 1, j - i - 1);
            qsizetype close = -1;
            if (j < n && html.at(j) == QLatin1Char('>'))
                close = j;
            else if (j < n && j < lastGt && isPatternSpace(html.at(j)))
                close = html.indexOf(QLatin1Char('>'), j);
            if (close >= 0) {
                const QString lower = name.toLower();
                const bool kept =
                    lower == QLatin1String("td") || lower == QLatin1String("th") ||
                    (lower == QLatin1String("div") &&
                     hasPageBreakClass(QStringView(html).mid(j, close - j)));
                if (kept)
                    stack.clear();
                else
                    stack.append({lower, out.size()});
                out += QStringView(html).mid(i, close + 1 - i);
                i = close + 1;
                continue;
            }
        }
        // An end tag of the pattern's form that closes the innermost waiting element.
        if (i + 2 < n && html.at(i + 1) == QLatin1Char('/') && isAsciiLetter(html.at(i + 2))) {
            qsizetype j = i + 3;
            while (j < n && isAsciiAlnum(html.at(j))) ++j;
            if (j < n && html.at(j) == QLatin1Char('>') && !stack.isEmpty() &&
                stack.last().name.compare(QStringView(html).mid(i + 2, j - i - 2),
                                          Qt::CaseInsensitive) == 0) {
                out.truncate(stack.takeLast().outputStart);
                i = j + 1;
                continue;
            }
        }
        stack.clear();
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

QString HTMLToMarkdownConverter::moveWhitespaceOutsideEmphasisTags(const QString& html) {
    if (html.isEmpty()) return QLatin1String("");
    QString text = html;
    for (const char* tag : kEmphasisTags) {
        const QString t = QString::fromLatin1(tag);
        if (!text.contains(QLatin1Char('<') + t, Qt::CaseInsensitive) &&
            !text.contains(QLatin1String("</") + t, Qt::CaseInsensitive))
            continue;
        const Regex open(QStringLiteral("<%1>\\s+").arg(t), kCaseless);
        text = open.replaceAll(text, [&](const RegexMatch& m) {
            const qsizetype tagLength = t.size() + 2;
            return text.mid(m.start() + tagLength, m.length() - tagLength) + QLatin1Char('<') + t +
                   QLatin1Char('>');
        });
        const Regex close(QStringLiteral("\\s+</%1>").arg(t), kCaseless);
        text = close.replaceAll(text, [&](const RegexMatch& m) {
            const qsizetype tagLength = t.size() + 3;
            return QLatin1String("</") + t + QLatin1Char('>') +
                   text.mid(m.start(), m.length() - tagLength);
        });
    }
    return text;
}

QString HTMLToMarkdownConverter::expandAppleWhitespaceSpansInHTML(const QString& html) {
    if (html.isEmpty()) return QLatin1String("");
    if (!html.contains(QLatin1String("Apple-"), Qt::CaseInsensitive)) return html;
    static const Regex re(
        QStringLiteral(
            "<span\\s+class=\"Apple-(?:converted-space|tab-span)\"[^>]*>(.*?)</span>"),
        kCaselessDotAll);
    return re.replaceAll(html, [&](const RegexMatch& m) {
        const QString content = m.captured(html, 1);
        QString run;
        for (qsizetype i = 0; i < content.size(); ++i) {
            if (content.at(i) == QLatin1Char('\t')) {
                run += QLatin1String("    ");
                continue;
            }
            // A character reference ("&nbsp;") stands for one space, not one per letter.
            if (content.at(i) == QLatin1Char('&')) {
                const qsizetype semicolon = content.indexOf(QLatin1Char(';'), i);
                if (semicolon > i + 1 && semicolon - i <= 12) i = semicolon;
            }
            run += QLatin1Char(' ');
        }
        return run;
    });
}

QString HTMLToMarkdownConverter::normalizeHTMLForConversion(const QString& html) {
    if (html.isEmpty()) return QLatin1String("");
    QString text = expandAppleWhitespaceSpansInHTML(html);
    static const Regex spans(QStringLiteral("</?span[^>]*>"), kCaseless);
    text = spans.replaceAll(text, QString());
    if (text.contains(QLatin1String("<ul"), Qt::CaseInsensitive)) {
        static const Regex openLists(QStringLiteral("<ul([^>]*)>\\s*<ul[^>]*>"), kCaseless);
        static const Regex closeLists(QStringLiteral("</ul>\\s*</ul>"), kCaseless);
        text = repeatUntilStable(text, openLists, QStringLiteral("<ul$1>"));
        text = repeatUntilStable(text, closeLists, QStringLiteral("</ul>"));
    }
    return text;
}

QString HTMLToMarkdownConverter::htmlByMakingVoidElementsXMLSafe(const QString& html) {
    if (html.isEmpty()) return QLatin1String("");
    static const Regex tags(
        QStringLiteral("<(input|col|source|track|wbr|embed|area|param|base)\\b([^>]*)>"),
        kCaseless);
    static const Regex bare(
        QStringLiteral(
            "(?i)(^|\\s)(checked|disabled|selected|readonly|required|multiple|hidden)(?=\\s|$|/)"));
    return tags.replaceAll(html, [&](const RegexMatch& m) {
        const QString attributes = m.captured(html, 2);
        QString trimmed = attributes;
        while (!trimmed.isEmpty() && (trimmed.endsWith(QLatin1Char(' ')) ||
                                      trimmed.endsWith(QLatin1Char('\t'))))
            trimmed.chop(1);
        if (trimmed.endsWith(QLatin1Char('/'))) return m.captured(html);
        const QString valued = bare.replaceAll(attributes, QStringLiteral("$1$2=\"$2\""));
        return QStringLiteral("<%1%2 />").arg(m.captured(html, 1), valued);
    });
}

std::optional<QMap<QString, int>> HTMLToMarkdownConverter::headingLevelMapFromCocoaStyleContent(
    const QString& css, const QMap<QString, int>* uses) {
    if (css.isEmpty()) return std::nullopt;
    static const Regex fontPatterns[] = {
        Regex(QStringLiteral("p\\.(p\\d+)\\s*\\{[^}]*?font:\\s*([\\d.]+)\\s*px"), kCaseless),
        Regex(QStringLiteral("p\\.(p\\d+)\\s*\\{[^}]*?font-size:\\s*([\\d.]+)\\s*px"), kCaseless)};
    QMap<QString, double> sizes;
    QMap<double, int> matchesPerSize;
    for (const Regex& re : fontPatterns) {
        re.enumerate(css, [&](const RegexMatch& m) {
            bool ok = false;
            const double size = m.captured(css, 2).toDouble(&ok);
            if (!ok || size < 9) return true;
            const QString name = m.captured(css, 1);
            sizes.insert(name, size);
            // One style per class: counted by its rules, every size would be the body's once,
            // and the smallest (a caption's, the code's) would make the body text headings.
            matchesPerSize[size] += uses ? uses->value(name) : 1;
            return true;
        });
    }
    if (sizes.isEmpty()) return std::nullopt;
    // The most used size is the body size; among equals the smallest, as body text is.
    double body = 0;
    int most = -1;
    for (auto it = matchesPerSize.cbegin(); it != matchesPerSize.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            body = it.key();
        }
    }
    QMap<QString, int> levels;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        if (!(it.value() > body + 1)) continue;
        const double ratio = it.value() / body;
        const int level = ratio >= 1.75 ? 3 : ratio >= 1.12 ? 4 : ratio >= 1.05 ? 5 : 0;
        if (level) levels.insert(it.key(), level);
    }
    if (levels.isEmpty()) return std::nullopt;
    return levels;
}

QString HTMLToMarkdownConverter::preparedHTML(const QString& html,
                                              std::optional<QMap<QString, int>>* headingMap) {
    if (headingMap) headingMap->reset();
    QString text = moveWhitespaceOutsideEmphasisTags(html);
    text = normalizeHTMLForConversion(text);
    static const Regex doctype(QStringLiteral("<!DOCTYPE[^>]*>"), kCaseless);
    text = doctype.replaceAll(text, QString());
    if (text.contains(QLatin1String("<style"), Qt::CaseInsensitive)) {
        static const Regex firstStyle(QStringLiteral("<style[^>]*>(.*?)</style>"),
                                      kCaselessDotAll);
        if (const auto m = firstStyle.firstMatch(text); m && headingMap) {
            static const Regex paragraphClass(QStringLiteral("<p\\s+class=\"(p\\d+)\""), kCaseless);
            QMap<QString, int> uses;
            paragraphClass.enumerate(text, [&](const RegexMatch& p) {
                ++uses[p.captured(text, 1)];
                return true;
            });
            *headingMap = headingLevelMapFromCocoaStyleContent(m->captured(text, 1), uses.isEmpty() ? nullptr : &uses);
        }
        static const Regex styles(QStringLiteral("<style[^>]*>.*?</style>"), kCaselessDotAll);
        text = styles.replaceAll(text, QString());
    }
    text = removeEmptyElements(text);
    static const Regex emptyParagraphs(QStringLiteral("<p[^>]*>(<br\\s*/?>)*</p>"), kCaseless);
    text = emptyParagraphs.replaceAll(text, QStringLiteral("\n\n"));
    // Only "hr" and "br" themselves, not longer names that start with them.
    static const Regex rules(QStringLiteral("<hr(?![A-Za-z0-9])[^>]*>"), kCaseless);
    static const Regex breaks(QStringLiteral("<br(?![A-Za-z0-9])[^>]*>"), kCaseless);
    text = rules.replaceAll(text, QStringLiteral("<hr />"));
    text = breaks.replaceAll(text, QStringLiteral("<br />"));
    for (const char* name : {"img", "meta", "link"}) {
        const Regex re(QStringLiteral("<%1([^>]*)>").arg(QLatin1String(name)), kCaseless);
        text = re.replaceAll(text, [&](const RegexMatch& m) {
            QString attributes = m.captured(text, 1);
            QString trimmed = attributes;
            while (!trimmed.isEmpty() && (trimmed.endsWith(QLatin1Char(' ')) ||
                                          trimmed.endsWith(QLatin1Char('\t'))))
                trimmed.chop(1);
            if (trimmed.endsWith(QLatin1Char('/'))) return m.captured(text);
            return QStringLiteral("<%1%2 />").arg(QLatin1String(name), attributes);
        });
    }
    return htmlByMakingVoidElementsXMLSafe(text);
}

// ---------------------------------------------------------------------------------------------
// Clean-up of the Markdown

QString HTMLToMarkdownConverter::stripEmptyEmphasisFromMarkdown(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    if (!markdown.contains(QLatin1Char('*')) && !markdown.contains(QLatin1Char('_')))
        return markdown;
    // A pair counts as empty only when it stands apart (white space or the text's ends on both
    // sides) or its markers touch: a closing marker followed by an opening one ("**a** **b**")
    // is not an empty pair, and one asterisk of "**" is never paired with the other.
    static const Regex patterns[] = {
        Regex(QStringLiteral("(?<!\\S)\\*\\*\\*\\s*\\*\\*\\*(?!\\S)|(?<!\\*)\\*{6}(?!\\*)")),
        Regex(QStringLiteral("(?<!\\S)\\*\\*\\s*\\*\\*(?!\\S)|(?<!\\*)\\*{4}(?!\\*)")),
        Regex(QStringLiteral("(?<!\\S)\\*\\s*\\*(?!\\S)")),
        Regex(QStringLiteral("(?<!\\S)___\\s*___(?!\\S)|(?<!_)_{6}(?!_)")),
        Regex(QStringLiteral("(?<!\\S)__\\s*__(?!\\S)|(?<!_)_{4}(?!_)")),
        Regex(QStringLiteral("(?<![_A-Za-z0-9])_(?![_])\\s*_(?![_A-Za-z0-9])")),
    };
    auto clean = [&](QString chunk) {
        for (const Regex& re : patterns) chunk = repeatUntilStable(chunk, re, QString());
        return chunk;
    };
    // Thematic breaks ("* * *" lines) are left whole: the text between them is cleaned piece by
    // piece, so no match reaches into such a line.
    QString out;
    out.reserve(markdown.size());
    qsizetype chunkStart = 0;
    qsizetype lineStart = 0;
    while (lineStart <= markdown.size()) {
        qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = markdown.size();
        if (QStringView(markdown).mid(lineStart, lineEnd - lineStart) == QLatin1String("* * *")) {
            out += clean(markdown.mid(chunkStart, lineStart - chunkStart));
            out += QLatin1String("* * *");
            chunkStart = lineEnd;
        }
        lineStart = lineEnd + 1;
    }
    out += clean(markdown.mid(chunkStart));
    return out;
}

QString HTMLToMarkdownConverter::stringByRemovingMarkdownEmphasisFromText(const QString& text) {
    if (text.isEmpty()) return text.isNull() ? QString(QLatin1String("")) : text;
    static const Regex patterns[] = {
        Regex(QStringLiteral("\\*\\*\\*([^*]+?)\\*\\*\\*")),
        Regex(QStringLiteral("\\*\\*([^*]+?)\\*\\*")),
        Regex(QStringLiteral("\\*([^*]+?)\\*")),
        Regex(QStringLiteral("___([^_]+?)___")),
        Regex(QStringLiteral("__([^_]+?)__")),
        Regex(QStringLiteral("(?<![_A-Za-z0-9])_([^_]+?)_(?![_A-Za-z0-9])")),
    };
    QString out = text;
    for (const Regex& re : patterns) out = repeatUntilStable(out, re, QStringLiteral("$1"));
    // Unpaired markers are text ("snake_case", "5 * 3"), so they stay.
    qsizetype start = 0;
    qsizetype end = out.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(out.at(start))) ++start;
    while (end > start && blank(out.at(end - 1))) --end;
    return out.mid(start, end - start);
}

namespace {

// Fenced code as the Markdown clean-ups see it: a line that, trimmed, is at least three
// characters long and starts with ``` or ~~~ opens a fence, and one of the same character
// closes it.
class FenceState {
  public:
    // True when the line is a fence line (it changes the state).
    bool step(const QString& line) {
        const QString t = line.trimmed();
        const bool fenceLine = t.size() >= 3 && (t.startsWith(QLatin1String("```")) ||
                                                 t.startsWith(QLatin1String("~~~")));
        if (!fenceLine) return false;
        if (m_fence.isNull())
            m_fence = t.at(0);
        else if (t.at(0) == m_fence)
            m_fence = QChar();
        else
            return false;
        return true;
    }
    bool inside() const { return !m_fence.isNull(); }

  private:
    QChar m_fence;
};

}  // namespace

QString HTMLToMarkdownConverter::stripEmphasisMarkersFromMarkdownHeadingLines(
    const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    if (!markdown.contains(QLatin1Char('#'))) return markdown;
    static const Regex heading(QStringLiteral("^(#{1,6}\\s+)(.+)$"));
    QStringList lines = markdown.split(QLatin1Char('\n'));
    FenceState fence;
    for (QString& line : lines) {
        const bool wasInside = fence.inside();
        if (fence.step(line) || wasInside) continue;
        if (!line.startsWith(QLatin1Char('#'))) continue;
        if (const auto m = heading.firstMatch(line))
            line = m->captured(line, 1) +
                   stringByRemovingMarkdownEmphasisFromText(m->captured(line, 2));
    }
    return lines.join(QLatin1Char('\n'));
}

QString HTMLToMarkdownConverter::collapseExtraBlankLinesOutsideFences(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    FenceState fence;
    int blankRun = 0;
    for (const QString& line : lines) {
        const bool wasInside = fence.inside();
        if (fence.step(line)) {
            out << line;
            blankRun = 0;
            continue;
        }
        if (wasInside) {
            out << line;
            continue;
        }
        QString t = line;
        t.remove(QLatin1Char(' '));
        t.remove(QLatin1Char('\t'));
        if (!t.isEmpty()) {
            out << line;
            blankRun = 0;
        } else if (++blankRun == 1) {
            out << QString();
        }
    }
    return out.join(QLatin1Char('\n'));
}
