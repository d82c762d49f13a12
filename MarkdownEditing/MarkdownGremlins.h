#pragma once
// Characters that are invisible or nearly so and often arrive by accident: no-break and
// zero-width spaces, joiners, bidirectional controls, the byte order mark.
namespace MarkdownEditing::MarkdownGremlins {

// One UTF-16 unit; a surrogate half is never a gremlin.
constexpr bool isGremlin(char16_t u) {
    return u == 0x00A0 || u == 0x00AD || (u >= 0x200B && u <= 0x200F) ||
           (u >= 0x2028 && u <= 0x202E) || u == 0x2060 || (u >= 0x2066 && u <= 0x2069) ||
           u == 0xFEFF;
}

}  // namespace MarkdownEditing::MarkdownGremlins
