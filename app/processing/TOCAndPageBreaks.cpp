#include "app/processing/TOCAndPageBreaks.h"

#include "app/processing/TextSearch.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using platform::Regex;
using VTNSString::scanning::Edit;
using VTNSString::scanning::isLineTerminator;

namespace VTNSString {
namespace {

struct Block {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The fenced blocks that
//   ^[ \t]{0,3}(`{3,}|~{3,})[^\r\n]*\r?\n.*?^[ \t]{0,3}\1[ \t]*$   (dot-all, multi-line)
// finds: an opening marker line, then the first later line that holds exactly that marker. When
// no such line exists the engine retries with a shorter marker (down to three), and so does
// this. Closing lines are indexed by character and length up front, so a text full of fences
// that never close is not rescanned from every one of them.
QList<Block> tocFencedBlocks(const QString& text) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();

    // Line starts as "^" sees them in multi-line mode: after any line terminator, a "\r\n" pair
    // counting as one.
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < n; ++i) {
        if (!isLineTerminator(s[i].unicode())) continue;
        if (s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n') ++i;
        starts.append(i + 1);
    }

    struct Marker {
        QChar c;
        qsizetype length = 0;
        qsizetype end = 0;  // index after the run
    };
    auto markerAt = [&](qsizetype p) -> std::optional<Marker> {
        qsizetype i = p;
        while (i < n && i - p < 3 && (s[i] == u' ' || s[i] == u'\t')) ++i;
        if (i >= n || (s[i] != u'`' && s[i] != u'~')) return std::nullopt;
        const QChar c = s[i];
        qsizetype j = i;
        while (j < n && s[j] == c) ++j;
        return Marker{c, j - i, j};
    };

    // Closing lines by (character, exact length): the marker, then only blanks to the line end.
    QHash<std::pair<char16_t, qsizetype>, QList<qsizetype>> closers;
    QHash<qsizetype, qsizetype> closerEnd;  // line start -> end of its match
    for (qsizetype p : starts) {
        const auto m = markerAt(p);
        if (!m) continue;
        qsizetype j = m->end;
        while (j < n && (s[j] == u' ' || s[j] == u'\t')) ++j;
        if (j < n && !isLineTerminator(s[j].unicode())) continue;
        closers[{m->c.unicode(), m->length}].append(p);
        closerEnd.insert(p, j);
    }

    QList<Block> blocks;
    qsizetype resumeAt = 0;
    for (qsizetype p : starts) {
        if (p < resumeAt) continue;
        const auto m = markerAt(p);
        if (!m || m->length < 3) continue;
        // The rest of the opening line, then "\r"? and "\n".
        qsizetype r = m->end;
        while (r < n && s[r] != u'\r' && s[r] != u'\n') ++r;
        if (r < n && s[r] == u'\r') ++r;
        if (r >= n || s[r] != u'\n') continue;
        const qsizetype bodyStart = r + 1;
        for (qsizetype length = m->length; length >= 3; --length) {
            const auto it = closers.constFind({m->c.unicode(), length});
            if (it == closers.constEnd()) continue;
            const auto next = std::lower_bound(it->cbegin(), it->cend(), bodyStart);
            if (next == it->cend()) continue;
            const qsizetype end = closerEnd.value(*next);
            blocks.append({p, end});
            resumeAt = end;
            break;
        }
    }
    return blocks;
}

// Shared line scanner of the page-break and slash-comment rewrites: lines inside fences stay.
QString rewriteLinesOutsideFences(const QString& text,
                                  const std::function<std::optional<QString>(const QString&)>& fn) {
    static const Regex fence(QStringLiteral(R"(^[ \t]*(`{3,}|~{3,}))"));
    QStringList lines = text.split(QLatin1Char('\n'));
    bool inFence = false;
    QChar openChar;
    bool changed = false;
    for (QString& line : lines) {
        const QChar first = scanning::firstAfterIndent(line, line.size());
        const bool maybeFence = first == u'`' || first == u'~';
        if (const auto m = maybeFence ? fence.firstMatch(line) : std::nullopt) {
            const QChar c = line[m->start(1)];
            if (!inFence) {
                inFence = true;
                openChar = c;
            } else if (c == openChar) {
                inFence = false;
            }
            continue;
        }
        if (inFence) continue;
        if (auto replaced = fn(line)) {
            line = *replaced;
            changed = true;
        }
    }
    return changed ? lines.join(QLatin1Char('\n')) : text;
}

}  // namespace

QString normalizeTOCMarkers(const QString& text) {
    static const Regex toc(
        QStringLiteral(R"(^[ \t]*\{\{TOC(?:\s*:\s*([1-6])\s*-\s*([1-6]))?\}\}[ \t]*$)"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    if (!toc.isValid()) {
        DDLogError(QStringLiteral("TOC marker pattern unusable: %1").arg(toc.errorString()));
        return text;
    }
    // Every marker opens with "{{", without case and rare in prose: a text without it is read
    // once for it, instead of at each place of the marker's "c", which stands in most words.
    if (text.isEmpty() || processing::indexOfLiteral(text, u"{{") < 0 ||
        !processing::containsIgnoringCase(text, QLatin1String("{{toc")))
        return text;
    QList<platform::RegexMatch> requests = toc.allMatches(text);
    if (requests.isEmpty()) return text;

    const QList<Block> blocks = tocFencedBlocks(text);
    requests.removeIf([&](const platform::RegexMatch& m) {
        // The first block that ends after the request starts is the only one that can overlap.
        const auto it = std::upper_bound(blocks.cbegin(), blocks.cend(), m.start(),
                                         [](qsizetype pos, const Block& b) { return pos < b.end; });
        return it != blocks.cend() && it->start < m.end();
    });
    if (requests.isEmpty()) return text;

    QList<Edit> edits;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const platform::RegexMatch& m = requests[i];
        QString replacement;
        if (i == 0) {
            replacement = m.hasGroup(1) ? QStringLiteral("<!--TOC min%1 max%2-->")
                                              .arg(m.captured(text, 1), m.captured(text, 2))
                                        : QStringLiteral("<!--TOC-->");
        }
        edits.append({m.start(), m.end(), replacement});
    }
    return scanning::applyEdits(text, edits);
}

QString stringByConvertingPlusPageBreaks(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex plusLine(QStringLiteral(R"(^\+{3,}\s*$)"));
    return rewriteLinesOutsideFences(text, [](const QString& line) -> std::optional<QString> {
        if (!line.startsWith(QLatin1String("+++")) || !plusLine.hasMatch(line)) {
            return std::nullopt;
        }
        return QStringLiteral("<!--BREAK-->");
    });
}

QString stringByConvertingSlashComments(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex slashLine(QStringLiteral(R"(^// ?(.*?)\r?$)"));
    return rewriteLinesOutsideFences(text, [](const QString& line) -> std::optional<QString> {
        if (!line.startsWith(QLatin1String("//"))) return std::nullopt;
        const auto m = slashLine.firstMatch(line);
        if (!m) return std::nullopt;
        return QStringLiteral("{>>%1<<}").arg(m->captured(line, 1));
    });
}

}  // namespace VTNSString
