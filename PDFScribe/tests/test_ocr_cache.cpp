/*
 * Exercises the on-disk cache of OCR text with real files in temporary folders. An entry is
 * located by the SHA-256 digest of the PDF bytes and the page index, and it is a hit only if the
 * resolution and the language list stored in it match the request. The tests store, look up, and
 * then go behind the cache through entryPath to read, inspect or overwrite the entry file. A
 * failed lookup or store shows as a miss, not as an exception.
 */
#include "Fixtures.h"
#include "PDFScribe/OCRCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// Not a parsable PDF, which is enough here because entries are keyed by the digest of the bytes.
const std::string kPDF = "%PDF-1.7 pretend bytes of a whole PDF file";

fs::path entryPath(const OCRCache& cache, const std::string& pdf, std::int64_t page) {
    return cache.cacheFileURL(OCRCache::sha256Hex(pdf), page);
}

}  // namespace

// The digest is the well-known SHA-256 example for "abc". Page numbers are padded to at least four
// digits but never cut: 12 gives 0012 and 12345 keeps all five.
TEST(OCRCache, DigestAndPageFileNames) {
    EXPECT_EQ(OCRCache::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    OCRCache cache(std::string("/c"));
    const std::string hash(64, 'a');
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "page_0000.json"}, {12, "page_0012.json"}, {12345, "page_12345.json"}};
    for (const auto& [page, name] : cases)
        EXPECT_EQ(cache.cacheFileURL(hash, page), "/c/" + hash + "/" + name);
}

// XDG_CACHE_HOME wins when set; without it the folder falls back to .cache under HOME. Both
// changes last for the rest of the process, so the other tests pass their folder explicitly.
TEST(OCRCache, DefaultFolderFollowsXdgCacheHome) {
    ::setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
    EXPECT_EQ(OCRCache::defaultCacheDirectory(), "/xdg/cache/pdfscribe/ocr");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(OCRCache().cacheDirectory(), "/home/someone/.cache/pdfscribe/ocr");
}

TEST(OCRCache, StoredEntryIsFoundOnlyWithTheSameSettings) {
    // Neither "deep" nor "ocr" exists yet, so the first store has to create both levels.
    const fs::path dir = fixtures::tempFolder("ocr-cache-hit") / "deep" / "ocr";
    OCRCache cache(dir.string());
    EXPECT_FALSE(cache.lookup(kPDF, 3, 144, {"en"}));
    EXPECT_FALSE(fs::exists(dir));  // nothing made before the first store

    cache.store(kPDF, 3, 144, {"en", "de"}, {"first line", "second line"});
    // On a miss value_or gives "-", which fails the comparison with a readable message. The stored
    // lines come back joined by a line break.
    EXPECT_EQ(cache.lookup(kPDF, 3, 144, {"en", "de"}).value_or("-"), "first line\nsecond line");
    EXPECT_FALSE(cache.lookup(kPDF, 3, 300, {"en", "de"}));
    // The language list is compared in order, so the same two languages swapped are a miss.
    EXPECT_FALSE(cache.lookup(kPDF, 3, 144, {"de", "en"}));
    EXPECT_FALSE(cache.lookup(kPDF, 3, 144, {"en"}));
    EXPECT_FALSE(cache.lookup(kPDF, 4, 144, {"en", "de"}));
    std::string changed = kPDF;
    // Flips the lowest bit of the last byte, turning "e" into "d": the length is the same, but the
    // digest is new.
    changed.back() ^= 1;
    EXPECT_FALSE(cache.lookup(changed, 3, 144, {"en", "de"}));

    // A store with other settings replaces the entry.
    cache.store(kPDF, 3, 300, {"en", "de"}, {"redone"});
    EXPECT_EQ(cache.lookup(kPDF, 3, 300, {"en", "de"}).value_or("-"), "redone");
    EXPECT_FALSE(cache.lookup(kPDF, 3, 144, {"en", "de"}));
}

