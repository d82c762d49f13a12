/*
 * Turns a source text into a cmark tree together with the lookups that writers ask of it: heading
 * ids, footnote numbers, link attributes, table layouts and defined words. The constructor does
 * the fixed work in order: prepare the source, hand in outside link definitions, parse under the
 * arena's guard, then read the metadata and index the notes. Heading ids, cross-reference targets,
 * line starts and the trees of notes are made when first asked for and then kept. Heading ids and
 * footnote numbers follow the order of the first requests, so writers have to ask in the order the
 * output shows them. The free functions at the end turn text with marks in it into labels, keys
 * and escaped HTML.
 */
#include "app/processing/mmd/ParsedDocument.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The parser's table of link definitions, which the public interface does not reach: a part
// of a text converted on its own is given the whole text's definitions in it, and tells which
// ones it took itself.
extern "C" {
#include <cmark-gfm/parser.h>
}

#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/AsciiText.h"
#include "platform/core/HexDigits.h"

namespace mmd::detail {
namespace {

// Shared by the whole process. The table pointer stays null when the library has no table
// extension, and the node kinds then keep their defaults.
struct Extensions {
    cmark_syntax_extension* table = nullptr;
    TableTypes types;
};

// The core extensions are registered once per process; the table node kinds are learned from
// a tiny table, since the extension library only exports them as data symbols.
const Extensions& extensions() {
    // The first caller fills this while others wait in call_once; afterwards it is only read, so
    // documents on several threads can share it without a lock.
    static Extensions ext;
    static std::once_flag once;
    std::call_once(once, [] {
        cmark_gfm_core_extensions_ensure_registered();
        ext.table = cmark_find_syntax_extension("table");
        if (!ext.table) return;
        cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
        cmark_parser_attach_syntax_extension(p, ext.table);
        // The smallest text that parses as a table: a heading row, a delimiter row and one body
        // row. The first child at each level down from the document is then the table, its heading
        // row and that row's cell.
        static const char probe[] = "|a|\n|-|\n|b|\n";
        cmark_parser_feed(p, probe, sizeof(probe) - 1);
        cmark_node* doc = cmark_parser_finish(p);
        cmark_node* table = cmark_node_first_child(doc);
        cmark_node* row = table ? cmark_node_first_child(table) : nullptr;
        cmark_node* cell = row ? cmark_node_first_child(row) : nullptr;
        // The three kinds are taken together or not at all, so a probe that did not give a table
        // leaves the defaults in place.
        if (cell) {
            ext.types.table = cmark_node_get_type(table);
            ext.types.row = cmark_node_get_type(row);
            ext.types.cell = cmark_node_get_type(cell);
        }
        // Finishing a parse hands the tree to the caller; freeing the parser does not free it.
        cmark_node_free(doc);
        cmark_parser_free(p);
    });
    return ext;
}

// A copy of one definition, needed because the parser frees its own strings once the parse is
// finished. The age is its place in the order of definition, 0 being the first.
struct RawReference {
    unsigned age = 0;
    std::string label, url, title;
};

// Lives on the constructor's stack for one parse and is filled by captureReferences.
struct ReferenceCapture {
    unsigned injected = 0;  // the definitions given from outside, which are not read back
    std::vector<RawReference> own;
};

// The post-processing callback has no argument for a caller's data, so the constructor leaves the
// address of its capture here for the length of the parse. Null means nobody wants the
// definitions.
thread_local ReferenceCapture* tCapture = nullptr;

// A chunk carries its length and need not end in a zero, so the length decides what is copied; a
// null or empty chunk gives an empty string.
std::string chunkText(const cmark_chunk& c) {
    return c.data && c.len > 0 ? std::string(reinterpret_cast<const char*>(c.data), size_t(c.len))
                               : std::string();
}

// Runs after the inlines were read, before the parser frees its definitions.
cmark_node* captureReferences(cmark_syntax_extension*, cmark_parser* parser, cmark_node*) {
    // Returning null tells cmark to keep the tree it has; a node returned here would replace the
    // root.
    if (!tCapture || !parser->refmap) return nullptr;
    for (cmark_map_entry* e = parser->refmap->refs; e; e = e->next) {
        // Injected definitions went into an empty map and took the ages from 0 up. With three of
        // them injected, ages 0 to 2 are skipped and the text's first own definition has age 3.
        if (e->age < tCapture->injected) continue;
        const auto* ref = reinterpret_cast<const cmark_reference*>(e);
        tCapture->own.push_back({e->age, e->label ? reinterpret_cast<const char*>(e->label) : "",
                                 chunkText(ref->url), chunkText(ref->title)});
    }
    // The parser's list has the newest definition in front; sorting by age gives back the order of
    // the text, in which the first definition of a label wins.
    std::sort(tCapture->own.begin(), tCapture->own.end(),
              [](const RawReference& a, const RawReference& b) { return a.age < b.age; });
    return nullptr;
}

// One extension object serves every parser and lives as long as the process. It keeps no state of
// its own: what it captures goes through tCapture.
cmark_syntax_extension* captureExtension() {
    static cmark_syntax_extension* ext = [] {
        cmark_syntax_extension* e = cmark_syntax_extension_new("vantry-references");
        cmark_syntax_extension_set_postprocess_func(e, captureReferences);
        return e;
    }();
    return ext;
}

// The guard passes a single untyped pointer, so the arguments and the result of the parse travel
// together in this struct.
struct ParseCall {
    cmark_parser* parser;
    const char* data;
    size_t size;
    cmark_node* root;
};

// Entered under the arena's guard: a plain frame between the guard and cmark-gfm.
void feedAndFinish(void* context) {
    auto* call = static_cast<ParseCall*>(context);
    cmark_parser_feed(call->parser, call->data, call->size);
    call->root = cmark_parser_finish(call->parser);
}

// Copies the text into memory from the parser's allocator, because the parser's map frees it with
// the same one. The extra byte is zeroed by calloc, so the data also works as a C string, which
// the label needs. A non-zero alloc marks the chunk as the owner of its data.
cmark_chunk newChunk(cmark_mem* mem, std::string_view s) {
    cmark_chunk c;
    c.data = static_cast<unsigned char*>(mem->calloc(s.size() + 1, 1));
    if (!s.empty()) std::memcpy(c.data, s.data(), s.size());
    c.len = bufsize_t(s.size());
    c.alloc = bufsize_t(s.size() + 1);
    return c;
}

// As cmark adds a definition it read: in front, aged by the count so far (the oldest of a
// label wins).
void injectReference(cmark_parser* parser, std::string_view label, std::string_view url,
                     std::string_view title) {
    // Has to run before the parser is fed, so that the given definitions are older than those of
    // the text and win over them. The label is stored as it comes, without cmark's normalisation,
    // so it must already have the form the parser compares.
    cmark_mem* mem = parser->mem;
    cmark_map* map = parser->refmap;
    auto* ref = static_cast<cmark_reference*>(mem->calloc(1, sizeof(cmark_reference)));
    ref->entry.label = newChunk(mem, label).data;
    ref->url = newChunk(mem, url);
    ref->title = newChunk(mem, title);
    ref->entry.age = map->size;
    ref->entry.next = map->refs;
    map->refs = &ref->entry;
    ++map->size;
}

// Takes written-out names as well as codes. A language not listed returns the default style, with
// its english flag as the type sets it.
QuoteStyle quoteStyleFor(const QString& language) {
    const QString lang = language.trimmed().toLower();
    QuoteStyle q;
    // Besides storing the four quotes this clears the english flag, without which
    // appendEscapedHtml would take its short way and replace nothing.
    auto set = [&](std::string_view od, std::string_view cd, std::string_view os,
                   std::string_view cs) {
        q.openDouble = od;
        q.closeDouble = cd;
        q.openSingle = os;
        q.closeSingle = cs;
        q.english = false;
    };
    // Dutch and Spanish single quotes are the English ones, as MultiMarkdown writes them.
    if (lang == QLatin1String("dutch") || lang == QLatin1String("nl"))
        set("\xE2\x80\x9E", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99");
    else if (lang == QLatin1String("french") || lang == QLatin1String("fr"))
        // French sets its quotes apart from the words with no-break spaces.
        set("\xC2\xAB\xC2\xA0", "\xC2\xA0\xC2\xBB", "\xE2\x80\xB9\xC2\xA0", "\xC2\xA0\xE2\x80\xBA");
    else if (lang == QLatin1String("german") || lang == QLatin1String("de"))
        set("\xE2\x80\x9E", "\xE2\x80\x9C", "\xE2\x80\x9A", "\xE2\x80\x98");
    else if (lang == QLatin1String("germanguillemets"))
        set("\xC2\xBB", "\xC2\xAB", "\xE2\x80\xBA", "\xE2\x80\xB9");
    else if (lang == QLatin1String("spanish") || lang == QLatin1String("es"))
        // Angle quotes outside, English ones inside, without spaces.
        set("\xC2\xAB", "\xC2\xBB", "\xE2\x80\x98", "\xE2\x80\x99");
    else if (lang == QLatin1String("swedish") || lang == QLatin1String("sv"))
        set("\xE2\x80\x9D", "\xE2\x80\x9D", "\xE2\x80\x99", "\xE2\x80\x99");
    return q;
}

// The language's code: "de" of "de", "DE-at" or "de_CH".
QString languageCode(const QString& language) {
    const QString lang = language.trimmed().toLower();
    // Asked once for every part a text is converted in: a plain search, no pattern to build.
    const auto at = std::find_if(lang.cbegin(), lang.cend(), [](QChar c) { return c == u'-' || c == u'_'; });
    // A value without a separator comes back whole, so "german" stays "german" and "de-at" is cut
    // at index 2.
    return at == lang.cend() ? lang : lang.left(at - lang.cbegin());
}

// Compares codes only; every other value, a written-out name included, returns the default titles.
NoteTitles noteTitlesFor(const QString& code) {
    NoteTitles t;
    auto set = [&](std::string_view footnote, std::string_view body, std::string_view citation,
                   std::string_view glossary) {
        t.seeFootnote = footnote;
        t.returnToBody = body;
        t.seeCitation = citation;
        t.seeGlossary = glossary;
    };
    if (code == QLatin1String("de"))
        set("Siehe Fu\xC3\x9Fnote", "Zum Haupttext", "Siehe Zitat", "Siehe Glossar");
    else if (code == QLatin1String("es"))
        set("Ver nota a pie de p\xC3\xA1gina", "Regresar al texto", "Ver cita", "Ver glosario");
    else if (code == QLatin1String("fr"))
        set("Voir la note", "Retour au texte", "Voir la citation", "Voir le glossaire");
    else if (code == QLatin1String("nl"))
        set("Zie voetnoot", "Terug naar de tekst", "Zie citaat", "Zie woordenlijst");
    else if (code == QLatin1String("sv"))
        set("Se fotnot", "Tillbaka till texten", "Se citat", "Se ordlista");
    return t;
}

using ascii::hexValue;

// Picks the number of bytes from the size of the code point. U+00DF is below 0x800: its upper bits
// are 3, giving C3, and its lower six bits are 1F, giving 9F. The value is not checked, so callers
// pass real code points.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point of valid UTF-8 (the tree's text is valid: the source was sanitised).
char32_t decodeUtf8(std::string_view s, size_t* i) {
    // The lead byte tells the length, and the index must lie inside the text. For C3 9F the length
    // is 2, the lead gives 3, and 3 shifted by six bits with 1F added is U+00DF.
    const auto c = static_cast<unsigned char>(s[*i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is read as a single byte, so the index still moves
    // forward and never passes the end.
    if (*i + size_t(len) > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
    *i += size_t(len);
    return cp;
}

}  // namespace

// Feeds the whole text at once and finishes the parser, which therefore serves for one text only.
// The text is not copied here and has to outlive the call.
cmark_node* parseUnderBudget(ConversionArena& arena, cmark_parser* parser, std::string_view text) {
    ParseCall call{parser, text.data(), text.size(), nullptr};
    arena.guard(feedAndFinish, &call);
    return call.root;
}

ParsedDocument::ParsedDocument(std::string_view source, const Options& options)
    : options_(options), prepared_(prepareSource(source, options)) {
    // The source was already prepared in the initialiser list, so the body and the records taken
    // out of it are complete before a parser exists.
    const Extensions& ext = extensions();
    int cmarkOptions = CMARK_OPT_UNSAFE;
    if (options_.smart) cmarkOptions |= CMARK_OPT_SMART;
    if (options_.notes) cmarkOptions |= CMARK_OPT_FOOTNOTES;
    arena_.check();  // the text's preparation may have used the time up
    // The parser and its nodes take their memory from the arena's allocator, so they must be freed
    // while the arena still lives.
    parser_ = cmark_parser_new_with_mem(cmarkOptions, ConversionArena::mem());
    // Without the extension types_ keeps its defaults, and code comparing node kinds has to check
    // for that, as buildTargets does.
    if (options_.tables && ext.table) {
        cmark_parser_attach_syntax_extension(parser_, ext.table);
        types_ = ext.types;
    }
    ReferenceCapture capture;
    // Counted before records of outside definitions are appended below: an index under this number
    // belongs to the text itself, one at or above it was handed in.
    const size_t ownRecords = prepared_.linkDefinitions.size();
    // The keys tell which outside definitions the body can name at all. They are also gathered
    // when only the shared state is recorded, even though nothing is handed in then.
    if (options_.recordShared || options_.linkReferences)
        bracketKeysComplete_ = bracketLabelKeys(prepared_.body, &bracketKeys_);
    if (const LinkReferenceTable* table = options_.linkReferences) {
        // Counts every entry handed in, marked or not, so the number in a mark is the position in
        // the order of handing, which is also the order of givenReferences_.
        size_t handed = 0;
        for (uint32_t index : namedEntries(*table, bracketKeys_, bracketKeysComplete_)) {
            const LinkReference& r = *table->entries[index];
            if (options_.recordShared) givenReferences_.push_back(r);
            // Marked: the address as its mark and no title (the writer puts the title's mark).
            const bool marked = options_.markReferences && markableReference(r);
            // The third entry handed in gets the opening mark byte, the digit 2 and the closing
            // mark byte as its address.
            std::string url = marked ? std::string(1, kReferenceMark) : r.url;
            if (marked) {
                url += std::to_string(handed);
                url += kAddressMarkEnd;
            }
            ++handed;
            std::string title = marked ? std::string() : r.titleBefore;
            // The attributes cannot travel through the parser, so the record joins this document's
            // own list and the title carries its index. With two records of the text already
            // there, the first one handed in is number 2, and linkDefinition finds it by that
            // number.
            if (r.hasRecord) {
                appendSpanMark(title, span::kAttributes,
                               std::to_string(prepared_.linkDefinitions.size()));
                prepared_.linkDefinitions.push_back(r.record);
                if (!marked) title += r.titleAfter;
            }
            injectReference(parser_, r.label, url, title);
            // Has to match the number of injectReference calls, since captureReferences takes
            // every age below it as not the text's own.
            ++capture.injected;
        }
    }
    {
        // Puts the earlier capture back both on a normal return and when the parse throws, so the
        // thread's pointer never outlives the capture on this stack. The earlier value is read
        // before the assignment below.
        struct CaptureScope {
            ReferenceCapture* outer = tCapture;
            ~CaptureScope() { tCapture = outer; }
        } scope;
        if (options_.recordShared) {
            cmark_parser_attach_syntax_extension(parser_, captureExtension());
            tCapture = &capture;
        }
        root_ = parseUnderBudget(arena_, parser_, prepared_.body);
    }
    // Rebuilds each captured definition in the form in which it can be handed to another document:
    // the title is split around its attribute mark and the record is copied out. Without
    // recordShared there was no capture and the loop has nothing to do.
    for (RawReference& raw : capture.own) {
        LinkReference& r = ownReferences_.emplace_back();
        r.label = std::move(raw.label);
        // A label with non-ASCII bytes returns false and leaves a partial key, so looseKey means
        // something only when asciiLabel is true.
        r.asciiLabel = looseLabelKey(r.label, &r.looseKey);
        r.url = std::move(raw.url);
        const std::string_view title(raw.title);
        size_t markAt = std::string_view::npos;
        SpanMark mark;
        for (size_t i = title.find(kSpanMark); i != std::string_view::npos;
             i = title.find(kSpanMark, i + 1)) {
            // Marks of other kinds belong to the title and are passed over; the first attribute
            // mark decides.
            if (readSpanMark(title, i, &mark) && mark.kind == span::kAttributes) {
                markAt = i;
                break;
            }
        }
        if (markAt == std::string_view::npos) {
            r.titleBefore = std::move(raw.title);
            continue;
        }
        const size_t index = size_t(std::strtoul(mark.content.c_str(), nullptr, 10));
        // With two own records, index 1 is one of them and index 5 is not. Such a title is kept
        // whole, mark included, and the flag records that the list does not reproduce the
        // definitions exactly.
        if (index >= ownRecords) {
            referencesExact_ = false;
            r.titleBefore = std::move(raw.title);
            continue;
        }
        // A title made of "a", the mark and "b" is stored as "a" before and "b" after, with a copy
        // of the record, so nothing here points back into this document.
        r.hasRecord = true;
        r.record = prepared_.linkDefinitions[index];
        r.titleBefore.assign(title.substr(0, markAt));
        r.titleAfter.assign(title.substr(mark.end));
    }

    if (prepared_.hasMetadata) {
        bool ok = false;
        // The first of the three keys that is present decides. If its value is not a number from 1
        // to 6 there is no shift, and the next key is not tried.
        QString level = metadataValue(QStringLiteral("htmlheaderlevel"));
        if (level.isNull()) level = metadataValue(QStringLiteral("xhtmlheaderlevel"));
        if (level.isNull()) level = metadataValue(QStringLiteral("baseheaderlevel"));
        const int base = level.trimmed().toInt(&ok);
        // A base level of 3 gives a shift of 2, so a first-level heading becomes level 3;
        // headingLevel keeps the sum in range.
        if (ok && base >= 1 && base <= 6) levelShift_ = base - 1;
        // The language's quotes, unless the quotes are named on their own.
        const QString language = languageCode(metadataValue(QStringLiteral("language")));
        if (!language.isEmpty()) {
            titles_ = noteTitlesFor(language);
            quotes_ = quoteStyleFor(language);
        }
        const QString quotes = metadataValue(QStringLiteral("quoteslanguage"));
        // Replaces the whole style chosen by the language, not just the quotes it names. An
        // unknown name therefore leads back to the default style.
        if (!quotes.isNull()) quotes_ = quoteStyleFor(quotes);
    }
    // Set after the quotes are chosen, because each choice above assigns a complete style and
    // would overwrite it.
    quotes_.smartPunctuation = options_.smart && !options_.compatibility;
    {
        const std::string& body = prepared_.body;
        auto has = [&](char c) { return std::memchr(body.data(), c, body.size()) != nullptr; };
        // Definitions parsed later bring their own marks and spans.
        // "[^" is footnote syntax, which no text keeps unless no footnote took it.
        bool caret = false;
        // Stops at the first caret that may mean something. The caret in "x^2" counts, the one in
        // "[^1]" does not while notes are on, and with notes off every caret counts.
        for (const char* p = static_cast<const char*>(std::memchr(body.data(), '^', body.size()));
             p && !caret; p = static_cast<const char*>(
                              std::memchr(p + 1, '^', size_t(body.data() + body.size() - p - 1))))
            caret = p == body.data() || p[-1] != '[' || !options_.notes;
        // Sought by its "{=": a search led by the backtick stops at every backtick of the
        // text's fences and code.
        rawSpans_ = false;
        // Only a "{=" directly behind a backtick counts, so one at the very start of the body or
        // after any other character does not set the flag.
        for (size_t at = body.find("{="); at != std::string::npos && !rawSpans_; at = body.find("{=", at + 1))
            rawSpans_ = at > 0 && body[at - 1] == '`';
        // A cheap test over the whole body: one such character anywhere, even inside code, sets
        // the flag. It may thus be set without need, but is clear only when the body and the
        // definitions hold none of these.
        textNeedsScan_ = !prepared_.abbreviations.empty() || !prepared_.citations.empty() ||
                         !prepared_.glossary.empty() || has(kSpanMark) || caret || has('~');
    }
    for (const auto& [abbreviation, full] : prepared_.abbreviations) {
        std::string text;
        appendPlainMarks(text, full);
        abbreviations_.add(abbreviation, text);
    }
    for (size_t i = 0; i < prepared_.glossary.size(); ++i) {
        std::string term;
        appendPlainMarks(term, lines::trim(prepared_.glossary[i].key));
        // A new term gets the next free index, which equals the size of the list, so both stay
        // parallel. For the terms A, B, A the results are 0, 1, 0 and the list holds entries 0 and
        // 1; a term that add refuses gives -1 and is left out as well.
        if (glossaryWords_.add(term) == int(glossaryByWord_.size())) glossaryByWord_.push_back(i);
    }
    collectFootnotes();
    if (!options_.compatibility) indexDefinitions();
    // In compatibility mode no writer resolves references; cmark's numbers stand.
    if (options_.compatibility) finishFootnotes();
}

// The trees are freed apart from their parsers, as each finished parse handed its root over. The
// null checks matter because definitionDocument makes its entry before it parses, so an abandoned
// parse leaves an empty one.
ParsedDocument::~ParsedDocument() {
    for (auto& [key, definition] : definitionDocuments_) {
        if (definition.root) cmark_node_free(definition.root);
        if (definition.parser) cmark_parser_free(definition.parser);
    }
    if (root_) cmark_node_free(root_);
    if (parser_) cmark_parser_free(parser_);
}

// Replaces each "[%key]" by the value of that key: "Hi [%name]!" with the name Ann becomes "Hi
// Ann!". A value put in is not searched again, so values naming other keys do not expand.
std::string ParsedDocument::withMetadataValues(const std::string& text) const {
    if (!prepared_.hasMetadata || text.find("[%") == std::string::npos) return text;
    std::string out;
    size_t copied = 0;
    for (size_t open = text.find("[%"); open != std::string::npos; open = text.find("[%", copied)) {
        const size_t close = text.find(']', open + 2);
        // Without a closing bracket nothing further can be a reference; the rest is copied
        // unchanged after the loop.
        if (close == std::string::npos) break;
        const QString value = metadataValue(mmd::normalizedKey(
            QString::fromUtf8(text.data() + open + 2, qsizetype(close - open - 2))));
        // For an unknown key the copy runs through the closing bracket, so the reference stays as
        // written; for a known one it stops before the opening bracket and the value follows.
        out.append(text, copied, (value.isNull() ? close + 1 : open) - copied);
        if (!value.isNull()) out += value.toStdString();
        copied = close + 1;
    }
    out.append(text, copied);
    return out;
}

void ParsedDocument::buildTargets() {
    // Built on the first cross-reference, from every heading in document order (the order in
    // which ids are given): a heading is found by its id and by its text.
    targetsBuilt_ = true;
    // The first heading to claim a key keeps it, since emplace does not overwrite. The map stores
    // the address of the id held in headingIds_, so those entries must stay where they are. The
    // recorded list keeps every claim, later duplicates included.
    auto add = [&](std::string key, const std::string& id) {
        if (options_.recordShared) targetOrder_.emplace_back(key, id);
        headingTargets_.emplace(std::move(key), &id);
    };
    cmark_iter* it = cmark_iter_new(root_);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_HEADING) {
            std::string byText;
            const std::string& id = assignHeadingId(n, &byText);
            if (!id.empty()) {
                add(id, id);
                // The text becomes a second key only when it differs from the id, as with an
                // explicit label or a numbered duplicate.
                if (!byText.empty() && byText != id) add(std::move(byText), id);
            }
        }
        // These blocks can hold no heading, so the walk jumps to their end instead of visiting
        // their inlines. The kind of a table is compared only when it is known, because an unset
        // one equals the kind of no node.
        if (type == CMARK_NODE_HEADING || type == CMARK_NODE_PARAGRAPH ||
            type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK ||
            (types_.table != CMARK_NODE_NONE && type == types_.table))
            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
    }
    cmark_iter_free(it);
}

// The label must already have the form labelFromText gives, because the lookup is exact. Null
// means no such heading. When shared state is recorded, misses are logged too, since another text
// around this part could turn them into hits.
const std::string* ParsedDocument::headingTarget(const std::string& label) {
    if (!targetsBuilt_) buildTargets();
    auto it = headingTargets_.find(label);
    const std::string* id = it == headingTargets_.end() ? nullptr : it->second;
    if (options_.recordShared) targetLookups_.push_back({label, id != nullptr, id ? *id : ""});
    return id;
}

// Builds the targets if no cross-reference has done so yet. The list is filled only when shared
// state is recorded and is otherwise empty.
const std::vector<std::pair<std::string, std::string>>& ParsedDocument::targetEntries() {
    if (!targetsBuilt_) buildTargets();
    return targetOrder_;
}

// The first entry with the key wins, and a key that is absent gives a null string, which callers
// tell apart from an empty value. The key is compared as given, so it must be normalised
// beforehand.
QString ParsedDocument::metadataValue(const QString& key) const {
    for (const auto& [k, v] : prepared_.metadata)
        if (k == key) return v;
    return QString();
}

// With a shift of 2 a fifth-level heading would be 7 and is held at 6.
int ParsedDocument::headingLevel(cmark_node* heading) const {
    const int level = cmark_node_get_heading_level(heading) + levelShift_;
    return level < 1 ? 1 : level > 6 ? 6 : level;
}

const std::string& ParsedDocument::headingId(cmark_node* heading) {
    return assignHeadingId(heading, nullptr);
}

// Gives a heading its id on the first request and returns the stored one afterwards. Suffixes and
// preset ids depend on how many headings came before, so first requests must follow document
// order. A non-null byText also receives the label made from the heading's text, which may be
// empty.
const std::string& ParsedDocument::assignHeadingId(cmark_node* heading, std::string* byText) {
    auto it = headingIds_.find(heading);
    if (it != headingIds_.end() && !byText) return it->second;
    if (it != headingIds_.end()) {
        // Asked again for its text's label: the id is known, the text read again.
        std::string text;
        appendPlainText(text, heading);
        *byText = labelFromText(withMetadataValues(text));
        return it->second;
    }
    std::string label;
    // Called even when labels are off, because it also removes the mark from the heading, which
    // would otherwise show in the output.
    const bool explicitLabel = takeExplicitLabel(heading, &label);
    std::string id;
    if (options_.labels) {
        if (!explicitLabel) {
            std::string text;
            appendPlainText(text, heading);
            label = withMetadataValues(text);
        }
        // Explicit labels pass through the same filter as heading texts, so both kinds of id use
        // one alphabet.
        id = labelFromText(label);
        if (byText) {
            if (!explicitLabel) {
                *byText = id;
            } else {
                std::string text;
                appendPlainText(text, heading);
                *byText = labelFromText(withMetadataValues(text));
            }
        }
        // Headings without a letter still need a target for the table of contents.
        if (id.empty()) id = "section";
        // Recorded before a preset or a suffix changes it: this is the id the heading would claim
        // by itself, from which ids for the whole text can be worked out.
        if (options_.recordShared) naturalIds_.push_back(id);
        const std::vector<std::string>* preset = options_.presetIds;
        // Presets are taken by position, not by name, and are not checked for duplicates. Each
        // still counts as used, so a heading beyond the end of the list cannot get the same id.
        if (preset && assignedCount_ < preset->size()) {
            id = (*preset)[assignedCount_];
            usedIds_.insert(id);
        } else {
            id = uniqueId(std::move(id), usedIds_, idSuffix_);
        }
        ++assignedCount_;
        if (options_.recordShared) assignedIds_.push_back(id);
    }
    // With labels off the stored id is empty, which still keeps the heading from being processed
    // twice.
    return headingIds_.emplace(heading, std::move(id)).first->second;
}

// Three headings "intro" become "intro", "intro-1" and "intro-2". If some heading already has the
// id "intro-1", the loop steps over it. The counter of each id is kept between calls, so many
// equal headings do not search from 1 every time.
std::string uniqueId(std::string id, std::unordered_set<std::string>& used,
                     std::unordered_map<std::string, int>& suffixes) {
    // Most ids are unique as they come: taken with one look-up.
    if (used.insert(id).second) return id;
    int& n = suffixes[id];
    std::string candidate;
    do {
        candidate = id + "-" + std::to_string(++n);
    } while (used.count(candidate));
    used.insert(candidate);
    return candidate;
}

void ParsedDocument::collectFootnotes() {
    if (!options_.notes) return;
    // cmark moves the referenced definitions to the end of the document in number order.
    std::vector<cmark_node*> reversed;
    // Walks back from the end and stops at the first node that is no definition, then turns the
    // list round so that cmark's number n is at index n - 1.
    for (cmark_node* n = cmark_node_last_child(root_);
         n && cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION; n = cmark_node_previous(n))
        reversed.push_back(n);
    cmarkFootnotes_.assign(reversed.rbegin(), reversed.rend());
    // Indexed by cmark's numbers, which start at 1, so slot 0 is unused. A zero means the footnote
    // has no number of its own yet.
    footnoteByCmark_.assign(cmarkFootnotes_.size() + 1, 0);
}

// The new number is the length of the list after adding, so numbers run from 1 without gaps.
// footnoteIds_ gets exactly one entry per footnote and stays parallel.
int ParsedDocument::addFootnote(cmark_node* definition) {
    footnotes_.push_back(definition);
    if (options_.markFootnotes) {
        footnoteIds_.push_back('\xff' + std::to_string(footnotes_.size()) + '\xfe');
    } else if (!options_.randomFootnotes) {
        footnoteIds_.push_back(std::to_string(footnotes_.size()));
    } else {
        QRandomGenerator* random = QRandomGenerator::global();
        // Drawn from 1 to 999999999 and repeated until the number is new in this document.
        quint32 n;
        do {
            n = random->bounded(1u, 1000000000u);
        } while (!randomIds_.insert(n).second);
        footnoteIds_.push_back(std::to_string(n));
    }
    return int(footnotes_.size());
}

// Numbers footnotes by the order in which writers reach their references. If cmark's note 2 is
// reached first it becomes 1; later references to it change nothing.
void ParsedDocument::countFootnoteReference(cmark_node* reference) {
    const char* lit = cmark_node_get_literal(reference);
    const int number = std::atoi(lit ? lit : "");
    // A missing or non-numeric literal reads as 0 and is refused. The table is one longer than the
    // list of notes, so the highest number allowed is their count.
    if (number < 1 || size_t(number) >= footnoteByCmark_.size()) return;
    int& ours = footnoteByCmark_[size_t(number)];
    if (!ours) ours = addFootnote(cmarkFootnotes_[size_t(number) - 1]);
}

// Afterwards every definition has a number. A second call adds nothing, but references counted
// after it can no longer influence the order.
void ParsedDocument::finishFootnotes() {
    // Definitions whose references no writer reached follow in cmark's order.
    for (size_t i = 0; i < cmarkFootnotes_.size(); ++i)
        if (!footnoteByCmark_[i + 1]) footnoteByCmark_[i + 1] = addFootnote(cmarkFootnotes_[i]);
}

// Returns 0 for a node that is no footnote and for a reference not counted yet, so numbering has
// to come first. Notes made from other constructs carry their number in the construct.
int ParsedDocument::footnoteNumber(cmark_node* reference) const {
    if (cmark_node_get_type(reference) == CMARK_NODE_FOOTNOTE_REFERENCE) {
        const char* lit = cmark_node_get_literal(reference);
        const int number = std::atoi(lit ? lit : "");
        if (number < 1 || size_t(number) >= footnoteByCmark_.size()) return 0;
        return footnoteByCmark_[size_t(number)];
    }
    const InlineConstruct* c = construct(reference);
    return c && c->kind == InlineConstruct::Footnote ? c->number : 0;
}

// Numbers start at 1; anything outside the range gives a shared empty string, so the returned
// reference is valid in every case.
const std::string& ParsedDocument::footnoteId(int number) const {
    static const std::string none;
    if (number < 1 || size_t(number) > footnoteIds_.size()) return none;
    return footnoteIds_[size_t(number) - 1];
}

// For "ab" and "cd" on two lines the list is 0, 3, 6: two starts and the sentinel, which is the
// size 5 plus 1. The number of lines is therefore the length of the list less one.
void ParsedDocument::ensureLineStarts() {
    if (!lineStarts_.empty()) return;
    const std::string& body = prepared_.body;
    lineStarts_.push_back(0);
    for (size_t i = body.find('\n'); i != std::string::npos; i = body.find('\n', i + 1))
        lineStarts_.push_back(i + 1);
    lineStarts_.push_back(body.size() + 1);  // sentinel: one past the last line's end
}

std::string_view ParsedDocument::sourceLine(int line) {
    ensureLineStarts();
    if (line < 1 || size_t(line) >= lineStarts_.size()) return {};
    const size_t start = lineStarts_[size_t(line) - 1];
    // One before the next start is the place of the line break, which is left out. For the last
    // line the sentinel 6 gives 5, the end of the body, so no special case is needed.
    size_t end = lineStarts_[size_t(line)] - 1;
    const std::string& body = prepared_.body;
    if (start > body.size()) return {};
    if (end > body.size()) end = body.size();
    return std::string_view(body).substr(start, end - start);
}

std::string_view ParsedDocument::sourceLines(int first, int last) {
    ensureLineStarts();
    const std::string& body = prepared_.body;
    auto startOf = [&](int line) -> size_t {
        if (line < 1) return 0;
        if (size_t(line) > lineStarts_.size() - 1) return body.size();
        return std::min(lineStarts_[size_t(line) - 1], body.size());
    };
    const size_t a = startOf(first), b = startOf(last);
    return b > a ? std::string_view(body).substr(a, b - a) : std::string_view();
}

std::string_view ParsedDocument::originalLines(int first, int last) {
    const std::string_view text = prepared_.original();
    const std::vector<uint32_t>& map = prepared_.originalLines;
    // An empty map means the preparation recorded no moved lines, so body lines are taken by their
    // own numbers.
    if (map.empty()) return sourceLines(first, last);
    if (originalStarts_.empty()) {
        originalStarts_.push_back(0);
        for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
            originalStarts_.push_back(i + 1);
    }
    // A body line past the end stands for the end of the text.
    auto startOf = [&](int line) -> size_t {
        if (line < 1) return 0;
        if (size_t(line) > map.size()) return text.size();
        const size_t original = map[size_t(line) - 1];
        // Original lines count from 1, so an entry of 0 or one beyond the text has no start and
        // stands for the end of the text.
        if (original < 1 || original > originalStarts_.size()) return text.size();
        return std::min(originalStarts_[original - 1], text.size());
    };
    const size_t a = startOf(first), b = startOf(last);
    return b > a ? text.substr(a, b - a) : std::string_view();
}

// User data is read only from custom inline nodes, the kind newConstruct is meant for. The result
// is null for other nodes and for a custom inline that was given no construct.
const InlineConstruct* ParsedDocument::construct(cmark_node* node) const {
    if (cmark_node_get_type(node) != CMARK_NODE_CUSTOM_INLINE) return nullptr;
    return static_cast<const InlineConstruct*>(cmark_node_get_user_data(node));
}

InlineConstruct& ParsedDocument::newConstruct(cmark_node* node, InlineConstruct::Kind kind) {
    // The node keeps the bare address of this entry, so constructs_ must not move or drop entries
    // while the tree is in use.
    InlineConstruct& c = constructs_.emplace_back();
    c.kind = kind;
    cmark_node_set_user_data(node, &c);
    return c;
}

cmark_node* ParsedDocument::definitionDocument(bool glossary, size_t index) {
    const std::vector<NoteDefinition>& list = glossary ? prepared_.glossary : prepared_.citations;
    if (index >= list.size()) return nullptr;
    // Citations take the even keys and glossary entries the odd ones: index 3 is 6 for a citation
    // and 7 for a glossary entry, so one map holds both without a clash.
    Definition& d = definitionDocuments_[index * 2 + (glossary ? 1 : 0)];
    if (!d.root) {
        // A definition is parsed without the table and footnote extensions, so it cannot bring in
        // notes that the document's numbering does not know.
        int cmarkOptions = CMARK_OPT_UNSAFE;
        if (options_.smart) cmarkOptions |= CMARK_OPT_SMART;
        cmark_parser* parser = cmark_parser_new_with_mem(cmarkOptions, ConversionArena::mem());
        // An abandoned parse is never kept: the arena frees what it held.
        cmark_node* root = parseUnderBudget(arena_, parser, list[index].text);
        d.parser = parser;
        d.root = root;
    }
    return d.root;
}

// Finds the attributes a definition carries by the index in its title and gives back the title
// without the mark. When it returns null, cleanTitle is left untouched and the caller keeps the
// title it has.
const LinkDefinition* ParsedDocument::linkDefinition(std::string_view title,
                                                     std::string* cleanTitle) const {
    for (size_t i = title.find(kSpanMark); i != std::string_view::npos;
         i = title.find(kSpanMark, i + 1)) {
        SpanMark mark;
        if (!readSpanMark(title, i, &mark) || mark.kind != span::kAttributes) continue;
        const size_t index = size_t(std::strtoul(mark.content.c_str(), nullptr, 10));
        if (index >= prepared_.linkDefinitions.size()) return nullptr;
        cleanTitle->assign(title.substr(0, i));
        cleanTitle->append(title.substr(mark.end));
        return &prepared_.linkDefinitions[index];
    }
    return nullptr;
}

const TableLayout* ParsedDocument::tableLayout(cmark_node* table) const {
    if (prepared_.tables.empty()) return nullptr;
    // Tables are found by their last line, rows by their first; the preparation has to record them
    // under the same numbers the parser gives the nodes.
    auto it = prepared_.tables.find(cmark_node_get_end_line(table));
    return it == prepared_.tables.end() ? nullptr : &it->second;
}

const TableRowLayout* ParsedDocument::rowLayout(cmark_node* row) const {
    if (prepared_.tableRows.empty()) return nullptr;
    auto it = prepared_.tableRows.find(cmark_node_get_start_line(row));
    return it == prepared_.tableRows.end() ? nullptr : &it->second;
}

const DefinitionItem* ParsedDocument::definitionItem(cmark_node* item) const {
    if (prepared_.definitionItems.empty()) return nullptr;
    auto it = prepared_.definitionItems.find(cmark_node_get_start_line(item));
    // Blocks nested in one another can start on the same line, so the line alone does not identify
    // an item and the column has to agree as well.
    if (it == prepared_.definitionItems.end() ||
        it->second.column != cmark_node_get_start_column(item))
        return nullptr;
    return &it->second;
}

namespace {

// Looks at direct children only; a break inside emphasis or a link is not seen.
bool hasLineBreak(cmark_node* container) {
    for (cmark_node* c = cmark_node_first_child(container); c; c = cmark_node_next(c)) {
        const cmark_node_type t = cmark_node_get_type(c);
        if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) return true;
    }
    return false;
}

// Inline content that is one "[...]".
bool looksLikeCaption(cmark_node* container) {
    // Only the two ends have to be text, so emphasis or links may stand between the brackets.
    cmark_node* first = cmark_node_first_child(container);
    cmark_node* last = cmark_node_last_child(container);
    if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT ||
        cmark_node_get_type(last) != CMARK_NODE_TEXT || hasLineBreak(container))
        return false;
    const char* a = cmark_node_get_literal(first);
    const char* b = cmark_node_get_literal(last);
    const std::string_view sa(a ? a : ""), sb(b ? b : "");
    if (sa.empty() || sa.front() != '[' || sb.empty() || sb.back() != ']') return false;
    // A single node must hold more than the two brackets, so "[]" is no caption; when the ends are
    // separate nodes there is something between them.
    return first != last || sa.size() > 2;
}

}  // namespace

cmark_node* ParsedDocument::captionRow(cmark_node* table) {
    cmark_node* row = cmark_node_last_child(table);
    // A table whose only row is its heading has no row left to serve as a caption.
    if (!row || row == cmark_node_first_child(table)) return nullptr;
    // When the preparation recorded a layout for the table its answer is final; the guesses from
    // the row's look apply only to tables it did not record.
    if (const TableLayout* layout = tableLayout(table)) {
        if (!layout->captionBelow) return nullptr;
        const TableRowLayout* r = rowLayout(row);
        return r && r->kind == TableRowLayout::Caption ? row : nullptr;
    }
    if (cmark_gfm_extensions_get_table_row_is_header(row)) return nullptr;
    cmark_node* cell = cmark_node_first_child(row);
    if (!cell || !looksLikeCaption(cell)) return nullptr;
    // A line without separators fills the first cell and leaves the others empty, so content in
    // another cell rules a caption out.
    for (cmark_node* c = cmark_node_next(cell); c; c = cmark_node_next(c))
        if (cmark_node_first_child(c)) return nullptr;
    // Only a line without cell separators is a caption; "| [x] |" is a row.
    if (sourceLine(cmark_node_get_start_line(row)).find('|') != std::string_view::npos)
        return nullptr;
    return row;
}

// ---- Defined words ---------------------------------------------------------------------------

namespace {

// Counted in bytes, not characters, so words of other scripts reach the limit sooner.
constexpr size_t kMaxWord = 64;
constexpr std::string_view kCurlyApostrophe = "\xE2\x80\x99";

// Every byte of a non-ASCII character counts as part of a word, so no match can begin or end in
// the middle of one.
bool isWordByte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Joined to the word next to it: a letter, a digit or a hyphen.
bool joins(unsigned char c) {
    return isWordByte(c) || c == '-';
}

}  // namespace

// Returns -1 when no word continues with this byte. Node 0 is the root.
int WordList::child(int node, unsigned char c) const {
    for (const auto& [ch, next] : nodes_[size_t(node)].next)
        if (ch == c) return next;
    return -1;
}

// Stores the word byte by byte as a path in a tree and returns its index. New words count up from
// 0, a repeated one returns its first index, and an empty or overlong word is refused with -1.
int WordList::add(std::string_view word) {
    if (word.empty() || word.size() > kMaxWord) return -1;
    int node = 0;
    for (char ch : word) {
        // With the option on, "e-mail" and "e mail" share one path and thus one index; match and
        // find map the hyphen the same way, and all three have to agree.
        const auto c = static_cast<unsigned char>(hyphensAsSpaces_ && ch == '-' ? ' ' : ch);
        int next = child(node, c);
        if (next < 0) {
            next = int(nodes_.size());
            // The link is stored before its node exists, using the index that node will get.
            // Indices stay valid however nodes_ grows.
            nodes_[size_t(node)].next.emplace_back(c, next);
            nodes_.emplace_back();
        }
        node = next;
    }
    int& value = nodes_[size_t(node)].value;
    if (value < 0) value = count_++;  // the first definition stands
    return value;
}

bool WordList::mayStartAt(std::string_view s, size_t i) {
    return i == 0 || !joins(static_cast<unsigned char>(s[i - 1]));
}

// Returns the length in the text of the longest word starting at i, or 0 with index untouched.
// With "art" and "art work" known, "art works" gives 3: the longer word is reached but an "s"
// follows it, so the shorter match stands.
size_t WordList::match(std::string_view s, size_t i, int* index) const {
    int node = 0;
    size_t best = 0;
    // A stored apostrophe is one byte but may match three in the text, so the text is allowed
    // three times the longest word.
    for (size_t j = i; j < s.size() && j - i < 3 * kMaxWord;) {
        size_t step = 1;
        const char ch = hyphensAsSpaces_ && s[j] == '-' ? ' ' : s[j];
        int next = child(node, static_cast<unsigned char>(ch));
        // The curled apostrophe stands for a straight one only where the list does not continue
        // with its own bytes.
        if (next < 0 && s.substr(j, 3) == kCurlyApostrophe) {
            next = child(node, '\'');
            step = 3;
        }
        if (next < 0) break;
        node = next;
        j += step;
        const int value = nodes_[size_t(node)].value;
        // The word also ends when its own last character does not join, so a term like "C++" is
        // found even with a letter right behind it.
        const bool wordEnd = j >= s.size() || !joins(static_cast<unsigned char>(s[j])) ||
                             !isWordByte(static_cast<unsigned char>(s[j - 1]));
        if (value >= 0 && wordEnd) {
            best = j - i;
            *index = value;
        }
    }
    return best;
}

// Looks up the whole text as one word, without regard to its neighbours. A text that is only the
// beginning of a longer word reaches a node without a value and gives a negative number, as an
// unknown one does.
int WordList::find(std::string_view word) const {
    int node = 0;
    for (size_t j = 0; j < word.size();) {
        size_t step = 1;
        const char ch = hyphensAsSpaces_ && word[j] == '-' ? ' ' : word[j];
        int next = child(node, static_cast<unsigned char>(ch));
        if (next < 0 && word.substr(j, 3) == kCurlyApostrophe) {
            next = child(node, '\'');
            step = 3;
        }
        if (next < 0) return -1;
        node = next;
        j += step;
    }
    return nodes_[size_t(node)].value;
}

// ---- Shared pieces --------------------------------------------------------------------------

void appendPlainText(std::string& out, cmark_node* node) {
    cmark_iter* it = cmark_iter_new(node);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* n = cmark_iter_get_node(it);
        switch (cmark_node_get_type(n)) {
            case CMARK_NODE_TEXT: {
                const char* lit = cmark_node_get_literal(n);
                if (lit) {
                    std::string_view s(lit);
                    // A heading's explicit label follows its text, so everything from the mark on
                    // is left out of the plain text.
                    appendPlainMarks(out, s.substr(0, s.find(kLabelMark)));
                }
                break;
            }
            case CMARK_NODE_CODE: {
                const char* lit = cmark_node_get_literal(n);
                if (lit) out += restoreMarks(lit);
                break;
            }
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                // A break becomes a space, so the words on both sides of it do not run together.
                out += ' ';
                break;
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                break;
            default:
                break;
        }
    }
    cmark_iter_free(it);
}

