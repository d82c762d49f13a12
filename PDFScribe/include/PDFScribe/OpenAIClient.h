#pragma once
// Client of an OpenAI-compatible chat-completions service: one JSON request to
// "<base>/chat/completions", the first reply's text back. Transport errors and rate limits are
// retried with a back-off; everything else fails at once. The client logs nothing, and its key
// only ever travels in the Authorization header.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace PDFScribe {

struct ChatMessage {
    std::string role;
    std::string content;
};

struct ChatCompletionResponse {
    struct Message {
        std::optional<std::string> role;
        std::optional<std::string> content;
    };
    struct Choice {
        std::int64_t index = 0;
        Message message;
        std::optional<std::string> finish_reason;
    };
    struct Usage {
        std::optional<std::int64_t> prompt_tokens, completion_tokens, total_tokens;
    };
    std::optional<std::string> id, object;
    std::optional<std::int64_t> created;
    std::optional<std::string> model;
    std::vector<Choice> choices;
    std::optional<Usage> usage;

    // Throws std::runtime_error naming what is wrong.
    static ChatCompletionResponse decode(const std::string& json);
};

struct APIErrorResponse {
    struct APIError {
        std::string message;
        std::optional<std::string> type;
        std::optional<std::string> code;
    };
    APIError error;
    static std::optional<APIErrorResponse> decode(const std::string& json);
};

class OpenAIClientError : public std::exception {
  public:
    enum class Kind { networkError, httpError, decodingError, rateLimited, invalidURL, noResponse,
                      emptyContent, timeout };
    static OpenAIClientError networkError(const std::string& underlying);
    static OpenAIClientError httpError(int statusCode, std::optional<std::string> message);
    static OpenAIClientError decodingError(const std::string& underlying);
    static OpenAIClientError rateLimited(std::optional<std::int64_t> retryAfter);
    static OpenAIClientError simple(Kind kind);

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    const std::optional<std::string>& message() const { return m_message; }
    std::optional<std::int64_t> retryAfter() const { return m_retryAfter; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

  private:
    OpenAIClientError(Kind kind, std::string description) : m_kind(kind), m_description(std::move(description)) {}
    Kind m_kind;
    int m_statusCode = 0;
    std::optional<std::string> m_message;
    std::optional<std::int64_t> m_retryAfter;
    std::string m_description;
};

// The request body could not be encoded (a temperature that is not a finite number).
class RequestEncodingError : public std::exception {
  public:
    const char* what() const noexcept override { return "The request body could not be encoded"; }
};

// The calling task was cancelled during a back-off wait.
class OperationCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The operation was cancelled"; }
};

class OpenAIClient {
  public:
    // Waits the seconds given; false when cancelled through the token first.
    using Sleeper = std::function<bool(double seconds, std::stop_token stop)>;

    struct Settings {
        double timeout = 60;
        double temperature = 0.3;
        std::optional<std::int64_t> maxTokens = 4000;
        int maxRetries = 2;
        Sleeper sleeper;  // empty: a real, cancellable wait
    };

    // Throws APIConfigurationError for a base URL that is not http(s), or plain http to anything
    // but this machine (the key would cross the network in clear).
    OpenAIClient(std::string baseURL, std::string apiKey, std::string model, Settings settings);
    OpenAIClient(std::string baseURL, std::string apiKey, std::string model)
        : OpenAIClient(std::move(baseURL), std::move(apiKey), std::move(model), Settings{}) {}

    // Throws OpenAIClientError, AIProcessingError (contextWindowExceeded), RequestEncodingError
    // or OperationCancelled.
    std::string chatCompletion(const std::vector<ChatMessage>& messages,
                               std::optional<double> temperature = std::nullopt,
                               std::optional<std::int64_t> maxTokens = std::nullopt,
                               std::stop_token stop = {}) const;

    std::string performRequest(const std::vector<ChatMessage>& messages, double temperature,
                               std::optional<std::int64_t> maxTokens) const;

    static bool isContextLengthError(const APIErrorResponse::APIError& error);
    static bool isContextLengthText(const std::string& text);
    // Decimal seconds (optional sign, digits only), clamped to 0..120; none otherwise.
    static std::optional<std::int64_t> parseRetryAfter(const std::string& value);
    static std::string endpointURL(const std::string& baseURL);
    static std::string encodeRequest(const std::string& model, const std::vector<ChatMessage>& messages,
                                     double temperature, std::optional<std::int64_t> maxTokens);

    const std::string& baseURL() const { return m_baseURL; }
    const std::string& model() const { return m_model; }
    const Settings& settings() const { return m_settings; }

  private:
    std::string m_baseURL;
    std::string m_apiKey;
    std::string m_model;
    Settings m_settings;
};

}  // namespace PDFScribe
