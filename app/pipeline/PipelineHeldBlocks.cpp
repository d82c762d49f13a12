// Blocks the render holds out of a document's text while the Markdown processor and the text
// transforms run (screenplay snippets, HTML comments, code blocks, TeX math), replaced by
// numbered comment placeholders and put back into the processed HTML afterwards. Every hold
// takes its matches from the last to the first, so the last block of a kind is number 0.
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/pipeline/VTHeldBlocks.h"

#include "app/document/MarkdownDocument.h"
#include "app/pipeline/FencedCodeScan.h"
#include "app/pipeline/HeldCodePutBack.h"
#include "app/pipeline/WideScans.h"
#include "app/document/HTMLEntityEscaping.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/pipeline/VTTextDiff.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/Callouts.h"
#include "app/processing/CodeSpanTest.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/TextSearch.h"
#include "app/processing/CSSHelpers.h"
#include "app/processing/TextScanning.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;
using platform::RegexCaseInsensitive;
using platform::RegexDotAll;
using platform::RegexMatch;
using platform::RegexMultiline;

namespace {

// Builds the text with match i replaced by replacements[i]; a null replacement keeps the match.
QString rebuilt(const QString& text, const QList<RegexMatch>& matches,
                const std::vector<QString>& replacements, const std::vector<qsizetype>& ends) {
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (replacements[size_t(i)].isNull()) continue;
        out += QStringView(text).mid(copied, matches[i].start() - copied);
        out += replacements[size_t(i)];
        copied = ends[size_t(i)];
    }
    out += QStringView(text).mid(copied);
    return out;
}

std::vector<qsizetype> matchEnds(const QList<RegexMatch>& matches) {
    std::vector<qsizetype> ends;
    ends.reserve(size_t(matches.size()));
    for (const RegexMatch& m : matches) ends.push_back(m.end());
    return ends;
}

// The end of a match that swallowed the line end and indentation after its closing marker,
// less that indentation: it belongs to the next line (a list item's continuation, say).
qsizetype endKeepingNextIndent(const QString& text, const RegexMatch& m) {
    qsizetype end = m.end();
    while (end > m.start() && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    if (end > m.start() && (text[end - 1] == u'\n' || text[end - 1] == u'\r')) return end;
    return m.end();
}

// The number of a placeholder group; -1 when it is not a usable number.
qsizetype placeholderNumber(const QString& text, const RegexMatch& m, int group) {
    if (!m.hasGroup(group)) return -1;
    bool ok = false;
    const qsizetype n = QStringView(text).mid(m.start(group), m.length(group)).toLongLong(&ok);
    return ok ? n : -1;
}

QString removingIndent(const QString& text, const QString& indent) {
    if (indent.isEmpty()) return text;
    const Regex atLineStart(QStringLiteral("^") + Regex::escapedPattern(indent), RegexMultiline);
    return atLineStart.replaceAll(text, [](const RegexMatch&) { return QString(); });
}

// Whether a unit counts as a blank that trimLines takes off a line's end.
bool isLineEndBlank(char16_t u) {
    return u == u'\t' || u == u' ' ||
           ((u == 0xA0 || u >= 0x1680) && QChar(u).category() == QChar::Separator_Space);
}

// Whether trimLines could change an element's content: a line separator other than "\n", or a
// tab or space separator before a line end or at the end (the closing tag follows there). Only
// the line ends are looked at (a wide search): a code block's lines are mostly left as they are.
bool mayHoldUntrimmedLineEnds(QStringView content) {
    static constexpr char16_t kLineEnds[] = {u'\n', u'\r', 0x0B, 0x0C, 0x85, 0x2028, 0x2029};
    const char16_t* p = content.utf16();
    const qsizetype n = content.size();
    if (n == 0) return false;
    const auto untrimmed = [p](qsizetype i) { return p[i] != u'\n' || (i > 0 && isLineEndBlank(p[i - 1])); };
    return processing::visitEachOf(content, 0, kLineEnds, untrimmed) >= 0 || isLineEndBlank(p[n - 1]);
}

// The content of every "<pre><code ...>" element loses the spaces and tabs at its line ends.
// What "(<pre><code([^>]*)>)([\s\S]*?)(</code></pre>)" replaced, found by literal searches:
// from each opening, its first ">", then the first closing after it.
QString trimmedCodeElements(const QString& html) {
    static constexpr QLatin1StringView opening("<pre><code");
    static constexpr QLatin1StringView closing("</code></pre>");
    const QStringView view(html);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = vtscan::indexOf(view, opening); at >= 0;) {
        const qsizetype gt = view.indexOf(u'>', at + opening.size());
        if (gt < 0) break;
        const qsizetype end = vtscan::indexOf(view, closing, gt + 1);
        if (end < 0) break;
        const QStringView content = view.mid(gt + 1, end - gt - 1);
        if (mayHoldUntrimmedLineEnds(content)) {
            if (out.isNull()) out.reserve(html.size());
            out.append(view.mid(copied, gt + 1 - copied));
            out.append(MultiMarkdown::trimLines(content.toString()));
            copied = end;
        }
        at = vtscan::indexOf(view, opening, end + closing.size());
    }
    if (out.isNull()) return html;
    out.append(view.mid(copied));
    return out;
}

