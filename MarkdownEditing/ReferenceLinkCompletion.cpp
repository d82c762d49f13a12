/*
 * Turns a caret position into a completion: context reads the line up to the caret and names the
 * kind of label and its typed range, candidates gathers and filters the labels for that kind, and
 * closingSuffix or insertionText builds the text of the accepted one. acceptEdit calls context
 * again to finish a footnote definition. Nothing about the text is kept between calls, so a range
 * holds just for the text it came from.
 */
#include "MarkdownEditing/ReferenceLinkCompletion.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <memory>
#include <unicode/ucol.h>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/ReferenceLabels.h"
#include "MarkdownEditing/SafeCharacters.h"
#include "MarkdownEditing/TextScanning.h"

namespace MarkdownEditing {

const LinkCompletionContext& LinkCompletionContext::none() {
    static const LinkCompletionContext value;
    return value;
}

namespace ReferenceLinkCompletion {

namespace {

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

qsizetype lineStart(const QString& text, qsizetype location) {
    qsizetype i = std::clamp<qsizetype>(location, 0, text.size());
    while (i > 0 && !isLineBreak(text[i - 1].unicode())) --i;
    return i;
}

LinkCompletionContext make(LinkCompletionKind kind, qsizetype start, qsizetype end) {
    return LinkCompletionContext{kind, TextRange(start, end - start)};
}

// The wiki target typed after the last "[[" of the line, or none.
std::optional<LinkCompletionContext> wikiContext(const QString& text, qsizetype start,
                                                 qsizetype location) {
    if (location < start + 2) return std::nullopt;
    const QStringView prefix(text.constData() + start, location - start);
    const qsizetype open = prefix.lastIndexOf(QStringLiteral("[["));
    if (open < 0) return std::nullopt;
    const qsizetype s = start + open + 2;
    // White space right after "[[" is no target. The test needs something typed; otherwise the
    // unit at s would lie behind the caret.
    if (s < location && TextScanning::isWhitespaceOrNewline(TextScanning::codePointAt(text, s)))
        return std::nullopt;
    // A bracket means the link is closed or broken off, and "|" or "#" ends the target part; the
    // caller then tries the other kinds.
    for (qsizetype i = s; i < location; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'[' || c == u']' || c == u'|' || c == u'#') return std::nullopt;
    }
    return make(LinkCompletionKind::wiki, s, location);
}

// The four line-prefix patterns end in "([^\]\n]*)$": the partial label runs from its opening
// bracket to the location with no "]" in between, so each is decided from the last "]" of the
// prefix instead of a search that retries every bracket of the line.
//   footnoteDefinition "^[ ]{0,3}\[\^([^\]\n]*)$"
//   footnoteUsage      "\[\^([^\]\n]*)$"
//   usage              "!?\[[^\]\n]*\]\[([^\]\n]*)$"
//   definition         "^[ ]{0,3}\[([^\]\n]*)$"
LinkCompletionContext prefixContext(const QString& text, qsizetype start, qsizetype location) {
    const QStringView prefix(text.constData() + start, location - start);
    const qsizetype n = prefix.size();
    const qsizetype lastClose = prefix.lastIndexOf(u']');
    qsizetype spaces = 0;
    while (spaces < n && spaces < 4 && prefix[spaces] == u' ') ++spaces;
    const bool lineOpens = spaces <= 3 && spaces < n && prefix[spaces] == u'[' && lastClose < spaces;
    // Tested before the usage form, which would match the same "[^" at a line start.
    if (lineOpens && spaces + 1 < n && prefix[spaces + 1] == u'^')
        return make(LinkCompletionKind::footnoteDefinition, start + spaces + 2, location);
    // Starts behind the last "]", so a closed "[^a]" is not taken for one being typed. It also
    // wins over a definition: "[a [^b" is a footnote usage.
    const qsizetype footnote = prefix.indexOf(QStringLiteral("[^"), lastClose + 1);
    if (footnote >= 0) return make(LinkCompletionKind::footnoteUsage, start + footnote + 2, location);
    if (lastClose >= 1 && lastClose + 1 < n && prefix[lastClose + 1] == u'[') {
        // The text part must open after the previous "]". For "[a][bc", lastClose is 2, open is 0
        // and the label starts at 4; for "a][b", the first "[" is at 2, behind lastClose 1, so
        // there is no usage.
        const qsizetype before = prefix.first(lastClose).lastIndexOf(u']');
        const qsizetype open = prefix.indexOf(u'[', before + 1);
        if (open >= 0 && open < lastClose)
            return make(LinkCompletionKind::usage, start + lastClose + 2, location);
    }
    if (lineOpens) return make(LinkCompletionKind::definition, start + spaces + 1, location);
    return LinkCompletionContext::none();
}

// Must give the same key as ReferenceLabels does, or defined labels would be offered as undefined.
QString keyOf(const QString& label) {
    return ReferenceLabels::normalize(label).toLower();
}

QSet<QString> keysOf(const QStringList& labels) {
    QSet<QString> keys;
    for (const QString& label : labels) keys.insert(keyOf(label));
    return keys;
}

// Compares exact spelling, unlike withoutKeys: "Foo" and "foo" both stay.
QStringList distinct(const QStringList& labels) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& label : labels) {
        if (seen.contains(label)) continue;
        seen.insert(label);
        out.append(label);
    }
    return out;
}

