/*
 * Rewrites tags in markup text by scanning forward and copying the stretches between replacements
 * unchanged. Each rewrite finds its next tag start, decides where the match ends and hands the
 * range to an Output, which builds the result. Those that accept arbitrary attributes ask a
 * NextGreater for the closing ">" and remember what follows it, since several unfinished starts
 * can share one ">". Ranges must reach Output in ascending order without overlap.
 */
#include "Rewrites.h"

#include "gleaner/html/Text.h"

namespace gleaner::detail {

namespace {

constexpr size_t npos = std::string_view::npos;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the lower-case ASCII literal starts at i, ignoring ASCII case.
bool startsAtIgnoringCase(std::string_view s, size_t i, std::string_view literal) {
    if (i + literal.size() > s.size()) return false;
    for (size_t k = 0; k < literal.size(); ++k)
        if (lower(s[i + k]) != literal[k]) return false;
    return true;
}

// Only positions holding "<" are tried, so the literal must begin with that character.
size_t findIgnoringCase(std::string_view s, size_t from, std::string_view literal) {
    for (size_t i = s.find('<', from); i != npos; i = s.find('<', i + 1))
        if (startsAtIgnoringCase(s, i, literal)) return i;
    return npos;
}

// The next ">" at or after a position. Queries mostly move forward; an answer stays good for
// every position between its query and itself, so no stretch is searched twice.
class NextGreater {
  public:
    explicit NextGreater(std::string_view s) : s_(s) {}
    size_t at(size_t from) {
        if (from >= s_.size()) return npos;
        // After a query at 10 answered with 40, a query at 25 returns 40 without a search, while
        // 41 searches again. A remembered npos covers every later position too.
        if (known_ && from >= query_ && from <= answer_) return answer_;
        if (known_ && answer_ == npos && from >= query_) return npos;
        query_ = from;
        answer_ = s_.find('>', from);
        known_ = true;
        return answer_;
    }