const Regex& nestedCodePlaceholder() {
    static const Regex re(
        QStringLiteral("(<!--VTCODEBLOCK-(\\d+)-->|&lt;!--VTCODEBLOCK-(\\d+)--&gt;)"),
        RegexCaseInsensitive | RegexDotAll | RegexMultiline);
    return re;
}

// Code placeholders inside a held value replaced by the code blocks they stand for.
QString withNestedCode(const QString& value, const QStringList& code, bool escape) {
    if (!processing::containsIgnoringCase(value, QLatin1String("VTCODEBLOCK-"))) return value;
    return nestedCodePlaceholder().replaceAll(value, [&](const RegexMatch& m) {
        qsizetype n = placeholderNumber(value, m, 2);
        if (n < 0) n = placeholderNumber(value, m, 3);
        if (n < 0 || n >= code.size()) return m.captured(value);
        return escape ? VTHTMLEntities::stringByEscapingForHTML(code.at(n)) : code.at(n);
    });
}

// The put-back form of each held code entry, made once for the hold list it came from while a
// VTHeldCodePutBackScope lasts. The kept copy of the list shares its storage, so any change to
// the document's list detaches it and the storage address no longer matches: the address names
// these exact entries.
struct PreparedCode {
    QStringList held;
    std::vector<std::optional<QString>> entries;
};

thread_local PreparedCode* activePreparedCode = nullptr;

PreparedCode* preparedCodeFor(const QStringList& held) {
    PreparedCode* prepared = activePreparedCode;
    if (!prepared) return nullptr;
    if (prepared->held.constData() != held.constData() || prepared->held.size() != held.size()) {
        prepared->held = held;
        prepared->entries.assign(size_t(held.size()), std::nullopt);
    }
    return prepared;
}

// The SVG blocks drawn, as VTFencedSVG::renderFencedSVGCodeBlocksInHTML does; a text without
// the word "svg" (its own last check) is left as it is after one wide pass, or none when the
// last text checked holds it and does not hold the word.
QString drawnFencedSVG(const QString& html, VTCheckedText* checked) {
    if (checked && checked->excludes(html)) return html;
    const bool mayHold = VTMayHoldSVGWord(html);
    if (checked) *checked = {html, mayHold};
    if (!mayHold) return html;
    return VTFencedSVG::renderFencedSVGCodeBlocksInHTML(html);
}

// ' class="value"'.
QString classAttributeOf(const QString& value) {
    QString attribute;
    attribute.reserve(value.size() + 9);
    attribute.append(QLatin1StringView(" class=\"")).append(value).append(u'"');
    return attribute;
}

bool settingOn(const char* key) {
    return platform::UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(key));
}

QVariantMap scriptsOf(const QString& text);

// What processing::mayHoldLabel answers for "style:", "css:" and "header:", from one pass over
// the text's ":" instead of three.
struct ScriptLabels {
    bool style = false, css = false, header = false;
};

bool labelBefore(QStringView text, qsizetype colon, QLatin1StringView letters) {
    for (qsizetype k = 1;; ++k) {
        if (k > letters.size()) return true;
        if (colon - k < 0) return false;
        const char16_t c = text[colon - k].unicode();
        if (c >= 0x80) return true;
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != letters[letters.size() - k].unicode()) return false;
    }
}

ScriptLabels scriptLabels(QStringView text) {
    ScriptLabels found;
    for (qsizetype i = text.indexOf(u':'); i >= 0; i = text.indexOf(u':', i + 1)) {
        found.style = found.style || labelBefore(text, i, QLatin1StringView("style"));
        found.css = found.css || labelBefore(text, i, QLatin1StringView("css"));
        found.header = found.header || labelBefore(text, i, QLatin1StringView("header"));
        if (found.style && found.css && found.header) break;
    }
    return found;
}

// Whether "scrippet" or "fountain" may stand at `at` as the case-insensitive pattern reads it:
// each ASCII character there is the word's letter in either case. A character outside ASCII
// (which case folding may make one letter or more, as the long s) leaves it to the pattern.
bool maySpellSnippetWord(QStringView text, qsizetype at) {
    for (const QLatin1StringView word : {QLatin1StringView("scrippet"), QLatin1StringView("fountain")}) {
        bool possible = true;
        for (qsizetype k = 0; k < word.size(); ++k) {
            if (at + k >= text.size()) {
                possible = false;
                break;
            }
            char16_t u = text[at + k].unicode();
            if (u >= 0x80) break;
            if (u >= u'A' && u <= u'Z') u = char16_t(u + 32);
            if (u != char16_t(word[k].unicode())) {
                possible = false;
                break;
            }
        }
        if (possible) return true;
    }
    return false;
}

