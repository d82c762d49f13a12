// The reference pass: bracketed text that cmark left as text because no link definition
// matched it becomes what MultiMarkdown reads in it:
//     [#key]  [p. 23][#key]  [][#key]   a citation, numbered by first use; [#free text] is
//                                       one that is its own bibliography entry
//     [?term]  [?(term) definition]     a glossary entry
//     [>abbr]  [>(abbr) full text]      an abbreviation
//     [^text]                           an inline footnote (when no footnote has the label)
//     [%key]                            the metadata value
//     [Heading Title]  [Heading Title][]  [text][heading-id]   a link to the heading
// Undefined keys, terms and headings leave the text as written. Each paragraph, heading and
// cell is read when a writer first reaches it, so that numbers follow the order of first use;
// its inline children are scanned once, left to right: a closing bracket tries the few
// brackets open before it, innermost first, so no text is looked at more than a few times,
// and each lookup is a hash lookup.
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/ParsedDocument.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;
// Emphasis nests as deep as the text says; below this depth it is not read for references.
constexpr int kMaxInlineDepth = 64;
// Brackets open around a closing one that are tried in turn (each reads its text again).
constexpr size_t kMaxOpenBrackets = 4;

struct Pos {
    size_t child = 0;
    size_t off = 0;
};

// One construct found in a container's children: the text from `start` to `end` is replaced
// by `holder`; the part from `contentStart` to `contentEnd` moves into `contentHolder` (or is
// dropped when there is none).
struct Replacement {
    Pos start, contentStart, contentEnd, end;
    cmark_node* holder = nullptr;
    cmark_node* contentHolder = nullptr;
};

std::string_view literalOf(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? std::string_view(s) : std::string_view();
}

// The literals of the last two nodes asked for, while they stay as they are: a long text with
// many brackets is measured once, not once per bracket.
class Literals {
  public:
    std::string_view of(cmark_node* n) {
        for (Entry& e : entries_)
            if (e.node == n) return e.view;
        Entry& e = entries_[next_];
        next_ = 1 - next_;
        e.node = n;
        e.view = literalOf(n);
        return e.view;
    }

  private:
    struct Entry {
        cmark_node* node = nullptr;
        std::string_view view;
    };
    Entry entries_[2];
    int next_ = 0;
};

cmark_node* textNode(std::string_view text) {
    cmark_node* n = newNode(CMARK_NODE_TEXT);
    const std::string copy(text);
    cmark_node_set_literal(n, copy.c_str());
    return n;
}

std::string_view trimmedText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

bool hasWhiteSpace(std::string_view s) {
    return s.find_first_of(" \t\n") != npos;
}

std::string decoded(std::string_view s) {
    std::string out;
    appendPlainMarks(out, s);
    return out;
}

// The text of the children between two positions, marks as written.
std::string textBetween(const std::vector<cmark_node*>& kids, Pos a, Pos b, Literals& literals) {
    std::string out;
    for (size_t c = a.child; c <= b.child && c < kids.size(); ++c) {
        cmark_node* n = kids[c];
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_TEXT) {
            std::string_view lit = literals.of(n);
            const size_t from = c == a.child ? a.off : 0;
            const size_t to = c == b.child ? b.off : lit.size();
            if (to > from) out += lit.substr(from, to - from);
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            out += ' ';
        } else {
            appendPlainText(out, n);
        }
    }
    return out;
}

// The inline content of `text` read as one paragraph of Markdown, appended to `target`.
void appendInlineMarkdown(cmark_node* target, std::string_view text, int cmarkOptions) {
    ConversionArena arena;
    cmark_parser* parser = cmark_parser_new_with_mem(cmarkOptions, ConversionArena::mem());
    cmark_node* document = parseUnderBudget(arena, parser, text);
    cmark_parser_free(parser);
    // Texts, codes and addresses point into their block's buffer until asked for as strings;
    // asked for now, they outlive the document they are taken from.
    cmark_iter* it = cmark_iter_new(document);
    while (cmark_iter_next(it) != CMARK_EVENT_DONE) {
        cmark_node* n = cmark_iter_get_node(it);
        cmark_node_get_literal(n);
        if (cmark_node_get_type(n) == CMARK_NODE_LINK ||
            cmark_node_get_type(n) == CMARK_NODE_IMAGE) {
            cmark_node_get_url(n);
            cmark_node_get_title(n);
        }
    }
    cmark_iter_free(it);
    for (cmark_node* block = cmark_node_first_child(document); block;
         block = cmark_node_next(block)) {
        if (cmark_node_get_type(block) != CMARK_NODE_PARAGRAPH) continue;
        if (cmark_node_first_child(target))
            cmark_node_append_child(target, newNode(CMARK_NODE_SOFTBREAK));
        while (cmark_node* child = cmark_node_first_child(block))
            cmark_node_append_child(target, child);
    }
    cmark_node_free(document);
}

