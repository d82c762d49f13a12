/*
 * Keeps recognised page text on disk as one JSON file per page, in a folder named by the SHA-256
 * of the PDF's bytes, so a renamed PDF still finds its entries. store builds a record, encodes it
 * and moves it into place; lookup finds the file again, decodes it with readEntry and compares the
 * recognition settings. Neither reports an error: a failed store leaves without a word and a
 * failed lookup counts as a miss, so callers simply recognise the page again.
 */
#include "PDFScribe/OCRCache.h"

#include <openssl/evp.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_tree.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PDFScribe {
namespace {

// Entry files are a few kilobytes; anything far larger is not ours.
constexpr std::uintmax_t kMaxEntryBytes = 64ull * 1024 * 1024;

// Creates every missing folder of `path` with mode 0700: recognised text of a private PDF must
// not become readable by other users through the cache.
bool makePrivateFolders(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    const fs::path parent = path.parent_path();
    // Parents come first, since mkdir makes a single level. The root is its own parent, so parent
    // != path ends the recursion there.
    if (!parent.empty() && parent != path && !makePrivateFolders(parent)) return false;
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    // Another process may have made the folder since the test above; that counts as success
    // provided it is a folder.
    return errno == EEXIST && fs::is_directory(path, ec);
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked for, so the loop goes on from where it stopped; a
        // call interrupted by a signal is repeated.
        const ssize_t r = ::write(fd, data.data() + done, data.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

void genString(yajl_gen g, const std::string& s) {
    yajl_gen_string(g, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Gives null when the key is missing. Any type is accepted here, so the caller has to check it
// before using the value.
yajl_val fieldOf(yajl_val object, const char* key) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(object, path, yajl_t_any);
}

}  // namespace

OCRCache::OCRCache(std::optional<std::string> cacheDirectory)
    : m_cacheDirectory(cacheDirectory ? std::move(*cacheDirectory) : defaultCacheDirectory()) {}

std::string OCRCache::defaultCacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // A relative XDG_CACHE_HOME is ignored, as the cache would otherwise move with the working
    // directory. With HOME=/home/u and no XDG_CACHE_HOME the result is
    // /home/u/.cache/pdfscribe/ocr.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".cache";
    }
    return (base / "pdfscribe" / "ocr").string();
}

// Gives 64 lowercase hex digits, or an empty string when hashing fails; lookup and store both stop
// on the empty string, which would otherwise drop the folder level from the path.
std::string OCRCache::sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    hex.reserve(length * 2);
    char buf[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

// Page 7 becomes page_0007.json; four digits is a minimum, so 12345 is written in full. Resolution
// and languages are not in the name, so storing a page with other settings replaces its earlier
// entry.
std::string OCRCache::cacheFileURL(const std::string& pdfHash, std::int64_t pageIndex) const {
    char name[64];
    std::snprintf(name, sizeof name, "page_%04lld.json", static_cast<long long>(pageIndex));
    return (fs::path(m_cacheDirectory) / pdfHash / name).string();
}

// Written in UTC, so 0 gives 1970-01-01T00:00:00Z. parseIsoDate must accept exactly this form, or
// readEntry would reject the entries.
std::string OCRCache::isoDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<std::time_t> OCRCache::parseIsoDate(const std::string& text) {
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    // strptime stops at the first character it cannot use, so text after the 'Z' is caught here.
    if (!end || *end != '\0') return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return ::timegm(&tm);
}

std::string OCRCache::encode(const CachedResult& r) {
    yajl_gen g = yajl_gen_alloc(nullptr);
    yajl_gen_config(g, yajl_gen_validate_utf8, 1);
    yajl_gen_map_open(g);
    genString(g, "metadata");
    yajl_gen_map_open(g);
    genString(g, "pdfHash");
    genString(g, r.metadata.pdfHash);
    genString(g, "pageIndex");
    yajl_gen_integer(g, r.metadata.pageIndex);
    genString(g, "created");
    genString(g, isoDate(r.metadata.created));
    genString(g, "dpi");
    yajl_gen_double(g, r.metadata.dpi);
    genString(g, "languages");
    yajl_gen_array_open(g);
    for (const auto& l : r.metadata.languages) genString(g, l);
    yajl_gen_array_close(g);
    yajl_gen_map_close(g);
    genString(g, "text");
    // This status is kept apart because yajl refuses invalid UTF-8 without entering an error
    // state, so closing the map could still succeed.
    const yajl_gen_status textStatus = yajl_gen_string(
        g, reinterpret_cast<const unsigned char*>(r.text.data()), r.text.size());
    genString(g, "resultCount");
    yajl_gen_integer(g, r.resultCount);
    const yajl_gen_status status = yajl_gen_map_close(g);
    std::string out;
    if (textStatus == yajl_gen_status_ok && status == yajl_gen_status_ok) {
        const unsigned char* buf = nullptr;
        std::size_t len = 0;
        yajl_gen_get_buf(g, &buf, &len);
        // Copied because the buffer belongs to the generator and goes away with yajl_gen_free.
        out.assign(reinterpret_cast<const char*>(buf), len);
    }
    yajl_gen_free(g);
    return out;  // empty when the text was not valid UTF-8
}

std::optional<OCRCache::CachedResult> OCRCache::readEntry(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxEntryBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    const std::string json = s.str();

    yajl_val root = yajl_tree_parse(json.c_str(), nullptr, 0);
    if (!root) return std::nullopt;
    std::optional<CachedResult> result;
    // The lambda lets each failed check return early while the tree is still freed in one place.
    // result is set at the very end, so a partly read entry never gets out.
    [&] {
        if (!YAJL_IS_OBJECT(root)) return;
        yajl_val meta = fieldOf(root, "metadata");
        yajl_val text = fieldOf(root, "text");
        yajl_val count = fieldOf(root, "resultCount");
        if (!meta || !YAJL_IS_OBJECT(meta) || !text || !YAJL_IS_STRING(text) || !count ||
            !YAJL_IS_INTEGER(count))
            return;
        yajl_val hash = fieldOf(meta, "pdfHash");
        yajl_val page = fieldOf(meta, "pageIndex");
        yajl_val created = fieldOf(meta, "created");
        yajl_val dpi = fieldOf(meta, "dpi");
        yajl_val langs = fieldOf(meta, "languages");
        if (!hash || !YAJL_IS_STRING(hash) || !page || !YAJL_IS_INTEGER(page) || !created ||
            !YAJL_IS_STRING(created) || !dpi || !YAJL_IS_NUMBER(dpi) || !langs ||
            !YAJL_IS_ARRAY(langs))
            return;
        const auto date = parseIsoDate(YAJL_GET_STRING(created));
        if (!date) return;
        CachedResult r;
        r.metadata.pdfHash = YAJL_GET_STRING(hash);
        r.metadata.pageIndex = YAJL_GET_INTEGER(page);
        r.metadata.created = *date;
        r.metadata.dpi = YAJL_IS_DOUBLE(dpi) ? YAJL_GET_DOUBLE(dpi)
                                             : static_cast<double>(YAJL_GET_INTEGER(dpi));
        for (std::size_t i = 0; i < YAJL_GET_ARRAY(langs)->len; ++i) {
            yajl_val l = YAJL_GET_ARRAY(langs)->values[i];
            // One element that is not a string rejects the entry, since a shortened list could
            // match a different request.
            if (!YAJL_IS_STRING(l)) return;
            r.metadata.languages.emplace_back(YAJL_GET_STRING(l));
        }
        // The strings belong to the tree, so they are copied into r before yajl_tree_free.
        r.text = YAJL_GET_STRING(text);
        r.resultCount = YAJL_GET_INTEGER(count);
        result = std::move(r);
    }();
    yajl_tree_free(root);
    return result;
}

std::optional<std::string> OCRCache::lookup(const std::string& pdfData, std::int64_t pageIndex,
                                            double dpi,
                                            const std::vector<std::string>& languages) const {
    const std::string hash = sha256Hex(pdfData);
    if (hash.empty()) return std::nullopt;
    const std::string path = cacheFileURL(hash, pageIndex);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto entry = readEntry(path);
    // Languages are compared in order, so {"en", "de"} does not match an entry stored with {"de",
    // "en"}. The resolution must be exactly equal.
    if (!entry || entry->metadata.dpi != dpi || entry->metadata.languages != languages)
        return std::nullopt;
    // An empty string is a hit for a page without text, unlike the empty optional, which means a
    // miss.
    return std::move(entry->text);
}

void OCRCache::store(const std::string& pdfData, std::int64_t pageIndex, double dpi,
                     const std::vector<std::string>& languages,
                     const std::vector<std::string>& lineTexts) const {
    CachedResult r;
    for (std::size_t i = 0; i < lineTexts.size(); ++i) {
        if (i) r.text += '\n';
        r.text += lineTexts[i];
    }
    r.resultCount = static_cast<std::int64_t>(lineTexts.size());
    r.metadata.pdfHash = sha256Hex(pdfData);
    if (r.metadata.pdfHash.empty()) return;
    r.metadata.pageIndex = pageIndex;
    r.metadata.created = std::time(nullptr);
    r.metadata.dpi = dpi;
    r.metadata.languages = languages;
    const std::string json = encode(r);
    if (json.empty()) return;

    const fs::path target = cacheFileURL(r.metadata.pdfHash, pageIndex);
    if (!makePrivateFolders(target.parent_path())) return;
    // Written beside the entry and renamed over it: a reader sees the old entry or the new one,
    // never half a file.
    std::string tmpl = target.string() + ".XXXXXX";
    // mkstemp fills in the X's in place, hence the writable data(), and creates the file for its
    // owner alone. Being in the same folder, it can be renamed without crossing file systems.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return;
    const bool ok = writeAll(fd, json);
    // close comes first so that the descriptor is released even when the write failed. Any
    // failure, including one reported by close, skips the rename and leads to the unlink.
    if (::close(fd) == 0 && ok && std::rename(tmpl.c_str(), target.c_str()) == 0) return;
    ::unlink(tmpl.c_str());
}

}  // namespace PDFScribe
