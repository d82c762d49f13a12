/*
 * Splits a screenplay into title-page entries and typed body elements. The first paragraph is
 * tested as a title page, and title and body readers cut the text at that same point. For the
 * body, multi-line boneyards and notes are folded to one line, the text's own angle brackets are
 * escaped, the rewrite table tags the blocks in order, and the tagged blocks are read back with
 * the escapes undone. One budget passes by reference through these body steps, so their costs add
 * up; when it runs out, the partial result is dropped for an empty list.
 */
#include "Screenplay/ScreenplayParser.h"

#include <chrono>
#include <set>

#include "Screenplay/SPFileIO.h"
#include "Screenplay/SPLog.h"

using sptext::Regex;
using sptext::RegexBudget;
using sptext::String;
using sptext::View;

namespace {

// Work allowed for the rewrites of a text: ICU ticks (about ten thousand backtracking steps
// each) per thousand characters, and time per megabyte, with minimums for short texts.
// Ordinary scripts use a small fraction of either.
constexpr std::int64_t kTicksPerThousandCharacters = 40;
constexpr std::int64_t kMinimumTicks = 2000;
constexpr std::chrono::milliseconds kMinimumTime{1000};
constexpr std::chrono::milliseconds kTimePerMegabyte{8000};

// At 40 ticks per thousand, the minimum of 2000 decides up to 50,000 UTF-16 units; a text of
// 200,000 units gets 8000 ticks.
RegexBudget budgetFor(View text) {
    return RegexBudget::forLength(text.size(), kTicksPerThousandCharacters, kMinimumTicks,
                                  kMinimumTime, kTimePerMegabyte);
}

void logBudgetSpent() {
    SPLog(SPLogLevel::Error,
          "The screenplay is too complex for the pattern parser; nothing was read from it.");
}

struct TitleCandidate {
    String text;                      // the text without its leading line feeds
    std::size_t lineEnd = String::npos;  // end of the candidate's lines (after its line feed)
    bool isTitlePage = false;
};

// Tests only the first paragraph, so the pattern never runs over the body. For "Title: Big
// Fish\n\nINT. ROOM", the blank line is found at 15 and lineEnd is 16, which leaves the second
// line feed to the body.
TitleCandidate titleCandidate(View source, RegexBudget* budget) {
    TitleCandidate c;
    std::size_t start = 0;
    while (start < source.size() && source[start] == u'\n') ++start;
    c.text = String(source.substr(start));
    const std::size_t blank = c.text.find(u"\n\n");
    // Without a blank line nothing marks the end of a title page, so the whole text counts as
    // body.
    if (blank == String::npos) return c;
    c.lineEnd = blank + 1;
    // The pattern ends in an empty line; the added line feed supplies it, since the cut at lineEnd
    // keeps just the one that ends the last line.
    const String candidate = c.text.substr(0, c.lineEnd) + u"\n";
    static const Regex titlePage(uR"(^([^\n]+:(([ \t]*|\n)[^\n]+\n)+)+\n)");
    c.isTitlePage = titlePage.search(candidate, 0, budget).has_value();
    return c;
}

// Folds the singular spellings into one key, so that callers look up "authors" alone.
// ScreenplayWriter relies on this when it writes a single author back as "Author".
String titleKey(View key) {
    String k = sptext::lower(key);
    if (k == u"author" || k == u"author(s)") k = u"authors";
    return k;
}

// Many rewrites need a line feed before a block and a blank line after it. The added ones let the
// first and last blocks of the text match like those in the middle.
String bodyFrom(const TitleCandidate& c) {
    const View rest = c.isTitlePage ? View(c.text).substr(c.lineEnd) : View(c.text);
    String out = u"\n\n";
    out.append(rest);
    out += u"\n\n";
    return out;
}

// Every occurrence of each multi-line capture, found ignoring case, gets "@@@@@" for its line
// feeds, so that the block reads as one line in the rewrites.
bool flattenMultiLineBlocks(String& s, const Regex& pattern, RegexBudget& budget) {
    const std::vector<sptext::Match> matches = pattern.allMatches(s, &budget);
    if (budget.exhausted) return false;
    std::vector<String> captures;
    // The captures are copied out because the loop below replaces s, after which the match offsets
    // no longer fit it.
    for (const sptext::Match& m : matches) captures.emplace_back(m.group(s, 1));
    std::set<String> done;
    for (const String& capture : captures) {
        // A capture without line feeds would be replaced by itself.
        if (capture.find(u'\n') == String::npos || !done.insert(capture).second) continue;
        // The capture "a\nb" becomes "a@@@@@b" wherever it occurs, so a repeated block needs one
        // pass only, which is what the set is for. The last rewrite of the table turns the marks
        // back into line feeds.
        s = sptext::replaceAllIgnoringCase(s, capture, sptext::replaceAll(capture, u"\n", u"@@@@@"));
        // Each replacement scans the whole text: many distinct blocks cost time, not ticks.
        if (std::chrono::steady_clock::now() > budget.deadline) {
            // Marking the budget as spent lets the callers treat a passed deadline like any other
            // overrun.
            budget.exhausted = true;
            return false;
        }
    }
    return true;
}

// One step of the table; "$1" in a replacement stands for the pattern's first group. Order decides
// between rules: most patterns refuse "<" and ">", so a block tagged by an earlier step is closed
// to most later ones.
struct Rewrite {
    const char16_t* pattern;
    const char16_t* replacement;
};

// The body rewrites, in order. A "#" opens a section only at the start of a line or right after
// a tag; the extension and caret of a cue stay on the cue's line.
constexpr Rewrite kRewrites[] = {
    {uR"(\r\n|\r|\n)", u"\n"},
    {uR"(\n\/\*([^<>]+?)\*\/\n)", u"\n<Boneyard>$1</Boneyard>\n"},
    {uR"(\n\[{2}([^<>]+?)\]{2}\n)", u"\n<Comment>$1</Comment>\n"},
    {uR"(\n={1}([^<>=][^<>]+?)\n)", u"\n<Synopsis>$1</Synopsis>\n"},
    {uR"((?<=\n)(\s*[\=\-\_]{3,8}\s*)\n{1})", u"\n<Page Break></Page Break>\n"},
    {uR"(\n((&gt;|>)\s*[^<>\n]+(&lt;\s*))\n)", u"\n<Action>$1</Action>"},
    {uR"(\n((&gt;|>)\s*[^<>\n]+)\n)", u"\n<Transition>$1</Transition>"},
    {uR"((?<=\n)(([iI][nN][tT]|[eE][xX][tT]|[^\w][eE][sS][tT]|\.|[iI]\.?\/[eE]\.?)([^\n]+))\n)",
     u"\n<Scene Heading>$1</Scene Heading>"},
    {uR"(^\n\n([^<>\n#]*?)\n)", u"<Action>$1</Action>\n"},
    {uR"(\n([\*_]*([^<>\na-z]*TO:|FADE TO BLACK\.|FADE OUT\.|CUT TO BLACK\.)[\*_]*)\n)",
     u"\n<Transition>$1</Transition>"},
    {uR"((?<=\n)([ \t]*[A-Z][A-Z0-9 .'&\-]*(?:[ \t]*\([^)]+\))?(?:[ \t]*\^)?[ \t]?)\n{1}(?!\n))",
     u"<Character>$1</Character>"},
    {uR"((\([^<>]*?\)[\s]?)\n)", u"<Parenthetical>$1</Parenthetical>"},
    {uR"((<(Character|Parenthetical)>[^<>\n]+<\/(Character|Parenthetical)>)([^<>]*?)(?=\n{2}|\n{1}<Parenthetical>))",
     u"$1<Dialogue>$4</Dialogue>"},
    {uR"((?<=[\n>])((#+)(\s*[^\n]*))\n?)", u"<Section Heading>$1</Section Heading>"},
    {uR"(([^<>]*?)(\n{2}|\n<))", u"<Action>$1</Action>$2"},  // run by wrapRemainingActions
    {uR"(<Action>\s*<\/Action>)", u""},
    {uR"(@@@@@)", u"\n"},
};
constexpr std::size_t kRewriteCount = sizeof kRewrites / sizeof kRewrites[0];
// Other code addresses the table by position: entries 1 and 2 in parseBodyOfString, and entry 14
// through the constant below. Adding or removing a rewrite stops the build here until those are
// checked; reordering does not.
static_assert(kRewriteCount == 17);

constexpr std::size_t kRemainingActionsRewrite = 14;

// The rewrite "([^<>]*?)(\n{2}|\n<)" by "<Action>$1</Action>$2" in one pass. The pattern,
// tried from every position inside a long line that ends at a tag, rescans that line each
// time; here a start that runs into "<" or ">" moves every later start past it at once,
// which gives the same matches.
String wrapRemainingActions(View s) {
    // In "ab\n\ncd" the pair at 2 ends a match, giving "<Action>ab</Action>\n\n"; the scan resumes
    // at 4, finds no further end, and "cd" is copied as it stands.
    String out;
    out.reserve(s.size() + s.size() / 4);
    // Everything before copied is already in out. It can lag behind start, because text stepped
    // over at a bracket is copied later, by the next match or by the final append.
    std::size_t copied = 0;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t k = start;
        bool found = false;
        for (; k < s.size(); ++k) {
            const char16_t c = s[k];
            if (c == u'<' || c == u'>') break;
            if (c == u'\n' && k + 1 < s.size() && (s[k + 1] == u'\n' || s[k + 1] == u'<')) {
                found = true;
                break;
            }
        }
        // The match may be empty, as when start already stands on a blank line; the next rewrite
        // removes the empty Action this leaves.
        if (found) {
            out.append(s.substr(copied, start - copied));
            out += u"<Action>";
            out.append(s.substr(start, k - start));
            out += u"</Action>";
            out.append(s.substr(k, 2));
            // Both units of the terminator are consumed, so after "\n<" the scan resumes inside
            // the tag's name and its ">" then moves it on.
            copied = start = k + 2;
        } else if (k < s.size()) {
            start = k + 1;
        } else {
            // The scan met neither a bracket nor a terminator up to the end, so no later start
            // could match either.
            break;
        }
    }
    out.append(s.substr(copied));
    return out;
}

