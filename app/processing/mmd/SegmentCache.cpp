#include "app/processing/mmd/SegmentCache.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/processing/mmd/ConversionBudget.h"
#include "app/processing/mmd/HtmlWriter.h"
#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/ParsedDocument.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;
// A cut is taken at about one in 16 places where one may be, chosen by the text of the line
// that starts the next part, so that the cuts after an edit fall where they fell before.
constexpr uint64_t kCutMask = 15;
// Runs of places that the choice never takes are cut anyway at this size.
constexpr size_t kLongestPart = 32 * 1024;
constexpr size_t kLeastBudget = 8 * 1024 * 1024;
constexpr size_t kEntryOverhead = 256;

uint64_t fnv1a(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The hash mixed: the low bits of the bare one take only a few values for lines that end alike,
// such as a text's notes, which would then never be chosen.
uint64_t mixed(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// ": definition" after at most three spaces, with text after the colon.
using lines::isDefinitionLine;

std::string_view lineAt(std::string_view text, size_t start, size_t* next) {
    size_t eol = text.find('\n', start);
    if (eol == npos) eol = text.size();
    *next = eol < text.size() ? eol + 1 : text.size();
    return text.substr(start, eol - start);
}

// A line after a blank one that begins a block nothing before it continues: not indented, no
// list item, block quote, table row or definition, and no term of a definition list (which
// the rewrite makes list items that would join a list before them).
bool startsIndependentBlock(std::string_view text, std::string_view line, size_t next) {
    const char c = line[0];
    if (c == ' ' || c == '\t' || c == '>' || c == ':' || c == '|' || c == '-' || c == '*' ||
        c == '+' || c == '=')
        return false;
    if (lines::startsListItem(line)) return false;
    if (std::memchr(line.data(), '|', line.size()) || std::memchr(line.data(), '\t', line.size()))
        return false;
    // The rest of the block, and the line after a blank that follows it.
    size_t pos = next;
    while (pos < text.size()) {
        size_t after;
        const std::string_view l = lineAt(text, pos, &after);
        if (lines::isBlank(l)) {
            if (after < text.size()) {
                size_t ignored;
                if (isDefinitionLine(lineAt(text, after, &ignored))) return false;
            }
            break;
        }
        if (isDefinitionLine(l)) return false;
        pos = after;
    }
    return true;
}

bool containsIgnoringCase(std::string_view s, std::string_view lowerNeedle) {
    if (lowerNeedle.empty() || s.size() < lowerNeedle.size()) return false;
    for (size_t i = 0; i + lowerNeedle.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < lowerNeedle.size()) {
            char c = s[i + k];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != lowerNeedle[k]) break;
            ++k;
        }
        if (k == lowerNeedle.size()) return true;
    }
    return false;
}

// False when the text holds something whose output depends on the whole document and that
// the parts cannot carry.
bool segmentable(std::string_view text, const Options& o) {
    if (o.headingSections || o.complete) return false;
    if (text.find('\r') != npos) return false;
    // Definitions of citations, glossary entries and abbreviations count for the whole text
    // in the order of their use (the parts' conversions tell for sure; this spares converting
    // them for nothing). Link definitions are handed to every part; footnotes are numbered
    // once the parts are put together, unless their ids are random or the text holds the
    // bytes that mark their numbers.
    if (o.notes && text.find("[^") != npos &&
        (o.randomFootnotes || text.find('\xff') != npos))
        return false;
    for (size_t at = text.find("]:"); at != npos; at = text.find("]:", at)) {
        const size_t start = text.rfind('\n', at) + 1;  // npos + 1 is 0
        size_t end = text.find('\n', at);
        if (end == npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        for (std::string_view open : {"[#", "[?", "[>", "*["})
            if (line.find(open) != npos) return false;
        at = end;
    }
    // A table of contents lists the headings of every part.
    if (text.find("{{TOC") != npos) return false;
    // Abbreviations and glossary entries defined where they are used.
    if (text.find("[>(") != npos || text.find("[?(") != npos) return false;
    if (o.critic != CriticMode::Off) {
        for (std::string_view open : {"{++", "{--", "{~~", "{==", "{>>"})
            if (text.find(open) != npos) return false;
    }
    if (o.processHTML && containsIgnoringCase(text, "markdown")) return false;
    return true;
}

// The label between "[^" and "]" folded (see noteLabelsOf); false when it cannot be told.
bool foldedNoteLabel(std::string_view raw, std::string* key) {
    if (raw.size() > 1022) return false;
    bool space = false;
    for (char c : raw) {
        if (c == '[' || c == '\\' || c == '&' || c == '\n' || static_cast<unsigned char>(c) >= 0x80)
            return false;
        if (c == ' ' || c == '\t') {
            space = !key->empty();
            continue;
        }
        if (space) *key += ' ';
        space = false;
        *key += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return true;
}

// The footnote labels a text may name or define ("[^label]"), folded as labels are matched,
// sorted; false when one is written so that the conversion might fold it otherwise (escapes,
// entities, brackets, line breaks, letters beyond ASCII). `definedOnly`: those it defines
// ("[^label]:" anywhere in it).
bool noteLabelsOf(std::string_view text, std::vector<std::string>* labels, bool definedOnly = false) {
    for (size_t at = text.find("[^"); at != npos; at = text.find("[^", at + 2)) {
        const size_t end = text.find(']', at + 2);
        if (end == npos) break;
        if (definedOnly && (end + 1 >= text.size() || text[end + 1] != ':')) continue;
        std::string key;
        if (!foldedNoteLabel(text.substr(at + 2, end - at - 2), &key)) return false;
        labels->push_back(std::move(key));
    }
    std::sort(labels->begin(), labels->end());
    labels->erase(std::unique(labels->begin(), labels->end()), labels->end());
    return true;
}

// True when nothing in the part's footnotes depends on their place in the whole text: no
// heading (whose id the whole text gives after every heading of the body) and no table.
bool notesHoldOnlyText(const ParsedDocument& doc) {
    for (cmark_node* note : doc.footnotes()) {
        cmark_iter* it = cmark_iter_new(note);
        cmark_event_type ev;
        bool plain = true;
        while (plain && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            if (ev != CMARK_EVENT_ENTER) continue;
            const cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(it));
            if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE) continue;
            plain = type == CMARK_NODE_FOOTNOTE_DEFINITION || type == CMARK_NODE_PARAGRAPH ||
                    type == CMARK_NODE_LIST || type == CMARK_NODE_ITEM ||
                    type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_CODE_BLOCK ||
                    type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_THEMATIC_BREAK;
        }
        cmark_iter_free(it);
        if (!plain) return false;
    }
    return true;
}

