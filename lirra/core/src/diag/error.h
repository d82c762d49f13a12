// The one error record of the compiler and the source position it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lirra {

// A position in a source text: line from 1 (0: no position), column from 1 in code points,
// length in UTF-8 bytes (0: a point between two characters).
struct SourceSpan {
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;

    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

struct CompileError {
    std::string message;                  // without the "Error: " prefix
    std::optional<std::string> rendered;  // the complete report once rendered; never re-rendered
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;

    SourceSpan span() const { return {line, column, length}; }
};

// A warning found before evaluation (while parsing), reported by the driver.
struct SourceWarning {
    std::string message;
    SourceSpan span;
};

inline constexpr std::string_view kStackOverflowMessage = "Stack Overflow";

namespace diag {

// `diag::error_from_message`: an error without position or rendered text.
inline CompileError error_from_message(std::string_view message) {
    CompileError e;
    e.message = std::string(message);
    return e;
}

inline CompileError error_at(std::string_view message, SourceSpan span) {
    CompileError e = error_from_message(message);
    e.line = span.line;
    e.column = span.column;
    e.length = span.length;
    return e;
}

}  // namespace diag
}  // namespace lirra
