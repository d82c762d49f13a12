/*
 * Turns stylesheet URLs and paths into display paths by text alone, without asking the file
 * system. relative_path runs the whole chain: url_to_path decodes a file URL, to_valid_text
 * repairs its bytes, is_absolute measures the root, and relative_to writes out the steps that
 * relative_components finds. The root length from is_absolute is the cut that the relative
 * routines share: roots are compared as text, and what follows is compared component by component.
 * The functions keep no state between calls, and "." and ".." in the input are treated as ordinary
 * names.
 */
#include "pathstyle/pathstyle.h"

#include <algorithm>

#include "util/text.h"

namespace lirra::pathstyle {
namespace {

bool is_sep(char c, Style style) {
    return c == '/' || (style == Style::Windows && c == '\\');
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return util::to_ascii_lowercase(a) == util::to_ascii_lowercase(b);
}

// Valid input comes back unchanged. Otherwise the bytes are walked sequence by sequence, so valid
// characters around a bad byte survive: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
std::string to_valid_text(std::string bytes) {
    if (util::is_valid_utf8(bytes)) return bytes;
    // Replace every byte of an invalid sequence by U+FFFD.
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t len = 1;
        auto c = static_cast<unsigned char>(bytes[i]);
        // The length is read off the lead byte. A stray continuation byte (0x80 to 0xBF) keeps
        // length 1 and then fails the validity test by itself.
        if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c >= 0x80 && (i + len > bytes.size() ||
                          !util::is_valid_utf8(std::string_view(bytes).substr(i, len)))) {
            // Only one byte is passed over, so a valid sequence that starts right after the bad
            // byte is still found.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes, i, len);
        i += len;
    }
    return out;
}

bool has_scheme(std::string_view text) {
    size_t colon = text.find(':');
    // A colon at index 1 is a drive letter, so "C:/x" is a path and not a URL with the scheme "C".
    if (colon == std::string_view::npos || colon < 2 || !is_alpha(text[0])) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

bool is_windows_style(std::string_view text) {
    constexpr std::string_view kScheme = "file://";
    if (text.starts_with(kScheme)) {
        const std::string_view after = text.substr(kScheme.size());
        const bool local = after.empty() || after.starts_with("/") || after == "localhost" ||
                           after.starts_with("localhost/");
        if (!local) return true;  // a file on another host: a UNC path
    }
    std::string candidate;
    if (text.starts_with("file:///"))
        candidate = to_valid_text(percent_decode(text.substr(8)));
    else
        candidate = std::string(text);
    if (candidate.size() < 2) return false;
    return (is_alpha(candidate[0]) && candidate[1] == ':') || candidate.starts_with("\\\\");
}

Style style_of(std::string_view path) {
    if (path.size() >= 2 && is_alpha(path[0]) && path[1] == ':') return Style::Windows;
    if (!path.empty() && path[0] == '\\') return Style::Windows;
    return Style::Posix;
}

// Besides telling whether a path is absolute, the result is the offset at which its components
// begin: 1 for "/a", 3 for "C:\a", 14 for "\\server\share\a".
size_t is_absolute(Style style, std::string_view path) {
    if (style == Style::Posix) return path.starts_with("/") ? 1 : 0;
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        // The four prefix bytes are counted even when the rest has no root of its own. "\\?\C:\a"
        // gives 4 + 3 = 7.
        size_t rest = is_absolute(Style::Windows, path.substr(4));
        return 4 + rest;
    }
    if (path.size() >= 2 && is_alpha(path[0]) && path[1] == ':') {
        if (path.size() >= 3 && is_sep(path[2], style)) return 3;
        // "C:a" is relative to the current directory of drive C, so a drive without a separator is
        // no root.
        return 0;
    }
    if (path.size() >= 2 && is_sep(path[0], style) && is_sep(path[1], style)) {
        // \\server\share
        size_t i = 2;
        while (i < path.size() && !is_sep(path[i], style)) ++i;
        // Without a server name after the two separators there is no root. A server without a
        // share is accepted, and then the root is the whole text.
        if (i == 2) return 0;
        if (i < path.size()) ++i;
        while (i < path.size() && !is_sep(path[i], style)) ++i;
        return i;
    }
    if (!path.empty() && is_sep(path[0], style)) return 1;
    return 0;
}

// Brings a root into a comparable form: "\\?\C:\" loses the prefix and then the last separator,
// giving "C:". The size test keeps a lone "\" or "/" from becoming empty.
std::string strip_verbatim_prefix(std::string_view root) {
    std::string_view text = root;
    if (text.size() >= 4 && (text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\"))) {
        std::string_view rest = text.substr(4);
        // The prefix goes only if the rest is itself nothing but a root.
        if (is_absolute(Style::Windows, rest) == rest.size()) text = rest;
    }
    if (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
    return std::string(text);
}

// Runs of separators count as one, so no component is empty. The views point into `path`, whose
// text must outlive them.
std::vector<std::string_view> split_components(std::string_view path, bool windows_style) {
    std::vector<std::string_view> out;
    Style style = windows_style ? Style::Windows : Style::Posix;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_sep(path[i], style)) ++i;
        size_t start = i;
        while (i < path.size() && !is_sep(path[i], style)) ++i;
        if (i > start) out.push_back(path.substr(start, i - start));
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it stays as written: "%41" becomes "A", while "%4"
        // and "%zz" are kept. The result can hold arbitrary bytes, so it need not be valid UTF-8.
        if (text[i] == '%' && i + 2 < text.size()) {
            int h = hex(text[i + 1]);
            int l = hex(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> url_to_path(Style style, std::string_view text) {
    constexpr std::string_view kScheme = "file://";
    if (!text.starts_with(kScheme) || text.size() <= kScheme.size()) return std::nullopt;
    std::string_view rest = text.substr(kScheme.size());
    if (rest.size() >= 10 && rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with("/")) {
        if (style == Style::Posix) return std::nullopt;
        std::string decoded = percent_decode(rest);
        std::replace(decoded.begin(), decoded.end(), '/', '\\');
        return "\\\\" + decoded;
    }
    std::string decoded = percent_decode(rest.substr(1));
    if (style == Style::Posix) return "/" + decoded;
    std::replace(decoded.begin(), decoded.end(), '/', '\\');
    if (decoded.size() >= 2 && is_alpha(decoded[0]) && decoded[1] == ':') return decoded;
    return "\\" + decoded;
}

// Takes the base before the path, the reverse of relative_to. The result is none when either side
// is not absolute or the roots differ, because no ".." leads from one root to another.
std::optional<std::vector<std::string>> relative_components(Style style, std::string_view base,
                                                            std::string_view path) {
    size_t base_root = is_absolute(style, base);
    size_t path_root = is_absolute(style, path);
    if (base_root == 0 || path_root == 0) return std::nullopt;
    std::string_view br = base.substr(0, base_root);
    std::string_view pr = path.substr(0, path_root);
    if (style == Style::Posix) {
        if (br != pr) return std::nullopt;
    } else {
        std::string a = strip_verbatim_prefix(br);
        std::string b = strip_verbatim_prefix(pr);
        std::replace(a.begin(), a.end(), '/', '\\');
        std::replace(b.begin(), b.end(), '/', '\\');
        if (!equal_ignoring_case(a, b)) return std::nullopt;
    }
    bool windows = style == Style::Windows;
    auto bc = split_components(base.substr(base_root), windows);
    auto pc = split_components(path.substr(path_root), windows);
    // From "/a/b/c" to "/a/d" one component is common. The two left in the base become "..", and
    // "d" follows: "..", "..", "d".
    size_t common = 0;
    while (common < bc.size() && common < pc.size() &&
           (windows ? equal_ignoring_case(bc[common], pc[common]) : bc[common] == pc[common]))
        ++common;
    std::vector<std::string> out;
    for (size_t i = common; i < bc.size(); ++i) out.emplace_back("..");
    for (size_t i = common; i < pc.size(); ++i) out.emplace_back(pc[i]);
    return out;
}

std::string relative_to(Style style, std::string_view absolute_path, std::string_view base) {
    auto comps = relative_components(style, base, absolute_path);
    if (!comps) return std::string(absolute_path);
    size_t root = is_absolute(style, absolute_path);
    size_t n = split_components(absolute_path.substr(root), style == Style::Windows).size();
    // A relative form is used only while it has at most one component more than the absolute path.
    // For "/a/d", n is 2: from "/a/b/c" the result is "../../d" (3 components), but from
    // "/a/b/c/e" it would take 4, so "/a/d" is returned.
    if (comps->size() > n + 1) return std::string(absolute_path);
    if (comps->empty()) return ".";
    std::string out;
    for (size_t i = 0; i < comps->size(); ++i) {
        if (i) out += style == Style::Windows ? '\\' : '/';
        out += (*comps)[i];
    }
    return out;
}

std::optional<std::string> relative_path(Style style, std::string_view url_or_path,
                                         std::optional<std::string_view> base) {
    std::string path;
    // The conversion is tried before the scheme test, since a file URL has a scheme too. One that
    // cannot be converted falls through to that test and yields none.
    if (auto p = url_to_path(style, url_or_path)) {
        path = to_valid_text(*p);
    } else if (has_scheme(url_or_path)) {
        return std::nullopt;
    } else {
        path = std::string(url_or_path);
    }
    if (is_absolute(style, path) == 0) return std::nullopt;
    if (!base) return path;
    return relative_to(style, path, *base);
}

// Compares byte by byte without normalizing: "C:\A" equals "c:/a", but a doubled separator makes
// two paths differ.
bool paths_equal(Style style, std::string_view a, std::string_view b) {
    if (style == Style::Posix) return a == b;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) {
            if (c == '\\') return '/';
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::optional<std::string> url_to_path_text(Style style, std::string_view text) {
    std::optional<std::string> path = url_to_path(style, text);
    if (!path || util::is_valid_utf8(*path)) return path;
    std::string out;
    for (size_t i = 0; i < path->size();) {
        const auto b = static_cast<unsigned char>((*path)[i]);
        // The top bits of the lead byte give the length. 0 marks a byte that cannot start a
        // sequence, which sends it to the replacement branch.
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len && i + len <= path->size() &&
            util::is_valid_utf8(std::string_view(*path).substr(i, len))) {
            out.append(*path, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace lirra::pathstyle