// The same after a comment's "<!--" at `at` and the white space the pattern lets follow it.
bool maySpellSnippetWordInComment(QStringView text, qsizetype at) {
    qsizetype i = at + 4;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    return i < text.size() && (text[i].unicode() >= 0x80 || maySpellSnippetWord(text, i));
}

// The line starts whose first character after spaces and tabs opens "[" or "<!--" with a snippet
// word that may follow (maySpellSnippetWord), at or after `from`: where a snippet's opening line
// can begin, for allMatchesAt. Found from each "["
// and "<" (vectorised searches) by looking back over the blanks before it. Whether the place is
// a line start as the pattern sees it is left to the pattern.
class BracketLines {
  public:
    explicit BracketLines(const QString& text) : m_text(text) {}
    qsizetype operator()(qsizetype from) {
        using VTNSString::scanning::isLineTerminator;
        const QStringView text(m_text);
        const qsizetype n = text.size();
        from = std::max<qsizetype>(from, 0);
        for (qsizetype at = from; at < n;) {
            const qsizetype k = nextBracket(at);
            if (k < 0) return -1;
            at = k + 1;
            qsizetype p = k;
            while (p > 0 && (text[p - 1] == u' ' || text[p - 1] == u'\t')) --p;
            if (p < from || (p > 0 && !isLineTerminator(text[p - 1].unicode()))) continue;
            if (text[k] == u'[' ? maySpellSnippetWord(text, k + 1)
                                : k + 3 < n && text[k + 1] == u'!' && text[k + 2] == u'-' &&
                                      text[k + 3] == u'-' && maySpellSnippetWordInComment(text, k))
                return p;
        }
        return -1;
    }

  private:
    struct Finder {
        char16_t c;
        qsizetype from = -1;   // where the last search began
        qsizetype found = -1;  // its answer (-1: none at or after it)
        qsizetype next(QStringView text, qsizetype at) {
            if (from >= 0 && at >= from && (found < 0 || found >= at)) return found;
            from = at;
            found = text.indexOf(QChar(c), at);
            return found;
        }
    };
    // The first "[" or "<" at or after `from`.
    qsizetype nextBracket(qsizetype from) {
        const qsizetype square = m_square.next(m_text, from), angle = m_angle.next(m_text, from);
        if (square < 0) return angle;
        if (angle < 0) return square;
        return std::min(square, angle);
    }
    const QString& m_text;
    Finder m_square{u'['}, m_angle{u'<'};
};

QString placeholder(const char* kind, qsizetype n) {
    const QLatin1StringView name(kind);
    const QString number = QString::number(n);
    QString out;
    out.reserve(8 + name.size() + number.size());
    out.append(QLatin1StringView("<!--")).append(name).append(u'-').append(number).append(
        QLatin1StringView("-->"));
    return out;
}

// The first word of a language line (what section(' ', 0, 0, SkipEmpty) gives).
QStringView firstWord(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ') ++start;
    qsizetype end = start;
    while (end < text.size() && text[end] != u' ') ++end;
    return text.mid(start, end - start);
}

}  // namespace

// The put-back forms by the characters of their block: a block a save left as it was is the
// very string the last hold made (FenceBlockMemo hands it on), so its form is found by its
// address. The block is kept beside its form: while it is, no other string can take its place.
// Only a block without a nested placeholder is kept, whose form is made from it alone.
struct VTHeldBlocks::PutBackForms {
    struct Form {
        QString block, form;
    };
    std::unordered_map<const QChar*, Form> current, last;

    const QString* find(const QString& block) {
        for (auto* forms : {&current, &last}) {
            const auto it = forms->find(block.constData());
            if (it == forms->end() || it->second.block.size() != block.size()) continue;
            if (forms == &last) {
                auto moved = current.insert_or_assign(block.constData(), std::move(it->second)).first;
                last.erase(it);
                return &moved->second.form;
            }
            return &it->second.form;
        }
        return nullptr;
    }
    // A new hold: the forms the last one used are all that may come again.
    void nextHold() {
        last = std::move(current);
        current.clear();
    }
};

VTHeldBlocks::VTHeldBlocks(MarkdownDocument& document) : m_document(document) {}

QString VTHeldBlocks::putBackForm(const QString& block, const QStringList& held) {
    if (!m_putBackForms) m_putBackForms = std::make_unique<PutBackForms>();
    if (const QString* form = m_putBackForms->find(block)) return *form;
    const bool nested = processing::containsIgnoringCase(block, QLatin1String("VTCODEBLOCK-"));
    QString form = trimmedCodeElements(nested ? withNestedCode(block, held, true) : block);
    if (!nested && !block.isEmpty() && block.data_ptr().isMutable())
        m_putBackForms->current.insert_or_assign(block.constData(), PutBackForms::Form{block, form});
    return form;
}