QStringList withoutKeys(const QStringList& labels, const QSet<QString>& keys) {
    QStringList out;
    for (const QString& label : labels)
        if (!keys.contains(keyOf(label))) out.append(label);
    return out;
}

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// Case-insensitive (secondary strength: accents still count) collation of the locale.
std::unique_ptr<UCollator, CollatorCloser> openCollator() {
    // ICU does nothing when status already holds a failure, so it has to start at zero. A null
    // result sends filter to its plain comparison.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QLocale().name().toLatin1();
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(locale.constData(), &status));
    if (U_FAILURE(status)) return nullptr;
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

// The edit after the closing bracket at q of a completed footnote definition's label.
TextEdit punctuationEdit(const QString& text, qsizetype q) {
    // q is the index of the "]". Behind it, ":" and a space move the caret to q + 3, ":" before
    // other text moves it to q + 2, ":" at the end of a line gets the space, and a missing ":"
    // gets both. For "[^a]:" q is 3 and the space goes in at 5.
    const qsizetype n = text.size();
    if (safeCharacter(text, q + 1) == u':') {
        if (q + 2 >= n) return TextEdit::insertion(QStringLiteral(" "), q + 2);
        const auto after = safeCharacter(text, q + 2);
        if (after == u' ') return TextEdit::moveCaret(q + 3);
        if (after && isLineBreak(*after)) return TextEdit::insertion(QStringLiteral(" "), q + 2);
        return TextEdit::moveCaret(q + 2);
    }
    return TextEdit::insertion(QStringLiteral(": "), q + 1);
}

}  // namespace

LinkCompletionContext context(const QString& text, qsizetype location) {
    if (location < 0 || location > text.size()) return LinkCompletionContext::none();
    // Asks about the unit before the caret; at 0 there is none, so the first position is used.
    if (LineHelpers::isInsideFencedCode(text, location > 0 ? location - 1 : 0))
        return LinkCompletionContext::none();
    const qsizetype start = lineStart(text, location);
    // Wiki comes first: "[[a" at a line start would otherwise be read as a definition of "[a".
    if (const auto wiki = wikiContext(text, start, location)) return *wiki;
    return prefixContext(text, start, location);
}

QStringList candidates(LinkCompletionKind kind, const QString& text, const QString& prefix,
                       const QStringList& hostLabels, const QStringList& wikiTargets,
                       qsizetype caret, bool includeCaret) {
    QStringList list;
    switch (kind) {
        case LinkCompletionKind::none:
            return {};
        case LinkCompletionKind::usage: {
            const auto labels = ReferenceLabels::referenceLabels(text, caret, includeCaret);
            // The text's own definitions go ahead of the host's; the stable sort in filter keeps
            // that order among labels that collate as equal.
            list = distinct(labels.definitions + hostLabels);
            break;
        }
        case LinkCompletionKind::definition: {
            const auto labels = ReferenceLabels::referenceLabels(text, caret, includeCaret);
            // Offers what is used in the text or known to the host but not yet defined in the
            // text.
            const QSet<QString> defined = keysOf(labels.definitions);
            list = distinct(withoutKeys(labels.usages, defined) + withoutKeys(hostLabels, defined));
            break;
        }
        case LinkCompletionKind::wiki:
            list = wikiTargets;
            break;
        case LinkCompletionKind::footnoteUsage:
            list = ReferenceLabels::footnoteLabels(text, caret, includeCaret).definitions;
            break;
        case LinkCompletionKind::footnoteDefinition: {
            const auto labels = ReferenceLabels::footnoteLabels(text, caret, includeCaret);
            list = distinct(withoutKeys(labels.usages, keysOf(labels.definitions)));
            break;
        }
    }
    return filter(list, prefix);
}