// Keeps letters in lower case and, once a letter has been seen, digits and a few signs; spaces are
// dropped. "3.1 Plan B-2" becomes "planb-2": the leading number goes because no letter came before
// it. A text without letters gives an empty label.
std::string labelFromText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool started = false;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                started = true;
            } else if (started &&
                       ((c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.')) {
                out += char(c);
            }
            continue;
        }
        // Letters and digits of other scripts stay, so headings in them keep usable ids.
        const char32_t cp = decodeUtf8(text, &i);
        if (QChar::isLetter(cp)) {
            appendUtf8(out, QChar::toLower(cp));
            started = true;
        } else if (started && QChar::isNumber(cp)) {
            appendUtf8(out, cp);
        }
    }
    return out;
}

// Reads the label written as pairs of hex digits between two marks and cuts it from the heading's
// last text node, so a second call finds nothing. The pairs 41 and 62 give "Ab". False leaves both
// the heading and the label as they were.
bool takeExplicitLabel(cmark_node* heading, std::string* label) {
    cmark_node* last = cmark_node_last_child(heading);
    if (!last || cmark_node_get_type(last) != CMARK_NODE_TEXT) return false;
    const char* lit = cmark_node_get_literal(last);
    if (!lit) return false;
    const std::string_view s(lit);
    const size_t open = s.find(kLabelMark);
    if (open == std::string_view::npos) return false;
    const size_t close = s.find(kLabelMark, open + 1);
    if (close == std::string_view::npos) return false;
    label->clear();
    for (size_t i = open + 1; i + 1 < close; i += 2) {
        const int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
        // A pair that is not hex ends the label; what was read so far is kept and the mark is
        // still removed.
        if (hi < 0 || lo < 0) break;
        *label += char(hi * 16 + lo);
    }
    size_t keep = open;
    while (keep > 0 && (s[keep - 1] == ' ' || s[keep - 1] == '\t')) --keep;
    // The view does not end in a zero where the kept text stops, so cmark needs a terminated copy.
    // Blanks before the mark go with it, and so does whatever stood behind it.
    const std::string rest(s.substr(0, keep));
    cmark_node_set_literal(last, rest.c_str());
    return true;
}