VTHeldBlocks& VTHeldBlocks::of(const MarkdownDocument& document) {
    return obtainComponent<VTHeldBlocks>(document);
}

bool VTHeldBlocks::isHTML() const { return m_document.isHTML(); }

QString VTHeldBlocks::holdScrippets(const QString& text) {
    DDLogInfo(QStringLiteral("Extracting scrippets"));
    m_heldScrippets.clear();
    static const Regex scrippet(
        QStringLiteral("^(([ \\t]*)(?:\\[|<\\!\\-\\-\\s*)(scrippet|fountain)(?:\\]|\\s*\\-\\-\\>))("
                       "(?![\\n\\r]) *?(\\S+))? *[\\r\\n](.+?)[\\r\\n](?:(?:\\[|<\\!\\-\\-\\s*)\\/"
                       "\\3(?:\\]|\\s*\\-\\-\\>))(?:[\\r\\n][ \\t]*)?"),
        RegexCaseInsensitive | RegexDotAll | RegexMultiline);
    const QList<RegexMatch> matches =
        scrippet.allMatchesAt(text, BracketLines(text));
    if (matches.isEmpty()) {
        DDLogInfo(QStringLiteral("Extracted 0 scrippets"));
        return text;
    }
    const VTPipelineSourceServices services = VTPipelineSourceServices::current();
    std::vector<QString> replacements(size_t(matches.size()));
    std::vector<qsizetype> ends = matchEnds(matches);
    qsizetype counter = 0;
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches[i];
        const QString indent = m.captured(text, 2);
        const QString body = removingIndent(m.captured(text, 6), indent);
        m_heldScrippets.append(QStringLiteral("<div markdown=\"1\" class=\"vtscrippet\">") +
                               services.stringWithProcessedFountain(body) +
                               QStringLiteral("</div>"));
        replacements[size_t(i)] = QStringLiteral("\n") + indent +
                                  placeholder("VTSCRIPPET", counter) + QStringLiteral("\n");
        ends[size_t(i)] = endKeepingNextIndent(text, m);
        ++counter;
    }
    DDLogInfo(QStringLiteral("Extracted %1 scrippets").arg(counter));
    return rebuilt(text, matches, replacements, ends);
}

QString VTHeldBlocks::holdHTMLComments(const QString& text) {
    m_heldHTMLComments.clear();
    return MultiMarkdown::holdHTMLComments(text, &m_heldHTMLComments);
}

namespace {

// The held form of one fenced block: its code without the fence's indentation, escaped, in
// "<pre><code>" with the language as its class.
QString heldFencedBlock(const QString& text, const RegexMatch& m, bool onlyLanguages) {
    const QString indent = m.captured(text, 2);
    QString classAttribute;
    QString languageSource;
    if (m.hasGroup(4)) {
        languageSource = m.captured(text, 4);
        QString language = languageSource;
        language.replace(QLatin1Char('+'), QLatin1Char('p'));
        // The language is the document's text: it must not end the attribute.
        classAttribute = classAttributeOf(MultiMarkdown::escapeHTML(language));
    } else if (m.hasGroup(7)) {
        languageSource = m.captured(text, 7);
        const QString cssClass = VTNSString::toCSSClass(languageSource);
        if (!cssClass.isEmpty()) classAttribute = classAttributeOf(cssClass);
    }
    QString code = removingIndent(m.captured(text, 5), indent);
    // Most blocks have nothing to trim: their code is then already what trimLines gives.
    if (mayHoldUntrimmedLineEnds(code)) code = MultiMarkdown::trimLines(code);
    const QString escaped = firstWord(languageSource) == QLatin1String("mermaid")
                                ? MultiMarkdown::escapeMermaidContentForHTML(code)
                                : VTHTMLEntities::stringByEscapingForHTML(code);
    QString block;
    block.reserve(escaped.size() + classAttribute.size() + 40);
    if (onlyLanguages && classAttribute.isEmpty())
        block.append(QLatin1StringView("<pre class=\"vtnohighlight\"><code>"));
    else
        block.append(QLatin1StringView("<pre><code")).append(classAttribute).append(u'>');
    block.append(escaped).append(QLatin1StringView("</code></pre>"));
    return block;
}

}  // namespace

