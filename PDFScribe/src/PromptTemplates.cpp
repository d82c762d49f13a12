/*
 * Builds prompts for correcting page text and reads tagged pages back out of the reply.
 * PromptTemplate fills the prompt for one page from a main block and optional extra blocks;
 * PromptTemplateV2 puts several pages in one prompt, each in a numbered tag, and its parsePages
 * looks for the same tags in the answer. Both are read from JSON through ParsedJSON and written
 * through Writer, and JSON that doesn't fit ends in a PromptTemplateError of the decoding kind.
 * The tag scanner walks UTF-8 by hand, with ICU deciding what is whitespace or a digit.
 * PassPrompts is a separate, ordered table of fixed prompts.
 */
#include "PDFScribe/PromptTemplates.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_tree.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "PDFScribe/ProgressTracker.h"
#include "TextTrim.h"

namespace PDFScribe {

namespace {

std::string joinLines(std::initializer_list<const char*> lines) {
    std::string out;
    // A flag rather than a test for empty output, because a leading empty line still needs its
    // separator: "" and "a" give "\na".
    bool first = true;
    for (const char* line : lines) {
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

// Every occurrence, literally; the inserted text is not searched again.
std::string replaced(const std::string& text, const std::string& placeholder, const std::string& value) {
    // An empty placeholder is found at every position without moving forward, so the loop below
    // would never end.
    if (placeholder.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

// ---- Unicode scanning over UTF-8 (broken bytes count as one non-space, non-digit character) ----

UChar32 codePointAt(const std::string& s, std::size_t i, std::size_t* next) {
    // ICU works with 32-bit offsets, hence the casts. The caller must pass an i inside the text;
    // U8_NEXT then moves past at least one byte, which is what lets the scanning loops end.
    // Malformed input yields a negative value.
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), c);
    *next = static_cast<std::size_t>(offset);
    return c;
}

// The sign test keeps the negative value for broken bytes away from ICU. The property covers more
// than ASCII, such as the no-break space U+00A0 and the ideographic space U+3000.
bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Returns the size of the text when only whitespace is left.
std::size_t skipSpaces(const std::string& s, std::size_t i) {
    while (i < s.size()) {
        std::size_t next = i;
        if (!isSpace(codePointAt(s, i, &next))) break;
        i = next;
    }
    return i;
}

constexpr const char* kPageOpen = "<page";
constexpr const char* kNumAttr = "num=\"";
constexpr const char* kPageClose = "</page>";

// `<page\s+num="` at `i`: the position after it, or npos.
std::size_t tagHeadAt(const std::string& s, std::size_t i) {
    // A match proves that five bytes are there, so i + 5 is at most the size and the later calls
    // stay in range.
    if (s.compare(i, 5, kPageOpen) != 0) return std::string::npos;
    const std::size_t afterSpaces = skipSpaces(s, i + 5);
    // At least one whitespace character is required, as \s+ demands; without this test "pagenum"
    // run together would pass.
    if (afterSpaces == i + 5) return std::string::npos;
    if (s.compare(afterSpaces, 5, kNumAttr) != 0) return std::string::npos;
    return afterSpaces + 5;
}

struct OpeningTag {
    std::size_t end = 0;   // just after ">"
    // Kept as text because a well-formed tag can still hold a number that pageNumber refuses.
    std::string digits;    // the number as written
};

// `<page\s+num="(\d+)">` at `i` (\d: any decimal digit, as a regular expression reads it).
std::optional<OpeningTag> openingTagAt(const std::string& s, std::size_t i) {
    std::size_t p = tagHeadAt(s, i);
    if (p == std::string::npos) return std::nullopt;
    const std::size_t digitsStart = p;
    while (p < s.size()) {
        std::size_t next = p;
        const UChar32 c = codePointAt(s, p, &next);
        // Digits of other scripts pass here but not in pageNumber. Such a tag is recognised and
        // consumed, yet gives no page.
        if (c < 0 || !u_isdigit(c)) break;
        p = next;
    }
    // Needs at least one digit, then the quote and the bracket straight after it; a space between
    // them makes it no tag.
    if (p == digitsStart || s.compare(p, 2, "\">") != 0) return std::nullopt;
    return OpeningTag{p + 2, s.substr(digitsStart, p - digitsStart)};
}

// ASCII digits in the signed 64-bit range.
std::optional<std::int64_t> pageNumber(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const int d = ch - '0';
        // Tests whether value * 10 + d would pass the maximum before working it out, since signed
        // overflow is undefined.
        if (value > (INT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The next opening tag at or after `from` (leftmost match, as a regular-expression search).
std::optional<std::pair<std::size_t, OpeningTag>> nextOpeningTag(const std::string& s, std::size_t from) {
    // Resumes one byte after a failed candidate, so a broken tag doesn't hide a good one behind
    // it.
    for (std::size_t i = s.find(kPageOpen, from); i != std::string::npos; i = s.find(kPageOpen, i + 1))
        if (auto tag = openingTagAt(s, i)) return std::make_pair(i, *tag);
    return std::nullopt;
}

// `<page\s+num="(\d+)">([\s\S]*?)</page>`, every match in order.
std::vector<PageText> closedPages(const std::string& reply) {
    std::vector<PageText> pages;
    std::size_t from = 0;
    while (auto found = nextOpeningTag(reply, from)) {
        const OpeningTag& tag = found->second;
        // Takes the first closing tag after the opening one. An opening tag in between becomes
        // part of this page's text.
        const std::size_t close = reply.find(kPageClose, tag.end);
        // No closing tag after this one: none after any later tag either.
        if (close == std::string::npos) break;
        if (auto number = pageNumber(tag.digits))
            pages.emplace_back(*number, trimmedUnicode(reply.substr(tag.end, close - tag.end)));
        // Moves on even when the number was refused, so that page's text is dropped and isn't
        // searched for tags. 7 is the length of the closing tag.
        from = close + 7;
    }
    return pages;
}

// `<page\s+num="(\d+)">([\s\S]*?)(?=<page\s+num="|$)`: each page runs to the next tag head.
std::vector<PageText> openPages(const std::string& reply) {
    std::vector<PageText> pages;
    std::size_t from = 0;
    while (auto found = nextOpeningTag(reply, from)) {
        const OpeningTag& tag = found->second;
        std::size_t end = reply.size();
        // Only the head of the next tag is needed to end the page, as in the lookahead. A head
        // with no valid number after it still stops the text here, though nextOpeningTag won't
        // start a page from it.
        for (std::size_t i = reply.find(kPageOpen, tag.end); i != std::string::npos; i = reply.find(kPageOpen, i + 1))
            if (tagHeadAt(reply, i) != std::string::npos) {
                end = i;
                break;
            }
        if (auto number = pageNumber(tag.digits)) {
            std::string text = trimmedUnicode(reply.substr(tag.end, end - tag.end));
            // parsePages comes here only if closedPages found nothing usable, but a closing tag
            // may still end the text, for instance when an earlier tag with a refused number
            // swallowed this page in that pass.
            if (text.size() >= 7 && text.compare(text.size() - 7, 7, kPageClose) == 0)
                text = trimmedUnicode(text.substr(0, text.size() - 7));
            pages.emplace_back(*number, std::move(text));
        }
        // Continues on the next tag head instead of after it. end is never before tag.end, so each
        // round moves forward, and at the end of the reply the next search finds nothing.
        from = end;
    }
    return pages;
}

// ---- JSON ----

yajl_val fieldOf(yajl_val object, const char* key) {
    // yajl takes the path as an array ended by a null pointer. The type is left open and the
    // result is null for a missing key, so callers check both.
    const char* path[] = {key, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

// Owns the yajl tree: values taken from root are valid only while this object lives. Copying is
// disabled because two owners would free the same tree.
struct ParsedJSON {
    explicit ParsedJSON(const std::string& json) {
        char error[256] = {0};
        root = yajl_tree_parse(json.c_str(), error, sizeof error);
        // Falls back to a fixed sentence when the parser leaves the buffer empty, so a failed
        // parse has a message either way.
        if (!root) message = error[0] ? error : "The data is not valid JSON.";
    }
    ~ParsedJSON() { yajl_tree_free(root); }
    ParsedJSON(const ParsedJSON&) = delete;
    ParsedJSON& operator=(const ParsedJSON&) = delete;
    yajl_val root = nullptr;
    std::string message;
};

// Marked as not returning, so callers can go on using a value right after the check that guards
// it.
[[noreturn]] void decodingFailure(const std::string& what) {
    throw PromptTemplateError(PromptTemplateError::Kind::decoding, what);
}

// Turns both a failed parse and a root that isn't an object into a decoding error. The result
// still belongs to parsed.
yajl_val objectRoot(const ParsedJSON& parsed) {
    if (!parsed.root) decodingFailure("The data couldn't be read because it isn't in the correct format: " + parsed.message);
    if (!YAJL_IS_OBJECT(parsed.root)) decodingFailure("Expected to decode a dictionary but found another value.");
    return parsed.root;
}

// A missing key and a value of another type, null included, throw with different messages. The
// returned string is a copy and outlives the tree.
std::string requiredText(yajl_val object, const char* key) {
    yajl_val v = fieldOf(object, key);
    if (!v) decodingFailure(std::string("No value associated with key \"") + key + "\".");
    if (!YAJL_IS_STRING(v)) decodingFailure(std::string("Expected text for key \"") + key + "\".");
    return YAJL_GET_STRING(v);
}

// A missing key and a JSON null both mean absent, while an empty string counts as present. Any
// other type throws instead of being ignored.
std::optional<std::string> optionalText(yajl_val object, const char* key) {
    yajl_val v = fieldOf(object, key);
    if (!v || YAJL_IS_NULL(v)) return std::nullopt;
    if (!YAJL_IS_STRING(v)) decodingFailure(std::string("Expected text for key \"") + key + "\".");
    return std::string(YAJL_GET_STRING(v));
}

// Writes one flat JSON object of text fields. The constructor opens the map, field adds a key and
// then its value, and finish closes the map, so it's called once, after the last field.
class Writer {
  public:
    Writer() : m_gen(yajl_gen_alloc(nullptr)) { yajl_gen_map_open(m_gen); }
    ~Writer() { yajl_gen_free(m_gen); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void field(const char* key, const std::string& value) {
        string(key);
        string(value);
    }
    std::string finish() {
        yajl_gen_map_close(m_gen);
        const unsigned char* buffer = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(m_gen, &buffer, &length);
        // The buffer belongs to the generator and goes away with it, so the text is copied out.
        return std::string(reinterpret_cast<const char*>(buffer), length);
    }

  private:
    void string(const std::string& s) {
        yajl_gen_string(m_gen, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    yajl_gen m_gen;
};

}  // namespace

// Scans forward and remembers the end of the last non-space character, so the cut never falls
// inside a UTF-8 sequence. For " a b " the start is 1 and the end moves to 2 and then 4, giving "a
// b"; text made only of whitespace gives an empty string.
std::string trimmedUnicode(const std::string& s) {
    const std::size_t first = skipSpaces(s, 0);
    std::size_t end = first;
    for (std::size_t i = first; i < s.size();) {
        std::size_t next = i;
        const bool space = isSpace(codePointAt(s, i, &next));
        i = next;
        if (!space) end = i;
    }
    return s.substr(first, end - first);
}

// ---- PromptTemplate ----

const PromptTemplate& PromptTemplate::defaultTemplate() {
    // Built once, on the first call. The values go in by position, so their order matters.
    // Neighbouring literals with no comma between them form one line; a lost comma would silently
    // join two.
    static const PromptTemplate builtIn{
        joinLines({
            "You are a text correction assistant specializing in cleaning up text extracted from PDF documents.",
            "Your task is to produce simple, well-formatted HTML output.",
            "",
            "Guidelines:",
            "- Fix obvious spelling and typographic errors",
            "- Combine broken lines into logical paragraphs and wrap them in <p> tags",
            "- Identify headings and wrap them into <h2> and <h3> tags",
            "- Identify important formatting and wrap bolds in <b>, italics in <i>.",
            "- Wrap sentences in <s> tags.",
            "- Move image captions, footnotes, and margin notes to the end of the page and wrap them in "
            "<figcaption>, <footer>, and <aside> tags respectively.",
            "- Remove running headers, page numbers, and other artifacts",
            "- Remove garbled text, noise, and garbage characters",
            "- Maintain the original meaning and content",
            "- Do not add information that wasn't in the original text",
            "",
            "Output format:",
            "- If previous page context was provided, first output any improvements to the previous page "
            "text between <IMPROVED_PREVIOUS> and </IMPROVED_PREVIOUS> tags",
            "- Then output the corrected text for the current page between <CORRECTED> and </CORRECTED> tags",
        }),
        joinLines({
            "Page {{PAGE_NUMBER}} of PDF document.",
            "",
            "PDF-extracted text:",
            "---",
            "{{PDF_TEXT}}",
            "---",
            "",
            "Please correct and format the text as simple HTML. Output the corrected HTML in "
            "<CORRECTED></CORRECTED> tags.",
        }),
        joinLines({
            "Previous page (for context and flow):",
            "---",
            "{{PREVIOUS_TEXT}}",
            "---",
            "",
            "If the previous page text could be improved to better connect with the current page, include "
            "improvements in <IMPROVED_PREVIOUS> tags.",
        }),
        joinLines({
            "OCR-extracted text (from Vision):",
            "---",
            "{{VISION_TEXT}}",
            "---",
            "",
            "Use the OCR text to fill in any gaps or fix errors in the PDF text.",
        }),
        std::nullopt,
    };
    return builtIn;
}

PromptTemplate PromptTemplate::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Trouble with the file is reported as fileRead, trouble with its content as decoding. An
    // empty file opens normally and is then refused by fromJSON.
    if (!in) throw PromptTemplateError(PromptTemplateError::Kind::fileRead, "The file \"" + path + "\" couldn't be opened.");
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad()) throw PromptTemplateError(PromptTemplateError::Kind::fileRead, "The file \"" + path + "\" couldn't be read.");
    return fromJSON(data.str());
}

PromptTemplate PromptTemplate::fromJSON(const std::string& json) {
    // The parsed tree must stay alive until the last field has been copied out of it.
    const ParsedJSON parsed(json);
    yajl_val root = objectRoot(parsed);
    PromptTemplate t;
    t.systemPrompt = requiredText(root, "systemPrompt");
    t.pagePromptTemplate = requiredText(root, "pagePromptTemplate");
    t.previousContextTemplate = optionalText(root, "previousContextTemplate");
    t.visionTextTemplate = optionalText(root, "visionTextTemplate");
    t.outputInstructions = optionalText(root, "outputInstructions");
    return t;
}

std::string PromptTemplate::toJSON() const {
    Writer w;
    w.field("systemPrompt", systemPrompt);
    w.field("pagePromptTemplate", pagePromptTemplate);
    // Absent blocks are left out, and fromJSON reads a missing key as absent, so a block that is
    // present but empty stays distinct from one that isn't there.
    if (previousContextTemplate) w.field("previousContextTemplate", *previousContextTemplate);
    if (visionTextTemplate) w.field("visionTextTemplate", *visionTextTemplate);
    if (outputInstructions) w.field("outputInstructions", *outputInstructions);
    return w.finish();
}

// The finished order is previous page, page prompt, OCR text, output instructions, with an empty
// line between blocks. Each block is filled before it is joined on, so placeholders inside the
// inserted page texts aren't expanded.
std::string PromptTemplate::buildPrompt(const std::string& pdfText, const std::optional<std::string>& visionText,
                                        const std::optional<std::string>& previousText,
                                        std::int64_t pageNumber) const {
    // The page number goes in before the text, so a text holding the placeholder keeps it.
    std::string prompt = replaced(pagePromptTemplate, "{{PAGE_NUMBER}}", std::to_string(pageNumber));
    prompt = replaced(prompt, "{{PDF_TEXT}}", pdfText);
    if (previousText && previousContextTemplate)
        prompt = replaced(*previousContextTemplate, "{{PREVIOUS_TEXT}}", *previousText) + "\n\n" + prompt;
    if (visionText && !visionText->empty() && visionTextTemplate) {
        const std::size_t pdfCount = characterCount(pdfText);
        // OCR text goes in if it has more than half as many characters as the PDF text, or if the
        // PDF text is under 100 characters. With 1000 PDF characters, 500 of OCR are left out and
        // 501 are used; with 99, any non-empty OCR text is.
        if (characterCount(*visionText) > pdfCount / 2 || pdfCount < 100)
            prompt += "\n\n" + replaced(*visionTextTemplate, "{{VISION_TEXT}}", *visionText);
    }
    if (outputInstructions) prompt += "\n\n" + *outputInstructions;
    return prompt;
}

// ---- PromptTemplateV2 ----

const PromptTemplateV2& PromptTemplateV2::defaultTemplate() {
    static const PromptTemplateV2 builtIn{
        joinLines({
            "You clean OCR text extracted from PDF documents.",
            "",
            "RULES:",
            "- Fix spelling and OCR errors",
            "- Format as Markdown: use # for headings, - for lists",
            "- Combine broken lines into paragraphs",
            "- Preserve original meaning exactly - do NOT add or remove content",
            "- Remove page numbers and running headers",
            "",
            "OUTPUT FORMAT:",
            "Wrap each corrected page in <page num=\"N\">...</page> tags matching input.",
        }),
        joinLines({
            "{{PREVIOUS_CONTEXT}}",
            "<pages_to_correct>",
            "{{PAGES}}",
            "</pages_to_correct>",
            "",
            "Output corrected pages with same <page num=\"N\"> structure.",
        }),
    };
    return builtIn;
}

PromptTemplateV2 PromptTemplateV2::fromJSON(const std::string& json) {
    const ParsedJSON parsed(json);
    yajl_val root = objectRoot(parsed);
    PromptTemplateV2 t;
    // Both fields are required here; this template has no optional ones.
    t.systemPrompt = requiredText(root, "systemPrompt");
    t.userPromptTemplate = requiredText(root, "userPromptTemplate");
    return t;
}

std::string PromptTemplateV2::toJSON() const {
    Writer w;
    w.field("systemPrompt", systemPrompt);
    w.field("userPromptTemplate", userPromptTemplate);
    return w.finish();
}

// Has to stay in the form openingTagAt accepts, since a reply that copies these tags is parsed by
// it.
std::string PromptTemplateV2::openingTag(std::int64_t page) {
    return "<page num=\"" + std::to_string(page) + "\">";
}

std::string PromptTemplateV2::buildUserPrompt(const std::vector<PageText>& pages,
                                              const std::optional<std::string>& previousContext) const {
    std::string blocks;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i) blocks += "\n\n";
        blocks += openingTag(pages[i].first) + "\n" + pages[i].second + "\n" + kPageClose;
    }
    // Missing and empty context are treated alike: the placeholder is replaced by nothing and no
    // wrapper is written.
    const std::string context = previousContext && !previousContext->empty()
                                    ? "<previous_context>\n" + *previousContext + "\n</previous_context>\n"
                                    : std::string();
    // The pages go in last, so a placeholder that occurs in a page's own text stays as it is.
    return replaced(replaced(userPromptTemplate, "{{PREVIOUS_CONTEXT}}", context), "{{PAGES}}", blocks);
}

// Tries closed tags first and open ones only if that gave no page; the two results are never
// mixed. Numbers aren't compared with sentPages, which only supplies a number for an untagged
// reply.
std::vector<PageText> PromptTemplateV2::parsePages(const std::string& reply,
                                                   const std::vector<std::int64_t>& sentPages) {
    std::vector<PageText> pages = closedPages(reply);
    if (pages.empty()) pages = openPages(reply);
    if (!pages.empty()) {
        // Stable, so when a number is repeated its pages stay in reply order.
        std::stable_sort(pages.begin(), pages.end(),
                         [](const PageText& a, const PageText& b) { return a.first < b.first; });
        return pages;
    }
    // No tagged page: the whole reply, less a leading tag, is the first page sent.
    std::size_t start = 0;
    if (auto tag = openingTagAt(reply, 0)) start = skipSpaces(reply, tag->end);
    // Gives one page even for an empty reply, so callers always get at least one entry. Without
    // any sent page the number is 1.
    return {PageText{sentPages.empty() ? 1 : sentPages.front(), trimmedUnicode(reply.substr(start))}};
}

// ---- PassPrompts ----

namespace PassPrompts {
const char* const dehyphenation =
    "Join words split by hyphens at line endings. If a word ends with hyphen then newline, join it with "
    "next word. Keep all other text unchanged. Output corrected text only.";
const char* const ocrCorrection =
    "Fix OCR errors: 0CR to OCR, rn to m, common character swaps. Fix obvious typos. Keep meaning intact. "
    "Output corrected text only.";
const char* const cleanup =
    "Clean formatting: remove extra spaces, remove stray | / \\ characters. Normalize to single spaces. "
    "Output cleaned text only.";
// Not part of the passes() table, so pass() and prompt() don't reach it by index.
const char* const combined =
    "Correct OCR text: join hyphenated words, fix character errors, remove extra spaces. Output only "
    "corrected text.";

// The position in this table is the index that pass() and prompt() take, so reordering it changes
// what callers get.
const std::vector<Pass>& passes() {
    static const std::vector<Pass> table{
        {"dehyphenation", dehyphenation}, {"ocrCorrection", ocrCorrection}, {"cleanup", cleanup}};
    return table;
}

// An index past the end gives nothing, which lets a caller count up from 0 until the result is
// empty.
std::optional<Pass> pass(std::size_t index) {
    if (index >= passes().size()) return std::nullopt;
    return passes()[index];
}

std::optional<std::string> prompt(std::size_t index, const std::string& text) {
    const std::optional<Pass> p = pass(index);
    if (!p) return std::nullopt;
    return std::string(p->prompt) + "\n\nTEXT:\n" + text;
}
}  // namespace PassPrompts

}  // namespace PDFScribe