bool containsLabelMark(std::string_view s) {
    return s.find(kLabelMark) != std::string_view::npos;
}

// Turns marked labels back into the bracketed text they were written as, for places where the
// label is ordinary text: the pairs 41 and 62 between marks become "[Ab]".
std::string restoreLabels(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t copied = 0;
    for (size_t open = s.find(kLabelMark); open != std::string_view::npos;
         open = s.find(kLabelMark, copied)) {
        const size_t close = s.find(kLabelMark, open + 1);
        if (close == std::string_view::npos) break;
        out += s.substr(copied, open - copied);
        out += '[';
        for (size_t i = open + 1; i + 1 < close; i += 2) {
            const int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
            if (hi < 0 || lo < 0) break;
            out += char(hi * 16 + lo);
        }
        out += ']';
        copied = close + 1;
    }
    out += s.substr(copied);
    return out;
}

void appendEscapedHtml(std::string& out, std::string_view s) {
    appendEscapedHtml(out, s, false);
}

void appendEscapedHtml(std::string& out, std::string_view s, bool smartPunctuation) {
    auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    // Unchanged stretches are copied in one piece when a replacement comes up. A character that
    // needs none simply continues the loop and is picked up with the next stretch.
    size_t copied = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        size_t length = 1;
        switch (s[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = "&quot;";
                break;
            case '-':
                // "1-2": an en dash between digits.
                if (!smartPunctuation || i == 0 || !digit(i - 1) || !digit(i + 1)) continue;
                rep = "\xE2\x80\x93";
                break;
            case '.':
                if (!smartPunctuation || s.substr(i, 5) != ". . .") continue;
                rep = "\xE2\x80\xA6";
                length = 5;
                break;
            default:
                continue;
        }
        out.append(s.data() + copied, i - copied);
        out += rep;
        copied = i + length;
        // The loop adds one more, so the next character looked at is the one right after the
        // replaced text.
        i = copied - 1;
    }
    out.append(s.data() + copied, s.size() - copied);
}

