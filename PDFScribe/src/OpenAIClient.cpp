/*
 * Sends a chat completion request over libcurl and returns the text of the first choice, turning
 * each failure it recognises into a typed exception. chatCompletion fills in defaults and runs the
 * retry loop; each try calls performRequest, which encodes the JSON body, makes one POST and sorts
 * the outcome by transfer result, then status, then body. The curl callbacks gather the reply into
 * a Transfer that lives on performRequest's stack, so requests share no connection state. Replies
 * are parsed through a yajl tree whose values are copied out before the tree is freed. The
 * constructor checks the base URL once, and later calls rely on that check.
 */
#include "PDFScribe/OpenAIClient.h"

#include "PDFScribe/AIProcessingError.h"
#include "PDFScribe/Models.h"

#include <curl/curl.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_tree.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace PDFScribe {
namespace {

// Replies beyond this are not chat completions; the transfer is cut off.
constexpr std::size_t kMaxReplyBytes = 50ull * 1024 * 1024;
constexpr std::int64_t kMaxRetryAfterSeconds = 120;

// std::tolower is undefined for negative values, so each byte passes through unsigned char first.
// This matters for the bytes of multi-byte UTF-8 text, which are negative where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool contains(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }

// Ignores the generator's status, so use it for fixed ASCII keys only. Text that comes from a
// caller is written directly in encodeRequest, where the status is checked.
void genString(yajl_gen g, const std::string& s) {
    yajl_gen_string(g, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Returns null when the key is absent. The value belongs to the tree, so it must not be used after
// the Tree that holds it is gone.
yajl_val field(yajl_val object, const char* key) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

// Owns a parsed JSON tree for one scope. When parsing fails the constructor throws and the
// destructor does not run, which leaks nothing because root is null then.
struct Tree {
    yajl_val root = nullptr;
    explicit Tree(const std::string& json) {
        char err[256] = {0};
        root = yajl_tree_parse(json.c_str(), err, sizeof err);
        if (!root) throw std::runtime_error(std::string("the reply is not JSON: ") + err);
    }
    ~Tree() { yajl_tree_free(root); }
};

// Optional fields: absent or null is none; another type makes the body undecodable.
std::optional<std::string> optString(yajl_val object, const char* key) {
    yajl_val v = field(object, key);
    if (!v || YAJL_IS_NULL(v)) return std::nullopt;
    if (!YAJL_IS_STRING(v)) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return std::string(YAJL_GET_STRING(v));
}

std::optional<std::int64_t> optInteger(yajl_val object, const char* key) {
    yajl_val v = field(object, key);
    if (!v || YAJL_IS_NULL(v)) return std::nullopt;
    if (!YAJL_IS_INTEGER(v)) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return YAJL_GET_INTEGER(v);
}

// Strict check: it refuses stray or missing continuation bytes, overlong forms, surrogates and
// values above 0x10FFFF. performRequest uses it before putting a raw reply body into an error
// message.
bool isValidUTF8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes after the lead byte, and cp collects the code point. For
        // E2 82 AC, n is 2 and cp goes from 2 to 130 to 0x20AC.
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so that index must lie inside the string. This
        // guards the reads in the loop below.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point that needs n continuation bytes, indexed by n. C0 80 decodes to 0,
        // which is below least[1] = 0x80, so it is refused as overlong. Index 0 is a filler, since
        // ASCII bytes are handled earlier.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Global libcurl setup must not race with itself, so the first request does it under a once flag
// and concurrent callers wait until it has finished.
void curlInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the two curl callbacks collect during one transfer. performRequest passes its address as
// the user pointer, so it must outlive curl_easy_perform.
struct Transfer {
    std::string body;
    std::optional<std::string> retryAfter;
    bool tooLarge = false;
};

// libcurl may call this many times per reply, with a piece of the body each time. The size test
// comes before the append, so body does not grow past the limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > kMaxReplyBytes) {
        t->tooLarge = true;
        // Returning a count other than n makes libcurl abort with a write error. tooLarge lets
        // performRequest tell this abort from a real network failure.
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// Called once per header line, the status line included. Names are compared in lower case because
// HTTP header names ignore case. If the header is repeated, the last value stays.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string line(data, n);
    const auto colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == "retry-after") {
        std::string value = line.substr(colon + 1);
        const char* ws = " \t\r\n";
        const auto first = value.find_first_not_of(ws);
        // Trims both ends, the closing CRLF included: " 30\r\n" becomes "30". A value of
        // whitespace only becomes empty, which parseRetryAfter reports as none.
        value = first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of(ws) - first + 1);
        t->retryAfter = value;
    }
    return n;
}

