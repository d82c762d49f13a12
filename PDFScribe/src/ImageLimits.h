#pragma once
#include <cstdint>

namespace PDFScribe {
// Largest picture decoded: 64 million pixels (8000 × 8000), about 256 MB as RGBA.
constexpr std::uint64_t kMaxImagePixels = 64ull * 1000 * 1000;
inline bool withinPixelLimit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
}
}  // namespace PDFScribe