constexpr std::string_view kNotesOpen = "\n<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
constexpr std::string_view kNotesClose = "</ol>\n</div>\n";

// One part converted on its own, with what the checks across parts need of it.
struct Part {
    std::string html;
    // Its footnotes, numbered from 1 in marks: the body is html's first `bodyEnd` bytes, the
    // notes' list items those from `itemsBegin` to `itemsEnd`. `notesLocal`: every note is
    // numbered by a reference in the body and holds nothing whose output depends on its place.
    size_t notes = 0;
    size_t bodyEnd = 0, itemsBegin = 0, itemsEnd = 0;
    bool notesLocal = true;
    // The footnote labels it may name or define; `labelsRead` false when they cannot be told.
    std::vector<std::string> noteLabels;
    bool labelsRead = true;
    bool closedAtEnd = false;  // nothing of it is open at its end
    bool selfContained = false;
    bool hasMetadata = false;
    QList<std::pair<QString, QString>> metadata;  // the first part's
    bool headingTextChanged = false;
    std::vector<std::string> naturalIds, ids;  // before and after they were made unique
    std::vector<ParsedDocument::TargetLookup> lookups;
    std::vector<std::pair<std::string, std::string>> targets;
    // The link definitions it holds itself, in order (held apart: the text's table may keep
    // them after the part has left the cache); the keys its brackets may name a label by; the
    // definitions of the whole text it was handed for them.
    std::shared_ptr<const std::vector<LinkReference>> references;
    std::vector<std::string> bracketKeys;
    bool bracketKeysComplete = false;
    std::vector<LinkReference> given;
    // The addresses and titles of the markable definitions handed were written as marks
    // (`referencesMarked`), and the HTML holds some (`referenceMarks`): the part stands for
    // any values of those definitions, filled in when the parts are put together.
    bool referencesMarked = false;
    bool referenceMarks = false;
    // What the conversion tells of the text, kept without its HTML: the text's parts are handed
    // note definitions, and only the conversion with them is written (see segmentedHtml).
    bool light = false;

    size_t bytes() const {
        size_t n = html.capacity() + kEntryOverhead;
        for (const std::string& k : bracketKeys) n += k.size() + 32;
        for (const std::string& k : noteLabels) n += k.size() + 32;
        for (const LinkReference& r : given) n += r.url.size() + r.titleBefore.size() + 128;
        for (const LinkReference& r : *references) {
            n += r.label.size() + r.url.size() + r.titleBefore.size() + r.titleAfter.size() + 128;
            n += r.record.label.size();
            for (const auto& [name, value] : r.record.attributes)
                n += name.size() + value.size() + 64;
        }
        for (const std::string& id : ids) n += 2 * id.size() + 64;
        for (const auto& l : lookups) n += l.label.size() + l.id.size() + 64;
        for (const auto& [key, id] : targets) n += key.size() + id.size() + 64;
        return n;
    }
};

bool fencesClosedAfter(std::string_view text) {
    lines::FenceState fences;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next;
        fences.feed(lineAt(text, pos, &next));
        pos = next;
    }
    return !fences.open();
}

std::shared_ptr<const Part> convertPart(std::string_view text, const Options& base, bool first,
                                        const QList<std::pair<QString, QString>>* metadata,
                                        const std::vector<std::string>* presetIds,
                                        const LinkReferenceTable* references) {
    Options o = base;
    o.recordShared = true;
    o.linkReferences = references;
    if (!first) o.inheritedMetadata = metadata;
    o.presetIds = presetIds;
    o.markFootnotes = o.notes;
    // Not for addresses that e-mail obfuscation reads, nor for a text that holds the marks'
    // bytes itself.
    o.markReferences = !o.obfuscate && text.find(kReferenceMark) == std::string_view::npos;
    ParsedDocument doc(text, o);
    auto part = std::make_shared<Part>();
    HtmlWriter writer(doc);
    part->html = writer.html();
    part->html.shrink_to_fit();  // kept in the cache for later texts
    part->referencesMarked = o.markReferences;
    part->referenceMarks =
        o.markReferences && part->html.find(kReferenceMark) != std::string::npos;
    const PreparedSource& src = doc.source();
    part->notes = doc.footnotes().size();
    part->bodyEnd = part->html.size();
    if (part->notes) {
        const HtmlWriter::NotesLayout& layout = writer.notesLayout();
        part->bodyEnd = layout.bodyEnd;
        part->itemsBegin = layout.itemsBegin;
        part->itemsEnd = layout.itemsEnd;
        // The fragment is the body and the notes' list, nothing after it.
        part->notesLocal = layout.inBody == part->notes && layout.total == part->notes &&
                           layout.itemsEnd + kNotesClose.size() == part->html.size() &&
                           std::string_view(part->html).substr(layout.itemsEnd) == kNotesClose &&
                           notesHoldOnlyText(doc);
    }
    if (o.notes) part->labelsRead = noteLabelsOf(text, &part->noteLabels);
    part->selfContained = doc.linkReferencesExact() && src.citations.empty() &&
                          src.glossary.empty() && src.abbreviations.empty() &&
                          part->notesLocal && doc.citationsUsed().empty() &&
                          doc.glossaryUsed().empty();
    part->references = std::make_shared<const std::vector<LinkReference>>(doc.ownLinkReferences());
    part->bracketKeys = doc.bracketKeys();
    part->bracketKeysComplete = doc.bracketKeysComplete();
    part->given = doc.givenLinkReferences();
    part->hasMetadata = src.hasMetadata;
    if (first) part->metadata = src.metadata;
    part->headingTextChanged = doc.headingTextChanged();
    part->naturalIds = doc.naturalIds();
    part->ids = doc.assignedIds();
    part->lookups = doc.targetLookups();
    if (o.labels) part->targets = doc.targetEntries();

    // Open fenced code (as the rewrites, the math marking or cmark read it) or an HTML block
    // that runs past blank lines would take in the text after the part.
    bool closed = !src.fenceOpenAtEnd && fencesClosedAfter(src.original()) &&
                  (part->bodyEnd == 0 || part->html[part->bodyEnd - 1] == '\n');
    if (closed) {
        // The footnotes stand after the blocks of the text.
        cmark_node* last = cmark_node_last_child(doc.root());
        while (last && cmark_node_get_type(last) == CMARK_NODE_FOOTNOTE_DEFINITION)
            last = cmark_node_previous(last);
        if (last) {
            const cmark_node_type type = cmark_node_get_type(last);
            int length = 0, offset = 0;
            char fence = 0;
            if (type == CMARK_NODE_HTML_BLOCK ||
                (type == CMARK_NODE_CODE_BLOCK &&
                 cmark_node_get_fenced(last, &length, &offset, &fence))) {
                const int lines = int(std::count(src.body.begin(), src.body.end(), '\n'));
                closed = cmark_node_get_end_line(last) < lines;
            }
        }
    }
    part->closedAtEnd = closed;
    return part;
}