TEST(OCRCache, EntryFileIsCompactJsonReadBackWhole) {
    const fs::path dir = fixtures::tempFolder("ocr-cache-file");
    OCRCache cache(dir.string());
    // Taken before the store, so that the creation time can be checked to lie between this moment
    // and the time of reading.
    const std::time_t before = std::time(nullptr);
    cache.store(kPDF, 0, 144.5, {"en"}, {"a \"quoted\" line", "ü"});
    const fs::path file = entryPath(cache, kPDF, 0);
    const std::string json = fixtures::readFile(file);
    // The stored text itself holds a line break between its two lines, so this also shows that it
    // is written in escaped form.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // rfind with position 0 is a test for a prefix: the metadata comes first, and the hash comes
    // first in it.
    EXPECT_EQ(json.rfind("{\"metadata\":{\"pdfHash\":\"" + OCRCache::sha256Hex(kPDF) + "\",", 0), 0u)
        << json;

    auto entry = OCRCache::readEntry(file.string());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->metadata.pageIndex, 0);
    EXPECT_EQ(entry->metadata.dpi, 144.5);
    EXPECT_EQ(entry->metadata.languages, std::vector<std::string>{"en"});
    EXPECT_EQ(entry->text, "a \"quoted\" line\nü");
    EXPECT_EQ(entry->resultCount, 2);
    EXPECT_GE(entry->metadata.created, before);
    EXPECT_LE(entry->metadata.created, std::time(nullptr));
    EXPECT_EQ(OCRCache::isoDate(1769545449), "2026-01-27T20:24:09Z");
    EXPECT_EQ(OCRCache::parseIsoDate("2026-01-27T20:24:09Z").value_or(0), 1769545449);
}

TEST(OCRCache, FoldersArePrivateAndNoTemporaryFileIsLeft) {
    const fs::path dir = fixtures::tempFolder("ocr-cache-perms") / "ocr";
    OCRCache cache(dir.string());
    cache.store(kPDF, 1, 144, {"en"}, {"x"});
    const fs::path file = entryPath(cache, kPDF, 1);
    for (const fs::path& folder : {dir, file.parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits. 0700 leaves access to the owner alone, for the cache
        // folder as well as the folder of the one PDF.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        ++files;
        EXPECT_EQ(e.path(), file);
    }
    // A temporary file left beside the entry would raise the count to 2.
    EXPECT_EQ(files, 1);
}

TEST(OCRCache, DamagedEntriesReadAsMissingAndAreReplaced) {
    const fs::path dir = fixtures::tempFolder("ocr-cache-bad");
    OCRCache cache(dir.string());
    cache.store(kPDF, 0, 144, {"en"}, {"good"});
    const fs::path file = entryPath(cache, kPDF, 0);
    const std::string good = fixtures::readFile(file);
    // Cutting before the count and closing the brace again keeps the JSON valid, so this case
    // fails on the absent member and not on syntax.
    const std::string noCount = good.substr(0, good.find(",\"resultCount\"")) + "}";
    std::string badDate = good;
    // The offset 11 skips the key, its colon and the opening quote, so the four characters
    // replaced are the year.
    badDate.replace(badDate.find("\"created\":\"") + 11, 4, "20xx");
    const std::string cases[] = {"", "garbage \xff\xfe", "[1,2,3]", noCount, badDate,
                                 good.substr(0, good.size() / 2)};
    for (const auto& bytes : cases) {
        fixtures::writeFile(file, bytes);
        EXPECT_FALSE(cache.lookup(kPDF, 0, 144, {"en"})) << bytes;
    }
    cache.store(kPDF, 0, 144, {"en"}, {"again"});
    EXPECT_EQ(cache.lookup(kPDF, 0, 144, {"en"}).value_or("-"), "again");

    // A store into a folder that cannot be made writes nothing and reports nothing.
    fixtures::writeFile(dir / "blocker", "file");
    // "blocker" is a plain file, so no folder can be made below it, whatever the user's rights.
    OCRCache blocked((dir / "blocker" / "ocr").string());
    blocked.store(kPDF, 0, 144, {"en"}, {"x"});
    EXPECT_FALSE(blocked.lookup(kPDF, 0, 144, {"en"}));
}
