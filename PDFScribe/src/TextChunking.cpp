/*
 * Cuts long text into pieces near a size limit and joins the results again. ParagraphChunker packs
 * whole paragraphs and falls back to sentences and then words for those that are too long; its
 * chunks carry an index that reassemble sorts by. TextChunker makes overlapping runs of sentences,
 * and merge drops an estimate of the repeated words from the answers. PageGrouper keeps pages
 * whole and collects them into groups under a token budget. Sizes are counted in characters
 * through characterCount, and TokenEstimator turns them into estimated tokens.
 */
#include "PDFScribe/TextChunking.h"

#include "PDFScribe/ProgressTracker.h"

#include <algorithm>
#include <cmath>

namespace PDFScribe {
namespace {

// Returns an empty string if the text holds nothing but characters of the set; past that check the
// search from the end always finds something.
std::string trimmedWith(const std::string& s, const char* set) {
    const auto first = s.find_first_not_of(set);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}
std::string trimmed(const std::string& s) { return trimmedWith(s, " \t\r\n\f\v"); }

// Byte length of the UTF-8 sequence starting with c (1 for stray bytes).
std::size_t sequenceLength(unsigned char c) {
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Characters of the text as UTF-8 pieces.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        // The minimum covers a sequence cut off at the end of the text. Joining the pieces gives
        // back the input byte for byte.
        const std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

bool isTerminator(const std::string& ch) { return ch == "." || ch == "!" || ch == "?"; }
// Compares whole pieces, because the last three are several bytes long in UTF-8.
bool isSpace(const std::string& ch) {
    return ch == " " || ch == "\t" || ch == "\n" || ch == "\r" || ch == "\f" || ch == "\v" ||
           ch == "\u00a0" || ch == "\u2028" || ch == "\u2029";
}

// Pieces joined by `sep` while they fit; a piece longer than the limit is handed to `tooLong`,
// whose results but the last are emitted and whose last becomes the current piece.
template <typename TooLong>
std::vector<std::string> group(const std::vector<std::string>& pieces, std::size_t limit, TooLong tooLong) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& piece : pieces) {
        const std::size_t pieceLength = characterCount(piece);
        // The 1 stands for the joining space and is added even when current is empty. With limit
        // 10, pieces of 4 and 5 characters fit together; a piece of exactly 10 takes this branch
        // and becomes current on its own.
        if (characterCount(current) + pieceLength + 1 > limit) {
            if (!current.empty()) out.push_back(current);
            current.clear();
            if (pieceLength > limit) {
                std::vector<std::string> parts = tooLong(piece);
                for (std::size_t i = 0; i + 1 < parts.size(); ++i) out.push_back(parts[i]);
                // The last part stays open, so the pieces that follow can still fill it up.
                if (!parts.empty()) current = parts.back();
            } else {
                current = piece;
            }
        } else {
            current = current.empty() ? piece : current + " " + piece;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

}  // namespace

namespace TokenEstimator {

// Empty text costs nothing, and 11 characters give (33 + 9) / 10 = 4.
std::int64_t estimate(const std::string& text) {
    // × 0.3 rounded up, in integers so 10 characters are exactly 3 tokens.
    return (static_cast<std::int64_t>(characterCount(text)) * 3 + 9) / 10;
}

// The two texts are rounded up separately, so the sum can be one above the estimate of both
// joined.
std::int64_t estimateRequest(const std::string& text, const std::string& systemPrompt, std::int64_t overhead) {
    return estimate(text) + estimate(systemPrompt) + overhead;
}

bool fits(const std::string& text, const std::string& systemPrompt, const ContextLimits& limits) {
    // The reply shares the window with the input, so its maximum is reserved here along with a
    // fixed 20 tokens. An exact fit counts as fitting.
    return limits.totalContextWindow >= estimate(text) + estimate(systemPrompt) + 20 + limits.maxOutputTokens;
}

std::int64_t chunkCount(const std::string& text, const std::string& systemPrompt, std::int64_t tokenLimit) {
    const std::int64_t t = estimate(text), p = estimate(systemPrompt);
    if (tokenLimit >= t + p + 20) return 1;
    // The system prompt is paid for in every chunk, so only the rest of the limit is left for
    // text. With 1000 text tokens, 80 for the prompt and a limit of 500, the room is 400 and the
    // result (1000 + 399) / 400 = 3.
    const std::int64_t room = tokenLimit - p - 20;
    // Without this a limit used up by the system prompt would lead to a division by zero or a
    // negative count.
    if (room <= 0) return 2;
    return std::max<std::int64_t>(2, (t + room - 1) / room);
}

}  // namespace TokenEstimator

// Breaks at spaces and tabs only, so a line feed stays inside a word. Working byte by byte is
// fine, as neither byte occurs within a longer UTF-8 sequence. group then rejoins the words with
// single spaces, so runs of spaces collapse.
std::vector<std::string> ParagraphChunker::splitByWords(const std::string& sentence) const {
    std::vector<std::string> words;
    std::string word;
    for (char c : sentence) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    // A single word longer than the limit stays whole.
    return group(words, maxChunkSize, [](const std::string& w) { return std::vector<std::string>{w}; });
}

std::vector<std::string> ParagraphChunker::splitLongParagraph(const std::string& paragraph) const {
    std::vector<std::string> sentences;
    std::string current;
    for (const auto& ch : characters(paragraph)) {
        current += ch;
        // Any terminator ends a sentence here, whatever follows it, while splitIntoSentences also
        // wants whitespace or the end of the text after it.
        if (isTerminator(ch)) {
            sentences.push_back(trimmedWith(current, " \t"));
            current.clear();
        }
    }
    if (const std::string rest = trimmedWith(current, " \t"); !rest.empty()) sentences.push_back(rest);
    // Sentences over the limit go on to splitByWords, the last fallback.
    return group(sentences, maxChunkSize, [this](const std::string& s) { return splitByWords(s); });
}

std::vector<ParagraphChunker::Chunk> ParagraphChunker::chunk(const std::string& text) const {
    const std::string whole = trimmed(text);
    if (whole.empty()) return {};
    // Text that fits is returned as one chunk with its inner line breaks untouched.
    if (characterCount(whole) <= maxChunkSize) return {{whole, 0, true}};
    std::vector<std::string> paragraphs;
    for (std::size_t start = 0;;) {
        const auto at = whole.find("\n\n", start);
        const std::string piece = trimmed(whole.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (!piece.empty()) paragraphs.push_back(piece);
        if (at == std::string::npos) break;
        start = at + 2;
    }
    std::vector<Chunk> out;
    std::string current;
    int next = 0;
    for (const auto& paragraph : paragraphs) {
        const std::size_t length = characterCount(paragraph);
        // The 2 is for the empty line between paragraphs. With a limit of 100 and paragraphs of
        // 40, 50 and 30 characters, the first two make 92; the third would make 124, so it starts
        // chunk 1.
        if (characterCount(current) + length + 2 > maxChunkSize) {
            if (!current.empty()) out.push_back({current, next++, false});
            current.clear();
            if (length > maxChunkSize) {
                const auto pieces = splitLongParagraph(paragraph);
                for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.push_back({pieces[i], next++, false});
                // The rest of a split paragraph stays open and can share its chunk with the next
                // paragraph.
                if (!pieces.empty()) current = pieces.back();
            } else {
                current = paragraph;
            }
        } else {
            current = current.empty() ? paragraph : current + "\n\n" + paragraph;
        }
    }
    if (!current.empty()) out.push_back({current, next++, true});
    if (!out.empty()) out.back().isLast = true;
    return out;
}

// Chunks may arrive in any order, and sorting works on the function's own copy. Every gap becomes
// an empty line, also between parts of one paragraph that had to be split.
std::string ParagraphChunker::reassemble(std::vector<Chunk> chunks) {
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
    std::string out;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i) out += "\n\n";
        out += chunks[i].text;
    }
    return out;
}

// NaN needs its own case: clamp would pass it through, and converting it to int in chunk is
// undefined.
TextChunker::TextChunker(double overlapPercentage)
    : m_overlap(std::isnan(overlapPercentage) ? 0 : std::clamp(overlapPercentage, 0.0, 0.5)) {}

std::vector<std::string> TextChunker::splitIntoSentences(const std::string& text) {
    const std::vector<std::string> chars = characters(text);
    std::vector<std::string> sentences;
    std::string current;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        current += chars[i];
        // The look at the next character keeps "3.14" whole and lets "?!" end one sentence instead
        // of two.
        if (isTerminator(chars[i]) && (i + 1 == chars.size() || isSpace(chars[i + 1]))) {
            if (std::string s = trimmed(current); !s.empty()) sentences.push_back(s);
            current.clear();
        }
    }
    if (std::string s = trimmed(current); !s.empty()) sentences.push_back(s);
    return sentences;
}

std::vector<TextChunk> TextChunker::chunk(const std::string& text, int targetChunks) const {
    const std::vector<std::string> sentences = splitIntoSentences(text);
    // Here the text is returned exactly as given, without trimming or rejoining.
    if (targetChunks < 2 || sentences.empty()) return {TextChunk{text, 0, 1, std::nullopt, std::nullopt}};
    const int s = static_cast<int>(sentences.size());
    // targetChunks sets the size of a chunk, not a fixed number of them, as overlap adds more. Ten
    // sentences with a target of 3 give p = 3 and o = 1, so chunks start at sentences 0, 2, 4, 6
    // and 8. With fewer sentences than targets each chunk is one sentence.
    const int p = targetChunks <= s ? s / targetChunks : 1;
    int o = static_cast<int>(m_overlap * p);
    // Neighbours share at least one sentence wherever the step allows it, even with an overlap
    // setting of 0.
    if (o < 2) o = 1;
    std::vector<TextChunk> out;
    int start = 0;
    for (int index = 0;; ++index) {
        const int end = std::min(start + p, s);
        std::string joined;
        for (int i = start; i < end; ++i) joined += (i > start ? " " : "") + sentences[static_cast<std::size_t>(i)];
        TextChunk c{joined, index, targetChunks, std::nullopt, std::nullopt};
        // The first chunk has no overlapStart and the last no overlapEnd; merge relies on the
        // former to know which answers to shorten.
        if (index > 0) c.overlapStart = o;
        if (start + p < s) c.overlapEnd = o;
        out.push_back(std::move(c));
        if (start + p >= s) break;
        // Every chunk starts after the previous one, even when the overlap is as long as a chunk.
        const int nextStart = std::max(end - o, start + 1);
        if (nextStart >= s) break;
        start = nextStart;
    }
    return out;
}

// Answers must already be in chunk order, since nothing is sorted here. The first one is taken
// whole.
std::string TextChunker::merge(const std::vector<std::pair<TextChunk, std::string>>& answers) {
    if (answers.empty()) return {};
    std::string out = answers[0].second;
    for (std::size_t k = 1; k < answers.size(); ++k) {
        const auto& [chunk, answer] = answers[k];
        if (!chunk.overlapStart) {
            out += "\n\n" + answer;
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        for (char c : answer) {
            if (c == ' ') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(word);
        // Counts three words for each overlapping sentence but drops at most a quarter of the
        // answer: 40 words with overlap 1 lose 3, 8 words with overlap 2 lose 2, and fewer than 4
        // words lose none.
        const std::size_t drop = std::min<std::size_t>(words.size() / 4, 3 * static_cast<std::size_t>(std::max(0, *chunk.overlapStart)));
        std::string rest;
        for (std::size_t i = drop; i < words.size(); ++i) rest += (i > drop ? " " : "") + words[i];
        out += "\n\n" + rest;
    }
    return out;
}

PageGroup::PageGroup(std::vector<std::pair<std::int64_t, std::string>> p) : pages(std::move(p)) {
    // Reads the member, not the parameter, which has been moved from by now.
    for (const auto& page : pages) totalChars += static_cast<std::int64_t>(characterCount(page.second));
}

std::vector<std::int64_t> PageGroup::pageNumbers() const {
    std::vector<std::int64_t> out;
    for (const auto& page : pages) out.push_back(page.first);
    return out;
}

// First in the order given, not the lowest number; lastPage works the same way.
std::optional<std::int64_t> PageGroup::firstPage() const {
    if (pages.empty()) return std::nullopt;
    return pages.front().first;
}

std::optional<std::int64_t> PageGroup::lastPage() const {
    if (pages.empty()) return std::nullopt;
    return pages.back().first;
}

std::vector<PageGroup> PageGroup::split() const {
    // A group of one page or none comes back unchanged, so a caller that keeps halving has to stop
    // there.
    if (pages.size() < 2) return {*this};
    const auto half = static_cast<std::ptrdiff_t>(pages.size() / 2);
    // With an odd number the second half is larger: 5 pages become 2 and 3. The constructor works
    // out totalChars anew for each half.
    return {PageGroup({pages.begin(), pages.begin() + half}), PageGroup({pages.begin() + half, pages.end()})};
}

std::vector<PageGroup> PageGrouper::group(const std::vector<std::pair<std::int64_t, std::string>>& pages) const {
    // The budget is turned into characters at four per token, and each page is charged 30 on top
    // of its text. A budget of 100 tokens allows 400, so pages of 200, 150 and 100 characters cost
    // 230, 180 and 130 and become one group of the first page and one of the other two.
    const std::int64_t limit = budget.inputChunkTokens * 4;
    std::vector<PageGroup> out;
    std::vector<std::pair<std::int64_t, std::string>> current;
    std::int64_t cost = 0;
    for (const auto& page : pages) {
        const std::int64_t pageCost = static_cast<std::int64_t>(characterCount(page.second)) + 30;
        if (pageCost > limit) {
            // The open group is closed before the oversized page is added, which keeps the pages
            // in order. That page gets a group to itself and isn't split.
            if (!current.empty()) out.emplace_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is emptied before it's used
            // again.
            current.clear();
            out.emplace_back(std::vector<std::pair<std::int64_t, std::string>>{page});
            cost = 0;
        } else if (cost + pageCost > limit) {
            if (!current.empty()) out.emplace_back(std::move(current));
            current = {page};
            cost = pageCost;
        } else {
            current.push_back(page);
            cost += pageCost;
        }
    }
    if (!current.empty()) out.emplace_back(std::move(current));
    return out;
}

}  // namespace PDFScribe
