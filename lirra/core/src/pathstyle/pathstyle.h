// Path styles (POSIX and Windows) and the path routines behind the display names of stylesheets:
// file URLs to paths, percent-decoding, and paths relative to a base directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirra::pathstyle {

enum class Style { Posix, Windows };

// Whether a stylesheet URL or path has the Windows form: a drive letter and ":" or two
// backslashes at its start, also as the path of a "file:///" URL (percent escapes decoded, so
// "file:///c%3A/x" counts), and any "file://" URL naming a host other than localhost.
bool is_windows_style(std::string_view text);
// Windows style for a path that starts with a drive letter and ":" or with a backslash.
Style style_of(std::string_view path);

// Length of the path's root; 0 when it is not absolute.
size_t is_absolute(Style style, std::string_view path);
std::string strip_verbatim_prefix(std::string_view root);
std::vector<std::string_view> split_components(std::string_view path, bool windows_style);

std::string percent_decode(std::string_view text);
// POSIX: the same bytes. Windows: letters without case, "/" equal to "\\".
bool paths_equal(Style style, std::string_view a, std::string_view b);
// `url_to_path` with invalid UTF-8 replaced by U+FFFD.
std::optional<std::string> url_to_path_text(Style style, std::string_view text);
std::optional<std::string> url_to_path(Style style, std::string_view text);
std::optional<std::vector<std::string>> relative_components(Style style, std::string_view base,
                                                            std::string_view path);
std::string relative_to(Style style, std::string_view absolute_path, std::string_view base);
// The path (a file: URL converted) relative to `base`, the absolute path without a base, or none
// for other URLs and relative paths.
std::optional<std::string> relative_path(Style style, std::string_view url_or_path,
                                         std::optional<std::string_view> base);

}  // namespace lirra::pathstyle