// Default Sleeper for chatCompletion. The predicate is always false and nothing notifies the
// condition variable, so the wait ends only when the time is up or a stop is requested. Returns
// false when stopped, which the caller turns into OperationCancelled.
bool realSleep(double seconds, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    return !stop.stop_requested();
}

// Scheme and host of an http(s) URL; none when it is neither.
std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& url) {
    const auto sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // When no path, query or fragment follows, find_first_of gives npos and the count is still
    // large enough to take the rest of the string.
    std::string authority = url.substr(sep + 3, url.find_first_of("/?#", sep + 3) - (sep + 3));
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    // An IPv6 address contains colons itself, so it is cut at the bracket instead of the port
    // colon: "[::1]:8080" gives "::1", while "Example.com:8080" gives "example.com".
    if (!authority.empty() && authority[0] == '[')
        host = authority.substr(1, authority.find(']') - 1);
    else
        host = authority.substr(0, authority.find(':'));
    if (host.empty()) return std::nullopt;
    return std::make_pair(scheme, lower(host));
}

// Expects the lower-case host without brackets that schemeAndHost returns. The digits-and-dots
// test keeps a name such as "127.example.com" from passing as a loopback address.
bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1" || host.ends_with(".localhost")) return true;
    return host.rfind("127.", 0) == 0 &&
           host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

OpenAIClientError OpenAIClientError::networkError(const std::string& underlying) {
    return {Kind::networkError, "Network error: " + underlying};
}
OpenAIClientError OpenAIClientError::httpError(int statusCode, std::optional<std::string> message) {
    OpenAIClientError e(Kind::httpError, message ? "HTTP " + std::to_string(statusCode) + ": " + *message
                                                 : "HTTP error: " + std::to_string(statusCode));
    e.m_statusCode = statusCode;
    // The message is moved only now because the constructor call above still reads it to build the
    // text.
    e.m_message = std::move(message);
    return e;
}
OpenAIClientError OpenAIClientError::decodingError(const std::string& underlying) {
    return {Kind::decodingError, "Failed to decode response: " + underlying};
}
OpenAIClientError OpenAIClientError::rateLimited(std::optional<std::int64_t> retryAfter) {
    OpenAIClientError e(Kind::rateLimited, retryAfter ? "Rate limited. Retry after " +
                                                            std::to_string(*retryAfter) + " seconds"
                                                      : "Rate limited");
    e.m_retryAfter = retryAfter;
    return e;
}
// For kinds that carry no extra data. Kinds with their own factory, such as httpError or
// rateLimited, fall to the default and come back as noResponse.
OpenAIClientError OpenAIClientError::simple(Kind kind) {
    switch (kind) {
        case Kind::invalidURL: return {kind, "Invalid API URL"};
        case Kind::noResponse: return {kind, "No response from API"};
        case Kind::emptyContent: return {kind, "Empty content in response"};
        case Kind::timeout: return {kind, "Request timed out"};
        default: return {Kind::noResponse, "No response from API"};
    }
}

