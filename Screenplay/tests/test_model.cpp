// The screenplay model: elements, loading from text and files with either parser, and atomic
// UTF-8 writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Screenplay/SPPaginator.h"
#include "Screenplay/SPScript.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {

// The process id in the folder name keeps test processes that run at once out of each other's
// files. The result of mkdir is ignored because later calls find the folder already there. An
// empty name gives the folder itself with a slash at the end.
std::string scratch(const std::string& name) {
    const std::string folder = ::testing::TempDir() + "screenplay-model-" + std::to_string(getpid());
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + name;
}

void put(const std::string& path, const std::string& bytes) {
    // The unnamed stream dies at the end of this statement, which flushes and closes it, so the
    // bytes can be read back as soon as put returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string get(const std::string& path) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(SPElement, DefaultsAndDescription) {
    const SPElementRef e = SPElement::elementOfType(sptype::kSectionHeading, u"Act One");
    EXPECT_FALSE(e->sceneNumber.has_value());
    EXPECT_FALSE(e->isCentered);
    EXPECT_FALSE(e->isDualDialogue);
    EXPECT_EQ(e->sectionDepth, 0u);
    e->sectionDepth = 2;
    EXPECT_EQ(s8(e->description()), "Section Heading (2d): Act One");
    const SPElementRef end = SPElement::elementOfType(sptype::kAction, u"THE END");
    // With both flags set, the description names only the centring.
    end->isCentered = true;
    end->isDualDialogue = true;
    EXPECT_EQ(s8(end->description()), "Action (centered): THE END");
}

TEST(SPScript, LoadsWithTheChosenParser) {
    const char* text = "Title: Pilot\n\n~Row, row\n";
    // Only the line parser knows lyrics; every choice but 1 is the line parser.
    for (SPParserChoice choice : {0, 7, -1}) {
        const auto script = SPScript::initWithString(u(text), choice);
        EXPECT_EQ(describe(script->elements), std::vector<std::string>{"Lyrics: ~Row, row"}) << choice;
        EXPECT_EQ(describe(script->titlePage), "title=[Pilot]");
        EXPECT_FALSE(script->filename.has_value());
    }
    const auto pattern = SPScript::initWithString(u(text), kSPPatternParser);
    EXPECT_EQ(describe(pattern->elements), std::vector<std::string>{"Action: ~Row, row"});

    const std::string path = scratch("pilot.fountain");
    put(path, text);
    for (SPParserChoice choice : {kSPLineParser, kSPPatternParser}) {
        const auto script = SPScript::initWithFile(path, choice);
        // Only the last part of the path is kept as the filename; a script made from a string has
        // none.
        EXPECT_EQ(script->filename, std::optional<std::string>("pilot.fountain"));
        EXPECT_EQ(script->elements.size(), 1u) << choice;
        EXPECT_EQ(describe(script->titlePage), "title=[Pilot]");
    }
}

TEST(SPScript, UnreadableOrNonUTF8FilesGiveAnEmptyScript) {
    const std::string latin1 = scratch("latin1.fountain");
    // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the line
    // break after it makes invalid. The heading below is plain ASCII, so an empty result shows
    // that the whole file is refused, not just the bad line.
    put(latin1, "Title: Caf\xe9\n\nINT. HOUSE - DAY\n");
    // Three ways to fail: bytes that aren't UTF-8, no such file, and a path that names a folder.
    for (const std::string& path : {latin1, scratch("missing.fountain"), scratch("")}) {
        for (SPParserChoice choice : {kSPLineParser, kSPPatternParser}) {
            const auto script = SPScript::initWithFile(path, choice);
            EXPECT_TRUE(script->elements.empty()) << path;
            EXPECT_TRUE(script->titlePage.empty()) << path;
        }
    }
}

TEST(SPScript, WritesUTF8Atomically) {
    // The lone surrogate D800 has no UTF-8 form. It must come out as the replacement character,
    // bytes EF BF BD, rather than make the write fail.
    auto script = SPScript::initWithString(u"Title: Café\n\nINT. HOUSE - DAY\n\nHe enters \xD800.");
    const std::string path = scratch("out.fountain");
    put(path, "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(script->writeToFile(path));
    EXPECT_EQ(get(path), "Title: Café\n\n\nINT. HOUSE - DAY\n\nHe enters \xEF\xBF\xBD.");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A replacement file made from scratch would get its mode from the umask, so 0640 survives
    // only if the old file's mode is carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Through a link: the link stays, its file changes.
    const std::string link = scratch("link.fountain");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    auto other = SPScript::initWithString(u"He waits.");
    ASSERT_TRUE(other->writeToFile(link));
    struct stat lst {};
    // lstat looks at the link itself, where stat would follow it and hide a link that had been
    // replaced by a plain file.
    ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(get(path), "He waits.");

    // Failures report false and leave what was there.
    const std::string folder = scratch("a-folder");
    ::mkdir(folder.c_str(), 0700);
    EXPECT_FALSE(script->writeToFile(folder));
    EXPECT_FALSE(script->writeToFile(scratch("no/such/folder.fountain")));
    // Here the parent exists but is a regular file, unlike the missing folder above.
    EXPECT_FALSE(script->writeToFile(path + "/child"));
    EXPECT_EQ(get(path), "He waits.");

    const std::string spaced = scratch("a b.fountain");
    EXPECT_TRUE(script->writeToURL("file://" + scratch("a%20b.fountain")));
    // "Title: Café" has 11 characters but 12 bytes, since é takes two.
    EXPECT_EQ(get(spaced).substr(0, 12), "Title: Café");
    EXPECT_FALSE(script->writeToURL("https://example.com/a.fountain"));
    // An escape cut short after one digit makes the URL fail instead of being taken literally.
    EXPECT_FALSE(script->writeToURL("file://" + scratch("bad%2")));
}

TEST(SPScript, PageCountOfAFreshPaginator) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Action.\n\n";
    // The first action on a page takes 12 points and later ones 24 with their blank line, so 12 +
    // 26 * 24 = 636 of 647 points hold 27 actions. Sixty actions make pages of 27, 27 and 6.
    SPPaginator paginator(SPScript::initWithString(u(text)));
    EXPECT_TRUE(paginator.pages.empty());
    EXPECT_EQ(paginator.numberOfPages(), 3u);
}