void appendEscapedHtml(std::string& out, std::string_view s, const QuoteStyle& quotes) {
    if (containsLabelMark(s)) {
        appendEscapedHtml(out, restoreLabels(s), quotes);
        return;
    }
    // The curled quotes all begin with the byte E2. A text without it, or English quotes, needs
    // only the plain escaping.
    if (quotes.english || s.find('\xE2') == std::string_view::npos) {
        appendEscapedHtml(out, s, quotes.smartPunctuation);
        return;
    }
    auto wordByte = [](unsigned char c) {
        return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    };
    size_t copied = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] != '\xE2' || s[i + 1] != '\x80') continue;
        std::string_view rep;
        switch (s[i + 2]) {
            case '\x9C':
                rep = quotes.openDouble;
                break;
            case '\x9D':
                rep = quotes.closeDouble;
                break;
            case '\x98':
                rep = quotes.openSingle;
                break;
            case '\x99': {
                // Inside a word it is an apostrophe, which stays.
                const bool before = i > 0 && wordByte(static_cast<unsigned char>(s[i - 1]));
                const bool after =
                    i + 3 < s.size() && wordByte(static_cast<unsigned char>(s[i + 3]));
                if (before && after) continue;
                rep = quotes.closeSingle;
                break;
            }
            default:
                continue;
        }
        // Each stretch between quotes is escaped separately, while the quote itself is added as it
        // is, since it comes from the fixed tables and not from the text.
        appendEscapedHtml(out, s.substr(copied, i - copied), quotes.smartPunctuation);
        out += rep;
        copied = i + 3;
        i += 2;
    }
    appendEscapedHtml(out, s.substr(copied), quotes.smartPunctuation);
}

