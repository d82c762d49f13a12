// The one piece of an address the extractor reads: its host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gleaner::html {

// The host of an absolute ("scheme://host/...") or scheme-relative ("//host/...") address, as
// written (user name and port left out, IPv6 brackets removed). None for a relative address, an
// address without a host, and text that is not an address (white space, controls or characters
// that an address never holds).
std::optional<std::string> urlHost(std::string_view address);

// True when the text holds only characters an address may hold (no white space, controls,
// quotes, angle brackets, backslashes, carets, backticks, braces or bars).
bool isAddress(std::string_view text);

}  // namespace gleaner::html