// The blocks of the document's last hold, in text order, with the text they were held from
// (kept with the document, not the thread: a save after a pause comes on a new worker thread).
// A held block is made from the whole text of its fence alone, so the next hold takes over
// each block whose fence text is the same. A save leaves the text before and after its change
// as it was: a fence there is found by its place (shifted by the change in length after it);
// one that touches the change is sought by its text, in an index made only then.
struct VTHeldBlocks::FenceBlockMemo {
    struct Block {
        qsizetype start = 0, length = 0;
        QString held;
    };
    QString owner;
    bool onlyLanguages = false;
    std::vector<Block> blocks;
    std::unordered_map<std::u16string_view, const QString*> byText;  // views `owner`
    bool byTextMade = false;

    // The block held from the fence at [start, start + length) of `next`, a text that shares
    // its first `prefix` and last `suffix` characters with the owner; null when none was.
    const QString* find(const QString& next, qsizetype start, qsizetype length, qsizetype prefix,
                        qsizetype suffix) {
        if (start + length <= prefix) return atPlace(start, length);
        if (start >= next.size() - suffix) return atPlace(start - (next.size() - owner.size()), length);
        if (!byTextMade) {
            const char16_t* chars = reinterpret_cast<const char16_t*>(owner.utf16());
            byText.reserve(blocks.size());
            for (const Block& b : blocks)
                byText.emplace(std::u16string_view(chars + b.start, size_t(b.length)), &b.held);
            byTextMade = true;
        }
        const auto kept = byText.find(
            std::u16string_view(reinterpret_cast<const char16_t*>(next.utf16()) + start, size_t(length)));
        return kept == byText.end() ? nullptr : kept->second;
    }

  private:
    const QString* atPlace(qsizetype start, qsizetype length) const {
        const auto at = std::lower_bound(blocks.begin(), blocks.end(), start,
                                         [](const Block& b, qsizetype s) { return b.start < s; });
        return at != blocks.end() && at->start == start && at->length == length ? &at->held : nullptr;
    }
};

VTHeldBlocks::~VTHeldBlocks() = default;

QString VTHeldBlocks::holdFencedCodeBlocks(const QString& text) {
    DDLogInfo(QStringLiteral("Extracting fenced code blocks"));
    m_heldCodeBlocks.clear();
    if (m_putBackForms) m_putBackForms->nextHold();
    qsizetype counter = 0;

    // Pass 1: code blocks already written as HTML.
    static const Regex rawBlock(
        QStringLiteral("^([\\s\\t]*)(<pre.*?>\\s*<code.*?>.*?</code>\\s*</pre>)"),
        RegexCaseInsensitive | RegexDotAll | RegexMultiline);
    QString afterRaw = text;
    const QList<RegexMatch> raw = processing::containsIgnoringCase(text, QLatin1String("<pre"))
                                      ? rawBlock.allMatches(text)
                                      : QList<RegexMatch>();
    if (!raw.isEmpty()) {
        std::vector<QString> replacements(size_t(raw.size()));
        for (qsizetype i = raw.size() - 1; i >= 0; --i) {
            m_heldCodeBlocks.append(trimmedCodeElements(raw[i].captured(text, 2)));
            replacements[size_t(i)] =
                raw[i].captured(text, 1) + placeholder("VTCODEBLOCK", counter++) + u'\n';
        }
        afterRaw = rebuilt(text, raw, replacements, matchEnds(raw));
    }

    // Pass 2: fenced blocks.
    QString out = afterRaw;
    const QList<RegexMatch> fences =
        vtscan::contains(afterRaw, QLatin1StringView("```")) ||
                vtscan::contains(afterRaw, QLatin1StringView("~~~"))
            ? vtscan::fencedCodeBlocks(afterRaw)
            : QList<RegexMatch>();
    if (!fences.isEmpty()) {
        const bool onlyLanguages = settingOn("syntaxHighlightOnlyLang");
        m_heldCodeBlocks.reserve(m_heldCodeBlocks.size() + fences.size());
        std::vector<QString> replacements(size_t(fences.size()));
        std::vector<qsizetype> ends = matchEnds(fences);
        // A save changes a block or two: the others are taken as the document's last hold
        // built them (see FenceBlockMemo). A large text's memo stays with the thread instead,
        // which lets go of it when it has been idle a while: the document does not keep a
        // second copy of a large text at rest.
        thread_local FenceBlockMemo threadMemo;
        const bool large = afterRaw.size() >= platform::kLargeTextCharacters;
        if (large)
            m_fenceBlockMemo.reset();
        else if (!m_fenceBlockMemo)
            m_fenceBlockMemo = std::make_unique<FenceBlockMemo>();
        FenceBlockMemo& last = large ? threadMemo : *m_fenceBlockMemo;
        const bool memoUsable = last.onlyLanguages == onlyLanguages && !last.blocks.empty();
        qsizetype prefix = 0, suffix = 0;
        if (memoUsable) {
            prefix = VTCommonPrefixLength(last.owner, afterRaw);
            suffix = VTCommonSuffixLength(QStringView(last.owner).mid(prefix), QStringView(afterRaw).mid(prefix));
        }
        FenceBlockMemo next;
        // Kept shared when the text owns its characters; a text over someone else's is copied.
        next.owner = afterRaw.data_ptr().isMutable() ? afterRaw : QString(afterRaw.constData(), afterRaw.size());
        next.onlyLanguages = onlyLanguages;
        next.blocks.resize(size_t(fences.size()));
        for (qsizetype i = fences.size() - 1; i >= 0; --i) {
            const RegexMatch& m = fences[i];
            const QStringView indent = QStringView(afterRaw).mid(m.start(2), m.length(2));
            const QString* kept = memoUsable ? last.find(afterRaw, m.start(), m.length(), prefix, suffix) : nullptr;
            const QString block = kept ? *kept : heldFencedBlock(afterRaw, m, onlyLanguages);
            next.blocks[size_t(i)] = FenceBlockMemo::Block{m.start(), m.length(), block};
            m_heldCodeBlocks.append(block);
            // "\n", the indentation, "<!--VTCODEBLOCK-n-->", "\n", written at once.
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, counter++);
            const QLatin1StringView number(digits, written.ptr - digits);
            QString replacement;
            replacement.reserve(indent.size() + number.size() + 24);
            replacement.append(u'\n').append(indent).append(QLatin1StringView("<!--VTCODEBLOCK-"));
            replacement.append(number).append(QLatin1StringView("-->")).append(u'\n');
            replacements[size_t(i)] = std::move(replacement);
            if (!m.hasGroup(6)) ends[size_t(i)] = endKeepingNextIndent(afterRaw, m);
        }
        out = rebuilt(afterRaw, fences, replacements, ends);
        last = std::move(next);
    }
    DDLogInfo(QStringLiteral("Extracted %1 code blocks").arg(counter));
    return out;
}