// Collects a loose key for every bracketed stretch that could be a link label. False means the
// list is incomplete and must not be used to leave definitions out; namedEntries then takes them
// all.
bool bracketLabelKeys(std::string_view body, std::vector<std::string>* keys) {
    keys->clear();
    std::vector<size_t> openers;  // an escaped bracket may still open or close one
    // Several open brackets can make the same bytes count more than once, so the total read is
    // limited in proportion to the body: 1000 bytes allow 8096.
    size_t budget = 4 * body.size() + 4096;
    std::string key;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '[' && c != ']') continue;
        const bool escaped = i > 0 && body[i - 1] == '\\';
        if (c == '[') {
            // A label cannot contain an unescaped bracket, so this one makes every earlier opener
            // useless. An escaped one is only added to the candidates.
            if (!escaped) openers.clear();
            openers.push_back(i);
            if (openers.size() > 64) return false;
            continue;
        }
        // Every opener still waiting is paired with this bracket. For "[a\]b]" the escaped bracket
        // gives the key "a" and the last one "a]b"; one of them is the label, and the other at
        // worst names a definition without need.
        for (size_t open : openers) {
            const std::string_view span = body.substr(open + 1, i - open - 1);
            // Checked before the subtraction, which would otherwise wrap around on an unsigned
            // number.
            if (span.size() > budget) return false;
            budget -= span.size();
            if (!looseLabelKey(span, &key)) return false;
            keys->push_back(key);
        }
        if (!escaped) openers.clear();
    }
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    return true;
}