QStringList filter(const QStringList& candidates, const QString& prefix) {
    QStringList kept;
    // The prefix may occur anywhere in a candidate: "ab" keeps "Lab". An empty one keeps the whole
    // list.
    for (const QString& candidate : candidates)
        if (prefix.isEmpty() || candidate.contains(prefix, Qt::CaseInsensitive))
            kept.append(candidate);
    const auto collator = openCollator();
    std::stable_sort(kept.begin(), kept.end(), [&](const QString& a, const QString& b) {
        if (!collator) return a.compare(b, Qt::CaseInsensitive) < 0;
        return ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(a.utf16()),
                            int32_t(a.size()), reinterpret_cast<const UChar*>(b.utf16()),
                            int32_t(b.size())) == UCOL_LESS;
    });
    return kept;
}

QString closingSuffix(const QString& label, LinkCompletionKind kind, bool closed) {
    if (closed) return label;
    switch (kind) {
        case LinkCompletionKind::usage:
        case LinkCompletionKind::definition:
        case LinkCompletionKind::footnoteUsage:
            return label + u']';
        case LinkCompletionKind::footnoteDefinition:
            return label + QStringLiteral("]: ");
        default:
            return label;
    }
}

QString insertionText(const QString& target, const QString& text, const TextRange& partial) {
    const qsizetype end = partial.end();
    // For "[[pa]" with the partial (2, 2), end is 4: one "]" is there, the next is missing, so one
    // is added.
    if (safeCharacter(text, end) == u']') {
        if (safeCharacter(text, end + 1) == u']') return target;
        return target + u']';
    }
    return target + QStringLiteral("]]");
}

std::optional<TextEdit> acceptEdit(const QString& text, qsizetype location) {
    const qsizetype n = text.size();
    const qsizetype a = location;
    if (a < 0 || a > n) return std::nullopt;
    // A ": " right before the caret is taken as a finished definition, so accepting again changes
    // nothing.
    if (a >= 2 && text[a - 2] == u':' && text[a - 1] == u' ') return std::nullopt;
    const bool surrogateAtA = a < n && QChar::isSurrogate(text[a].unicode());
    const bool bracketAtA = safeCharacter(text, a) == u']';
    const bool bracketBefore = a > 0 && safeCharacter(text, a - 1) == u']';
    // context sees no open label once the "]" is part of the prefix, so a caret right behind it
    // looks from one unit earlier. For "[^a]" at 4, probe is 3, the label is (2, 1), and ": " goes
    // in at 4.
    const qsizetype probe = !surrogateAtA && !bracketAtA && bracketBefore ? a - 1 : a;
    const LinkCompletionContext found = context(text, probe);
    if (found.kind != LinkCompletionKind::footnoteDefinition || found.range.length == 0)
        return std::nullopt;
    if (bracketAtA) return punctuationEdit(text, a);
    if (bracketBefore) return punctuationEdit(text, a - 1);
    return TextEdit::insertion(QStringLiteral("]: "), a);
}

bool shouldTrigger(const QString& text, qsizetype location) {
    if (location < 0 || location > text.size()) return false;
    if (location >= 2 && text[location - 2] == u'[' && text[location - 1] == u'[') return true;
    const qsizetype start = lineStart(text, location);
    const QStringView prefix(text.constData() + start, location - start);
    qsizetype spaces = 0;
    while (spaces < prefix.size() && prefix[spaces] == u' ') ++spaces;
    // The size test comes before the index and keeps it in range: "  [" has size 3 with 2 spaces
    // and triggers, "a [" has size 3 without leading spaces and does not.
    return spaces <= 3 && prefix.size() == spaces + 1 && prefix[spaces] == u'[';
}

}  // namespace ReferenceLinkCompletion

}  // namespace MarkdownEditing
