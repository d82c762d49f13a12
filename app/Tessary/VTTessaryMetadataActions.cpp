// Set, Delete and Strip Metadata, the YAML/MultiMarkdown conversions, and the shaping of
// inserted content as a metadata entry. They work on the text alone.
#include <QList>
#include <algorithm>

#include "app/Tessary/VTTessaryTransformer.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

constexpr uint32_t kLineKey = platform::RegexCaseInsensitive | platform::RegexMultiline;

// The lazy group ends at the first later line that is exactly "---"; without such a line there is
// no front matter.
const Regex& yamlFrontMatter() {
    static const Regex re(QStringLiteral(R"(^---\n([\s\S]*?)\n---\n)"));
    return re;
}
const Regex& pandocBlock() {
    static const Regex re(QStringLiteral(R"(^(%.*\n)+)"));
    return re;
}
const Regex& looseMMDBlock() {
    static const Regex re(QStringLiteral(R"(^((?:[^:\n]+:.*\n)+)\s*\n)"));
    return re;
}
// Compared with looseMMDBlock, a key must start with a letter or digit and go on with letters,
// digits, blanks, "_", "." or "-", but the block may also run to the end of the text with no blank
// line after it.
const Regex& strictMMDBlock() {
    static const Regex re(
        QStringLiteral(R"(^((?:[\p{L}\p{N}][\p{L}\p{N} \t_.-]*:[ \t]*.*\n)+)(?:[ \t]*\n|$))"));
    return re;
}

// A match that begins at the very start of the text.
std::optional<RegexMatch> atStart(const Regex& re, const QString& text) {
    std::optional<RegexMatch> m = re.firstMatch(text);
    if (m && m->start() != 0) return std::nullopt;
    return m;
}

QString trimmedKey(const QVariant& value) {
    QString key = value.toString();
    qsizetype a = 0, b = key.size();
    while (a < b && (key[a] == u' ' || key[a] == u'\t')) ++a;
    while (b > a && (key[b - 1] == u' ' || key[b - 1] == u'\t')) --b;
    return key.mid(a, b - a);
}

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// Wants at least one "key: value" line and, blank lines aside, nothing but entries and the
// indented lines that carry one on. "title: A\n  more" passes; "title: A\nmore" does not, as one
// stray line refuses the whole comment.
bool isMetadataComment(const QString& inner) {
    static const Regex entry(QStringLiteral(R"(^ {0,3}[\p{L}\p{N}][\p{L}\p{N} \t_.-]*:[ \t]+\S)"));
    bool any = false;
    bool afterEntry = false;
    for (const QString& line : inner.split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        if (entry.hasMatch(line)) {
            any = afterEntry = true;
        } else if (afterEntry && (line.startsWith(u' ') || line.startsWith(u'\t'))) {
            continue;
        } else {
            return false;
        }
    }
    return any;
}

// The metadata comments standing one after another from `from` on.
QList<Span> metadataComments(const QString& text, qsizetype from) {
    QList<Span> found;
    qsizetype i = from;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
        if (i >= n || !text.mid(i, 4).startsWith(QLatin1String("<!--"))) break;
        const qsizetype close = text.indexOf(QLatin1String("-->"), i + 4);
        if (close < 0) break;
        const Span span{i, close + 3};
        const QString inner = text.mid(i + 4, close - i - 4).trimmed();
        // A comment that is not metadata is stepped over without ending the run, so entries behind
        // it are still found. One that starts with "vantry:" is left out even when it reads like
        // an entry.
        if (!inner.startsWith(QLatin1String("vantry:"), Qt::CaseInsensitive) &&
            isMetadataComment(inner))
            found.append(span);
        i = span.end;
    }
    return found;
}

// Every line of the key in the part of the text replaced by the entry; false when none.
bool replaceKeyLines(QString& part, const QString& keyPattern, const QString& entry) {
    const Regex re(QStringLiteral("^") + keyPattern + QStringLiteral(R"([ \t]*:.*$)"), kLineKey);
    const QString replaced = re.replaceAll(part, Regex::escapedTemplate(entry));
    // A replacement that changes nothing still counts as found: callers add a new line on false,
    // and would otherwise write a second copy of an entry that already has this value.
    if (replaced == part && !re.hasMatch(part)) return false;
    part = replaced;
    return true;
}