// Compiled once, at the first call, and kept in table order so that an index into kRewrites fits
// here too.
const std::vector<std::unique_ptr<Regex>>& rewritePatterns() {
    static const std::vector<std::unique_ptr<Regex>> patterns = [] {
        std::vector<std::unique_ptr<Regex>> out;
        for (const Rewrite& r : kRewrites) out.push_back(std::make_unique<Regex>(r.pattern));
        return out;
    }();
    return patterns;
}

// Makes one element per tagged block. The text part of a block may hold no angle bracket, which
// works because the source's own were escaped before tagging; they are restored only after the
// blocks have been matched.
SPElementList readBlocks(View tagged, RegexBudget& budget) {
    static const Regex block(uR"(<([a-zA-Z\s]+)>([^<>]*)<\/[a-zA-Z\s]+>)");
    static const Regex sceneNumber(uR"((\#([0-9A-Za-z\.\)-]+)\#))", Regex::CaseInsensitive);
    static const Regex centredTest(uR"(^>[^<>\n]+<)");
    static const Regex centredText(uR"((>?)\s*([^<>\n]*)\s*(<?))");
    static const Regex leadingDot(uR"(^\.?(.+))");
    static const Regex section(uR"(((#+)(\s*[^\n]*))\n?)");
    static const Regex dualTest(uR"(\^\s*$)");
    static const Regex dualMark(uR"(\s*\^$)");

    SPElementList out;
    const std::vector<sptext::Match> blocks = block.allMatches(tagged, &budget);
    if (budget.exhausted) return out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const String type(blocks[i].group(tagged, 1));
        String text = sptext::replaceAll(
            sptext::replaceAll(sptext::replaceAll(blocks[i].group(tagged, 2), u"&lt;", u"<"),
                               u"&gt;", u">"),
            u"::trip::", u"...");
        auto element = std::make_shared<SPElement>();
        if (type == sptype::kSceneHeading) {
            // "INT. HOUSE - DAY #12A#" gives the number "12A" and the text "INT. HOUSE - DAY ",
            // whose trailing space stays.
            if (auto m = sceneNumber.search(text, 0, &budget)) {
                element->sceneNumber = String(m->group(text, 2));
                text = sptext::replaceAllIgnoringCase(text, m->group(text, 1), u"");
            }
        }
        element->elementType = View(type);
        text = String(sptext::trimLineBreaks(text));
        // "> THE END <" becomes "THE END". The group takes the space before "<" as well, hence the
        // trim.
        if (centredTest.test(text, &budget)) {
            element->isCentered = true;
            if (auto m = centredText.search(text, 0, &budget))
                text = String(sptext::trimSpacesAndTabs(m->group(text, 2)));
        }
        if (type == sptype::kSceneHeading) {
            if (auto m = leadingDot.search(text, 0, &budget)) text = String(m->group(text, 1));
        }
        if (type == sptype::kSectionHeading) {
            // "## Act" gives depth 2 and the text " Act"; the space is kept, so writing the marks
            // and the text together restores the line.
            if (auto m = section.search(text, 0, &budget)) {
                element->sectionDepth = std::uint64_t(m->group(text, 2).size());
                text = String(m->group(text, 3));
            }
        }
        // For "JANE ^" the caret and the space before it are removed. A dual cue needs an earlier
        // cue and its speech, so the first two blocks cannot qualify.
        if (i >= 2 && type == sptype::kCharacter && dualTest.test(text, &budget)) {
            element->isDualDialogue = true;
            if (auto m = dualMark.search(text, 0, &budget))
                text.erase(std::size_t(m->start()), std::size_t(m->end() - m->start()));
            // Walks back over speech and parentheticals to the cue they belong to, flags it as the
            // other half of the pair and stops there. Any other element in between, such as an
            // action, ends the walk with no partner flagged.
            for (std::size_t k = out.size(); k-- > 0;) {
                SPElement& earlier = *out[k];
                if (earlier.isType(sptype::kCharacter)) {
                    earlier.isDualDialogue = true;
                    earlier.elementText = sptext::replaceAll(earlier.elementText, u"^", u"");
                }
                if (!earlier.isType(sptype::kDialogue) && !earlier.isType(sptype::kParenthetical))
                    break;
            }
        }
        element->elementText = std::move(text);
        out.push_back(std::move(element));
        // A search that gives no match may have been cut short, so the elements built so far
        // cannot be relied on once the budget is spent.
        if (budget.exhausted) return {};
    }
    return out;
}