// Throws std::runtime_error when the shape is wrong; performRequest turns that into a
// decodingError. "choices" must be an array but may be empty, and each choice needs an integer
// "index" and an object "message". The other fields may be absent or null, but a wrong type still
// fails the whole reply.
ChatCompletionResponse ChatCompletionResponse::decode(const std::string& json) {
    Tree tree(json);
    yajl_val root = tree.root;
    if (!YAJL_IS_OBJECT(root)) throw std::runtime_error("the reply is not a JSON object");
    ChatCompletionResponse r;
    r.id = optString(root, "id");
    r.object = optString(root, "object");
    r.created = optInteger(root, "created");
    r.model = optString(root, "model");
    yajl_val choices = field(root, "choices");
    if (!choices || !YAJL_IS_ARRAY(choices)) throw std::runtime_error("\"choices\" is missing");
    for (std::size_t i = 0; i < YAJL_GET_ARRAY(choices)->len; ++i) {
        yajl_val c = YAJL_GET_ARRAY(choices)->values[i];
        if (!YAJL_IS_OBJECT(c)) throw std::runtime_error("a choice is not an object");
        yajl_val index = field(c, "index");
        yajl_val message = field(c, "message");
        if (!index || !YAJL_IS_INTEGER(index)) throw std::runtime_error("a choice has no \"index\"");
        if (!message || !YAJL_IS_OBJECT(message)) throw std::runtime_error("a choice has no \"message\"");
        Choice choice;
        choice.index = YAJL_GET_INTEGER(index);
        choice.message.role = optString(message, "role");
        choice.message.content = optString(message, "content");
        choice.finish_reason = optString(c, "finish_reason");
        r.choices.push_back(std::move(choice));
    }
    if (yajl_val usage = field(root, "usage"); usage && !YAJL_IS_NULL(usage)) {
        if (!YAJL_IS_OBJECT(usage)) throw std::runtime_error("\"usage\" is not an object");
        r.usage = Usage{optInteger(usage, "prompt_tokens"), optInteger(usage, "completion_tokens"),
                        optInteger(usage, "total_tokens")};
    }
    return r;
}

