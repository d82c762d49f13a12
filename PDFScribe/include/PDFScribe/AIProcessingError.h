/*
 * Each error pairs a category for code to branch on with a finished message for people. The
 * constructor is private, so callers build errors through the static factories, and neither value
 * has a setter afterwards.
 */
#pragma once
// Errors of the AI correction stage; what() is the text shown or logged for each.
#include <exception>
#include <string>

namespace PDFScribe {

class AIProcessingError : public std::exception {
  public:
    // A new kind also needs a factory below, as outside code cannot pass a kind itself.
    enum class Kind {
        invalidAPIConfiguration,
        networkError,
        processingFailed,
        partialFailure,
        responseParsingError,
        onDeviceModelUnavailable,
        contextWindowExceeded,
        guardrailViolation
    };
    static AIProcessingError invalidAPIConfiguration(const std::string& text);
    static AIProcessingError networkError(const std::string& underlying);
    static AIProcessingError processingFailed(const std::string& text);
    // Both counts are plain ints, so swapping them still compiles.
    static AIProcessingError partialFailure(int processed, int total, const std::string& underlying);
    static AIProcessingError responseParsingError();
    static AIProcessingError onDeviceModelUnavailable();
    static AIProcessingError contextWindowExceeded();
    static AIProcessingError guardrailViolation();

    Kind kind() const { return m_kind; }
    const std::string& errorDescription() const { return m_description; }
    // The pointer belongs to this object's string; copy the text if it must outlive the exception.
    const char* what() const noexcept override { return m_description.c_str(); }

  private:
    AIProcessingError(Kind kind, std::string description)
        : m_kind(kind), m_description(std::move(description)) {}
    Kind m_kind;
    std::string m_description;
};

}  // namespace PDFScribe