// Reduces a block to "key: value" lines and drops those without a colon or with nothing before it.
// The split is at the first colon, so "time: 10:30" keeps "10:30" as its value.
QString keptMetadataLines(const QString& block, bool rewriteKeys) {
    static const Regex line(QStringLiteral(R"(^(.*?)\s*:\s*(.*?)\s*$)"));
    QStringList kept;
    for (const QString& l : block.split(u'\n')) {
        const std::optional<RegexMatch> m = line.firstMatch(l);
        if (!m) continue;
        QString key = m->captured(l, 1);
        if (key.isEmpty()) continue;
        if (rewriteKeys) {
            // Each character that is no letter or digit becomes "_", and those at the ends go:
            // "(Base Header)" turns into "Base_Header".
            QStringList pieces;
            QString piece;
            for (QChar ch : key) {
                if (ch.isLetterOrNumber()) {
                    piece += ch;
                } else {
                    pieces << piece;
                    piece.clear();
                }
            }
            pieces << piece;
            key = pieces.join(u'_');
            qsizetype a = 0, b = key.size();
            while (a < b && key[a] == u'_') ++a;
            while (b > a && key[b - 1] == u'_') --b;
            key = key.mid(a, b - a);
        }
        kept << QStringLiteral("%1: %2").arg(key, m->captured(l, 2));
    }
    return kept.join(u'\n');
}

}  // namespace

// Writes to the first kind of metadata found, in this order: YAML front matter, comments at the
// top or behind a Pandoc block, the Pandoc block itself, a MultiMarkdown block. With none of them
// a new comment goes in front. A null text, an empty key or a missing value changes nothing.
QString VTTessaryTransformer::setMetadata(const QString& text, const VTTessaryAction& action,
                                          const Context&) {
    const QString key = trimmedKey(action.parameter(QStringLiteral("key")));
    const QVariant value = action.parameter(QStringLiteral("value"));
    if (text.isNull() || key.isEmpty() || !value.isValid()) return text;
    const QString entry = key + QStringLiteral(": ") + value.toString();
    const QString keyPattern = Regex::escapedPattern(key);

    if (const auto yaml = atStart(yamlFrontMatter(), text)) {
        QString block = text.left(yaml->end());
        // With no line for the key, the entry goes just before the closing "---\n", whose length
        // is the 4 taken off.
        if (!replaceKeyLines(block, keyPattern, entry))
            block.insert(block.size() - 4, entry + u'\n');
        return block + text.mid(yaml->end());
    }

    const auto pandoc = atStart(pandocBlock(), text);
    const qsizetype scan = pandoc ? pandoc->end() : 0;
    const QList<Span> comments = metadataComments(text, scan);
    if (!comments.isEmpty()) {
        // Groups 1 and 2 hold the comment marks that share a line with the key, so "<!-- title: A
        // -->" becomes "<!-- title: B -->" and keeps its ends.
        const Regex line(QStringLiteral(R"(^(<!-{2,}[ \t]*)?)") + keyPattern +
                             QStringLiteral(R"([ \t]*:.*?([ \t]*-{2,}>)?$)"),
                         kLineKey);
        const QString templ = QStringLiteral("$1") + Regex::escapedTemplate(entry) +
                              QStringLiteral("$2");
        for (const Span& span : comments) {
            const QString comment = text.mid(span.start, span.end - span.start);
            if (!line.hasMatch(comment)) continue;
            const QString changed = line.replaceAll(comment, templ);
            if (changed == comment) continue;
            return text.left(span.start) + changed + text.mid(span.end);
        }
        // No comment was rewritten, so the entry is added at the last one. If the closing mark has
        // a line of its own, the entry becomes the line above it; otherwise a new comment follows
        // on the next line.
        const Span last = comments.last();
        const QString comment = text.mid(last.start, last.end - last.start);
        const qsizetype newline = comment.lastIndexOf(u'\n');
        QString out = text;
        if (newline >= 0) {
            QString lastLine = comment.mid(newline + 1);
            while (lastLine.startsWith(u' ') || lastLine.startsWith(u'\t')) lastLine.remove(0, 1);
            if (lastLine.startsWith(u'-')) {
                out.insert(last.start + newline + 1, entry + u'\n');
                return out;
            }
        }
        out.insert(last.end, QStringLiteral("\n<!-- %1 -->").arg(entry));
        return out;
    }
    if (pandoc) {
        QString out = text;
        out.insert(pandoc->end(), QStringLiteral("<!-- %1 -->\n").arg(entry));
        return out;
    }
    if (const auto mmd = atStart(strictMMDBlock(), text)) {
        QString block = mmd->captured(text, 1);
        if (!replaceKeyLines(block, keyPattern, entry)) block += entry + u'\n';
        return block + text.mid(mmd->end(1));
    }
    return QStringLiteral("<!-- %1 -->\n\n").arg(entry) + text;
}