// Returns none instead of throwing, because error bodies are often not JSON at all. A "type" or
// "code" that is not a string also ends as none, through the throw in optString. performRequest
// then falls back to the raw body.
std::optional<APIErrorResponse> APIErrorResponse::decode(const std::string& json) {
    try {
        Tree tree(json);
        if (!YAJL_IS_OBJECT(tree.root)) return std::nullopt;
        yajl_val error = field(tree.root, "error");
        if (!error || !YAJL_IS_OBJECT(error)) return std::nullopt;
        yajl_val message = field(error, "message");
        if (!message || !YAJL_IS_STRING(message)) return std::nullopt;
        APIErrorResponse r;
        r.error.message = YAJL_GET_STRING(message);
        r.error.type = optString(error, "type");
        r.error.code = optString(error, "code");
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

OpenAIClient::OpenAIClient(std::string baseURL, std::string apiKey, std::string model, Settings settings)
    : m_baseURL(std::move(baseURL)), m_apiKey(std::move(apiKey)), m_model(std::move(model)),
      m_settings(std::move(settings)) {
    // Reads the member, not the parameter, which has been moved from by this point.
    const auto parts = schemeAndHost(m_baseURL);
    if (!parts)
        throw APIConfigurationError::invalidFormat("The base URL is not an http or https address: " +
                                                   m_baseURL.substr(0, m_baseURL.find('@')));
    if (parts->first == "http" && !isLoopback(parts->second))
        throw APIConfigurationError::invalidFormat(
            "Plain http is only allowed to this machine; use https for " + parts->second);
}

std::string OpenAIClient::endpointURL(const std::string& baseURL) {
    std::string base = baseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/chat/completions";
}

std::string OpenAIClient::encodeRequest(const std::string& model, const std::vector<ChatMessage>& messages,
                                        double temperature, std::optional<std::int64_t> maxTokens) {
    // JSON has no form for NaN or infinity, so these are refused before anything is generated.
    if (!std::isfinite(temperature)) throw RequestEncodingError();
    std::unique_ptr<std::remove_pointer_t<yajl_gen>, void (*)(yajl_gen)> g(yajl_gen_alloc(nullptr), yajl_gen_free);
    // With validation on, yajl reports a string that is not UTF-8 through its status. ok collects
    // these results and, once false, skips the later checked writes; the test near the end then
    // throws.
    yajl_gen_config(g.get(), yajl_gen_validate_utf8, 1);
    bool ok = yajl_gen_map_open(g.get()) == yajl_gen_status_ok;
    genString(g.get(), "model");
    ok = ok && yajl_gen_string(g.get(), reinterpret_cast<const unsigned char*>(model.data()), model.size()) == yajl_gen_status_ok;
    genString(g.get(), "messages");
    yajl_gen_array_open(g.get());
    for (const auto& m : messages) {
        yajl_gen_map_open(g.get());
        genString(g.get(), "role");
        ok = ok && yajl_gen_string(g.get(), reinterpret_cast<const unsigned char*>(m.role.data()), m.role.size()) == yajl_gen_status_ok;
        genString(g.get(), "content");
        ok = ok && yajl_gen_string(g.get(), reinterpret_cast<const unsigned char*>(m.content.data()), m.content.size()) == yajl_gen_status_ok;
        yajl_gen_map_close(g.get());
    }
    yajl_gen_array_close(g.get());
    genString(g.get(), "temperature");
    // Shortest text that reads back as the same number ("0.3", not "0.29999999999999999").
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number, temperature);
    ok = ok && yajl_gen_number(g.get(), number, static_cast<std::size_t>(written.ptr - number)) ==
                   yajl_gen_status_ok;
    // The key is left out entirely when there is no limit, rather than sent as null.
    if (maxTokens) {
        genString(g.get(), "max_tokens");
        yajl_gen_integer(g.get(), *maxTokens);
    }
    ok = ok && yajl_gen_map_close(g.get()) == yajl_gen_status_ok;
    if (!ok) throw RequestEncodingError();  // text that is not UTF-8
    const unsigned char* buf = nullptr;
    std::size_t len = 0;
    // The buffer belongs to the generator, so it is copied into the returned string before g is
    // freed.
    yajl_gen_get_buf(g.get(), &buf, &len);
    return std::string(reinterpret_cast<const char*>(buf), len);
}

// Accepts only whole seconds with an optional sign. The date form of the header gives none, and
// chatCompletion then uses its own growing wait. "+30" gives 30, "-5" gives 0 and "600" gives 120.
std::optional<std::int64_t> OpenAIClient::parseRetryAfter(const std::string& value) {
    if (value.empty()) return std::nullopt;
    std::size_t i = (value[0] == '+' || value[0] == '-') ? 1 : 0;
    // A lone sign leaves no digits to read and counts as unreadable.
    if (i >= value.size() || value.find_first_not_of("0123456789", i) != std::string::npos)
        return std::nullopt;
    if (value[0] == '-') return 0;  // a wait is never negative
    // Anything beyond two minutes is not worth holding a conversion for.
    const std::string digits = value.substr(i);
    const auto nonZero = digits.find_first_not_of('0');
    if (nonZero == std::string::npos) return 0;
    // Leading zeros do not count towards the length, so "00045" still reads as 45. More than four
    // significant digits are above the cap anyway, and returning here keeps stoll from overflowing
    // on a very long number.
    if (digits.size() - nonZero > 4) return kMaxRetryAfterSeconds;
    return std::min<std::int64_t>(std::stoll(digits), kMaxRetryAfterSeconds);
}

// Recognises a prompt that is too long from a decoded error. In the message, "context" alone is
// not enough: it needs a second word such as "length" or "token". The code and type fields are
// matched on their exact identifier, wherever it appears in them.
bool OpenAIClient::isContextLengthError(const APIErrorResponse::APIError& error) {
    const std::string message = lower(error.message);
    const std::string code = lower(error.code.value_or(""));
    const std::string type = lower(error.type.value_or(""));
    return (contains(message, "context") &&
            (contains(message, "length") || contains(message, "limit") ||
             contains(message, "exceeded") || contains(message, "token"))) ||
           contains(code, "context_length_exceeded") || contains(type, "context_length_exceeded");
}

// Looser test for a raw body with no decoded fields to go by. "token limit reached" matches here
// although it never mentions the context.
bool OpenAIClient::isContextLengthText(const std::string& text) {
    const std::string t = lower(text);
    return (contains(t, "context") || contains(t, "token")) &&
           (contains(t, "limit") || contains(t, "length") || contains(t, "exceeded") ||
            contains(t, "maximum"));
}

// Makes one attempt, without retrying. The order of the checks matters: transfer failures first,
// then rate limiting, then success, then the error body.
std::string OpenAIClient::performRequest(const std::vector<ChatMessage>& messages, double temperature,
                                         std::optional<std::int64_t> maxTokens) const {
    // Encoding comes first, so a request that cannot be encoded throws before any curl handle
    // exists.
    const std::string body = encodeRequest(m_model, messages, temperature, maxTokens);
    curlInitOnce();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw OpenAIClientError::networkError("the HTTP client could not start");
    const std::string url = endpointURL(m_baseURL);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // With an empty key no Authorization header is sent, which suits a server that asks for none.
    if (!m_apiKey.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + m_apiKey).c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
    Transfer transfer;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which are not safe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the data, so body must stay alive and unchanged
    // until curl_easy_perform returns. The same holds for the header list.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // The setting is in seconds and libcurl wants milliseconds: 1.5 becomes 1500. It covers the
    // whole transfer, not just the connection.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.timeout * 1000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    const CURLcode rc = curl_easy_perform(c);
    // A timeout gets its own kind, which chatCompletion does not retry. Below it, tooLarge is
    // tested before the general code, because the abort from onBody would otherwise show up as a
    // plain write error.
    if (rc == CURLE_OPERATION_TIMEDOUT) throw OpenAIClientError::simple(OpenAIClientError::Kind::timeout);
    if (transfer.tooLarge) throw OpenAIClientError::networkError("the reply is larger than 50 MB");
    if (rc != CURLE_OK) throw OpenAIClientError::networkError(curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw OpenAIClientError::simple(OpenAIClientError::Kind::noResponse);

    // Handled before the body is looked at, so a 429 counts as rate limiting whatever its text
    // says.
    if (status == 429)
        throw OpenAIClientError::rateLimited(transfer.retryAfter ? parseRetryAfter(*transfer.retryAfter)
                                                                 : std::nullopt);
    // Redirects are not followed, so a 3xx reply also lands here and must decode as a completion
    // like any other.
    if (status < 400) {
        ChatCompletionResponse response;
        try {
            response = ChatCompletionResponse::decode(transfer.body);
        } catch (const std::exception& e) {
            throw OpenAIClientError::decodingError(e.what());
        }
        // Only the first element of the array is used, whatever its "index" says. Null, absent and
        // empty content are treated alike.
        if (response.choices.empty() || !response.choices[0].message.content ||
            response.choices[0].message.content->empty())
            throw OpenAIClientError::simple(OpenAIClientError::Kind::emptyContent);
        return *response.choices[0].message.content;
    }
    if (auto error = APIErrorResponse::decode(transfer.body)) {
        if (isContextLengthError(error->error)) throw AIProcessingError::contextWindowExceeded();
        throw OpenAIClientError::httpError(static_cast<int>(status), error->error.message);
    }
    // The raw body becomes part of the exception text below, so bytes that are not UTF-8 are left
    // out and only the status is reported.
    if (!isValidUTF8(transfer.body)) throw OpenAIClientError::httpError(static_cast<int>(status), std::nullopt);
    if (isContextLengthText(transfer.body)) throw AIProcessingError::contextWindowExceeded();
    throw OpenAIClientError::httpError(static_cast<int>(status), transfer.body);
}

// Retries only rate limits and network errors; other failures leave at once. Arguments that are
// not given fall back to the settings.
std::string OpenAIClient::chatCompletion(const std::vector<ChatMessage>& messages,
                                         std::optional<double> temperature,
                                         std::optional<std::int64_t> maxTokens,
                                         std::stop_token stop) const {
    const double t = temperature.value_or(m_settings.temperature);
    const std::optional<std::int64_t> m = maxTokens ? maxTokens : m_settings.maxTokens;
    const Sleeper sleep = m_settings.sleeper ? m_settings.sleeper : Sleeper(realSleep);
    std::optional<OpenAIClientError> last;
    // maxRetries counts all attempts, the first included: 3 allows three requests in total. With 0
    // the loop does not run, and the call ends in noResponse below.
    for (int attempt = 0; attempt < m_settings.maxRetries; ++attempt) {
        try {
            return performRequest(messages, t, m);
        } catch (const OpenAIClientError& e) {
            double wait = 0;
            // A delay named by the server wins, even if it is 0. Otherwise the wait grows by two
            // seconds per attempt: 2, 4, 6.
            if (e.kind() == OpenAIClientError::Kind::rateLimited)
                wait = e.retryAfter() ? static_cast<double>(*e.retryAfter()) : (attempt + 1) * 2.0;
            else if (e.kind() == OpenAIClientError::Kind::networkError)
                wait = (attempt + 1) * 2.0;
            else
                throw;
            // False from the sleeper means a stop was requested, so the call ends as cancelled and
            // not with the error that caused the wait.
            if (!sleep(wait, stop)) throw OperationCancelled();
            last = e;
        }
    }
    // Attempts are used up, so the caller sees the error from the latest one.
    if (last) throw *last;
    throw OpenAIClientError::simple(OpenAIClientError::Kind::noResponse);
}

}  // namespace PDFScribe