  private:
    std::string_view s_;
    bool known_ = false;
    size_t query_ = 0;
    size_t answer_ = npos;
};

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Past the run of Unicode white space (ICU's \s) at i.
size_t pastSpace(std::string_view s, size_t i) {
    while (i < s.size()) {
        size_t j = i;
        // Decoding moves j past one character, while i follows only if that character was white
        // space; the result therefore always lies on a character boundary.
        if (!html::isUnicodeWhitespace(html::decodeUtf8(s, j))) break;
        i = j;
    }
    return i;
}

// Builds the result from the source and a list of replacements. copied_ is the end of the source
// already dealt with, so each replacement must start at or after the end of the one before. finish
// moves the buffer out and may be called only once.
class Output {
  public:
    explicit Output(std::string_view s) : s_(s) {}
    void replace(size_t from, size_t to, std::string_view with) {
        out_.append(s_.substr(copied_, from - copied_));
        out_.append(with);
        copied_ = to;
    }
    std::string finish() {
        out_.append(s_.substr(copied_));
        return std::move(out_);
    }

  private:
    std::string_view s_;
    std::string out_;
    size_t copied_ = 0;
};

}  // namespace

std::string unwrapWhitespaceSpans(std::string_view s) {
    Output out(s);
    NextGreater greater(s);
    size_t lastGt = npos, lastEnd = npos;
    for (size_t start = s.find("<span"); start != npos;) {
        const size_t gt = greater.at(start + 5);
        // With no ">" left, no later tag can be complete either, so the scan ends here.
        if (gt == npos) break;
        if (gt != lastGt) {
            size_t w = gt + 1;
            while (w < s.size() && (s[w] == ' ' || s[w] == '\n' || s[w] == '\t')) ++w;
            lastGt = gt;
            // At least one blank is required, so an empty span stays. Otherwise lastEnd is the
            // position after the seven characters of "</span>", or npos when the span holds
            // anything else.
            lastEnd = (w > gt + 1 && s.compare(w, 7, "</span>") == 0) ? w + 7 : npos;
        }
        if (lastEnd == npos) {
            start = s.find("<span", start + 1);
            continue;
        }
        // Keeps just the blanks between the two tags; the 7 takes the closing tag off again.
        out.replace(start, lastEnd, s.substr(gt + 1, lastEnd - 7 - (gt + 1)));
        start = s.find("<span", lastEnd);
    }
    return out.finish();
}

// "<br><br/> x" becomes "</p><p>x": the first tag ends at 4, the second at 9, and the blank after
// it belongs to the run, which ends at 10 with a count of 2.
std::string breakRunsToParagraphs(std::string_view s) {
    Output out(s);
    NextGreater greater(s);
    // The run that follows the first tag's ">" is the same for every start sharing that ">".
    size_t lastGt = npos, lastCount = 0, lastEnd = 0;
    for (size_t start = findIgnoringCase(s, 0, "<br"); start != npos;) {
        const size_t gt = greater.at(start + 3);
        if (gt == npos) break;
        if (gt != lastGt) {
            size_t p = gt + 1;
            while (p < s.size() && isBlank(s[p])) ++p;
            size_t count = 1;
            while (startsAtIgnoringCase(s, p, "<br")) {
                const size_t g = greater.at(p + 3);
                // An unfinished tag ends the run without being counted; p still points at its "<",
                // so it stays in the text.
                if (g == npos) break;
                p = g + 1;
                while (p < s.size() && isBlank(s[p])) ++p;
                ++count;
            }
            lastGt = gt;
            lastCount = count;
            lastEnd = p;
        }
        if (lastCount < 2) {
            // A lone break is left alone. The search resumes one character on, not after the ">",
            // because another start may lie inside the same unfinished tag.
            start = findIgnoringCase(s, start + 1, "<br");
            continue;
        }
        out.replace(start, lastEnd, "</p><p>");
        start = findIgnoringCase(s, lastEnd, "<br");
    }
    return out.finish();
}

std::string fontsToSpans(std::string_view s) {
    Output out(s);
    NextGreater greater(s);
    for (size_t lt = s.find('<'); lt != npos;) {
        size_t j = lt + 1;
        const bool closing = j < s.size() && s[j] == '/';
        if (closing) ++j;
        if (!startsAtIgnoringCase(s, j, "font")) {
            lt = s.find('<', lt + 1);
            continue;
        }
        const size_t gt = greater.at(j + 4);
        if (gt == npos) break;
        // Attributes are dropped with the old tag: "<font size=2>" turns into a bare "<span>".
        out.replace(lt, gt + 1, closing ? "</span>" : "<span>");
        lt = s.find('<', gt + 1);
    }
    return out.finish();
}

// Unlike the break scanners that ignore case, this one takes only lower-case tags with nothing but
// white space and an optional slash before ">". A single break is rewritten too, and "<br>
// <br/>&nbsp;x" becomes "<br />x".
std::string collapseBreakRuns(std::string_view s) {
    Output out(s);
    for (size_t start = s.find("<br"); start != npos;) {
        size_t p = start;
        size_t count = 0;
        while (s.compare(p, 3, "<br") == 0) {
            size_t q = pastSpace(s, p + 3);
            if (q < s.size() && s[q] == '/') ++q;
            // p moves only after a complete tag, so leaving here keeps the run up to the last good
            // one.
            if (q >= s.size() || s[q] != '>') break;
            ++q;
            while (q < s.size()) {
                const size_t w = pastSpace(s, q);
                if (w > q) {
                    q = w;
                } else if (s.compare(q, 5, "&nbsp") == 0) {
                    q += 5;
                    // The semicolon is optional, so "&nbsp" without it also counts as space.
                    if (q < s.size() && s[q] == ';') ++q;
                } else {
                    break;
                }
            }
            p = q;
            ++count;
        }
        if (count == 0) {
            start = s.find("<br", start + 1);
            continue;
        }
        out.replace(start, p, "<br />");
        start = s.find("<br", p);
    }
    return out.finish();
}

// Only the break directly before the paragraph goes: in "<br><br><p>" the first is followed by
// another break and stays, giving "<br><p>".
std::string dropBreaksBeforeParagraphs(std::string_view s) {
    Output out(s);
    NextGreater greater(s);
    size_t lastGt = npos, lastSpaceEnd = 0;
    for (size_t start = findIgnoringCase(s, 0, "<br"); start != npos;) {
        const size_t gt = greater.at(start + 3);
        if (gt == npos) break;
        if (gt != lastGt) {
            lastGt = gt;
            lastSpaceEnd = pastSpace(s, gt + 1);
        }
        if (!startsAtIgnoringCase(s, lastSpaceEnd, "<p")) {
            start = findIgnoringCase(s, start + 1, "<br");
            continue;
        }
        out.replace(start, lastSpaceEnd + 2, "<p");
        // Resumes after the "<p" just written, so the rest of that tag is copied as it stands.
        start = findIgnoringCase(s, lastSpaceEnd + 2, "<br");
    }
    return out.finish();
}

}  // namespace gleaner::detail
