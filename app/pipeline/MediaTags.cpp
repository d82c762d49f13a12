#include "app/pipeline/MediaTags.h"

#include "app/processing/TextSearch.h"

const platform::Regex& VTMediaTagPattern() {
    static const platform::Regex pattern(
        QStringLiteral("<(?:img|figure|picture|svg|video|audio|canvas|iframe|object|embed)\\b"),
        platform::RegexCaseInsensitive);
    return pattern;
}

// ASCII is compared directly; a place with anything outside ASCII at the name or just after it
// (where case folding or word characters go beyond ASCII) is left to the pattern itself.
bool VTHoldsMediaTag(const QString& text) {
    auto patternMatchesAt = [&text](qsizetype at) {
        bool offered = false;
        return !VTMediaTagPattern()
                    .allMatchesAt(text, [&offered, at](qsizetype from) -> qsizetype {
                        if (offered || from > at) return -1;
                        offered = true;
                        return at;
                    })
                    .isEmpty();
    };
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    // The rest of a name after its first letter, in lower case; whether it is followed by a
    // word character decides the boundary.
    auto rest = [&](qsizetype from, const char* tail) -> int {  // 1 match, 0 none, -1 unsure
        qsizetype i = from;
        for (; *tail; ++tail, ++i) {
            if (i >= size) return 0;
            const char16_t c = data[i];
            if (c >= 0x80) return -1;
            if ((c | 0x20) != char16_t(*tail)) return 0;
        }
        if (i == size) return 1;
        const char16_t c = data[i];
        if (c >= 0x80) return -1;
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'_';
        return word ? 0 : 1;
    };
    // One vector pass over the "<"s: a page has one every few characters.
    static constexpr char16_t kOpen[] = {u'<'};
    return processing::visitEachOf(text, 0, kOpen, [&](qsizetype at) {
        if (at + 1 >= size) return false;
        const char16_t first = data[at + 1];
        if (first >= 0x80) return patternMatchesAt(at);
        const qsizetype from = at + 2;
        int found = 0;
        bool unsure = false;
        auto tryName = [&](const char* tail) {
            if (found > 0) return;
            const int r = rest(from, tail);
            if (r > 0) found = 1;
            else if (r < 0) unsure = true;
        };
        switch (first | 0x20) {
        case 'i': tryName("mg"); tryName("frame"); break;
        case 'f': tryName("igure"); break;
        case 'p': tryName("icture"); break;
        case 's': tryName("vg"); break;
        case 'v': tryName("ideo"); break;
        case 'a': tryName("udio"); break;
        case 'c': tryName("anvas"); break;
        case 'o': tryName("bject"); break;
        case 'e': tryName("mbed"); break;
        default: break;
        }
        return found > 0 || (unsure && patternMatchesAt(at));
    }) >= 0;
}