using ascii::equalsIgnoringCase;

// "(term) text" of an inline definition ("[>(abbr) full text]", "[?(term) definition]"): the
// term and the text, both empty when it is none.
std::pair<std::string, std::string> inlineDefinition(std::string_view rest) {
    if (rest.empty() || rest[0] != '(') return {};
    const size_t close = rest.find(')');
    if (close == npos) return {};
    const std::string_view term = trimmedText(rest.substr(1, close - 1));
    const std::string_view text = trimmedText(rest.substr(close + 1));
    if (term.empty() || text.empty()) return {};
    return {decoded(term), std::string(text)};
}

void moveOrDrop(cmark_node* node, cmark_node* target) {
    if (target)
        cmark_node_append_child(target, node);
    else
        cmark_node_free(node);
}

// Puts the container's children back with each replacement in place.
void applyReplacements(cmark_node* container, const std::vector<cmark_node*>& kids,
                       const std::vector<Replacement>& reps) {
    for (cmark_node* k : kids) cmark_node_unlink(k);
    enum Mode { Outside, Prefix, Content, Suffix };
    Mode mode = Outside;
    size_t r = 0;
    auto target = [&]() -> cmark_node* {
        if (mode == Outside) return container;
        return mode == Content ? reps[r].contentHolder : nullptr;
    };
    auto boundary = [&]() -> const Pos& {
        const Replacement& rep = reps[r];
        return mode == Outside   ? rep.start
               : mode == Prefix  ? rep.contentStart
               : mode == Content ? rep.contentEnd
                                 : rep.end;
    };
    auto advance = [&]() {
        switch (mode) {
            case Outside:
                cmark_node_append_child(container, reps[r].holder);
                mode = Prefix;
                break;
            case Prefix:
                mode = Content;
                break;
            case Content:
                mode = Suffix;
                break;
            case Suffix:
                ++r;
                mode = Outside;
                break;
        }
    };
    for (size_t c = 0; c < kids.size(); ++c) {
        cmark_node* node = kids[c];
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT || r >= reps.size() ||
            boundary().child != c) {
            moveOrDrop(node, target());
            continue;
        }
        const std::string lit(literalOf(node));
        size_t pos = 0;
        while (r < reps.size() && boundary().child == c) {
            const size_t b = boundary().off;
            if (b > pos && target())
                cmark_node_append_child(target(), textNode(lit.substr(pos, b - pos)));
            pos = std::max(pos, b);
            advance();
        }
        if (pos < lit.size() && target())
            cmark_node_append_child(target(), textNode(std::string_view(lit).substr(pos)));
        cmark_node_free(node);
    }
}

}  // namespace

namespace {
// Glossary terms are matched with their hyphens read as spaces: "[?foo-bar]" finds the term
// defined as "foo bar" and the reverse.
std::string glossaryLabel(std::string_view term) {
    std::string spaced(term);
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    return normalizedLabel(spaced);
}
}  // namespace

void ParsedDocument::indexDefinitions() {
    for (size_t i = 0; i < prepared_.citations.size(); ++i)
        citationIndex_.emplace(normalizedLabel(prepared_.citations[i].key), i);
    for (size_t i = 0; i < prepared_.glossary.size(); ++i)
        glossaryIndex_.emplace(glossaryLabel(prepared_.glossary[i].key), i);
    citationNumbers_.assign(prepared_.citations.size(), 0);
    glossaryNumbers_.assign(prepared_.glossary.size(), 0);
}

namespace {
// Marks a leaf whose inline content has been read (cmark leaves a block's user data alone).
char resolvedMark;
}  // namespace

bool ParsedDocument::resolveLeaf(cmark_node* leaf) {
    arena_.check();
    if (options_.compatibility || cmark_node_get_user_data(leaf) == &resolvedMark) return false;
    const cmark_node_type type = cmark_node_get_type(leaf);
    bool brackets = true;
    if (type == CMARK_NODE_HEADING) {
        // A heading does not link to itself.
        selfId_ = headingId(leaf);
    } else if (type == CMARK_NODE_PARAGRAPH) {
    } else if (types_.cell != CMARK_NODE_NONE && type == types_.cell) {
        cmark_node* row = cmark_node_parent(leaf);
        cmark_node* table = row ? cmark_node_parent(row) : nullptr;
        brackets = !table || captionRow(table) != row;
    } else {
        return false;
    }
    cmark_node_set_user_data(leaf, &resolvedMark);
    bool changed = resolveInlines(leaf, brackets, 0);
    if (rawSpans_) changed = resolveRawSpans(leaf, 0) || changed;
    if (changed && type == CMARK_NODE_HEADING) headingTextChanged_ = true;
    selfId_.clear();
    return changed;
}

