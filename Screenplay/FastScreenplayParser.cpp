#include "Screenplay/FastScreenplayParser.h"

#include <algorithm>

#include "Screenplay/SPFileIO.h"
#include "Screenplay/SPLog.h"

using sptext::String;
using sptext::View;

namespace {

bool isWS(char16_t c) {
    return sptext::isWhiteSpace(c);
}

// Leading white space goes, every line ending becomes a line feed and boneyard spans ("/*" to
// the next "*/", across lines) go. Line endings neither make nor break a "/*" or "*/", so the
// spans are found in the text as it came. Without a carriage return or a closed span the text
// is used where it is; otherwise the result is built in `storage`. The two line feeds that
// close the text are left to the readers (see LineRun::run).
View normalise(View text, String& storage) {
    std::size_t start = 0;
    while (start < text.size() && isWS(text[start])) ++start;
    text.remove_prefix(start);

    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find(u"/*", pos);
        if (open == View::npos) break;
        const std::size_t close = text.find(u"*/", open + 2);
        // Without a closing mark no later opening mark can close either.
        if (close == View::npos) break;
        spans.emplace_back(open, close + 2);
        pos = close + 2;
    }
    if (spans.empty() && text.find(u'\r') == View::npos) return text;

    storage.clear();
    storage.reserve(text.size());
    auto copy = [&](View part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == u'\r') {
                storage.push_back(u'\n');
                if (i + 1 < part.size() && part[i + 1] == u'\n') ++i;
            } else {
                storage.push_back(part[i]);
            }
        }
    };
    pos = 0;
    for (const auto& [open, end] : spans) {
        copy(text.substr(pos, open - pos));
        pos = end;
    }
    copy(text.substr(pos));
    return storage;
}

String titleKey(View key) {
    String k = sptext::lower(key);
    if (k == u"author") k = u"authors";
    return k;
}

const sptext::Regex& keyLinePattern() {
    static const sptext::Regex r(uR"(^([^\t\s][^:]+):([\t\s]*$))");
    return r;
}

const sptext::Regex& keyValuePattern() {
    static const sptext::Regex r(uR"(^([^\t\s][^:]+):\s*([^\t\s].*$))");
    return r;
}

const sptext::Regex& sceneHeadingPattern() {
    static const sptext::Regex r(uR"(^(INT|EXT|EST|(I|INT)\.?\/(E|EXT)\.?)[\.\-\s][^\n]+$)",
                                 sptext::Regex::CaseInsensitive);
    return r;
}

// Reads the title page from the block before the first empty line (the whole text when it
// has none: the text is read as closed by two line feeds). Returns the length of the block
// when it is a title page (the caller removes it), else 0. No line of the block is lost: a
// block that starts with a line that is no key stays in the body, and the lines after a key's
// value go with that key.
std::size_t readTitlePage(View text, SPTitlePage& out) {
    std::size_t blockEnd = text.find(u"\n\n");
    if (blockEnd == View::npos)
        blockEnd = !text.empty() && text.back() == u'\n' ? text.size() - 1 : text.size();
    const View block = text.substr(0, blockEnd);
    String key;
    std::vector<String> values;
    SPTitlePage entries;
    sptext::Regex::Matcher keyLine(keyLinePattern());
    sptext::Regex::Matcher keyValue(keyValuePattern());

    // A key's value lines are written and read trimmed, so the value of a key-and-value line
    // that took value lines after it is trimmed too: else it would not read back as written.
    const auto store = [&] {
        if (values.size() > 1) values.front() = String(sptext::trimSpacesAndTabs(values.front()));
        entries.push_back({key, std::move(values)});
    };

    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = block.find(u'\n', pos);
        const View line = block.substr(pos, nl == View::npos ? View::npos : nl - pos);
        std::optional<sptext::Match> m;
        const bool colon = line.find(u':') != View::npos;
        if (colon && (m = keyLine.matchAtStart(line))) {
            if (!key.empty()) store();
            values.clear();
            key = titleKey(m->group(line, 1));
        } else if (colon && (m = keyValue.matchAtStart(line))) {
            if (!key.empty()) store();
            values.clear();
            key = titleKey(m->group(line, 1));
            values.emplace_back(m->group(line, 2));
        } else if (!key.empty()) {
            values.emplace_back(sptext::trimSpacesAndTabs(line));
        } else {
            return 0;  // words before any key: the block is the script's
        }
        if (nl == View::npos) break;
        pos = nl + 1;
    }

    if (!key.empty() && values.empty() && entries.empty()) return 0;  // a lone key line
    if (!key.empty()) store();
    if (entries.empty()) return 0;
    for (auto& e : entries) out.push_back(std::move(e));
    return block.size();
}

