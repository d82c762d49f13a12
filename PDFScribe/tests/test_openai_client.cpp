/*
 * Runs OpenAIClient against a local server that hands out canned replies, and checks the bytes
 * sent, the result or error text, the number of requests and the waits between them. Failures fall
 * into two groups: replies that end the call at once, and rate limits or transport failures that
 * are tried a second time after a wait. The client waits through a replaceable sleeper, so the
 * tests record the seconds without spending them. Further tests cover cancelling during a wait,
 * the base URLs the constructor accepts, and the error texts.
 */
#include "FakeChatServer.h"
#include "PDFScribe/AIProcessingError.h"
#include "PDFScribe/Models.h"
#include "PDFScribe/OpenAIClient.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace PDFScribe;
using fixtures::CannedReply;
using fixtures::FakeChatServer;

namespace {

// The content starts with two spaces and ends in a line break, so trimming anywhere on the way
// would show. In the raw string \n is a JSON escape that the decoder turns into the line break.
const std::string kReply =
    R"({"id":"x","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,)"
    R"("message":{"role":"assistant","content":"  Corrected text\n"},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})";

const std::vector<ChatMessage> kMessages{{"system", "You fix OCR."}, {"user", "Helo"}};

// A client whose waits are recorded instead of slept.
struct Harness {
    // Seconds asked for, in call order. The sleeper writes here through a pointer to this harness,
    // so the harness must stay in place and outlive the clients it hands out.
    std::vector<double> waits;
    OpenAIClient client(const std::string& base, const std::string& key = "sk-test-key",
                        double timeout = 60) {
        OpenAIClient::Settings s;
        s.timeout = timeout;
        s.sleeper = [this](double seconds, std::stop_token) {
            waits.push_back(seconds);
            // True means the wait ran to its end and the client may go on; false is how a sleeper
            // reports cancellation, as in the test of the cancelled wait.
            return true;
        };
        return OpenAIClient(base, key, "gpt-test", s);
    }
};

// Skips the four bytes of the blank line that ends the headers, and expects that blank line to be
// there.
std::string bodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// The text of what f throws; errors of another type than E are marked.
template <typename E>
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // With std::exception as E any type of error will do, so its text is returned without a
        // mark.
        if constexpr (std::is_same_v<E, std::exception>) {
            return e.what();
        } else {
            // The cast also accepts classes derived from E. A wrong type comes back with a prefix,
            // so the caller's comparison fails and prints what was really thrown.
            if (dynamic_cast<const E*>(&e) != nullptr) return e.what();
            return std::string("other error: ") + e.what();
        }
    }
    // A call that returns normally also yields a text, which then differs from the expected error.
    return "no error";
}

}  // namespace