// Whether the part is nothing but footnote definitions that write nothing by themselves: each
// "[^" of its text begins a line and a definition ("[^label]:"), and the part defines no link.
bool definesNotesOnly(const Part& part, std::string_view text) {
    if (part.light || !part.labelsRead || part.notes || !part.references->empty() ||
        part.html.find_first_not_of(" \n") != std::string::npos || !text.starts_with("[^"))
        return false;
    for (size_t at = text.find("[^"); at != npos; at = text.find("[^", at + 2)) {
        if (at > 0 && text[at - 1] != '\n') return false;
        const size_t close = text.find(']', at + 2);
        std::string label;
        if (close == npos || close + 1 >= text.size() || text[close + 1] != ':' ||
            !foldedNoteLabel(text.substr(at + 2, close - at - 2), &label))
            return false;
    }
    return true;
}

// The definitions of a part that holds nothing but (see definesNotesOnly), by folded label:
// each from its "[^" to the next, the first of a label that is defined twice.
std::unordered_map<std::string, std::string_view> noteDefinitions(std::string_view text) {
    std::unordered_map<std::string, std::string_view> out;
    for (size_t at = text.find("[^"); at != npos;) {
        const size_t next = text.find("\n[^", at);
        const size_t end = next == npos ? text.size() : next + 1;
        const size_t close = text.find(']', at + 2);
        std::string label;
        if (close != npos && foldedNoteLabel(text.substr(at + 2, close - at - 2), &label))
            out.emplace(std::move(label), text.substr(at, end - at));
        at = next == npos ? npos : next + 1;
    }
    return out;
}

using TablePtr = std::shared_ptr<const LinkReferenceTable>;

// The last text cut into parts and where it was cut.
struct LastCuts {
    std::string text;
    std::vector<size_t> starts;
    bool everyPlace = false;
};

// A part text's conversions under the different link definitions handed to it; a text seldom
// stands in more than a few tables at once.
constexpr size_t kVariants = 3;

bool sameReference(const LinkReference& a, const LinkReference& b) {
    return a.label == b.label && a.url == b.url && a.titleBefore == b.titleBefore &&
           a.titleAfter == b.titleAfter && a.hasRecord == b.hasRecord &&
           a.record.label == b.record.label && a.record.attributes == b.record.attributes;
}

// The entries of the table that a part with these bracket keys is handed.
std::vector<const LinkReference*> handedTo(const Part& part, const LinkReferenceTable* table) {
    std::vector<const LinkReference*> out;
    if (!table) return out;
    for (uint32_t i : namedEntries(*table, part.bracketKeys, part.bracketKeysComplete))
        out.push_back(table->entries[i]);
    return out;
}

// A part written with marks for a definition stands for every markable one of its label.
bool wasHanded(const Part& part, const std::vector<const LinkReference*>& handed) {
    if (part.given.size() != handed.size()) return false;
    for (size_t i = 0; i < handed.size(); ++i) {
        const LinkReference& given = part.given[i];
        if (part.referencesMarked && markableReference(given) && markableReference(*handed[i])) {
            if (given.label != handed[i]->label || given.hasRecord != handed[i]->hasRecord ||
                given.record.label != handed[i]->record.label)
                return false;
        } else if (!sameReference(given, *handed[i])) {
            return false;
        }
    }
    return true;
}

class PartCache {
  public:
    struct Key {
        unsigned long flags;
        bool first;
        std::string_view context;
        std::string_view text;
        size_t hash;
        uint64_t pass = 0;  // the conversion that looks it up or keeps it (see beginPass)
    };