// Works in two passes: first one-line comments that open with the key, anywhere in the text, then
// key lines within spans measured on what is left.
QString VTTessaryTransformer::deleteMetadata(const QString& text, const VTTessaryAction& action,
                                             const Context&) {
    const QString key = trimmedKey(action.parameter(QStringLiteral("key")));
    if (text.isNull() || key.isEmpty()) return text;
    const QString keyPattern = Regex::escapedPattern(key);
    const Regex commentEntry(QStringLiteral(R"(^[ \t]*<!-{2,}[ \t]*)") + keyPattern +
                                 QStringLiteral(R"([ \t]*:.*?-{2,}>[ \t]*\n?)"),
                             kLineKey);
    QString out = commentEntry.replaceAll(text, QString());

    // Key lines go only where metadata stands: the front matter, the leading MultiMarkdown
    // block and the metadata comments; the same words in the body stay.
    const Regex keyLine(QStringLiteral("^") + keyPattern + QStringLiteral(R"([ \t]*:.*\n?)"),
                        kLineKey);
    QList<Span> spans;
    qsizetype scan = 0;
    if (const auto yaml = atStart(yamlFrontMatter(), out)) {
        spans.append({0, yaml->end()});
        scan = yaml->end();
    } else if (const auto pandoc = atStart(pandocBlock(), out)) {
        scan = pandoc->end();
    } else if (const auto mmd = atStart(looseMMDBlock(), out)) {
        spans.append({0, mmd->end(1)});
        scan = mmd->end();
    }
    spans.append(metadataComments(out, scan));
    // Last span first, because a cut shifts only what follows it. With spans 0-20 and 21-50,
    // removing ten characters from the second leaves the offsets of the first right.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start > b.start; });
    for (const Span& span : spans) {
        const QString part = out.mid(span.start, span.end - span.start);
        const QString changed = keyLine.replaceAll(part, QString());
        if (changed != part) out = out.left(span.start) + changed + out.mid(span.end);
    }
    return out;
}

QString VTTessaryTransformer::stripMetadata(const QString& text, const VTTessaryAction&,
                                            const Context&) {
    QString out = text;
    if (const auto m = atStart(yamlFrontMatter(), out)) out = out.mid(m->end());
    if (const auto m = atStart(pandocBlock(), out)) out = out.mid(m->end());
    if (const auto m = atStart(looseMMDBlock(), out)) out = out.mid(m->end());
    // Takes whole blank lines only: the match has to end in a line break, so the indent of the
    // first line with text stays, as indented code needs.
    static const Regex blank(QStringLiteral(R"(^(\s*\n)+)"));
    if (const auto m = atStart(blank, out)) out = out.mid(m->end());
    return out;
}

// Nested values are not carried over: list items without a colon are dropped, and the "tags:"
// above them stays as an entry with no value.
QString VTTessaryTransformer::convertYAMLToMMD(const QString& text, const VTTessaryAction&,
                                               const Context&) {
    const auto m = atStart(yamlFrontMatter(), text);
    if (!m) return text;
    const QString kept = keptMetadataLines(m->captured(text, 1), false);
    return (kept.isEmpty() ? QString() : kept + QStringLiteral("\n\n")) + text.mid(m->end());
}

// "Base Header Level: 2\n\nText" becomes "---\nBase_Header_Level: 2\n---\nText". Text without the
// blank line after its entries comes back unchanged.
QString VTTessaryTransformer::convertMMDToYAML(const QString& text, const VTTessaryAction&,
                                               const Context&) {
    const auto m = atStart(looseMMDBlock(), text);
    if (!m) return text;
    const QString kept = keptMetadataLines(m->captured(text, 1), true);
    return (kept.isEmpty() ? QString() : QStringLiteral("---\n%1\n---\n").arg(kept)) +
           text.mid(m->end());
}

// The target text picks the shape, and the order of the tests counts, since YAML text may hold ":
// " too. "Jane" stays "Jane" under "---", becomes "% Jane" under "%", "inserted: Jane" where ": "
// occurs, and otherwise gets a front matter block of its own.
QString VTTessaryTransformer::formatContentForMetadata(const QString& content,
                                                       const QString& text) {
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) return content;
    if (text.startsWith(QLatin1String("---"))) return trimmed + u'\n';
    if (text.startsWith(u'%'))
        return trimmed.startsWith(u'%') ? trimmed + u'\n' : QStringLiteral("% ") + trimmed + u'\n';
    if (text.contains(QLatin1String(": ")))
        return trimmed.contains(QLatin1String(": ")) ? trimmed + u'\n'
                                                     : QStringLiteral("inserted: ") + trimmed + u'\n';
    return QStringLiteral("---\n%1\n---\n\n").arg(content);
}
