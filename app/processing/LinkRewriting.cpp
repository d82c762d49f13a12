/*
 * Rewrites Markdown links from inline to reference form and back. Both directions first swap code
 * blocks and spans for placeholders, rewrite the remaining text by pattern, and then put the code
 * back. Held code is matched to placeholders purely by order, so a rewrite between holding and
 * restoring must not drop, double or reorder them. The reference-to-inline direction also runs
 * behind a user setting, through the last function.
 */
#include "app/processing/LinkRewriting.h"

#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <algorithm>

using platform::Regex;
using platform::RegexMatch;

namespace VTNSString {
namespace {

const QString& blockPlaceholder() {
    static const QString s = QStringLiteral("__CODE_BLOCK__");
    return s;
}

const QString& spanPlaceholder() {
    static const QString s = QStringLiteral("__CODE_SPAN__");
    return s;
}

bool containsPlaceholder(const QString& text) {
    return text.contains(blockPlaceholder()) || text.contains(spanPlaceholder());
}

// Every match replaced by the placeholder, the matched texts collected last to first.
QString holdMatches(const QString& text, const Regex& re, const QString& placeholder,
                    QStringList* held) {
    // The matches are in text order and do not overlap, so copying the gaps between them rebuilds
    // the text.
    const QList<RegexMatch> matches = re.allMatches(text);
    if (matches.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (const RegexMatch& m : matches) {
        out += QStringView(text).mid(from, m.start() - from);
        out += placeholder;
        from = m.end();
    }
    out += QStringView(text).mid(from);
    // `held` may be null, in which case the matched texts are dropped.
    if (held)
        for (qsizetype i = matches.size() - 1; i >= 0; --i) held->append(matches[i].captured(text));
    return out;
}

// One forward pass: the n-th placeholder gets the n-th held text in text order (the list runs
// last to first). Inserted texts are not searched again.
QString restoreMatches(const QString& text, const QString& placeholder, const QStringList& held) {
    if (held.isEmpty() || !text.contains(placeholder)) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // Starts at the end of the list: for codes A and B in text order the list is B, A, and the
    // first placeholder gets A.
    qsizetype next = held.size() - 1;
    while (next >= 0) {
        const qsizetype at = text.indexOf(placeholder, from);
        // With fewer placeholders than held texts, the texts left over are not inserted.
        if (at < 0) break;
        out += QStringView(text).mid(from, at - from);
        out += held.at(next--);
        from = at + placeholder.size();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString trimmedBlanksAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

// Folded id -> definition; among ids that differ only by case the smallest one wins, so the
// choice does not depend on hash order.
QHash<QString, VTReferenceDefinition> foldedDefinitions(const VTReferenceDefinitions& defs) {
    QHash<QString, VTReferenceDefinition> folded;
    for (auto it = defs.cbegin(); it != defs.cend(); ++it) {
        const QString key = it.key().toCaseFolded();
        auto existing = folded.find(key);
        // "Foo" and "foo" share the key "foo"; "Foo" is kept, since capitals sort before small
        // letters.
        if (existing == folded.end() || it.key() < existing->identifier) folded.insert(key, *it);
    }
    return folded;
}

QString inlineLink(const QString& prefix, const QString& linkText, const QString& referenceId,
                   const VTReferenceDefinitions& definitions,
                   const QHash<QString, VTReferenceDefinition>& folded) {
    // An empty id, as in "[Foo][]", means that the link text is the id.
    const QString key = referenceId.isEmpty() ? linkText : referenceId;
    auto it = definitions.constFind(key);
    const VTReferenceDefinition* def = it != definitions.cend() ? &*it : nullptr;
    if (!def) {
        // The exact id is tried first, so case is ignored only when no definition is spelled the
        // same way.
        auto f = folded.constFind(key.toCaseFolded());
        if (f != folded.cend()) def = &*f;
    }
    if (!def) {
        // Without a definition the reference is put together again as it was written.
        return prefix + u'[' + linkText + QStringLiteral("][") + referenceId + u']';
    }
    if (!def->title.isEmpty())
        return prefix + u'[' + linkText + QStringLiteral("](") + def->url + QStringLiteral(" \"") +
               def->title + QStringLiteral("\")");
    return prefix + u'[' + linkText + QStringLiteral("](") + def->url + u')';
}

}  // namespace

QString VTHoldCodeBlocksAndSpans(const QString& text, QStringList* blocks, QStringList* spans) {
    if (text.isEmpty()) return text;
    // The pattern also matches the placeholder word itself. A text that already holds
    // "__CODE_BLOCK__" has it held and restored like code, which keeps the count and order right;
    // the span pattern does the same.
    static const Regex fenced(QStringLiteral(R"(```[\s\S]*?```|~~~[\s\S]*?~~~|__CODE_BLOCK__)"));
    static const Regex span(QStringLiteral(R"(`[^`]+`|__CODE_SPAN__)"));
    // Blocks go first, since the span pattern would otherwise match between the backticks of the
    // fences.
    const QString withoutBlocks = holdMatches(text, fenced, blockPlaceholder(), blocks);
    return holdMatches(withoutBlocks, span, spanPlaceholder(), spans);
}

QString VTRestoreHeldCodeBlocksAndSpans(const QString& text, const QStringList& blocks,
                                        const QStringList& spans) {
    if (text.isEmpty()) return text;
    // The reverse of the holding order: a held span may contain a block placeholder, which must be
    // back in the text before the blocks are restored.
    return restoreMatches(restoreMatches(text, spanPlaceholder(), spans), blockPlaceholder(),
                          blocks);
}

QString VTInlineLinkForReference(const QString& prefix, const QString& linkText,
                                 const QString& referenceId,
                                 const VTReferenceDefinitions& definitions) {
    // Builds the folded table on each call. The whole-text conversion below builds it once and
    // shares it among its links.
    return inlineLink(prefix, linkText, referenceId, definitions, foldedDefinitions(definitions));
}

QString stringByConvertingInlineMarkdownLinksToReferenceLinks(const QString& text) {
    // The link text ends at the first "]" and the address at the first ")". A title is taken as
    // part of the address.
    static const Regex link(QStringLiteral(R"((\!?)\[([^\]]+)\]\(([^\)]+)\))"));
    if (!link.isValid()) {
        DDLogError(QStringLiteral("Inline link pattern failed: ") + link.errorString());
        return text;
    }
    if (text.isEmpty()) return text;
    QStringList blocks, spans;
    const QString held = VTHoldCodeBlocksAndSpans(text, &blocks, &spans);

    QStringList urls;
    QHash<QString, qsizetype> numbers;
    const QString converted = link.replaceAll(held, [&](const RegexMatch& m) -> QString {
        QString url = m.captured(held, 3);
        // Moving code out of its place would put the held code back in the wrong order.
        if (containsPlaceholder(url)) return m.captured(held);
        // A leading "@" is dropped from the address; an address that is just "@" stays.
        if (url.startsWith(u'@') && url.size() > 1) url.remove(0, 1);
        auto it = numbers.constFind(url);
        qsizetype number;
        if (it == numbers.cend()) {
            urls.append(url);
            // Read after the append, so numbers start at 1 and match the order of `urls`. Two
            // links to one address share a number: addresses a, b, a give 1, 2, 1.
            number = urls.size();
            numbers.insert(url, number);
        } else {
            number = *it;
        }
        return m.captured(held, 1) + u'[' + m.captured(held, 2) + QStringLiteral("][") +
               QString::number(number) + u']';
    });

    QString out = VTRestoreHeldCodeBlocksAndSpans(converted, blocks, spans);
    // Added after the code is restored, so the definitions take no part in the placeholder search.
    for (qsizetype i = 0; i < urls.size(); ++i)
        out += QStringLiteral("\n[") + QString::number(i + 1) + QStringLiteral("]: ") + urls.at(i);
    return out;
}

QString stringByConvertingReferenceMarkdownLinksToInlineLinks(const QString& text) {
    if (text.isEmpty()) return text;
    // Matched against one trimmed line at a time, so "^" and "$" stand for the ends of that line.
    static const Regex definition(QStringLiteral(R"(^\[([^\]]+)\]:\s+(.+)$)"));
    static const Regex title(QStringLiteral(R"RE(\s+"([^"]*)"\s*$)RE"));
    // Both bracket pairs are needed; a lone "[text]" is not touched.
    static const Regex reference(QStringLiteral(R"((\!?)\[([^\]]*)\]\[([^\]]*)\])"));
    if (!definition.isValid() || !title.isValid() || !reference.isValid()) {
        DDLogError(QStringLiteral("Reference link patterns failed to compile"));
        return text;
    }

    QStringList blocks, spans;
    QString held = VTHoldCodeBlocksAndSpans(text, &blocks, &spans);
    if (held.contains(u'\r')) {
        // Pairs go first, or each "\r\n" would become two line feeds. The held code is out of the
        // text here and keeps its own line breaks.
        held.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        held.replace(u'\r', u'\n');
    }

    VTReferenceDefinitions definitions;
    QStringList kept;
    const QStringList lines = held.split(u'\n');
    kept.reserve(lines.size());
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        const auto m = trimmed.isEmpty() ? std::nullopt : definition.firstMatch(trimmed);
        const QString id = m ? m->captured(trimmed, 1) : QString();
        // Footnotes are not links; a definition holding code stays where its code is.
        if (!m || id.startsWith(u'^') || containsPlaceholder(trimmed)) {
            kept.append(line);
            continue;
        }
        const QString rest = m->captured(trimmed, 2).trimmed();
        VTReferenceDefinition def;
        def.identifier = id;
        if (const auto t = title.firstMatch(rest)) {
            def.title = t->captured(rest, 1);
            def.url = trimmedBlanksAndTabs(rest.left(t->start()));
        } else {
            def.url = rest;
        }
        if (def.url.size() > 2 && def.url.startsWith(u'<') && def.url.endsWith(u'>'))
            def.url = def.url.mid(1, def.url.size() - 2);
        definitions.insert(id, def);
    }

    // The collected definition lines are gone from the text now, including those that no reference
    // uses.
    const QString joined = kept.join(u'\n');
    const QHash<QString, VTReferenceDefinition> folded = foldedDefinitions(definitions);
    const QString converted = reference.replaceAll(joined, [&](const RegexMatch& m) {
        return inlineLink(m.captured(joined, 1), m.captured(joined, 2), m.captured(joined, 3),
                          definitions, folded);
    });
    return VTRestoreHeldCodeBlocksAndSpans(converted, blocks, spans);
}

QString stringByApplyingQuorlinLinkPreferences(const QString& markdown) {
    if (markdown.isNull()) return QStringLiteral("");
    // The setting is off by default, and the text then comes back unchanged.
    if (!processing::boolSetting(QStringLiteral("quorlinInlineLinks"), false)) return markdown;
    return stringByConvertingReferenceMarkdownLinksToInlineLinks(markdown);
}

}  // namespace VTNSString