namespace {

// The output format a "{=format}" at the start of the text names ("html" for "{=html}"), and
// the length of the mark; empty when the text starts with none.
std::string_view rawFormat(std::string_view text, size_t* length) {
    if (text.size() < 4 || text[0] != '{' || text[1] != '=') return {};
    size_t i = 2;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '*'))
        ++i;
    if (i == 2 || i >= text.size() || text[i] != '}') return {};
    *length = i + 1;
    return text.substr(2, i - 2);
}

}  // namespace

bool ParsedDocument::resolveRawSpans(cmark_node* container, int depth) {
    // "`<b>x</b>`{=html}" is written as it stands; a span for another format is left out.
    bool changed = false;
    cmark_node* next = nullptr;
    for (cmark_node* n = cmark_node_first_child(container); n; n = next) {
        next = cmark_node_next(n);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG || type == CMARK_NODE_LINK) {
            if (depth < kMaxInlineDepth) changed = resolveRawSpans(n, depth + 1) || changed;
            continue;
        }
        if (type != CMARK_NODE_CODE || !next || cmark_node_get_type(next) != CMARK_NODE_TEXT)
            continue;
        const std::string text(literalOf(next));
        size_t length = 0;
        const std::string_view format = rawFormat(text, &length);
        if (format.empty()) continue;
        // "{=*}" is raw source for every format.
        if (equalsIgnoringCase(format, "html") || format == "*") {
            cmark_node* raw = newNode(CMARK_NODE_HTML_INLINE);
            cmark_node_set_literal(raw, cmark_node_get_literal(n));
            cmark_node_insert_before(n, raw);
        }
        cmark_node_free(n);
        if (length < text.size()) {
            cmark_node_set_literal(next, text.c_str() + length);
        } else {
            cmark_node* after = cmark_node_next(next);
            cmark_node_free(next);
            next = after;
        }
        changed = true;
    }
    return changed;
}

int ParsedDocument::useGlossary(size_t index) {
    int& number = glossaryNumbers_[index];
    if (!number) {
        glossaryUsed_.push_back(index);
        number = int(glossaryUsed_.size());
    }
    return number;
}