// Picks the entries whose loose key occurs in the text. Without a complete list of keys every
// entry is returned, which costs time but loses none.
std::vector<uint32_t> namedEntries(const LinkReferenceTable& table,
                                   const std::vector<std::string>& keys, bool complete) {
    std::vector<uint32_t> out;
    if (!complete) {
        out.resize(table.entries.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(i);
        return out;
    }
    for (const std::string& key : keys) {
        auto range = table.byKey.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    }
    // Ascending order matters: the entries are injected in this order, and the oldest of a label
    // wins, so the table's order has to survive the lookup by key.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A definition may be replaced by marks only when its address and title are all it brings.
// Attributes or a span mark inside the title have to go through the document itself.
bool markableReference(const LinkReference& r) {
    if (r.titleBefore.find(kSpanMark) != std::string::npos ||
        r.titleAfter.find(kSpanMark) != std::string::npos)
        return false;
    return !r.hasRecord || r.record.attributes.empty();
}

// Makes a key that ignores case, blanks and a few signs, so "Foo" and "Bar" on two quoted lines,
// with a ">" between them, give "foobar". Distinct labels may share a key, which merely hands over
// an extra definition for the parser to compare exactly. A non-ASCII byte returns false, as its
// case cannot be folded here.
bool looseLabelKey(std::string_view label, std::string* key) {
    key->clear();
    for (char ch : label) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return false;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '>' ||
            c == '\\' || c == '|')
            continue;
        *key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return true;
}

std::string normalizedLabel(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    bool space = false;
    for (size_t i = 0; i < label.size(); ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        if (c == ' ' || c == '\t' || c == '\n') {
            // A blank is only remembered and written before the next character, so runs shrink to
            // one space and those at both ends vanish: "  My  Note " becomes "my note".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        // Smart typography curls the apostrophes of the text, not those of the definitions.
        if (label.substr(i, 3) == kCurlyApostrophe) {
            out += '\'';
            // The character has three bytes; the loop itself steps over the third.
            i += 2;
            continue;
        }
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

void appendEscapedHref(std::string& out, std::string_view s) {
    // What CommonMark writers leave as it is in an address; everything else but "&" and "'"
    // (written as entities) is percent-encoded, bytes of non-ASCII characters included.
    static constexpr std::string_view kSafe =
        "!#$%()*+,-./:;=?@_~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The percent sign counts as allowed, so an address that is already encoded is not encoded
    // twice: "%20" stays "%20".
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else if (kSafe.find(ch) == std::string_view::npos) {
            out += '%';
            out += platform::hexDigitUpper(c >> 4);
            out += platform::hexDigitUpper(c);
        } else {
            out += ch;
        }
    }
}

}  // namespace mmd::detail
