#pragma once
#include <string>

namespace PDFScribe {
// A link destination in angle brackets, so spaces and parentheses in paths survive.
inline std::string angleLinkDestination(const std::string& path) {
    std::string out = "<";
    for (char c : path) {
        if (c == '<' || c == '>' || c == '\\') out += '\\';
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + ">";
}
}  // namespace PDFScribe