bool allWhiteSpace(View s) {
    for (char16_t c : s)
        if (!isWS(c)) return false;
    return true;
}

// "#([^\n#]*?)#\s*$": a scene number between the last two "#" of the line, white space after.
// Removes the match from the line and returns the number.
std::optional<String> takeSceneNumber(String& line) {
    std::size_t e = line.size();
    while (e > 0 && isWS(line[e - 1])) --e;
    if (e == 0 || line[e - 1] != u'#') return std::nullopt;
    const std::size_t close = e - 1;
    if (close == 0) return std::nullopt;
    const std::size_t open = line.rfind(u'#', close - 1);
    if (open == String::npos) return std::nullopt;
    String number = line.substr(open + 1, close - open - 1);
    line.erase(open);
    return number;
}

bool isCueNameCharacter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'.' ||
           c == u'\'' || c == u'&' || c == u'-';
}

// "^\s*([A-Z][A-Z0-9 .'&\-]*)(\s*\([^)]+\))?(\s*\^)?\s*$" over a trimmed line, without the
// backtracking that makes the pattern quadratic on long lines.
bool isCharacterCue(View t) {
    const std::size_t n = t.size();
    if (n == 0 || t[0] < u'A' || t[0] > u'Z') return false;
    std::size_t i = 1;
    while (i < n && isCueNameCharacter(t[i])) ++i;
    auto skipWS = [&](std::size_t j) {
        while (j < n && isWS(t[j])) ++j;
        return j;
    };
    std::size_t j = skipWS(i);
    if (j < n && t[j] == u'(') {
        const std::size_t close = t.find(u')', j + 1);
        if (close == View::npos || close == j + 1) return false;
        i = close + 1;
        j = skipWS(i);
    }
    if (j < n && t[j] == u'^') j = skipWS(j + 1);
    return j == n;
}

// "^\s*\[{2}\s*([^\]\n])+\s*\]{2}\s*$": the trimmed line is one note without "]" inside.
bool isWholeLineNote(View t) {
    if (t.size() < 5 || t.substr(0, 2) != u"[[" || t.substr(t.size() - 2) != u"]]") return false;
    return t.substr(2, t.size() - 4).find(u']') == View::npos;
}

class LineRun {
  public:
    explicit LineRun(SPElementList& elements) : m_elements(elements) {
        // A dual cue pairs with the nearest cue before it, also one from an earlier text.
        for (auto it = elements.rbegin(); it != elements.rend() && !m_lastCharacter; ++it)
            if ((*it)->isType(sptype::kCharacter)) m_lastCharacter = it->get();
    }

    // The body's lines, split at every line-break character, after an empty first line (so
    // the first real line follows a blank) and before the two empty lines of the two line
    // feeds that close the text.
    void run(View body) {
        line(View(), false);
        std::size_t start = 0;
        for (;;) {
            std::size_t end = start;
            while (end < body.size() && !sptext::isLineBreak(body[end])) ++end;
            const bool last = end == body.size();
            const bool nextHasText =
                !last && end + 1 < body.size() && !sptext::isLineBreak(body[end + 1]);
            line(body.substr(start, end - start), nextHasText);
            if (last) break;
            start = end + 1;
        }
        line(View(), false);
        line(View(), false);
    }

  private:
    SPElementList& m_elements;
    std::size_t m_blank = 0;
    bool m_speech = false;
    bool m_boneyardOpen = false;
    String m_boneyard;
    SPElement* m_lastCharacter = nullptr;
    sptext::Regex::Matcher m_sceneHeading{sceneHeadingPattern()};

