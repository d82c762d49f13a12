// Links and images (inline or as numbered references), the reference list, footnote marks and
// abbreviations.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Canonically equivalent spellings of an abbreviation get one key, so "é" as a single code point
// and as "e" plus a combining accent meet in the index. If ICU cannot supply or run the
// normalizer, the raw bytes are the key and just byte-equal spellings meet.
std::string nfc_key(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    nfc->normalize(s, status).toUTF8String(out);
    return U_SUCCESS(status) ? out : std::string(text);
}

// A reference title between double quotes.
std::string title_text(std::string_view title) {
    std::string out;
    for (char c : title) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // Doubled so that a backslash at the title's end cannot escape the closing quote that
            // write_reference_list adds.
            case '\\': out += "\\\\"; break;
            // A line end would split the definition, which has to stay on one line.
            case '\n':
            case '\r': out += ' '; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A footnote label or alt text.
std::string label_text(std::string_view text) {
    return detail::angle_brackets_escaped(Textifier::escape_link_text(text));
}

}  // namespace

std::string detail::markdown_url(std::string_view url) {
    const size_t scheme_end = std::min(url.find_first_of(":/?#"), url.size());
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall into the
        // control range; they pass unchanged. "<" is 0x3C and becomes "%3C", from kHex[3] and
        // kHex[12].
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == '<' || c == '>' || c < 0x20 || c == 0x7F) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else if (c == '&' && i < scheme_end) {
            out += "&amp;";
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string detail::angle_brackets_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

bool Textifier::is_allowed_target(std::string_view href) {
    // As a browser reads it: tabs and line ends removed, surrounding controls and spaces dropped.
    std::string s;
    for (char c : href)
        if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    std::string_view v(s.data() + b, e - b);
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A scheme has to begin with a letter, so "1a:b" counts as relative, as does an empty target.
    if (v.empty() || !alpha(v[0])) return true;  // relative
    size_t i = 1;
    while (i < v.size() && (alpha(v[i]) || (v[i] >= '0' && v[i] <= '9') || v[i] == '+' ||
                            v[i] == '-' || v[i] == '.'))
        ++i;
    if (i >= v.size() || v[i] != ':') return true;  // no scheme: relative
    std::string scheme(v.substr(0, i));
    // Setting bit 0x20 lowers the letters; digits, "+", "-" and "." already have that bit and keep
    // their value.
    for (char& c : scheme) c = static_cast<char>(c | 0x20);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// --- links and images --------------------------------------------------------------------------

void Textifier::link_start(const Attributes& attributes) {
    const std::string* href = attributes.get("href");
    // Not a link: its text is written as plain text.
    if (!href || (skip_internal_links && begins_with(*href, "#")) ||
        same_text(first_characters(*href, 3), "#fn") || !is_allowed_target(*href)) {
        // An empty entry keeps the stack in step with the tags: link_end pops one entry for each
        // closing tag and writes nothing for an empty one.
        astack.emplace_back();
        return;
    }
    astack.push_back(attributes);
    maybe_automatic_link = *href;
    maybe_linked_image = true;
    // Nothing is written yet. The "[" waits for content, and link_end closes the link just when
    // the mark has moved on to opened.
    link_mark_ = LinkMark::pending;
}

void Textifier::link_end() {
    // Cleared before the early returns, so an image after the link does not open a bracket for it.
    maybe_automatic_link.reset();
    maybe_linked_image = false;
    if (astack.empty()) return;
    Attributes entry = std::move(astack.back());
    astack.pop_back();
    if (entry.empty()) return;
    const LinkMark mark = link_mark_;
    link_mark_ = LinkMark::none;
    // Written as "<href>", or with neither text nor image: there is no "[" to close.
    if (mark != LinkMark::opened) return;
    if (inline_links) {
        emit_output("](" + escape_link_text(detail::markdown_url(*entry.get("href"))) + ")");
        return;
    }
    // The number is taken here and not in link_start, so a link that never opened its bracket uses
    // up no number.
    emit_output("][" + *number_reference(entry).get("count") + "]");
}

// Links with the same target and title share one number. The result refers to an element of a, so
// use it before anything is added to or removed from that vector.
const Attributes& Textifier::number_reference(const Attributes& entry) {
    if (auto i = find_link_index(entry)) return a[*i];
    Attributes added = entry;
    ++acount;
    added.set("count", std::to_string(acount));
    // Remembers the output position at which the entry was added; write_reference_list compares it
    // with the current outcount.
    added.set("outcount", std::to_string(outcount));
    a.push_back(std::move(added));
    return a.back();
}

void Textifier::image(const Attributes& attributes) {
    // An image inside a pending link opens the link's bracket itself, which with inline links
    // yields "[![alt](src)](href)" once link_end has run.
    if (maybe_linked_image) {
        emit_output("[");
        maybe_linked_image = false;
        link_mark_ = LinkMark::opened;
    }
    const std::string* src = attributes.get("src");
    if (!src) return;
    Attributes entry = attributes;
    // Stored under "href" so that images go through the same lookup and numbering as links; an
    // image and a link to one address with equal titles share a definition.
    entry.set("href", *src);
    const std::string* alt_attr = attributes.get("alt");
    const std::string alt = alt_attr ? *alt_attr : "";
    if (!is_allowed_target(*src)) {
        // The image goes; its text stays.
        if (!alt.empty()) emit_output(escape_html_text(escape_text_markup(alt, escape_all)), true);
        return;
    }
    emit_output("![" + label_text(alt) + "]");
    if (inline_links)
        emit_output("(" + escape_link_text(detail::markdown_url(*src)) + ")");
    else
        emit_output("[" + *number_reference(entry).get("count") + "]");
}

std::optional<size_t> Textifier::find_link_index(const Attributes& attributes) const {
    const std::string* href = attributes.get("href");
    if (!href) return std::nullopt;
    const std::string* title = attributes.get("title");
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string* h = a[i].get("href");
        if (!h || !same_text(*h, *href)) continue;
        const std::string* t = a[i].get("title");
        // Titles have to be both missing or both present and equal: an empty title is not the same
        // as none.
        if ((!t && !title) || (t && title && same_text(*t, *title))) return i;
    }
    return std::nullopt;
}

// Writes the definitions whose reference is already in the output and keeps the others for a later
// call. An entry added at outcount 5 waits while outcount is 5 and is written once it is 6.
// Written entries are forgotten, so a later link to the same target gets a new number.
void Textifier::write_reference_list() {
    std::vector<Attributes> kept;
    bool changed = false;
    for (auto& entry : a) {
        const std::string* href = entry.get("href");
        if (href && href->empty()) {
            changed = true;
            continue;
        }
        const std::string* oc = entry.get("outcount");
        const int64_t added_at = oc ? detail::parse_whole_integer(*oc).value_or(0) : 0;
        if (added_at < outcount) {
            std::string url = href ? *href : "";
            if (begins_with(url, "//")) url = "https:" + url;
            if (begins_with(url, "/")) url = baseurl + url;
            // A bare space would end the destination in a Markdown definition.
            for (char& c : url)
                if (c == ' ') c = '+';
            append_chunk("[" + *entry.get("count") + "]: " + detail::markdown_url(url));
            if (const std::string* title = entry.get("title"))
                append_chunk(" \"" + title_text(*title) + "\"");
            append_chunk("\n");
            changed = true;
        } else {
            kept.push_back(std::move(entry));
        }
    }
    if (changed) append_chunk("\n");
    a = std::move(kept);
}

// --- footnotes ---------------------------------------------------------------------------------

void Textifier::footnote_reference(const Attributes& attributes) {
    const std::string* id_attr = attributes.get("id");
    if (!id_attr) return;
    // "fnref:1" becomes "1". The search restarts from the front after each removal, so a prefix
    // formed by joining the two sides goes too: "fnfnref:ref:1" turns into "fnref:1" and then into
    // "1".
    std::string id = *id_attr;
    size_t at;
    while ((at = id.find("fnref:")) != std::string::npos) id.erase(at, 6);
    emit_output("[^" + label_text(id) + "]");
}

void Textifier::footnote_item(const Attributes& attributes) {
    const std::string* id = attributes.get("id");
    if (!id || !same_text(first_characters(*id, 2), "fn")) return;
    // An id "fn:1" passes the two-character test, loses three characters and gives "[^1]: ".
    std::string mark = "[^" + label_text(after_first_characters(*id, 3)) + "]: ";
    // The label takes the place of the last chunk. list_item calls this right after emitting the
    // item's marker, and that order is what the replacement relies on.
    if (output_chunks.empty())
        append_chunk(std::move(mark));
    else
        output_chunks.back() = std::move(mark);
    lastWasNL = false;
}

// --- abbreviations -----------------------------------------------------------------------------

void Textifier::abbr_start(const Attributes& attributes) {
    abbr_title.reset();
    abbr_data = std::string();
    if (const std::string* title = attributes.get("title")) abbr_title = *title;
}

void Textifier::abbr_end() {
    // Without a title there is nothing to define, and the collected text is dropped.
    if (abbr_title) {
        set_abbreviation(abbr_data ? *abbr_data : std::string(), *abbr_title);
        abbr_title.reset();
    }
    abbr_data = std::string();
}

// abbr_list keeps the order of first appearance and abbr_index_ maps a normalized key to a
// position in it. A repeated abbreviation replaces the title but keeps its first spelling and
// place.
void Textifier::set_abbreviation(const std::string& abbr, const std::string& title) {
    std::string key = nfc_key(abbr);
    auto it = abbr_index_.find(key);
    if (it != abbr_index_.end()) {
        abbr_list[it->second].second = title;
        return;
    }
    abbr_index_.emplace(std::move(key), abbr_list.size());
    abbr_list.emplace_back(abbr, title);
}

void Textifier::write_abbreviations() {
    for (const auto& [abbr, title] : abbr_list)
        append_chunk("  *[" + abbr + "]: " + detail::angle_brackets_escaped(title) + "\n");
}

}  // namespace textifier
