/*
 * Holds the behaviour behind the converter's shared data types: rectangle arithmetic, access to
 * the fields common to all page elements, error texts, option presets, the choice of a page's text
 * and the parsing of API settings. Most of it is independent helpers without shared state. The
 * parsing forms a chain: parseList splits a list and passes each entry to parse, which checks the
 * address with isValidURL and throws APIConfigurationError on the first fault.
 */
#include "PDFScribe/Models.h"

#include <algorithm>
#include <cctype>

namespace PDFScribe {

// Rectangles that merely touch do not intersect: x from 0 to 10 against x from 10 to 20 gives mx =
// nx = 10 and so a default Rect.
Rect Rect::intersection(const Rect& o) const {
    const double nx = std::max(x, o.x), ny = std::max(y, o.y);
    const double mx = std::min(maxX(), o.maxX()), my = std::min(maxY(), o.maxY());
    if (mx <= nx || my <= ny) return {};
    return {nx, ny, mx - nx, my - ny};
}

Rect Rect::unionWith(const Rect& o) const {
    // An empty rectangle adds nothing; without these tests one at the origin would stretch the
    // union to reach 0,0. This lets a caller start from an empty Rect and add to it.
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    const double nx = std::min(x, o.x), ny = std::min(y, o.y);
    return {nx, ny, std::max(maxX(), o.maxX()) - nx, std::max(maxY(), o.maxY()) - ny};
}

const Rect& elementBounds(const PDFElement& element) {
    // The return type is spelled out because a lambda would otherwise return a copy, leaving a
    // reference to a dead temporary. The result is valid as long as the element is.
    return std::visit([](const auto& e) -> const Rect& { return e.bounds; }, element);
}

std::int64_t elementPageIndex(const PDFElement& element) {
    return std::visit([](const auto& e) { return e.pageIndex; }, element);
}

APIConfigurationError::APIConfigurationError(Kind kind, std::string message)
    : m_kind(kind), m_message(std::move(message)) {
    // m_message was moved into place above, so the member is used here and not the parameter.
    // Kinds other than invalidFormat ignore the message in the description.
    m_description = kind == Kind::invalidFormat ? "Invalid API configuration format: " + m_message
                                                : "No API configuration provided";
}

namespace {
// The message is used for conversionFailed alone; the other kinds have fixed texts. There is no
// default label, so a compiler can warn when a new kind is not handled.
std::string conversionErrorText(PDFConversionErrorKind kind, const std::string& message) {
    switch (kind) {
        case PDFConversionErrorKind::conversionFailed: return "Conversion failed: " + message;
        case PDFConversionErrorKind::invalidPDF: return "Invalid or corrupted PDF file";
        case PDFConversionErrorKind::fileNotFound: return "PDF file not found";
        case PDFConversionErrorKind::passwordRequired:
            return "PDF is encrypted. Use --password to provide the password";
        case PDFConversionErrorKind::incorrectPassword: return "Incorrect password for encrypted PDF";
        case PDFConversionErrorKind::cancelled: return "The conversion was cancelled.";
    }
    return {};
}
}  // namespace

PDFConversionError::PDFConversionError(Kind kind, std::string message)
    : DescribedError(kind, conversionErrorText(kind, message)) {}

ProcessingOptions ProcessingOptions::standard() {
    static const ProcessingOptions preset{};
    return preset;
}

ProcessingOptions ProcessingOptions::fast() {
    static const ProcessingOptions preset = [] {
        ProcessingOptions o;
        o.fastMode = true;
        return o;
    }();
    return preset;
}

// Falls back to the next best text when the selected one is absent: corrected, then vision, then
// the PDF's own. The reference points into this object, so it must not outlive it or a change to
// these strings.
const std::string& PageTextContent::selectedText() const {
    switch (selectedSource) {
        case TextExtractionSource::aiCorrected:
            if (correctedText) return *correctedText;
            if (visionText) return *visionText;
            return pdfText;
        case TextExtractionSource::vision:
            return visionText ? *visionText : pdfText;
        case TextExtractionSource::pdfKit:
        case TextExtractionSource::combined:
            break;
    }
    return pdfText;
}

namespace {

// Accepts scheme "://" authority [path]: what a chat-completions base address looks like.
bool isValidURL(const std::string& text) {
    // An empty scheme is refused, and the scheme must start with a letter and go on with letters,
    // digits, '+', '-' or '.'.
    const auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 0; i < sep; ++i) {
        const unsigned char c = text[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    const std::string rest = text.substr(sep + 3);
    if (rest.empty() || rest[0] == '/') return false;
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    return true;
}

}  // namespace

APIConfiguration APIConfiguration::parse(const std::string& entry) {
    // An entry reads model:key@address. The last '@' separates the address, so a key may contain
    // '@' but the address may not.
    const auto at = entry.rfind('@');
    if (at == std::string::npos)
        throw APIConfigurationError::invalidFormat("Missing '@' separator for base URL");
    const std::string credentials = entry.substr(0, at);
    const std::string urlText = entry.substr(at + 1);
    const auto colon = credentials.find(':');
    if (colon == std::string::npos)
        throw APIConfigurationError::invalidFormat("Missing ':' separator for API key");
    APIConfiguration config;
    config.model = credentials.substr(0, colon);
    config.apiKey = credentials.substr(colon + 1);
    if (config.model.empty())
        throw APIConfigurationError::invalidFormat("Model name cannot be empty");
    if (!isValidURL(urlText))
        throw APIConfigurationError::invalidFormat("Invalid base URL: " + urlText);
    config.baseURL = urlText;
    return config;
}

// Entries are separated by ';' and keep their order. "system" in any letter case becomes an empty
// optional; one malformed entry makes the whole call throw.
std::vector<std::optional<APIConfiguration>> APIConfiguration::parseList(const std::string& text) {
    std::vector<std::optional<APIConfiguration>> list;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        // Stepping past the end is what stops the loop. With "a;" the second round starts at 2,
        // equal to the size, finds an empty piece and leaves start at 3.
        start = end + 1;
        if (piece.empty()) continue;
        const auto first = piece.find_first_not_of(" \t");
        piece = first == std::string::npos
                    ? std::string()
                    : piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
        std::string lower = piece;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "system")
            list.emplace_back(std::nullopt);
        else
            list.emplace_back(parse(piece));
    }
    return list;
}

}  // namespace PDFScribe