    SPElement* last() { return m_elements.empty() ? nullptr : m_elements.back().get(); }
    bool lastIs(View type) { return last() && last()->elementType == type; }
    SPElement& add(View type, View text) {
        m_elements.push_back(SPElement::elementOfType(type, text));
        SPElement& e = *m_elements.back();
        if (type == sptype::kCharacter) m_lastCharacter = &e;
        return e;
    }
    void extend(View l) {
        String& text = last()->elementText;
        text.push_back(u'\n');
        text.append(l);
    }
    void speech(View l) {
        if (lastIs(sptype::kDialogue))
            extend(l);
        else
            add(sptype::kDialogue, l);
        m_speech = true;
    }

    // `nextHasText`: a next line exists and is not empty.
    void line(View l, bool nextHasText) {
        const View t = sptext::trimSpacesAndTabs(l);

        if (!l.empty() && l[0] == u'~') {
            if (lastIs(sptype::kLyrics) && m_blank > 0) add(sptype::kLyrics, u" ");
            add(sptype::kLyrics, l);
            m_blank = 0;
            return;
        }
        if (!t.empty() && t[0] == u'!') {
            add(sptype::kAction, t);
            m_speech = false;
            m_blank = 0;
            return;
        }
        if (!t.empty() && t[0] == u'@') {
            add(sptype::kCharacter, t);
            m_speech = true;
            m_blank = 0;
            return;
        }
        if (l.size() == 2 && allWhiteSpace(l) && m_speech) {
            if (lastIs(sptype::kDialogue))
                extend(l);
            else
                add(sptype::kDialogue, l);
            m_blank = 0;
            return;
        }
        if (l.size() >= 2 && allWhiteSpace(l)) {
            add(sptype::kAction, l);
            m_blank = 0;
            return;
        }
        if (l.empty() && !m_boneyardOpen) {
            ++m_blank;
            m_speech = false;
            return;
        }
        if (l.substr(0, 2) == u"/*") {
            if (FastScreenplayParser::endsWithBoneyardClose(l)) {
                add(sptype::kBoneyard, sptext::replaceAll(sptext::replaceAll(l, u"/*", u""),
                                                          u"*/", u""));
                m_boneyardOpen = false;
                m_blank = 0;
            } else {
                m_boneyard.push_back(u'\n');
                m_boneyardOpen = true;
            }
            return;
        }
        if (FastScreenplayParser::endsWithBoneyardClose(l)) {
            const String rest = sptext::replaceAll(l, u"*/", u"");
            const View kept = sptext::trimSpacesAndTabs(rest);
            if (!kept.empty()) m_boneyard.append(kept);
            add(sptype::kBoneyard, m_boneyard);
            m_boneyard.clear();
            m_boneyardOpen = false;
            m_blank = 0;
            return;
        }
        if (m_boneyardOpen) {
            m_boneyard.append(l);
            m_boneyard.push_back(u'\n');
            return;
        }
        if (isPageBreak(l)) {
            add(sptype::kPageBreak, l);
            m_blank = 0;
            return;
        }
        if (!t.empty() && t[0] == u'=') {
            std::size_t k = 0;
            while (k < l.size() && isWS(l[k])) ++k;
            add(sptype::kSynopsis, sptext::trimSpacesAndTabs(l.substr(k + 1)));
            return;
        }
        if (m_blank > 0 && isWholeLineNote(t)) {
            const String text =
                sptext::replaceAll(sptext::replaceAll(l, u"[[", u""), u"]]", u"");
            add(sptype::kComment, sptext::trimSpacesAndTabs(text));
            return;
        }
        if (!t.empty() && t[0] == u'#') {
            std::size_t k = 0;
            while (k < l.size() && isWS(l[k])) ++k;
            std::size_t depth = 0;
            while (k < l.size() && l[k] == u'#') ++k, ++depth;
            const View text = sptext::trimSpacesAndTabs(l.substr(k));
            if (text.empty()) {
                SPLog(SPLogLevel::Error, "Error in the Section Heading");
            } else {
                add(sptype::kSectionHeading, text).sectionDepth = depth;
            }
            m_blank = 0;
            return;
        }
        if (l.size() >= 2 && l[0] == u'.' && l[1] != u'.') {
            String rest(l);
            std::optional<String> number = takeSceneNumber(rest);
            SPElement& e =
                add(sptype::kSceneHeading, sptext::trimSpacesAndTabs(View(rest).substr(1)));
            e.sceneNumber = std::move(number);
            m_blank = 0;
            return;
        }
        if (m_blank > 0 && !l.empty() && (l[0] == u'I' || l[0] == u'i' || l[0] == u'E' ||
                                          l[0] == u'e') &&
            m_sceneHeading.matchAtStart(l)) {
            String rest(l);
            std::optional<String> number = takeSceneNumber(rest);
            add(sptype::kSceneHeading, rest).sceneNumber = std::move(number);
            m_blank = 0;
            return;
        }
        if (l.size() >= 3 && l.substr(l.size() - 3) == u"TO:") {
            add(sptype::kTransition, l);
            m_blank = 0;
            return;
        }
        if (!l.empty() && l[0] == u'>') {
            if (l.size() >= 2 && l.back() == u'<') {
                View text = sptext::trimSpacesAndTabs(l.substr(1));
                if (!text.empty()) text.remove_suffix(1);
                add(sptype::kAction, sptext::trimSpacesAndTabs(text)).isCentered = true;
            } else {
                add(sptype::kTransition, sptext::trimSpacesAndTabs(l.substr(1)));
            }
            m_blank = 0;
            return;
        }
        if (m_blank > 0) {
            if (isCharacterCue(t) && nextHasText) {
                SPElement* partner = m_lastCharacter;
                if (t.back() == u'^') {
                    View name = t.substr(0, t.size() - 1);
                    while (!name.empty() && isWS(name.back())) name.remove_suffix(1);
                    SPElement& cue = add(sptype::kCharacter, name);
                    cue.isDualDialogue = true;
                    if (partner) partner->isDualDialogue = true;
                } else {
                    add(sptype::kCharacter, t);
                }
                m_speech = true;
                m_blank = 0;
                return;
            }
            if (m_speech) {
                speech(l);
                return;
            }
            add(sptype::kAction, l);
            m_speech = false;
            m_blank = 0;
            return;
        }
        if (m_speech) {
            std::size_t k = 0;
            while (k < l.size() && isWS(l[k])) ++k;
            if (k < l.size() && l[k] == u'(') {
                add(sptype::kParenthetical, l);
                m_blank = 0;
                return;
            }
            speech(l);
            return;
        }
        if (m_elements.empty()) {
            add(sptype::kAction, l);
        } else {
            SPElement* e = last();
            extend(l);
            if (e->elementType == sptype::kSceneHeading) e->elementType = sptype::kAction;
        }
        m_speech = false;
        m_blank = 0;
    }