void VTHeldBlocks::keepHeldAsBaseline() {
    m_baselineScrippets = m_heldScrippets;
    m_baselineHTMLComments = m_heldHTMLComments;
    m_baselineCodeBlocks = m_heldCodeBlocks;
    m_baselineMathBlocks = m_heldMathBlocks;
}

bool VTHeldBlocks::heldSameAsBaseline() const {
    return m_heldCodeBlocks == m_baselineCodeBlocks && m_heldHTMLComments == m_baselineHTMLComments &&
           m_heldMathBlocks == m_baselineMathBlocks && m_heldScrippets == m_baselineScrippets;
}

QString VTHeldBlocks::holdMathBlocks(const QString& text) {
    if (!settingOn("includeMathJax") && !settingOn("includeKatex")) return text;
    DDLogInfo(QStringLiteral("Extracting math blocks"));
    m_heldMathBlocks.clear();

    static const Regex display(
        QStringLiteral("(^|\\n)([ \\t]*)\\$\\$([\\s\\S]*?)\\$\\$([ \\t]*(?:\\n|\\Z))"),
        RegexMultiline | RegexDotAll);
    QString afterDisplay = text;
    qsizetype displayCount = 0;
    const QList<RegexMatch> blocks =
        text.contains(QLatin1String("$$")) ? display.allMatches(text) : QList<RegexMatch>();
    if (!blocks.isEmpty()) {
        std::vector<QString> replacements(size_t(blocks.size()));
        for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
            const RegexMatch& m = blocks[i];
            m_heldMathBlocks.append(QStringLiteral("$$") + m.captured(text, 3).trimmed() +
                                    QStringLiteral("$$"));
            replacements[size_t(i)] = m.captured(text, 1) + m.captured(text, 2) +
                                      placeholder("VTMATHBLOCK", displayCount++) +
                                      m.captured(text, 4);
        }
        afterDisplay = rebuilt(text, blocks, replacements, matchEnds(blocks));
    }

    static const Regex inlineMath(
        QStringLiteral("(?<!\\$)\\$(?=\\S)([^$\\n]+?)(?<=\\S)\\$(?![\\d$])"));
    QString out = afterDisplay;
    qsizetype inlineCount = 0;
    const QList<RegexMatch> formulas = inlineMath.allMatches(afterDisplay);
    if (!formulas.isEmpty()) {
        // Whether each match starts inside a code span, asked in text order (one walk).
        std::vector<bool> inCodeSpan(size_t(formulas.size()));
        VTNSString::VTCodeSpanTest codeSpan(afterDisplay);
        for (qsizetype i = 0; i < formulas.size(); ++i)
            inCodeSpan[size_t(i)] = codeSpan.contains(formulas[i].start(), formulas[i].length());
        std::vector<QString> replacements(size_t(formulas.size()));
        for (qsizetype i = formulas.size() - 1; i >= 0; --i) {
            const RegexMatch& m = formulas[i];
            const QString formula = m.captured(afterDisplay, 1);
            if (inCodeSpan[size_t(i)] || formula.at(0).isDigit()) continue;
            m_heldMathBlocks.append(u'$' + formula + u'$');
            replacements[size_t(i)] = placeholder("VTMATHINLINE", inlineCount++);
        }
        if (inlineCount > 0)
            out = rebuilt(afterDisplay, formulas, replacements, matchEnds(formulas));
    }
    DDLogInfo(QStringLiteral("Extracted %1 display math blocks and %2 inline math blocks")
                  .arg(displayCount)
                  .arg(inlineCount));
    return out;
}