    static size_t hashOf(unsigned long flags, bool first, std::string_view context,
                         std::string_view text) {
        size_t h = std::hash<std::string_view>()(text);
        h ^= std::hash<std::string_view>()(context) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= (size_t(flags) << 1 | size_t(first)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }

    // The part converted with the link definitions `handed`; with `handed` null, the one
    // converted last with any.
    // `lightToo`: one kept without its HTML will do.
    std::shared_ptr<const Part> find(const Key& key,
                                     const std::vector<const LinkReference*>* handed,
                                     bool lightToo = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = lookup(key);
        if (it == index_.end()) return nullptr;
        for (const auto& part : it->second->variants) {
            if ((lightToo || !part->light) && (!handed || wasHanded(*part, *handed))) {
                it->second->pass = key.pass;
                lru_.splice(lru_.begin(), lru_, it->second);
                return part;
            }
        }
        return nullptr;
    }

    // `replaces`: a conversion of the same text made moments ago under definitions that
    // turned out not to be the text's, which no one needs any more.
    void insert(const Key& key, std::shared_ptr<const Part> part, const Part* replaces = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = lookup(key);
        if (it != index_.end()) {
            Entry& e = *it->second;
            if (replaces)
                e.variants.erase(std::remove_if(e.variants.begin(), e.variants.end(),
                                                [&](const auto& v) { return v.get() == replaces; }),
                                 e.variants.end());
            std::vector<const LinkReference*> given;
            for (const LinkReference& r : part->given) given.push_back(&r);
            for (const auto& v : e.variants)
                if (wasHanded(*v, given)) return;  // another conversion got there first
            e.variants.insert(e.variants.begin(), std::move(part));
            if (e.variants.size() > kVariants) e.variants.pop_back();
            e.pass = key.pass;
            bytes_ -= e.bytes;
            e.bytes = e.bytesNow();
            bytes_ += e.bytes;
            lru_.splice(lru_.begin(), lru_, it->second);
        } else {
            Entry e{key.flags, key.first, std::string(key.context), std::string(key.text), {},
                    key.hash,  0, key.pass};
            e.variants.push_back(std::move(part));
            e.bytes = e.bytesNow();
            bytes_ += e.bytes;
            lru_.push_front(std::move(e));
            index_.emplace(key.hash, lru_.begin());
        }
        evict();
    }

    // The definitions of the last text put together from parts, which the next one most
    // likely has.
    TablePtr lastTable() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastTable_;
    }
    void setLastTable(TablePtr table) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastTable_ = std::move(table);
    }
    std::shared_ptr<const LastCuts> lastCuts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastCuts_;
    }
    // Its text counts with the parts' against the budget.
    void setLastCuts(std::shared_ptr<const LastCuts> cuts) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ -= lastCutsBytes_;
        lastCuts_ = std::move(cuts);
        lastCutsBytes_ = lastCuts_ ? lastCuts_->text.capacity() +
                                         lastCuts_->starts.capacity() * sizeof(size_t)
                                   : 0;
        bytes_ += lastCutsBytes_;
        evict();
    }

    // A conversion begins: what it looks up or keeps is not evicted until it ends.
    uint64_t beginPass() {
        std::lock_guard<std::mutex> lock(mutex_);
        passes_.insert(++lastPass_);
        return lastPass_;
    }
    void endPass(uint64_t pass) {
        std::lock_guard<std::mutex> lock(mutex_);
        passes_.erase(pass);
        evict();
    }

    // Keeps about a few times the last document's text and HTML.
    void setBudget(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        budget_ = std::max(kLeastBudget, bytes);
        evict();
    }
    // What the conversion `pass` looked up or kept takes, kept as the room the last such took
    // (lastNeed: a text whose parts are handed notes keeps two conversions of them, see
    // segmentedHtml).
    size_t notePassNeed(uint64_t pass) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const Entry& e : lru_)
            if (e.pass == pass) n += e.bytes;
        lastNeed_ = n;
        return n;
    }
    size_t lastNeed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastNeed_;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        index_.clear();
        lru_.clear();
        bytes_ = 0;
        lastTable_.reset();
        lastCuts_.reset();
        lastCutsBytes_ = 0;
    }

    size_t bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

  private:
    struct Entry {
        unsigned long flags;
        bool first;
        std::string context;
        std::string text;
        std::vector<std::shared_ptr<const Part>> variants;  // the most recent first
        size_t hash;
        size_t bytes;
        uint64_t pass = 0;

        size_t bytesNow() const {
            size_t n = context.size() + text.size();
            for (const auto& v : variants) n += v->bytes();
            return n;
        }
    };
    using Index = std::unordered_multimap<size_t, std::list<Entry>::iterator>;

    Index::iterator lookup(const Key& key) {
        auto range = index_.equal_range(key.hash);
        for (auto it = range.first; it != range.second; ++it) {
            const Entry& e = *it->second;
            if (e.flags == key.flags && e.first == key.first && e.context == key.context &&
                e.text == key.text)
                return it;
        }
        return index_.end();
    }

    void evict() {
        while (bytes_ > budget_ && !lru_.empty()) {
            auto last = std::prev(lru_.end());
            // (What a conversion under way has looked up or kept stays until it ends: the least
            // recently used are the others, and a text's parts evicted by its own later ones
            // would all be missed by the next conversion of it, each miss evicting the next.)
            if (last->pass && passes_.count(last->pass)) break;
            auto range = index_.equal_range(last->hash);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == last) {
                    index_.erase(it);
                    break;
                }
            }
            bytes_ -= last->bytes;
            lru_.erase(last);
        }
    }

    mutable std::mutex mutex_;
    std::list<Entry> lru_;  // the most recently used first
    Index index_;
    size_t bytes_ = 0;
    size_t budget_ = kLeastBudget;
    size_t lastNeed_ = 0;
    std::unordered_set<uint64_t> passes_;
    uint64_t lastPass_ = 0;
    TablePtr lastTable_;
    std::shared_ptr<const LastCuts> lastCuts_;
    size_t lastCutsBytes_ = 0;
};

PartCache& cache() {
    static PartCache c;
    return c;
}

void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// What a part's conversion depends on besides its text and the flags: the metadata in force
// and the heading ids given to it from outside.
std::string contextOf(const QList<std::pair<QString, QString>>& metadata,
                      const std::vector<std::string>* presetIds) {
    std::string out;
    for (const auto& [key, value] : metadata) {
        appendField(out, key.toStdString());
        appendField(out, value.toStdString());
    }
    out += presetIds ? '!' : '.';
    if (presetIds)
        for (const std::string& id : *presetIds) appendField(out, id);
    return out;
}

// The HTML of the parts when they equal one conversion of the whole: no part holds
// document-wide state and every cross-reference finds in the whole text what it found in its
// part (heading ids are made unique across the parts before).
bool partsAgree(const std::vector<std::shared_ptr<const Part>>& parts) {
    bool lookups = false, headingTextChanged = false;
    for (const auto& p : parts) {
        if (!p->selfContained) return false;
        lookups = lookups || !p->lookups.empty();
        headingTextChanged = headingTextChanged || p->headingTextChanged;
    }
    if (!lookups) return true;
    // The whole text builds its targets at its first lookup, from headings read up to there;
    // the parts agree with it only when reading them changed no heading's text.
    if (headingTextChanged) return false;
    std::unordered_map<std::string_view, std::string_view> targets;
    for (const auto& p : parts)
        for (const auto& [key, id] : p->targets) targets.emplace(key, id);
    for (const auto& p : parts) {
        for (const auto& l : p->lookups) {
            auto it = targets.find(l.label);
            const bool found = it != targets.end();
            if (found != l.found || (found && it->second != l.id)) return false;
        }
    }
    return true;
}