    // "^={3,}\s*$"
    static bool isPageBreak(View l) {
        std::size_t k = 0;
        while (k < l.size() && l[k] == u'=') ++k;
        if (k < 3) return false;
        for (; k < l.size(); ++k)
            if (!isWS(l[k])) return false;
        return true;
    }
};

}  // namespace

FastScreenplayParser::FastScreenplayParser(View text) {
    parseContents(text);
}

FastScreenplayParser FastScreenplayParser::fromFile(const std::string& path) {
    FastScreenplayParser parser;
    std::optional<String> text;
    if (const std::optional<std::string> bytes = spfile::readFile(path))
        text = sptext::fromUTF8Strict(*bytes);
    if (!text) {
        SPLog(SPLogLevel::Error, "Couldn't read the file " + path);
        return parser;
    }
    parser.parseContents(*text);
    return parser;
}

void FastScreenplayParser::parseContents(View source) {
    String storage;
    const View text = normalise(source, storage);
    const std::size_t titleLength = readTitlePage(text, titlePage);
    LineRun(elements).run(text.substr(titleLength));
}

// "\*\/\s*$": the line ends in "*/" and white space.
bool FastScreenplayParser::endsWithBoneyardClose(View line) {
    std::size_t e = line.size();
    while (e > 0 && isWS(line[e - 1])) --e;
    return e >= 2 && line[e - 2] == u'*' && line[e - 1] == u'/';
}