QString VTHeldBlocks::putBackCode(const QString& text, std::span<qsizetype> cuts) {
    DDLogInfo(QStringLiteral("Replacing extracted code blocks"));
    int met = 0;
    const QStringList& held = m_heldCodeBlocks;
    PreparedCode* prepared = preparedCodeFor(held);
    QString unprepared;
    const QString out = MultiMarkdown::replaceHeldPlaceholders(
        text, QLatin1StringView("VTCODEBLOCK"), true, false,
        [&](qsizetype n, bool) -> const QString* {
            if (n < 0 || n >= held.size()) return nullptr;
            if (!prepared) {
                unprepared = putBackForm(held.at(n), held);
                return &unprepared;
            }
            std::optional<QString>& entry = prepared->entries[size_t(n)];
            if (!entry) entry = putBackForm(held.at(n), held);
            return &*entry;
        },
        &met, cuts);
    DDLogInfo(QStringLiteral("Replaced %1 code blocks").arg(met));
    return out;
}

QString VTHeldBlocks::replaceFencedCodeBlocks(const QString& text, VTCheckedText* svgWord) {
    if (isHTML()) return text;
    if (m_heldCodeBlocks.isEmpty()) return drawnFencedSVG(text, svgWord);
    return drawnFencedSVG(putBackCode(text), svgWord);
}

void VTHeldBlocks::replaceFencedCodeBlocksInPageAndBody(QString& page, QString& body, VTCheckedText* svgWord) {
    const qsizetype at = isHTML() || m_heldCodeBlocks.isEmpty() ? -1 : VTPlaceOfPart(page, body);
    if (at < 0) {
        page = replaceFencedCodeBlocks(page, svgWord);
        body = replaceFencedCodeBlocks(body, svgWord);
        return;
    }
    // The body stands in the page as it is: its code goes back with the page's, and is taken
    // from there unless a placeholder stands across one of its ends.
    qsizetype cuts[2] = {at, at + body.size()};
    const QString putBack = putBackCode(page, cuts);
    page = drawnFencedSVG(putBack, svgWord);
    body = drawnFencedSVG(cuts[0] >= 0 && cuts[1] >= 0 ? putBack.mid(cuts[0], cuts[1] - cuts[0]) : putBackCode(body),
                          svgWord);
}

QString VTHeldBlocks::replaceHTMLComments(const QString& text) {
    if (isHTML() || m_heldHTMLComments.isEmpty()) return text;
    return MultiMarkdown::replaceHTMLComments(text, m_heldHTMLComments);
}

QString VTHeldBlocks::replaceMathBlocks(const QString& text) {
    if (isHTML() || m_heldMathBlocks.isEmpty()) return text;
    DDLogInfo(QStringLiteral("Replacing extracted math blocks"));
    QStringList displayEntries, inlineEntries;
    for (const QString& entry : m_heldMathBlocks) {
        if (entry.size() >= 4 && entry.startsWith(QLatin1String("$$")) &&
            entry.endsWith(QLatin1String("$$")))
            displayEntries.append(entry);
        else if (entry.size() >= 2 && entry.startsWith(u'$') && entry.endsWith(u'$'))
            inlineEntries.append(entry);
    }
    auto putBack = [](const QString& in, QLatin1StringView kind, const QStringList& entries) {
        return MultiMarkdown::replaceHeldPlaceholders(
            in, kind, true, false, [&](qsizetype n, bool) -> const QString* {
                if (n < 0 || n >= entries.size()) return nullptr;
                return &entries.at(n);
            });
    };
    return putBack(putBack(text, QLatin1StringView("VTMATHBLOCK"), displayEntries),
                   QLatin1StringView("VTMATHINLINE"), inlineEntries);
}

QString VTHeldBlocks::replaceHeldScrippets(const QString& text) {
    if (isHTML() || m_heldScrippets.isEmpty()) return text;
    DDLogInfo(QStringLiteral("Replacing extracted scrippets"));
    int met = 0;
    const QString out = MultiMarkdown::replaceHeldPlaceholders(
        text, QLatin1StringView("VTSCRIPPET"), false, false,
        [&](qsizetype n, bool) -> std::optional<QString> {
            if (n < 0 || n >= m_heldScrippets.size()) return std::nullopt;
            return withNestedCode(m_heldScrippets.at(n), m_heldCodeBlocks, false);
        },
        &met);
    DDLogInfo(QStringLiteral("Replaced %1 scrippets").arg(met));
    return out;
}