// The first definition of each label in the lists, which own what they hold.
TablePtr tableOf(
    const std::vector<std::pair<std::shared_ptr<const void>, const std::vector<LinkReference>*>>&
        lists) {
    LinkReferenceTable t;
    size_t count = 0;
    for (const auto& [owner, list] : lists) count += list->size();
    if (count == 0) return nullptr;
    std::unordered_set<std::string_view> labels;
    labels.reserve(count);
    t.byKey.reserve(count);
    for (const auto& [owner, list] : lists) {
        if (!list->empty()) t.owners.push_back(owner);
        for (const LinkReference& r : *list) {
            if (!labels.insert(r.label).second) continue;
            if (r.asciiLabel) t.byKey.emplace(r.looseKey, uint32_t(t.entries.size()));
            t.entries.push_back(&r);
        }
    }
    return std::make_shared<const LinkReferenceTable>(std::move(t));
}

// The definitions of the text's lines that start like one ("[" after at most three spaces,
// "]:" in them), each read on its own: most often the text's own definitions, for a fraction of
// reading the whole text.
TablePtr likelyDefinitions(std::string_view text, const Options& base) {
    std::string lines;
    for (size_t at = text.find("]:"); at != npos; at = text.find("]:", at)) {
        const size_t start = text.rfind('\n', at) + 1;  // npos + 1 is 0
        size_t end = text.find('\n', at);
        if (end == npos) end = text.size();
        size_t i = start;
        while (i < at && i - start < 3 && text[i] == ' ') ++i;
        if (text[i] == '[') {
            lines += '\n';
            lines += text.substr(start, end - start);
            lines += '\n';
        }
        at = end;
    }
    if (lines.empty()) return nullptr;
    const QList<std::pair<QString, QString>> noMetadata;
    Options o = base;
    o.recordShared = true;
    o.inheritedMetadata = &noMetadata;  // no header read from the first line
    const ParsedDocument doc(lines, o);
    auto references = std::make_shared<const std::vector<LinkReference>>(doc.ownLinkReferences());
    return tableOf({{references, references.get()}});
}

// The address and title attributes written for the marks of the definitions handed to the
// parts, each written once: a definition used all over stands in every part, most often many
// times in each.
class FilledReferences {
  public:
    void appendAddress(std::string& out, const LinkReference& r) {
        Filled& f = of(r);
        if (!f.hasAddress) appendLinkAddress(f.address, r.url);
        f.hasAddress = true;
        out += f.address;
    }
    void appendTitle(std::string& out, const LinkReference& r) {
        Filled& f = of(r);
        if (!f.hasTitle) appendLinkTitle(f.title, r.titleBefore + r.titleAfter);
        f.hasTitle = true;
        out += f.title;
    }

  private:
    struct Filled {
        std::string address, title;
        bool hasAddress = false, hasTitle = false;
    };
    Filled& of(const LinkReference& r) { return filled_[&r]; }
    std::unordered_map<const LinkReference*, Filled> filled_;
};

// The part's HTML with its marks filled in: its footnotes' marks (when `notes`) written as the
// whole text's numbers, its own ones after `before` notes of the parts ahead of it, and the
// marks of the definitions handed to it (when `handed`) as their addresses and titles. False
// for a mark out of shape.
bool appendFilledIn(std::string& out, std::string_view html, bool notes, size_t before,
                    const std::vector<const LinkReference*>* handed, FilledReferences& filled) {
    if (!notes && !handed) {
        out += html;
        return true;
    }
    size_t from = 0;
    size_t note = notes ? html.find('\xff') : npos;
    size_t reference = handed ? html.find(kReferenceMark) : npos;
    while (note != npos || reference != npos) {
        const bool isNote = note < reference;
        const size_t at = isNote ? note : reference;
        out += html.substr(from, at - from);
        size_t end = at + 1;
        size_t number = 0;
        while (end < html.size() && end - at < 12 && html[end] >= '0' && html[end] <= '9')
            number = number * 10 + size_t(html[end++] - '0');
        if (end == at + 1 || end >= html.size()) return false;
        if (isNote) {
            if (html[end] != '\xfe') return false;
            out += std::to_string(number + before);
            note = html.find('\xff', end + 1);
        } else {
            if (number >= handed->size()) return false;
            const LinkReference& r = *(*handed)[number];
            if (html[end] == kAddressMarkEnd)
                filled.appendAddress(out, r);
            else if (html[end] == kTitleMarkEnd)
                filled.appendTitle(out, r);
            else
                return false;
            reference = html.find(kReferenceMark, end + 1);
        }
        from = end + 1;
    }
    out += html.substr(from);
    return true;
}

}  // namespace