TEST(OpenAIClient, SendsTheRequestAndReturnsTheReplyUnchanged) {
    FakeChatServer server({{200, kReply}, {200, kReply}});
    Harness h;
    // The slash at the end of the base must not double: "/v1/" leads to /v1/chat/completions.
    EXPECT_EQ(h.client(server.baseURL("/v1/")).chatCompletion(kMessages), "  Corrected text\n");
    // An empty key leaves out the Authorization header altogether, and a base without a path puts
    // the endpoint directly under the root.
    EXPECT_EQ(h.client(server.baseURL(""), "").chatCompletion(kMessages, 0.5, 10), "  Corrected text\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("POST /v1/chat/completions HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Authorization: Bearer sk-test-key\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
    // Compares the whole body, so the order of the members, the number format and the defaults 0.3
    // and 4000 are all fixed here.
    EXPECT_EQ(bodyOf(requests[0]),
              R"({"model":"gpt-test","messages":[{"role":"system","content":"You fix OCR."},)"
              R"({"role":"user","content":"Helo"}],"temperature":0.3,"max_tokens":4000})");
    EXPECT_EQ(requests[1].rfind("POST /chat/completions HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].find("Authorization"), std::string::npos);
    EXPECT_NE(bodyOf(requests[1]).find(R"("temperature":0.5,"max_tokens":10})"), std::string::npos);
    EXPECT_TRUE(h.waits.empty());
}

TEST(OpenAIClient, RepliesThatFailAtOnce) {
    // Errors are matched as prefixes because decoding errors may end in parser details. 201 is
    // handled as success, like 200. A context overflow is recognised by its code, by its message
    // in any letter case, or in a plain text body. Otherwise the server's message or readable body
    // follows the status; bytes that are not valid text leave the status alone. A numeric code
    // does not fit the error structure, so that body is quoted whole.
    struct Case { CannedReply reply; const char* error; };
    const Case cases[] = {
        {{200, R"({"choices":[]})"}, "Empty content in response"},
        {{200, R"({"choices":[{"index":0,"message":{"content":null}}]})"}, "Empty content in response"},
        {{201, R"({"choices":[{"index":0,"message":{"content":""}}]})"}, "Empty content in response"},
        {{200, R"({"object":"x"})"}, "Failed to decode response: \"choices\" is missing"},
        {{200, R"({"choices":[{"message":{"content":"x"}}]})"}, "Failed to decode response: a choice has no \"index\""},
        {{200, "\xff not json"}, "Failed to decode response: "},
        {{500, R"({"error":{"message":"Server melted"}})"}, "HTTP 500: Server melted"},
        {{400, R"({"error":{"message":"bad","code":"context_length_exceeded"}})"}, "Text exceeds AI context window limit"},
        {{400, R"({"error":{"message":"This model's maximum CONTEXT LENGTH is 8192"}})"}, "Text exceeds AI context window limit"},
        {{400, "Too many tokens: the maximum is 4096"}, "Text exceeds AI context window limit"},
        {{502, "Bad gateway"}, "HTTP 502: Bad gateway"},
        {{503, "\xfe\xff\x80 down"}, "HTTP error: 503"},
        {{400, R"({"error":{"message":"m","code":42}})"}, "HTTP 400: {\"error\":{\"message\":\"m\",\"code\":42}}"},
    };
    for (const auto& c : cases) {
        // The second reply is there so that an unwanted retry would be answered and counted as a
        // second request.
        FakeChatServer server({c.reply, c.reply});
        Harness h;
        const OpenAIClient client = h.client(server.baseURL());
        const std::string error = failure<std::exception>([&] { client.chatCompletion(kMessages); });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << " for " << c.reply.body;
        EXPECT_EQ(server.requests().size(), 1u) << c.reply.body;
        EXPECT_TRUE(h.waits.empty());
    }
}

TEST(OpenAIClient, RateLimitsWaitAndRetry) {
    // A number in the header sets both waits, held between 0 and 120: -5 becomes 0, and the
    // twenty-digit value becomes 120. Without a header, or with a date in it, the waits are 2 and
    // then 4 seconds, and the error names no time.
    struct Case { std::string header; std::vector<double> waits; const char* error; };
    const Case cases[] = {
        {"Retry-After: 7\r\n", {7, 7}, "Rate limited. Retry after 7 seconds"},
        {"Retry-After: 0\r\n", {0, 0}, "Rate limited. Retry after 0 seconds"},
        {"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n", {2, 4}, "Rate limited"},
        {"", {2, 4}, "Rate limited"},
        {"Retry-After: 99999999999999999999\r\n", {120, 120}, "Rate limited. Retry after 120 seconds"},
        {"Retry-After: -5\r\n", {0, 0}, "Rate limited. Retry after 0 seconds"},
    };
    for (const auto& c : cases) {
        FakeChatServer server({{429, "{}", c.header}, {429, "{}", c.header}});
        Harness h;
        const OpenAIClient client = h.client(server.baseURL());
        const std::string error = failure<OpenAIClientError>([&] { client.chatCompletion(kMessages); });
        EXPECT_EQ(error, c.error);
        // Two requests and two waits: the second failure is also followed by a wait before the
        // error is thrown.
        EXPECT_EQ(h.waits, c.waits) << c.header;
        EXPECT_EQ(server.requests().size(), 2u);
    }
    // A retry that succeeds ends the call with its reply.
    FakeChatServer server({{429, "{}", "Retry-After: 3\r\n"}, {200, kReply}});
    Harness h;
    EXPECT_EQ(h.client(server.baseURL()).chatCompletion(kMessages), "  Corrected text\n");
    EXPECT_EQ(h.waits, std::vector<double>{3});
}

TEST(OpenAIClient, TransportFailuresAndTimeouts) {
    // Nothing listens on the port once the server is gone: two refused connections.
    std::string base;
    { FakeChatServer gone({}); base = gone.baseURL(); }
    // Leaving the block above destroyed the server, but its address is still in base.
    Harness refused;
    EXPECT_EQ(failure<OpenAIClientError>([&] { refused.client(base).chatCompletion(kMessages); })
                  .rfind("Network error: ", 0), 0u);
    // With no reply there is no Retry-After to follow, so the waits are the same 2 and 4 seconds
    // as for a rate limit without the header.
    EXPECT_EQ(refused.waits, (std::vector<double>{2, 4}));

    // A reply slower than the time-out fails at once.
    FakeChatServer slow({{200, kReply, "", 1500}});
    // Unlike a refused connection, a time-out is not tried again: one request and no wait.
    Harness h;
    const OpenAIClient client = h.client(slow.baseURL(), "k", 0.3);
    EXPECT_EQ(failure<OpenAIClientError>([&] { client.chatCompletion(kMessages); }), "Request timed out");
    EXPECT_TRUE(h.waits.empty());
    EXPECT_EQ(slow.requests().size(), 1u);
}

TEST(OpenAIClient, OversizedRepliesAreCutOff) {
    // The body is 51 MiB of blanks. Were it read in full it would fail to decode, which ends a
    // call without a retry, so reaching the second reply shows that the limit took effect.
    FakeChatServer server({{200, std::string(51u * 1024 * 1024, ' ')}, {200, kReply}});
    Harness h;
    // The cut-off counts as a transport failure, so the second attempt gets the real reply.
    EXPECT_EQ(h.client(server.baseURL()).chatCompletion(kMessages), "  Corrected text\n");
    EXPECT_EQ(h.waits, std::vector<double>{2});
}

TEST(OpenAIClient, CancelledWaitAndUnencodableRequest) {
    FakeChatServer server({{429, "{}", "Retry-After: 5\r\n"}});
    OpenAIClient::Settings s;
    std::stop_source source;
    // Plays a user who cancels during the wait. The token handed to the call comes from the same
    // source, so the stop is visible at once and the sleeper returns false. The call must then end
    // as cancelled and not as rate limited.
    s.sleeper = [&](double, std::stop_token stop) {
        source.request_stop();
        return !stop.stop_requested();
    };
    const OpenAIClient client(server.baseURL(), "k", "m", s);
    EXPECT_EQ(failure<OperationCancelled>([&] {
                  client.chatCompletion(kMessages, std::nullopt, std::nullopt, source.get_token());
              }),
              "The operation was cancelled");

    FakeChatServer untouched({{200, kReply}});
    Harness h;
    const OpenAIClient other = h.client(untouched.baseURL());
    // JSON has no form for NaN. Encoding comes before any connection, so the server sees no
    // request.
    EXPECT_EQ(failure<RequestEncodingError>([&] { other.chatCompletion(kMessages, std::nan("")); }),
              "The request body could not be encoded");
    EXPECT_TRUE(untouched.requests().empty());
}

TEST(OpenAIClient, PlainHttpOnlyToThisMachine) {
    // Local addresses may carry a port, an IPv6 address stands in brackets, and the scheme is
    // matched in any letter case.
    const char* allowed[] = {"https://api.example.com/v1", "http://127.0.0.1:8080/v1",
                             "http://localhost:11434", "http://[::1]:9/v1", "HTTPS://Example.org"};
    for (const char* url : allowed) EXPECT_NO_THROW(OpenAIClient(url, "k", "m")) << url;
    // The host is compared as a whole: 127.0.0.1.evil.com begins like a local address but is
    // refused. The message names the host without scheme or path.
    const std::pair<const char*, const char*> refused[] = {
        {"http://api.example.com/v1",
         "Invalid API configuration format: Plain http is only allowed to this machine; use https for api.example.com"},
        {"http://127.0.0.1.evil.com/v1",
         "Invalid API configuration format: Plain http is only allowed to this machine; use https for 127.0.0.1.evil.com"},
        {"ftp://host/x", "Invalid API configuration format: The base URL is not an http or https address: ftp://host/x"}};
    for (const auto& [url, text] : refused) {
        try {
            // The check belongs to the constructor, so a bad address fails before any request
            // exists.
            OpenAIClient client(url, "sk-secret", "m");
            ADD_FAILURE() << url;
        } catch (const APIConfigurationError& e) {
            EXPECT_EQ(e.description(), text);
            // The message may end up in a log, so it must not contain the key.
            EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos);
        }
    }
}

TEST(OpenAIClient, ContextLengthTestsAndErrorTexts) {
    using E = APIErrorResponse::APIError;
    // The message and the code each suffice alone, but one word such as "context" does not. "token
    // limit" counts only in the test for plain text bodies, not in the one for structured errors.
    EXPECT_TRUE(OpenAIClient::isContextLengthError(E{"Context window exceeded", {}, {}}));
    EXPECT_TRUE(OpenAIClient::isContextLengthError(E{"x", "context_length_exceeded", {}}));
    EXPECT_FALSE(OpenAIClient::isContextLengthError(E{"context", {}, {}}));
    EXPECT_FALSE(OpenAIClient::isContextLengthError(E{"token limit", {}, {}}));
    EXPECT_TRUE(OpenAIClient::isContextLengthText("TOKEN LIMIT reached"));
    EXPECT_FALSE(OpenAIClient::isContextLengthText("maximum effort"));

    EXPECT_STREQ(AIProcessingError::partialFailure(3, 10, "x").what(),
                 "AI processing failed after 3/10 pages: x");
    EXPECT_STREQ(AIProcessingError::processingFailed("All providers failed").what(),
                 "AI processing failed: All providers failed");
    EXPECT_STREQ(OpenAIClientError::simple(OpenAIClientError::Kind::invalidURL).what(), "Invalid API URL");
    EXPECT_STREQ(OpenAIClientError::simple(OpenAIClientError::Kind::noResponse).what(), "No response from API");
    // Without a body text the error has the same form as for an unreadable one: the bare status.
    EXPECT_STREQ(OpenAIClientError::httpError(404, std::nullopt).what(), "HTTP error: 404");
}
