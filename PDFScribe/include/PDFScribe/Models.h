#pragma once
// The value types every part of PDFScribe passes around: conversion options, remote provider
// descriptions, the module's errors and the page-content models.
//
// Geometry is in PDF page space: points (1/72 inch), origin at the bottom-left of the page's
// media box. Page indices are zero-based.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace PDFScribe {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    Rect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() &&
               o.y < maxY();
    }
    Rect intersection(const Rect& o) const;
    Rect unionWith(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

// A decoded picture: 8 bits per component, rows packed without padding. One component is
// gray, two gray and alpha, three RGB, four RGB and alpha (alpha not premultiplied).
struct Bitmap {
    int width = 0;
    int height = 0;
    int components = 3;
    std::vector<std::uint8_t> pixels;

    bool hasAlpha() const { return components == 2 || components == 4; }
    int bitsPerPixel() const { return components * 8; }
};

// The request of the AI stage for one page: a system prompt and the page's prompt with its
// placeholders (PromptTemplates.h has the batch template and the reply parser).
struct PromptTemplate {
    std::string systemPrompt;
    std::string pagePromptTemplate;
    std::optional<std::string> previousContextTemplate;
    std::optional<std::string> visionTextTemplate;
    std::optional<std::string> outputInstructions;

    // The built-in template (simple HTML output), made once.
    static const PromptTemplate& defaultTemplate();
    // Reads and decodes a template file; throws PromptTemplateError.
    static PromptTemplate load(const std::string& path);
    // Throws PromptTemplateError (decoding) when a required key is missing or a value is not text.
    static PromptTemplate fromJSON(const std::string& json);
    // The set fields only.
    std::string toJSON() const;
    // The user prompt of one page; the system prompt is `systemPrompt` as it stands.
    std::string buildPrompt(const std::string& pdfText, const std::optional<std::string>& visionText,
                            const std::optional<std::string>& previousText, std::int64_t pageNumber) const;
};

// One remote chat-completions provider.
struct APIConfiguration {
    std::string model;
    std::string apiKey;
    std::string baseURL;

    // One entry: model ":" key "@" base URL. Throws APIConfigurationError.
    static APIConfiguration parse(const std::string& entry);
    // Entries separated by ";"; "system" (any case) gives an empty entry, the on-device model.
    static std::vector<std::optional<APIConfiguration>> parseList(const std::string& text);
};

class APIConfigurationError : public std::exception {
  public:
    enum class Kind { invalidFormat, missingConfiguration };
    static APIConfigurationError invalidFormat(std::string message) {
        return APIConfigurationError(Kind::invalidFormat, std::move(message));
    }
    static APIConfigurationError missingConfiguration() {
        return APIConfigurationError(Kind::missingConfiguration, {});
    }
    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

  private:
    APIConfigurationError(Kind kind, std::string message);
    Kind m_kind;
    std::string m_message;
    std::string m_description;
};

// The module's errors: a kind and the text shown or logged for it.
template <typename KindType>
class DescribedError : public std::exception {
  public:
    using Kind = KindType;
    Kind kind() const { return m_kind; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

  protected:
    DescribedError(Kind kind, std::string description) : m_kind(kind), m_description(std::move(description)) {}

  private:
    Kind m_kind;
    std::string m_description;
};

enum class PDFConversionErrorKind {
    conversionFailed,
    invalidPDF,
    fileNotFound,
    passwordRequired,
    incorrectPassword,
    cancelled  // the caller's page progress asked to stop
};

class PDFConversionError : public DescribedError<PDFConversionErrorKind> {
  public:
    explicit PDFConversionError(Kind kind, std::string message = {});
    static PDFConversionError conversionFailed(std::string message) {
        return PDFConversionError(Kind::conversionFailed, std::move(message));
    }
};

struct ProcessingOptions {
    bool fastMode = false;
    bool enableAI = false;
    double dpi = 144;
    std::vector<std::string> languages{"en"};
    bool useFastRecognition = false;
    double visionPreferenceThreshold = 1.5;
    std::optional<APIConfiguration> apiConfig;
    std::vector<std::optional<APIConfiguration>> apiConfigs;
    std::optional<std::int64_t> maxPages;
    bool showProgress = false;
    bool verbose = false;
    std::optional<std::string> password;
    bool disableCache = false;
    std::optional<PromptTemplate> promptTemplate;
    bool dryRun = false;

    // Shared presets, built once; copies are handed out.
    static ProcessingOptions standard();
    static ProcessingOptions fast();
};

// One run of text with uniform attributes.
struct TextElement {
    std::string text;
    Rect bounds;
    std::int64_t pageIndex = 0;
    double fontSize = 12;
    bool isBold = false;
    bool isItalic = false;
};

// One picture of a page: an embedded image or a rendering of a drawing-only region.
struct ImageElement {
    std::shared_ptr<const Bitmap> image;  // absent when decoding failed
    Rect bounds;
    std::int64_t pageIndex = 0;
    bool isVectorSource = false;
    std::string path;
};

// Everything placed on a page; std::get_if tells the kinds apart.
using PDFElement = std::variant<TextElement, ImageElement>;
const Rect& elementBounds(const PDFElement& element);
std::int64_t elementPageIndex(const PDFElement& element);

enum class TextExtractionSource { pdfKit, vision, aiCorrected, combined };

struct PageTextContent {
    std::int64_t pageIndex = 0;
    std::string pdfText;
    std::optional<std::string> visionText;
    std::optional<std::string> correctedText;
    TextExtractionSource selectedSource = TextExtractionSource::pdfKit;
    std::vector<PDFElement> pdfElements;

    // The text the page contributes, chosen by selectedSource.
    const std::string& selectedText() const;
};

}  // namespace PDFScribe