namespace {

// Where the cuts may begin: after YAML front matter, none in it; npos when it is not closed.
size_t afterFrontMatter(std::string_view text) {
    size_t next;
    const std::string_view first = lineAt(text, 0, &next);
    if (first.empty() || first[0] == ' ' || first[0] == '\t' || lines::trim(first) != "---")
        return 0;
    size_t pos = next;
    while (pos < text.size()) {
        const std::string_view l = lineAt(text, pos, &next);
        pos = next;
        if (!l.empty() && l[0] != ' ' && l[0] != '\t' &&
            (lines::trim(l) == "---" || lines::trim(l) == "..."))
            return pos;
    }
    return npos;
}

// The cut places before an edit, for the scan after it: from `sameFrom` on the text is the
// old one moved by `shift`, and a cut there that the old text had too is followed by the old
// ones after it, moved.
struct CutsAfter {
    const std::vector<size_t>& starts;
    size_t sameFrom;
    ptrdiff_t shift;
};

// The cuts from `pos` on, which a blank line stands before or not, the last cut at `lastCut`
// and no fence open there.
// `cutFirst`: the line at pos is a cut already (the scan starts again at a cut of a text the
// edit left alone up to past the next two): it is taken as one, not decided again, since the
// decision may read the block before it.
void appendCuts(std::string_view text, size_t pos, bool blankBefore, size_t lastCut,
                bool everyPlace, std::vector<size_t>& starts, const CutsAfter* old,
                bool cutFirst = false) {
    lines::FenceState fences;
    // The footnote labels named since the last cut (`unread`: one that could not be told).
    std::unordered_set<std::string> named;
    bool unread = false;
    // Whether the last block began with a footnote's definition: a part is cut where a run of
    // definitions begins and where it ends, so that the run stands in parts of its own.
    bool inNotes = false;
    while (pos < text.size()) {
        size_t next;
        const std::string_view line = lineAt(text, pos, &next);
        const bool blank = lines::isBlank(line);
        // A footnote's definition stays with the text before it when that names it, most
        // often its reference; one whose reference lies elsewhere (a text's notes gathered at
        // its end) may begin a part, which is then handed to the part that names it (see
        // segmentedHtml). The choice first: it reads the line alone, the check of the block
        // reads on to the next blank line.
        const bool startsBlock = blankBefore && !blank && !fences.open();
        const size_t close = line.starts_with("[^") ? line.find(']') : npos;
        const bool note = close != npos && close + 1 < line.size() && line[close + 1] == ':';
        bool noteApart = !line.starts_with("[^");
        if (note && !unread) {
            std::string label;
            noteApart = foldedNoteLabel(line.substr(2, close - 2), &label) && !named.count(label);
        }
        const bool notesEdge = note ? noteApart && !inNotes : inNotes;
        if (cutFirst) noteApart = true;
        if (startsBlock || cutFirst) inNotes = note && noteApart;
        if (cutFirst ||
            (startsBlock && noteApart &&
             (everyPlace || notesEdge || ((note ? mixed(fnv1a(line)) : fnv1a(line)) & kCutMask) == 0 ||
              pos - lastCut >= kLongestPart) &&
             startsIndependentBlock(text, line, next))) {
            cutFirst = false;
            starts.push_back(pos);
            lastCut = pos;
            named.clear();
            unread = false;
            // What follows a cut depends on the text after it alone (and on where the cut is).
            if (old && pos >= old->sameFrom) {
                const size_t was = size_t(ptrdiff_t(pos) - old->shift);
                auto it = std::lower_bound(old->starts.begin(), old->starts.end(), was);
                if (it != old->starts.end() && *it == was) {
                    for (++it; it != old->starts.end(); ++it)
                        starts.push_back(size_t(ptrdiff_t(*it) + old->shift));
                    return;
                }
            }
        }
        for (size_t at = line.find("[^"); at != npos && !unread; at = line.find("[^", at + 2)) {
            const size_t close = line.find(']', at + 2);
            std::string label;
            if (close == npos || !foldedNoteLabel(line.substr(at + 2, close - at - 2), &label))
                unread = true;
            else
                named.insert(std::move(label));
        }
        fences.feed(line);
        blankBefore = blank;
        pos = next;
    }
}

size_t commonPrefix(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    constexpr size_t kBlock = 256;
    size_t i = 0;
    while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Of the bytes after the first `skip`.
size_t commonSuffix(std::string_view a, std::string_view b, size_t skip) {
    const size_t n = std::min(a.size(), b.size()) - skip;
    constexpr size_t kBlock = 256;
    size_t i = 0;
    while (i + kBlock <= n && std::memcmp(a.data() + a.size() - i - kBlock,
                                          b.data() + b.size() - i - kBlock, kBlock) == 0)
        i += kBlock;
    while (i < n && a[a.size() - i - 1] == b[b.size() - i - 1]) ++i;
    return i;
}

}  // namespace

std::vector<size_t> segmentStarts(std::string_view text, bool everyPlace) {
    std::vector<size_t> starts{0};
    const size_t pos = afterFrontMatter(text);
    if (pos != npos) appendCuts(text, pos, false, 0, everyPlace, starts, nullptr);
    return starts;
}

std::vector<size_t> segmentStartsAfterEdit(std::string_view text, std::string_view lastText,
                                           const std::vector<size_t>& lastStarts,
                                           bool everyPlace) {
    const size_t prefix = commonPrefix(text, lastText);
    const size_t suffix = commonSuffix(text, lastText, prefix);
    const CutsAfter old{lastStarts, text.size() - suffix,
                        ptrdiff_t(text.size()) - ptrdiff_t(lastText.size())};
    // A cut is decided by the line after it, the rest of its block and the line after the
    // blank that ends it, all before the cut after the next one: the scan starts again at the
    // last cut whose second next one lies in the text before the edit.
    size_t k = 0;
    for (size_t i = 1; i + 2 < lastStarts.size() && lastStarts[i + 2] <= prefix; ++i) k = i;
    if (k == 0) {
        std::vector<size_t> starts{0};
        const size_t pos = afterFrontMatter(text);
        if (pos != npos) appendCuts(text, pos, false, 0, everyPlace, starts, &old);
        return starts;
    }
    std::vector<size_t> starts(lastStarts.begin(), lastStarts.begin() + ptrdiff_t(k));
    appendCuts(text, lastStarts[k], true, lastStarts[k - 1], everyPlace, starts, &old, true);
    return starts;
}

std::string wholeHtml(std::string_view source, unsigned long extensions) {
    ParsedDocument document(source, Options::fromExtensions(extensions));
    return HtmlWriter(document).html();
}

std::string segmentedHtml(std::string_view source, unsigned long extensions, SegmentStats* stats,
                          bool everyPlace) {
    SegmentStats local;
    SegmentStats& st = stats ? *stats : local;
    st = SegmentStats();
    const Options options = Options::fromExtensions(extensions);
    if (!segmentable(source, options)) return wholeHtml(source, extensions);
    PartCache& parts = cache();
    struct Pass {
        PartCache& parts;
        const uint64_t id;
        ~Pass() { parts.endPass(id); }
    } pass{parts, parts.beginPass()};
    // A save changes a few places: the cuts elsewhere are the last text's.
    const std::shared_ptr<const LastCuts> lastCuts = parts.lastCuts();
    std::vector<size_t> starts =
        lastCuts && lastCuts->everyPlace == everyPlace
            ? segmentStartsAfterEdit(source, lastCuts->text, lastCuts->starts, everyPlace)
            : segmentStarts(source, everyPlace);
    if (starts.size() < 2) return wholeHtml(source, extensions);

    // Room for this text's parts before their HTML is known (about twice the text).
    // (A text whose parts are handed notes takes more: the room its last conversion took.)
    parts.setBudget(std::max(9 * source.size(), parts.lastNeed() + parts.lastNeed() / 4));
    parts.setLastCuts(
        std::make_shared<const LastCuts>(LastCuts{std::string(source), starts, everyPlace}));
    std::vector<std::shared_ptr<const Part>> chosen;
    std::vector<std::string_view> texts;  // of the chosen parts
    QList<std::pair<QString, QString>> metadata;
    std::string context;
    std::vector<char> fromCache;
    // The definitions a part not in the cache is converted with before the text's own are
    // known: those of the last text (the same one, but for an edit, as a rule); once parts of
    // this text keep missing, the lines of this one that look like definitions, read on their
    // own. Any guess gives the same parts and the same definitions in them, and a part whose
    // guess was wrong is converted again below. A text without "]:" has no definition.
    const bool mayDefine = source.find("]:") != npos;
    const TablePtr last = mayDefine ? parts.lastTable() : nullptr;
    TablePtr scanned;
    bool wasScanned = false;
    size_t misses = 0;
    auto guess = [&]() -> TablePtr {
        constexpr size_t kMissesOnTheLast = 8;
        if (!mayDefine) return nullptr;
        if (last && ++misses <= kMissesOnTheLast) return last;
        if (!wasScanned) scanned = likelyDefinitions(source, options);
        wasScanned = true;
        return scanned;
    };
    // A part is looked up, or converted and kept. Which parts there are, the definitions each
    // holds and the labels it may name do not depend on the definitions handed to it, so a
    // part converted with any tells them (`handed` null); else it is the one converted with
    // exactly the entries of `table` that it may name.
    const auto keyOf = [&](std::string_view text, bool first, std::string_view ctx) {
        return PartCache::Key{extensions, first, ctx, text, PartCache::hashOf(extensions, first, ctx, text), pass.id};
    };
    auto partFor = [&](std::string_view text, bool first, std::string_view ctx,
                       const std::vector<std::string>* presetIds, const TablePtr& table,
                       const std::vector<const LinkReference*>* handed, bool* found,
                       const Part* replaces = nullptr, bool lightToo = false) {
        const PartCache::Key key = keyOf(text, first, ctx);
        std::shared_ptr<const Part> part = parts.find(key, handed, lightToo);
        *found = part != nullptr;
        if (!part) {
            const TablePtr with = handed ? table : guess();
            part = convertPart(text, options, first, &metadata, presetIds, with.get());
            parts.insert(key, part, replaces);
        }
        return part;
    };
    for (size_t i = 0; i < starts.size();) {
        const bool first = i == 0;
        // A part whose end is left open takes in the next ones (1, 2, 4, ... of them).
        size_t take = 1;
        while (true) {
            const size_t j = std::min(starts.size(), i + take);
            const size_t end = j < starts.size() ? starts[j] : source.size();
            const std::string_view text = source.substr(starts[i], end - starts[i]);
            const std::string_view ctx = first ? std::string_view() : std::string_view(context);
            bool found = false;
            // (What a part's text was handed last time is looked up by it: kept without its HTML.)
            std::shared_ptr<const Part> part =
                partFor(text, first, ctx, nullptr, nullptr, nullptr, &found, nullptr, true);
            if (part->closedAtEnd || j == starts.size()) {
                chosen.push_back(std::move(part));
                texts.push_back(text);
                fromCache.push_back(found);
                i = j;
                break;
            }
            take *= 2;
        }
        if (first) {
            // Metadata makes a whole document unless a fragment is asked for.
            if (chosen.front()->hasMetadata && !options.snippet)
                return wholeHtml(source, extensions);
            metadata = chosen.front()->metadata;
            // A header and a footer written around the body of the whole text.
            for (const auto& [key, value] : metadata)
                if (key == QLatin1String("mmdheader") || key == QLatin1String("mmdfooter"))
                    return wholeHtml(source, extensions);
            context = contextOf(metadata, nullptr);
        }
    }
    // Footnotes defined apart from the text that names them (a text's notes gathered at its
    // end): from a part of nothing but such definitions, which writes nothing by itself, each
    // part that names one of its labels is handed the definitions it names, converted after its
    // own text. The notes are then numbered and written there, as the whole text numbers them
    // at their first reference. Only definitions that name no other note and define no link
    // are handed: a reference inside one is numbered where the definition stands.
    // (`alone`: the parts as converted by themselves, whose labels the check below reads; held
    // here, since a part may be converted again under other link definitions before that.)
    std::vector<std::shared_ptr<const Part>> alone;
    std::unordered_map<size_t, std::unordered_map<std::string, std::string_view>> definitionsOf;
    std::vector<std::unordered_set<std::string_view>> handedNotes(chosen.size());
    std::unordered_map<std::string_view, size_t> donorOf;
    std::deque<std::string> withNotes;
    if (options.notes) {
        for (size_t k = 0; k < chosen.size(); ++k) {
            if (!definesNotesOnly(*chosen[k], texts[k]) || (k == 0 && chosen[k]->hasMetadata)) continue;
            for (const std::string& label : chosen[k]->noteLabels) donorOf.emplace(label, k);
        }
    }
    if (!donorOf.empty()) {
        alone = chosen;
        for (size_t k = 0; k < chosen.size(); ++k) {
            // (Not after a text left open at its end, which would take the definitions in.)
            if (!chosen[k]->labelsRead || !chosen[k]->closedAtEnd) continue;
            // (Only the definitions the part names: a text's notes may stand in one run of
            // thousands, which every part would otherwise be converted with.)
            std::string text;
            std::vector<std::string> defined;
            bool definedRead = false;
            for (const std::string& label : alone[k]->noteLabels) {
                auto it = donorOf.find(label);
                if (it == donorOf.end() || it->second == k) continue;
                // (A label the part defines itself is its own.)
                if (!definedRead && !(definedRead = noteLabelsOf(texts[k], &defined, true))) break;
                if (std::binary_search(defined.begin(), defined.end(), label)) continue;
                auto defs = definitionsOf.find(it->second);
                if (defs == definitionsOf.end())
                    defs = definitionsOf.emplace(it->second, noteDefinitions(texts[it->second])).first;
                const auto def = defs->second.find(label);
                if (def == defs->second.end()) continue;
                text += "\n\n";
                text += def->second;
                handedNotes[k].insert(it->first);
            }
            if (text.empty()) continue;
            text.insert(0, texts[k]);
            const std::string_view own = texts[k];
            texts[k] = withNotes.emplace_back(std::move(text));
            const bool first = k == 0;
            const std::string_view ctx = first ? std::string_view() : std::string_view(context);
            bool found = false;
            chosen[k] = partFor(texts[k], first, ctx, nullptr, nullptr, nullptr, &found);
            fromCache[k] = found;
            // The part's own conversion is kept for what it tells, not for its HTML, which the
            // cache would otherwise hold twice.
            if (!alone[k]->light) {
                auto light = std::make_shared<Part>(*alone[k]);
                light->html = std::string();
                light->light = true;
                parts.insert(keyOf(own, first, ctx), std::move(light), alone[k].get());
            }
        }
    }
    // A part kept without its HTML that is not handed notes this time is converted again.
    for (size_t k = 0; k < chosen.size(); ++k) {
        if (!chosen[k]->light) continue;
        const bool first = k == 0;
        const std::string_view ctx = first ? std::string_view() : std::string_view(context);
        const PartCache::Key key = keyOf(texts[k], first, ctx);
        const std::shared_ptr<const Part> light = chosen[k];
        chosen[k] = convertPart(texts[k], options, first, &metadata, nullptr, guess().get());
        parts.insert(key, chosen[k], light.get());
        fromCache[k] = 0;
    }
    // The whole text's link definitions, as cmark keeps them: the first of each label.
    std::vector<std::pair<std::shared_ptr<const void>, const std::vector<LinkReference>*>> lists;
    for (const auto& p : chosen) lists.emplace_back(p->references, p->references.get());
    const TablePtr table = tableOf(lists);
    // What each part is handed, for its marks.
    std::vector<std::vector<const LinkReference*>> handedOf(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        const std::vector<const LinkReference*>& handed = handedOf[k] =
            handedTo(*chosen[k], table.get());
        if (wasHanded(*chosen[k], handed)) continue;
        const bool first = k == 0;
        const std::string_view ctx = first ? std::string_view() : std::string_view(context);
        bool found = false;
        const Part* stale = fromCache[k] ? nullptr : chosen[k].get();
        chosen[k] = partFor(texts[k], first, ctx, nullptr, table, &handed, &found, stale);
        fromCache[k] = found;
    }
    // Heading ids as the whole text makes them unique (as uniqueId does, over views of the
    // parts' own ids: most come out as they went in); a part whose headings get other ids than
    // it gave them alone is converted with those.
    std::unordered_set<std::string_view> usedIds;
    std::unordered_map<std::string_view, int> idSuffixes;
    std::deque<std::string> suffixedIds;
    std::vector<std::shared_ptr<const Part>> replaced;  // whose ids the views still name
    std::vector<std::string_view> ids;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Part& part = *chosen[k];
        ids.clear();
        bool same = part.ids.size() == part.naturalIds.size();
        for (size_t i = 0; i < part.naturalIds.size(); ++i) {
            std::string_view id = part.naturalIds[i];
            if (!usedIds.insert(id).second) {
                int& n = idSuffixes[id];
                std::string candidate;
                do {
                    candidate = std::string(id) + "-" + std::to_string(++n);
                } while (usedIds.count(candidate));
                id = suffixedIds.emplace_back(std::move(candidate));
                usedIds.insert(id);
            }
            ids.push_back(id);
            same = same && part.ids[i] == id;
        }
        if (same) continue;
        const std::vector<std::string> given(ids.begin(), ids.end());
        const bool first = k == 0;
        const std::string ctx = first ? contextOf({}, &given) : contextOf(metadata, &given);
        bool found = false;
        replaced.push_back(chosen[k]);
        chosen[k] = partFor(texts[k], first, ctx, &given, table, &handedOf[k], &found);
        fromCache[k] = found;
    }
    if (!partsAgree(chosen)) return wholeHtml(source, extensions);

