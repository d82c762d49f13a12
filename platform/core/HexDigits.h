#pragma once
// Hexadecimal digits as colour codes, percent escapes, character references and hex-encoded
// bytes read and write them. Plain C++, so that the converters without Qt share it; text in
// QChars passes its unicode().

namespace platform {

// The value of a hexadecimal digit in either case, else -1.
constexpr int hexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return int(c - U'A') + 10;
    return -1;
}
constexpr int hexDigitValue(char16_t c) {
    return hexDigitValue(char32_t(c));
}
constexpr int hexDigitValue(char c) {
    return hexDigitValue(char32_t(static_cast<unsigned char>(c)));
}

// The value of a digit of a decimal number, or of a hexadecimal one, else -1: the digits of
// "&#65;" and "&#x41;".
constexpr int digitValue(char32_t c, bool hexadecimal) {
    if (hexadecimal) return hexDigitValue(c);
    return c >= U'0' && c <= U'9' ? int(c - U'0') : -1;
}

// The digit of the low four bits of a value.
constexpr char hexDigitLower(unsigned value) {
    return "0123456789abcdef"[value & 15];
}
constexpr char hexDigitUpper(unsigned value) {
    return "0123456789ABCDEF"[value & 15];
}

}  // namespace platform
