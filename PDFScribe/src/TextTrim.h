#pragma once
// White space trimmed from both ends of a byte string (ASCII white space only).
#include <string>

namespace PDFScribe {

inline std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Unicode white space and line breaks off both ends (defined with the prompt templates).
std::string trimmedUnicode(const std::string& s);

}  // namespace PDFScribe