QString VTHeldBlocks::replaceHeldBlocksInHTML(const QString& html,
                                              const QMap<QString, QString>& environment) {
    QString out = html;
    if (environment.value(QStringLiteral("VANTRY_MERMAID_BLOCKS_RESTORED")) != QLatin1String("YES"))
        out = replaceFencedCodeBlocks(out);
    out = replaceHTMLComments(out);
    out = replaceMathBlocks(out);
    out = replaceHeldScrippets(out);
    return normalizeCodeBlockWhitespaceInHTML(out);
}

QString VTHeldBlocks::replaceHeldBlocksInText(const QString& text) {
    return replaceHeldScrippets(
        replaceMathBlocks(replaceHTMLComments(replaceFencedCodeBlocks(text))));
}

QString VTHeldBlocks::normalizeCodeBlockWhitespaceInHTML(const QString& html) {
    if (html.isEmpty()) return html;
    return trimmedCodeElements(html);
}

QString VTHeldBlocks::convertCodeBlocksToMarkdown(const QString& html) {
    if (!html.contains(QLatin1String("<pre><code"), Qt::CaseInsensitive)) return html;
    static const Regex element(
        QStringLiteral("<pre><code(?: class=\"([^\"]*)\")?>([\\s\\S]*?)</code></pre>"),
        RegexCaseInsensitive | RegexMultiline);
    return element.replaceAll(html, [&](const RegexMatch& m) {
        return QStringLiteral("```") + m.captured(html, 1) + u'\n' +
               VTHTMLEntities::stringByUnescapingFromHTML(m.captured(html, 2)) +
               QStringLiteral("\n```");
    });
}

QVariantMap VTHeldBlocks::extractScripts(const QString& text) {
    // A render asks twice for the same text (its script head, then its clean text): the last
    // answer is kept for the exact text it was given.
    struct Last {
        QString text;
        QVariantMap result;
        bool valid = false;
    };
    thread_local Last last;
    const bool same = last.valid && last.text.isNull() == text.isNull() && last.text == text;
    if (same) return last.result;
    QVariantMap result = scriptsOf(text);
    // Shared when the text owns its characters, copied when it stands over someone else's.
    last = Last{text.data_ptr().isMutable() ? text : QString(text.constData(), text.size()), result, true};
    return result;
}

namespace {

QVariantMap scriptsOf(const QString& text) {
    static const Regex style(
        QStringLiteral("(?mi-s:^(?:<!-{2,}\\s*)?(?:(?:Vantry|Custom)[ "
                       "_])?(?:Style|CSS):\\s*\"?(?:file://)?(.*?)\"?("
                       "?:-{2,}>)?\\s*$)"));
    static const Regex scriptLine(
        QStringLiteral("(?ims:^X?HTML Header:\\s*<script.*?/script>\\s*?\\n)"));
    static const Regex headerLabel(QStringLiteral("(?ims:(X?HTML Header:\\s*))"));

    // Both patterns start at a label ending in ':'; a text without one is left as it is.
    const ScriptLabels labels = scriptLabels(text);
    QString styleValue = QStringLiteral("");
    const std::optional<RegexMatch> m =
        labels.style || labels.css
            ? style.firstMatch(text)
            : std::nullopt;
    if (m) {
        QString value = m->captured(text, 1);
        qsizetype start = 0, end = value.size();
        while (start < end && (value[start] == u' ' || value[start] == u'\t')) ++start;
        while (end > start && (value[end - 1] == u' ' || value[end - 1] == u'\t')) --end;
        styleValue = value.mid(start, end - start);
    }
    QString scripts = QStringLiteral("");
    QString clean = text;
    const QList<RegexMatch> lines = labels.header
                                        ? scriptLine.allMatches(text)
                                        : QList<RegexMatch>();
    if (!lines.isEmpty()) {
        clean.clear();
        qsizetype copied = 0;
        for (const RegexMatch& line : lines) {
            scripts += headerLabel.replaceAll(line.captured(text),
                                              [](const RegexMatch&) { return QString(); });
            clean += QStringView(text).mid(copied, line.start() - copied);
            copied = line.end();
        }
        clean += QStringView(text).mid(copied);
    }
    return QVariantMap{{QStringLiteral("cleanText"), clean},
                       {QStringLiteral("scripts"), scripts},
                       {QStringLiteral("style"), styleValue}};
}

}  // namespace

VTHeldCodePutBackScope::VTHeldCodePutBackScope() : m_outermost(activePreparedCode == nullptr) {
    if (m_outermost) activePreparedCode = new PreparedCode;
}

VTHeldCodePutBackScope::~VTHeldCodePutBackScope() {
    if (!m_outermost) return;
    delete activePreparedCode;
    activePreparedCode = nullptr;
}
