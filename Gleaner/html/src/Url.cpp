#include "gleaner/html/Url.h"

namespace gleaner::html {

bool isAddress(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    }
    return true;
}

std::optional<std::string> urlHost(std::string_view a) {
    if (!isAddress(a)) return std::nullopt;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t i = 0;
    if (!a.empty() && alpha(a[0])) {
        size_t j = 1;
        while (j < a.size() && (alpha(a[j]) || (a[j] >= '0' && a[j] <= '9') || a[j] == '+' ||
                                a[j] == '-' || a[j] == '.'))
            ++j;
        if (j < a.size() && a[j] == ':') i = j + 1;
    }
    if (a.compare(i, 2, "//") != 0) return std::nullopt;
    i += 2;
    size_t end = a.find_first_of("/?#", i);
    if (end == std::string_view::npos) end = a.size();
    std::string_view authority = a.substr(i, end - i);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        for (char c : host.substr(colon + 1))
            if (c < '0' || c > '9') return std::nullopt;
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

}  // namespace gleaner::html