    // A footnote label named or defined in two parts is read differently by the whole text,
    // but for a definition handed to the one part that names it (read from the parts' own
    // texts, not those they were handed).
    std::unordered_map<std::string_view, size_t> labelPart;
    size_t notes = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        if (!chosen[k]->labelsRead) return wholeHtml(source, extensions);
        notes += chosen[k]->notes;
        const std::vector<std::string>& labels = (alone.empty() ? chosen : alone)[k]->noteLabels;
        for (const std::string& label : labels) {
            const auto [it, fresh] = labelPart.emplace(label, k);
            if (fresh || it->second == k) continue;
            // (The definitions' part comes after the part that names the label, or before it;
            // a third part that names it is read otherwise by the whole text.)
            const size_t a = it->second;
            const auto donor = donorOf.find(label);
            const bool handed = a != SIZE_MAX && donor != donorOf.end() &&
                                ((donor->second == k && handedNotes[a].count(label)) ||
                                 (donor->second == a && handedNotes[k].count(label)));
            if (!handed) return wholeHtml(source, extensions);
            it->second = SIZE_MAX;
        }
    }

    size_t size = 0;
    for (const auto& p : chosen) size += p->html.size();
    std::string html;
    html.reserve(size + notes * 8);
    // The parts' notes are numbered on across the parts, their list put after the last body.
    FilledReferences filled;
    size_t before = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Part& p = *chosen[k];
        const std::string_view body = std::string_view(p.html).substr(0, p.bodyEnd);
        if (!appendFilledIn(html, body, p.notes > 0, before,
                            p.referenceMarks ? &handedOf[k] : nullptr, filled))
            return wholeHtml(source, extensions);
        before += p.notes;
    }
    if (notes) {
        if (!html.empty() && html.back() != '\n') html += '\n';
        html += kNotesOpen;
        before = 0;
        for (size_t k = 0; k < chosen.size(); ++k) {
            const Part& p = *chosen[k];
            if (p.notes &&
                !appendFilledIn(html,
                                std::string_view(p.html).substr(p.itemsBegin,
                                                                p.itemsEnd - p.itemsBegin),
                                true, before, p.referenceMarks ? &handedOf[k] : nullptr,
                                filled))
                return wholeHtml(source, extensions);
            before += p.notes;
        }
        html += kNotesClose;
    }
    const size_t need = parts.notePassNeed(pass.id);
    parts.setBudget(std::max(3 * (source.size() + html.size()), need + need / 4));
    if (table) parts.setLastTable(table);
    st.segmented = true;
    st.segments = chosen.size();
    st.reused = size_t(std::count(fromCache.begin(), fromCache.end(), 1));
    st.handedNotes = withNotes.size();
    return html;
}

void clearSegmentCache() {
    cache().clear();
    // The pool chunks kept for the next conversion go with the parts of the texts.
    ConversionArena::releaseKeptChunks();
}

size_t segmentCacheBytes() {
    return cache().bytes();
}

}  // namespace mmd::detail