bool ParsedDocument::resolveInlines(cmark_node* container, bool brackets, int depth) {
    // The children by index, listed once a bracket shows up (most text has none).
    std::vector<cmark_node*> kids;
    std::vector<Replacement> reps;

    auto citation = [&](std::string_view key) -> size_t {
        auto found = citationIndex_.find(normalizedLabel(key));
        if (found == citationIndex_.end() && !key.empty() && key.back() == ';')
            found = citationIndex_.find(normalizedLabel(key.substr(0, key.size() - 1)));
        return found == citationIndex_.end() ? npos : found->second;
    };
    auto cite = [&](size_t index, std::string locator) {
        cmark_node* node = newNode(CMARK_NODE_CUSTOM_INLINE);
        InlineConstruct& c = newConstruct(node, InlineConstruct::Citation);
        int& number = citationNumbers_[index];
        if (!number) {
            citationsUsed_.push_back(index);
            number = int(citationsUsed_.size());
        }
        c.number = number;
        // "[Not cited][#key]" puts the source in the bibliography without citing it.
        c.listedOnly = equalsIgnoringCase(trimmedText(locator), "not cited");
        if (!c.listedOnly) c.locator = std::move(locator);
        return node;
    };

    // The texts keep their literals until the replacements are made, after the walk.
    Literals literals;
    // The construct in [open, close] (and a second bracket right after it), if there is one.
    auto resolve = [&](Pos open, Pos close, size_t* resume) -> bool {
        // The empty mark the pre-pass puts between "[" and "^" of a note over a line end.
        size_t skip = 0;
        {
            const std::string_view openText = literals.of(kids[open.child]);
            SpanMark mark;
            if (open.off + 1 < openText.size() && openText[open.off + 1] == kSpanMark &&
                readSpanMark(openText, open.off + 1, &mark) && mark.kind == span::kEscaped &&
                mark.content.empty() && mark.end < openText.size() && openText[mark.end] == '^')
                skip = mark.end - (open.off + 1);
        }
        const std::string raw =
            textBetween(kids, {open.child, open.off + 1 + skip}, close, literals);
        const std::string_view closeText = literals.of(kids[close.child]);
        bool hasSecond = false;
        std::string_view second;
        size_t secondEnd = 0;
        if (close.off + 1 < closeText.size() && closeText[close.off + 1] == '[') {
            const size_t e = closeText.find_first_of("[]", close.off + 2);
            if (e != npos && closeText[e] == ']') {
                hasSecond = true;
                second = closeText.substr(close.off + 2, e - close.off - 2);
                secondEnd = e + 1;
            }
        }
        const bool citedSecond =
            hasSecond && !second.empty() && second[0] == '#' && citation(second.substr(1)) != npos;
        // "[][#key]": a citation with an empty locator.
        if (raw.empty() && !citedSecond) return false;
        const std::string_view openText = literals.of(kids[open.child]);
        // A kind's sign must stand in the text right after the bracket.
        const char sign =
            open.off + 1 + skip < openText.size() ? openText[open.off + 1 + skip] : 0;
        const std::string_view rest =
            raw.empty() ? std::string_view() : std::string_view(raw).substr(1);
        Replacement rep;
        rep.start = open;
        rep.contentStart = {open.child, raw.empty() ? close.off : open.off + 2 + skip};
        rep.contentEnd = close;
        rep.end = {close.child, close.off + 1};
        bool consumeSecond = hasSecond && second.empty();
        // The text of an unmatched "[^...]" or "[#...]" that cmark left as it was written is
        // read as Markdown here; content that cmark did read (a link in it) moves as it is.
        auto noteContent = [&](cmark_node* paragraph) {
            if (open.child == close.child)
                appendInlineMarkdown(
                    paragraph, trimmedText(rest),
                    options_.smart ? CMARK_OPT_UNSAFE | CMARK_OPT_SMART : CMARK_OPT_UNSAFE);
            else
                rep.contentHolder = paragraph;
        };

        if (sign == '#' && citation(rest) != npos) {
            rep.holder = cite(citation(rest), std::string());
            consumeSecond = false;  // "[#key][]" keeps its "[]"
        } else if (citedSecond) {
            // The locator as it was written, escapes and all.
            rep.holder =
                cite(citation(second.substr(1)), std::string(trimmedText(restoreMarks(raw))));
            consumeSecond = true;
        } else if (sign == '#' && hasWhiteSpace(trimmedText(rest))) {
            // Free text: a citation that is its own bibliography entry.
            const size_t index = prepared_.citations.size();
            prepared_.citations.push_back({std::string(trimmedText(decoded(rest))), std::string()});
            citationNumbers_.push_back(0);
            Definition& d = definitionDocuments_[index * 2];
            d.root = newNode(CMARK_NODE_DOCUMENT);
            cmark_node* paragraph = newNode(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(d.root, paragraph);
            noteContent(paragraph);
            rep.holder = cite(index, std::string());
            consumeSecond = false;
        } else if (sign == '^' && options_.notes && !trimmedText(rest).empty()) {
            cmark_node* definition = newNode(CMARK_NODE_FOOTNOTE_DEFINITION);
            cmark_node* paragraph = newNode(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(definition, paragraph);
            cmark_node_append_child(root_, definition);
            noteContent(paragraph);
            rep.holder = newNode(CMARK_NODE_CUSTOM_INLINE);
            newConstruct(rep.holder, InlineConstruct::Footnote).number = addFootnote(definition);
            consumeSecond = false;
        } else if (sign == '?' && (glossaryIndex_.count(glossaryLabel(rest)) ||
                                   !inlineDefinition(rest).first.empty())) {
            // "[?term]", or "[?(term) definition]" (read with the definitions).
            const auto [term, definition] = inlineDefinition(rest);
            auto found = glossaryIndex_.find(glossaryLabel(term.empty() ? rest : term));
            if (found == glossaryIndex_.end()) return false;
            rep.holder = newNode(CMARK_NODE_CUSTOM_INLINE);
            InlineConstruct& c = newConstruct(rep.holder, InlineConstruct::Glossary);
            c.number = useGlossary(found->second);
            if (term.empty()) {
                rep.contentHolder = rep.holder;
            } else {
                cmark_node_append_child(rep.holder, textNode(term));
            }
        } else if (sign == '>') {
            // "[>abbr]", or "[>(abbr) full text]" (read with the definitions).
            const auto [abbreviation, full] = inlineDefinition(rest);
            const int word =
                abbreviations_.words.find(abbreviation.empty() ? trimmedText(rest) : abbreviation);
            if (word < 0) return false;
            rep.holder = newNode(CMARK_NODE_CUSTOM_INLINE);
            InlineConstruct& c = newConstruct(rep.holder, InlineConstruct::Abbreviation);
            c.title = abbreviations_.fulls[size_t(word)];
            c.word = word;
            if (abbreviation.empty())
                rep.contentHolder = rep.holder;
            else
                cmark_node_append_child(rep.holder, textNode(abbreviation));
        } else if (sign == '%') {
            const std::string key = decoded(rest);
            const QString value = metadataValue(
                mmd::normalizedKey(QString::fromUtf8(key.data(), qsizetype(key.size()))));
            if (value.isNull()) return false;
            const QByteArray utf8 = value.toUtf8();
            rep.holder = textNode(std::string_view(utf8.constData(), size_t(utf8.size())));
            consumeSecond = false;
        } else {
            // A cross-reference to a heading; links do not nest.
            if (!options_.labels || sign == '#' || sign == '^' || sign == '?' || sign == '>' ||
                sign == '%')
                return false;
            for (size_t k = open.child + 1; k < close.child; ++k)
                if (cmark_node_get_type(kids[k]) == CMARK_NODE_LINK) return false;
            std::string target;
            if (hasSecond && !second.empty()) {
                const char s = second[0];
                if (s == '#' || s == '^' || s == '?' || s == '>' || s == '%') return false;
                target = labelFromText(decoded(second));
                consumeSecond = true;
            } else {
                target = labelFromText(decoded(raw));
            }
            const std::string* id = target.empty() ? nullptr : headingTarget(target);
            if (!id || *id == selfId_) return false;
            rep.holder = newNode(CMARK_NODE_LINK);
            cmark_node_set_url(rep.holder, ("#" + *id).c_str());
            rep.contentHolder = rep.holder;
            rep.contentStart = {open.child, open.off + 1};
        }
        if (consumeSecond) rep.end = {close.child, secondEnd};
        *resume = rep.end.off;
        reps.push_back(rep);
        return true;
    };

    // The open brackets, innermost last: "[[foo]][bar]" links "[foo]" once "[foo]" is none.
    std::vector<Pos> openers;
    size_t c = 0;
    for (cmark_node* node = cmark_node_first_child(container); node;
         node = cmark_node_next(node), ++c) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT: {
                if (!brackets) break;
                const std::string_view lit = literals.of(node);
                if (!std::memchr(lit.data(), '[', lit.size()) &&
                    !(!openers.empty() && std::memchr(lit.data(), ']', lit.size())))
                    break;
                if (kids.empty())
                    for (cmark_node* k = cmark_node_first_child(container); k;
                         k = cmark_node_next(k))
                        kids.push_back(k);
                for (size_t off = lit.find_first_of("[]"); off != npos;
                     off = lit.find_first_of("[]", off + 1)) {
                    if (lit[off] == '[') {
                        if (openers.size() == kMaxOpenBrackets) openers.erase(openers.begin());
                        openers.push_back({c, off});
                        continue;
                    }
                    if (openers.empty()) continue;
                    const Pos opener = openers.back();
                    openers.pop_back();
                    size_t resume = 0;
                    if (resolve(opener, {c, off}, &resume)) {
                        off = resume - 1;
                        openers.clear();  // constructs do not nest
                    }
                }
                break;
            }
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                countFootnoteReference(node);
                openers.clear();
                break;
            case CMARK_NODE_EMPH:
            case CMARK_NODE_STRONG:
            case CMARK_NODE_LINK:
            case CMARK_NODE_IMAGE: {
                const cmark_node_type type = cmark_node_get_type(node);
                const bool inner = brackets && type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE;
                if (depth < kMaxInlineDepth) {
                    resolveInlines(node, inner, depth + 1);
                    break;
                }
                // Deeper emphasis is only counted for its footnotes, without recursion.
                cmark_iter* it = cmark_iter_new(node);
                cmark_event_type ev;
                while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
                    cmark_node* n = cmark_iter_get_node(it);
                    if (ev == CMARK_EVENT_ENTER &&
                        cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_REFERENCE)
                        countFootnoteReference(n);
                }
                cmark_iter_free(it);
                break;
            }
            case CMARK_NODE_CODE:
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                break;
            default:
                openers.clear();
                break;
        }
    }
    if (reps.empty()) return false;
    applyReplacements(container, kids, reps);
    return true;
}

}  // namespace mmd::detail