std::optional<String> readText(const std::string& path) {
    const std::optional<std::string> bytes = spfile::readFile(path);
    if (!bytes) return std::nullopt;
    return sptext::fromUTF8Strict(*bytes);
}

}  // namespace

String ScreenplayParser::titlePageOfString(View text) {
    RegexBudget budget = budgetFor(text);
    const TitleCandidate c = titleCandidate(text, &budget);
    if (!c.isTitlePage) return String();
    const View block = View(c.text).substr(0, c.lineEnd);
    std::size_t b = 0, e = block.size();
    while (b < e && block[b] == u'\n') ++b;
    while (e > b && block[e - 1] == u'\n') --e;
    // Returned as a copy, because block is a view into c, which ends with this call.
    return String(block.substr(b, e - b));
}

String ScreenplayParser::bodyOfString(View text) {
    RegexBudget budget = budgetFor(text);
    return bodyFrom(titleCandidate(text, &budget));
}

// "Key: value" is stored at once; "Key:" alone opens a key that collects the indented lines below
// it. "Title: Big Fish\nAuthors:\n\tAnn\n\tBob" gives title with one value and authors with two. A
// key that collects nothing yields no entry.
SPTitlePage ScreenplayParser::parseTitlePageOfString(View text) {
    static const Regex keyValue(
        uR"(^([\w\s&]+):\s*([^\s][\w&,\.\?!:\(\)\/\s-©\*\_]+)$)");
    static const Regex keyOnly(uR"(^([\w\s&]+):\s*$)");
    static const Regex indented(uR"(^([ ]{2,8}|\t)([^<>]+)$)");

    SPTitlePage entries;
    const String block = titlePageOfString(text);
    if (block.empty()) return entries;
    RegexBudget budget = budgetFor(block);
    std::optional<String> pending;
    std::vector<String> values;
    auto storePending = [&] {
        if (pending && !values.empty()) {
            entries.push_back({*pending, std::move(values)});
            // A moved-from vector has unspecified contents; clearing it gives the next key an
            // empty one.
            values.clear();
        }
    };
    std::size_t pos = 0;
    const View all(block);
    for (;;) {
        const std::size_t nl = all.find(u'\n', pos);
        const View line = all.substr(pos, nl == View::npos ? View::npos : nl - pos);
        if (auto m = keyValue.search(line, 0, &budget)) {
            // The open key is stored first, so that entries keep the order of the text.
            storePending();
            entries.push_back({titleKey(m->group(line, 1)), {String(m->group(line, 2))}});
            pending.reset();
        } else if (auto k = keyOnly.search(line, 0, &budget)) {
            storePending();
            pending = titleKey(k->group(line, 1));
            // Also drops indented lines collected while no key was open, which would otherwise go
            // to this key.
            values.clear();
        } else if (auto v = indented.search(line, 0, &budget); v && v->has(2)) {
            values.emplace_back(v->group(line, 2));
        }
        if (nl == View::npos) break;
        pos = nl + 1;
    }
    // No further key line follows the last one to store it, so it is stored here.
    storePending();
    if (budget.exhausted) {
        logBudgetSpent();
        return {};
    }
    return entries;
}

