/*
 * Builds the errors of the AI stage, pairing each kind with a finished sentence for the user.
 * Callers throw what these functions return, and the processor's log lines print that sentence
 * through errorDescription(), so details must be put into the text here.
 */
#include "PDFScribe/AIProcessingError.h"

namespace PDFScribe {

AIProcessingError AIProcessingError::invalidAPIConfiguration(const std::string& text) {
    return {Kind::invalidAPIConfiguration, "Invalid API configuration: " + text};
}
AIProcessingError AIProcessingError::networkError(const std::string& underlying) {
    return {Kind::networkError, "Network error: " + underlying};
}
AIProcessingError AIProcessingError::processingFailed(const std::string& text) {
    return {Kind::processingFailed, "AI processing failed: " + text};
}
// The counts are printed as given, without a check: 3 processed of 10 with the cause "timeout"
// reads "AI processing failed after 3/10 pages: timeout".
AIProcessingError AIProcessingError::partialFailure(int processed, int total,
                                                    const std::string& underlying) {
    return {Kind::partialFailure, "AI processing failed after " + std::to_string(processed) + "/" +
                                      std::to_string(total) + " pages: " + underlying};
}
AIProcessingError AIProcessingError::responseParsingError() {
    return {Kind::responseParsingError, "Failed to parse AI response"};
}
AIProcessingError AIProcessingError::onDeviceModelUnavailable() {
    return {Kind::onDeviceModelUnavailable,
            "The on-device model is not available (no on-device language model on this system)"};
}
AIProcessingError AIProcessingError::contextWindowExceeded() {
    return {Kind::contextWindowExceeded, "Text exceeds AI context window limit"};
}
AIProcessingError AIProcessingError::guardrailViolation() {
    return {Kind::guardrailViolation, "Content was blocked by AI safety guardrails"};
}

}  // namespace PDFScribe