// "INT. ROOM - DAY\n\nBOB\nHello." is tagged as Scene Heading, Character and Dialogue in that
// order of rewrites: the speech is recognised by the cue tag in front of it, so cues must be
// tagged first.
SPElementList ScreenplayParser::parseBodyOfString(View text) {
    RegexBudget budget = budgetFor(text);
    String s = bodyFrom(titleCandidate(text, &budget));

    static const Regex boneyards(kRewrites[1].pattern);
    static const Regex notes(kRewrites[2].pattern);
    // Folding must come before the rewrites, whose later line-based rules would otherwise claim
    // the inner lines of a block.
    bool ok = !budget.exhausted && flattenMultiLineBlocks(s, boneyards, budget) &&
              flattenMultiLineBlocks(s, notes, budget);

    if (ok) {
        // From here on a bare "<" or ">" can only belong to a tag, which the patterns and
        // readBlocks depend on.
        s = sptext::replaceAll(s, u"<", u"&lt;");
        s = sptext::replaceAll(s, u">", u"&gt;");
        // A line starting with "..." would otherwise match the heading rule, which accepts a
        // leading dot.
        s = sptext::replaceAll(s, u"...", u"::trip::");
        const auto& patterns = rewritePatterns();
        for (std::size_t i = 0; ok && i < kRewriteCount; ++i) {
            std::optional<String> next =
                i == kRemainingActionsRewrite
                    ? std::optional<String>(wrapRemainingActions(s))
                    : patterns[i]->replaceAll(s, kRewrites[i].replacement, &budget);
            // No value means the rewrite was not completed; s is then left half tagged and must
            // not be read.
            if (next)
                s = std::move(*next);
            else
                ok = false;
        }
    }
    SPElementList elements;
    if (ok) elements = readBlocks(s, budget);
    // The second test covers a budget that ran out while the blocks were being read.
    if (!ok || budget.exhausted) {
        logBudgetSpent();
        return {};
    }
    return elements;
}

SPTitlePage ScreenplayParser::parseTitlePageOfFile(const std::string& path) {
    const std::optional<String> text = readText(path);
    return text ? parseTitlePageOfString(*text) : SPTitlePage();
}

SPElementList ScreenplayParser::parseBodyOfFile(const std::string& path) {
    const std::optional<String> text = readText(path);
    return text ? parseBodyOfString(*text) : SPElementList();
}
