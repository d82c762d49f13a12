// The module system compiled whole: the file lookup, @use of files with namespaces and
// configuration, @forward, members of loaded modules, and the C-callback importer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "deps/dependency_state.h"
#include "diag/warnings.h"
#include "driver/driver.h"
#include "eval/evaluator.h"
#include "eval/parse_cache.h"
#include "importer/load_path_importer.h"
#include "lirra.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

// A temporary folder of stylesheets, removed when it goes.
class Files {
  public:
    Files() {
        char pattern[] = "/tmp/lirra-modules-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::string& text) const {
        fs::path p = fs::path(root_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Compiles the file `rel` (read from disk) with the given load paths: the CSS, or
    // "error: <first line> @line:column".
    std::string compile(const std::string& rel, std::vector<std::string> load_paths = {}) const {
        std::ifstream in(path(rel), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string url = path(rel);
        std::vector<const char*> paths;
        for (std::string& p : load_paths) {
            p = path(p);
            paths.push_back(p.c_str());
        }
        lirra_options o;
        lirra_options_init(&o, sizeof o);
        o.url = url.c_str();
        o.load_paths = paths.data();
        o.load_path_count = paths.size();
        return run(text, o);
    }

    static std::string run(const std::string& text, const lirra_options& o) {
        lirra_result* r = lirra_compile(text.data(), text.size(), &o);
        std::string out;
        if (r->ok == 1) {
            out.assign(r->css, r->css_len);
        } else {
            std::string report(r->error, r->error_len);
            std::string first = report.substr(0, report.find('\n'));
            if (first.starts_with("Error: ")) first.erase(0, 7);
            out = "error: " + first + " @" + std::to_string(r->line) + ":" +
                  std::to_string(r->column);
        }
        lirra_result_free(r);
        return out;
    }

  private:
    std::string root_;
};

TEST(FileLookup, PartialsExtensionsIndexFilesAndAmbiguity) {
    Files f;
    f.write("_colors.scss", "$c: red;");
    f.write("colors.scss", "$c: blue;");
    f.write("theme.import.scss", "");
    f.write("theme.scss", "");
    f.write("dir/_index.scss", "");
    f.write("dir/index.css", "");
    f.write("only/index.css", "");
    f.write("both.scss", "");
    f.write("both.css", "");
    f.write("A.SCSS", "a { b: 1 + 1 }");
    f.write("plain.CSS", "");
    f.write("b/c.scss", "");
    f.write("target.txt", "");
    fs::create_symlink(f.path("target.txt"), f.path("_linked.scss"));
    fs::create_directories(f.path("_folder.scss"));
    // The same answers with a compilation's directory listings as with a look at each name.
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "looked up one by one");
        std::optional<importer::DirectoryListingScope> listings;
        if (listed) listings.emplace();
        auto state = deps::create_dependency_state();
        importer::LoadPathImporter files({}, state);
        const importer::ImportContext from{f.path("main.scss"), false};
        const importer::ImportContext from_import{f.path("main.scss"), true};
        EXPECT_EQ(files.canonicalize("colors", from).outcome, importer::Outcome::NotFound);
        EXPECT_EQ(files.canonicalize("theme", from_import).value, f.path("theme.import.scss"));
        EXPECT_EQ(files.canonicalize("theme", from).value, f.path("theme.scss"));
        EXPECT_EQ(files.canonicalize("dir", from).value, f.path("dir/_index.scss"));
        EXPECT_EQ(files.canonicalize("only", from).outcome, importer::Outcome::NotFound);
        EXPECT_EQ(files.canonicalize("both", from).value, f.path("both.scss"));
        EXPECT_EQ(files.canonicalize("both.css", from).value, f.path("both.css"));
        EXPECT_EQ(files.canonicalize("a/../b/./c", from).value, f.path("b/c.scss"));
        const std::string folder = fs::path(f.path("")).parent_path().filename().string();
        EXPECT_EQ(files.canonicalize("x/../../" + folder + "/theme", from).outcome,
                  importer::Outcome::Found);
        EXPECT_EQ(files.load(f.path("A.SCSS")).value.syntax, 0);
        EXPECT_EQ(files.load(f.path("plain.CSS")).value.syntax, 2);
        EXPECT_EQ(files.load(f.path("gone.scss")).outcome, importer::Outcome::NotFound);
        importer::ImportResult<importer::LoadedStylesheet> dir = files.load(f.path("dir"));
        EXPECT_EQ(dir.outcome, importer::Outcome::Failed);
        EXPECT_EQ(dir.error.rfind("Cannot read " + f.path("dir") + ": ", 0), 0u) << dir.error;
        EXPECT_FALSE(state->contains(f.path("theme.scss")));
        EXPECT_EQ(files.canonicalize("a.scss", from).outcome, importer::Outcome::NotFound);
        EXPECT_EQ(files.canonicalize("linked", from).value, f.path("_linked.scss"));
        EXPECT_EQ(files.canonicalize("folder", from).outcome, importer::Outcome::NotFound);
        EXPECT_EQ(files.canonicalize("nowhere/x", from).outcome, importer::Outcome::NotFound);
    }
}

// A directory whose every name is also listed with its letters' case swapped (so that its
// listing cannot tell whether the file system ignores case) still answers as a look at each
// name would.
TEST(FileLookup, ListingOfNamesInBothCasesAnswersEveryName) {
    Files f;
    for (int i = 0; i < 12; ++i) {
        f.write("p" + std::to_string(i) + ".scss", "");
        f.write("P" + std::to_string(i) + ".SCSS", "");
    }
    f.write("_z.scss", "");
    f.write("_Z.SCSS", "");
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "looked up one by one");
        std::optional<importer::DirectoryListingScope> listings;
        if (listed) listings.emplace();
        importer::LoadPathImporter files({}, deps::create_dependency_state());
        const importer::ImportContext from{f.path("main.scss"), false};
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 12; ++i) {
                const std::string n = std::to_string(i);
                EXPECT_EQ(files.canonicalize("p" + n, from).value, f.path("p" + n + ".scss"));
                EXPECT_EQ(files.canonicalize("P" + n, from).outcome,
                          importer::Outcome::NotFound);
            }
            EXPECT_EQ(files.canonicalize("z", from).value, f.path("_z.scss"));
            EXPECT_EQ(files.canonicalize("Z", from).outcome, importer::Outcome::NotFound);
            EXPECT_EQ(files.canonicalize("q", from).outcome, importer::Outcome::NotFound);
        }
    }
}

// Every spelling of a URL finds what its normal form finds, whether the spelling is already
// normal (read as it is) or not, and the second lookup (a kept answer) agrees with the first.
TEST(FileLookup, UrlSpellingsFindWhatTheirNormalFormFinds) {
    Files f;
    f.write("b/_c.scss", "");
    f.write("b/d/index.scss", "");
    f.write("e.scss", "");
    const std::string folder = fs::path(f.path("")).parent_path().filename().string();
    const struct {
        std::string url;
        const char* found;  // relative to the folder; null: not found
    } cases[] = {
        {"b/c", "b/_c.scss"},
        {"./b/c", "b/_c.scss"},
        {"b//c", "b/_c.scss"},
        {"b/./c", "b/_c.scss"},
        {"b/c/", "b/_c.scss"},
        {"x/../b/c", "b/_c.scss"},
        {"../" + folder + "/b/c", "b/_c.scss"},
        {f.path("b/c"), "b/_c.scss"},
        {f.path("") + "/b//c", "b/_c.scss"},
        {"b/d", "b/d/index.scss"},
        {"b/d/.", "b/d/index.scss"},
        {"e", "e.scss"},
        {"./e", "e.scss"},
        {"b/../e", "e.scss"},
        {"b/..", nullptr},
        {"c", nullptr},
        {"b/x/..", nullptr},
    };
    for (bool listed : {false, true}) {
        std::optional<importer::DirectoryListingScope> listings;
        if (listed) listings.emplace();
        importer::LoadPathImporter files({}, deps::create_dependency_state());
        const importer::ImportContext from{f.path("main.scss"), true};
        for (int round = 0; round < 2; ++round)
            for (const auto& c : cases) {
                auto r = files.canonicalize(c.url, from);
                if (c.found)
                    EXPECT_EQ(r.value, f.path(c.found)) << c.url << " listed " << listed;
                else
                    EXPECT_EQ(r.outcome, importer::Outcome::NotFound) << c.url << " " << r.value;
            }
    }
}

// A file that appears after a compilation looked for it is found by the next one, also through
// an importer the host keeps.
TEST(FileLookup, FilesAddedBetweenCompilationsAreFound) {
    Files f;
    const std::string main = "@use \"later\"; a { b: later.$v }";
    CompileOptions o;
    o.url = f.path("main.scss");
    o.importer = std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{}, nullptr);
    Result<std::string> before = driver::compile(main, o);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message, "Can't find stylesheet to import.");
    f.write("sub/_later.scss", "$v: 1;");
    f.write("_later.scss", "@use \"sub/later\" as s; $v: s.$v + 1;");
    Result<std::string> after = driver::compile(main, o);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after.value(), "a {\n  b: 2;\n}");
}

// A folder each compilation looks in only once is read whole from the next compilation on, and
// the answers then kept follow its files as a look at each name does.
TEST(FileLookup, AFolderLookedInOnceKeepsAnswersThatFollowItsFiles) {
    Files f;
    f.write("lib/keep.txt", "");
    const std::string lib = f.path("lib");
    const std::function<void()> steps[] = {
        [] {},
        [&] { f.write("lib/_a.scss", ""); },
        [&] { f.write("lib/a.scss", ""); },  // ambiguous
        [&] { fs::remove(f.path("lib/_a.scss")); },
        [&] { fs::remove(f.path("lib/a.scss")); },
    };
    auto answer = [&] {
        importer::LoadPathImporter files({lib}, nullptr);
        importer::ImportResult<std::string> r =
            files.canonicalize("a", {f.path("main/x.scss"), true});
        return std::to_string(static_cast<int>(r.outcome)) + " " + r.value;
    };
    size_t step = 0;
    for (const auto& change : steps) {
        change();
        const std::string fresh = answer();
        for (int compilation = 0; compilation < 3; ++compilation) {
            importer::DirectoryListingScope listings;
            EXPECT_EQ(answer(), fresh) << "step " << step << " compilation " << compilation;
        }
        ++step;
    }
}

// Answers kept from one compilation to the next follow the files: after each change, the lookups
// of two compilations in turn (which keep answers and take them again) answer as lookups without
// any memory do.
TEST(FileLookup, KeptAnswersFollowTheFiles) {
    Files f;
    f.write("lib/keep.txt", "");
    f.write("elsewhere/target.scss", "");
    const std::string lib = f.path("lib");
    auto remove = [&](const std::string& rel) { fs::remove_all(f.path("lib/" + rel)); };
    const std::function<void()> steps[] = {
        [] {},
        [&] { f.write("lib/_a.scss", ""); },
        [&] { f.write("lib/a.scss", ""); },  // ambiguous
        [&] { remove("_a.scss"); },
        [&] { f.write("lib/_a.import.scss", ""); },
        [&] { remove("a.scss"); },
        [&] { remove("_a.import.scss"); },
        [&] { fs::create_directories(f.path("lib/_a.scss")); },
        [&] { f.write("lib/d/_index.scss", ""); },
        [&] { f.write("lib/d.css", ""); },
        [&] { remove("d/_index.scss"); },
        [&] { f.write("lib/d/index.sass", ""); },
        [&] { remove("d.css"); },
        [&] { f.write("lib/sub/_x.scss", ""); },
        [&] { remove("sub/_x.scss"); f.write("lib/sub/x.sass", ""); },
        [&] { remove("sub"); f.write("lib/sub", ""); },
        // A link's target elsewhere comes and goes without a change in the link's folder.
        [&] { fs::create_symlink(f.path("elsewhere/target.scss"), f.path("lib/_b.scss")); },
        [&] { fs::remove(f.path("elsewhere/target.scss")); },
        [&] { f.write("elsewhere/target.scss", ""); },
        [&] { remove("_b.scss"); },
    };
    const std::pair<const char*, bool> lookups[] = {
        {"a", false}, {"a", true}, {"a.scss", false}, {"b", false}, {"d", false},
        {"d", true},  {"d.css", false}, {"sub/x", false}, {"sub/x", true}, {"sub/../a", false},
    };
    auto answer = [&](const char* url, bool from_import) {
        importer::LoadPathImporter files({lib}, nullptr);
        importer::ImportResult<std::string> r =
            files.canonicalize(url, {f.path("main/main.scss"), from_import});
        return std::to_string(static_cast<int>(r.outcome)) + " " + r.value;
    };
    size_t step = 0;
    for (const auto& change : steps) {
        change();
        std::vector<std::string> fresh;
        for (const auto& [url, from_import] : lookups) fresh.push_back(answer(url, from_import));
        for (int round = 0; round < 2; ++round) {
            importer::DirectoryListingScope compilation;
            for (size_t i = 0; i < std::size(lookups); ++i)
                EXPECT_EQ(answer(lookups[i].first, lookups[i].second), fresh[i])
                    << "step " << step << " " << lookups[i].first
                    << (lookups[i].second ? " (import)" : "") << " round " << round;
        }
        ++step;
    }
    EXPECT_GT(importer::LoadPathImporter::kept_answers_for_testing(), 0u);
}

// The kept answers stay within their allowance.
TEST(FileLookup, KeptAnswersStayWithinTheirAllowance) {
    Files f;
    f.write("_a.scss", "");
    importer::DirectoryListingScope compilation;
    importer::LoadPathImporter files({}, nullptr);
    for (int i = 0; i < 4200; ++i)
        files.canonicalize("n" + std::to_string(i), {f.path("main.scss"), false});
    EXPECT_EQ(files.canonicalize("a", {f.path("main.scss"), false}).value, f.path("_a.scss"));
    EXPECT_LE(importer::LoadPathImporter::kept_answers_for_testing(), 4096u);
    EXPECT_GT(importer::LoadPathImporter::kept_answers_for_testing(), 0u);
}

// Between compilations a file's text and a folder's listing are kept while a stat of them says
// the same: each change below shows in the next compilation, and two compilations later no file
// and no folder is read again. A file changed within the last two seconds is read each
// time (the test counts every file as settled, and waits for the file system's clock to move on
// before each change, so that no change can keep the time of the one before).
TEST(FileLookup, KeptTextsAndListingsFollowTheFiles) {
    struct Settle {
        int64_t previous = importer::LoadPathImporter::set_settled_seconds_for_testing(0);
        ~Settle() { importer::LoadPathImporter::set_settled_seconds_for_testing(previous); }
    } settle;
    Files f;
    auto next_tick = [&] {
        struct stat before {}, after {};
        f.write("tick", "");
        ::stat(f.path("tick").c_str(), &before);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fs::remove(f.path("tick"));
            f.write("tick", "");
            ::stat(f.path("tick").c_str(), &after);
        } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                 after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    };
    f.write("main.scss", "@use \"a\"; @use \"sub/b\";");
    f.write("_a.scss", "x { y: 1 }");
    f.write("sub/_b.scss", "z { w: 1 }");
    f.write("elsewhere/one.scss", "z { w: 3 }");
    f.write("elsewhere/two.scss", "z { w: 4 }");
    auto rename_over = [&](const std::string& rel, const std::string& text) {
        f.write(rel + ".new", text);
        fs::rename(f.path(rel + ".new"), f.path(rel));
    };
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[] {}, "x {\n  y: 1;\n}\n\nz {\n  w: 1;\n}"},
        {[&] { f.write("_a.scss", "x { y: 2 }"); }, "x {\n  y: 2;\n}\n\nz {\n  w: 1;\n}"},
        {[&] { f.write("_a.scss", "x { y: 333 }"); }, "x {\n  y: 333;\n}\n\nz {\n  w: 1;\n}"},
        {[&] { rename_over("_a.scss", "x { y: 444 }"); }, "x {\n  y: 444;\n}\n\nz {\n  w: 1;\n}"},
        {[&] { fs::permissions(f.path("_a.scss"), fs::perms::owner_read); },
         "x {\n  y: 444;\n}\n\nz {\n  w: 1;\n}"},
        {[&] {
             fs::remove(f.path("sub/_b.scss"));
             fs::create_symlink(f.path("elsewhere/one.scss"), f.path("sub/_b.scss"));
         },
         "x {\n  y: 444;\n}\n\nz {\n  w: 3;\n}"},
        // The link's folder stays as it is; its target changes.
        {[&] { f.write("elsewhere/one.scss", "z { w: 5 }"); },
         "x {\n  y: 444;\n}\n\nz {\n  w: 5;\n}"},
        {[&] {
             fs::remove(f.path("sub/_b.scss"));
             fs::create_symlink(f.path("elsewhere/two.scss"), f.path("sub/_b.scss"));
         },
         "x {\n  y: 444;\n}\n\nz {\n  w: 4;\n}"},
        {[&] { f.write("_a.scss", ""); }, "z {\n  w: 4;\n}"},
        {[&] { f.write("_a.scss", "x { y: \xff }"); },
         "error: Cannot read PATH: stream did not contain valid UTF-8 @1:1"},
        {[&] { f.write("_a.scss", "x { y: 6 }"); }, "x {\n  y: 6;\n}\n\nz {\n  w: 4;\n}"},
        {[&] { f.write("a.scss", "x { y: 7 }"); }, "error: Can't find stylesheet to import. @1:1"},
        {[&] { fs::remove(f.path("_a.scss")); }, "x {\n  y: 7;\n}\n\nz {\n  w: 4;\n}"},
        {[&] { fs::remove(f.path("a.scss")); }, "error: Can't find stylesheet to import. @1:1"},
    };
    size_t step = 0;
    for (const auto& [change, expected] : steps) {
        next_tick();
        change();
        std::string want = expected;
        if (size_t at = want.find("PATH"); at != std::string::npos)
            want.replace(at, 4, f.path("_a.scss"));
        EXPECT_EQ(f.compile("main.scss"), want) << "step " << step;
        // A folder looked in only a few times is first read whole by the next compilation.
        EXPECT_EQ(f.compile("main.scss"), want) << "step " << step << ", second";
        const size_t files = importer::LoadPathImporter::files_read_for_testing();
        const size_t folders = importer::LoadPathImporter::folders_read_for_testing();
        EXPECT_EQ(f.compile("main.scss"), want) << "step " << step << ", again";
        if (!want.starts_with("error")) {
            EXPECT_EQ(importer::LoadPathImporter::files_read_for_testing(), files) << step;
            EXPECT_EQ(importer::LoadPathImporter::folders_read_for_testing(), folders) << step;
        }
        ++step;
    }
    EXPECT_GT(importer::LoadPathImporter::kept_texts_for_testing(), 0u);

    // Unsettled, a file just written is read at every compilation.
    importer::LoadPathImporter::set_settled_seconds_for_testing(settle.previous);
    f.write("_a.scss", "x { y: 8 }");
    EXPECT_EQ(f.compile("main.scss"), "x {\n  y: 8;\n}\n\nz {\n  w: 4;\n}");
    const size_t files = importer::LoadPathImporter::files_read_for_testing();
    EXPECT_EQ(f.compile("main.scss"), "x {\n  y: 8;\n}\n\nz {\n  w: 4;\n}");
    EXPECT_GT(importer::LoadPathImporter::files_read_for_testing(), files);
}

TEST(FileLookup, ReadsOnlyRegularFilesOfBoundedSize) {
    Files f;
    f.write("x.scss", "");
    ASSERT_EQ(mkfifo(f.path("fifo.scss").c_str(), 0600), 0);
    importer::LoadPathImporter files({}, nullptr);
    // A FIFO is no stylesheet file: the lookup passes it by, and loading it never blocks.
    EXPECT_EQ(files.canonicalize("fifo", {f.path("main.scss"), false}).outcome,
              importer::Outcome::NotFound);
    importer::ImportResult<importer::LoadedStylesheet> fifo = files.load(f.path("fifo.scss"));
    EXPECT_EQ(fifo.outcome, importer::Outcome::Failed);
    EXPECT_EQ(fifo.error, "Cannot read " + f.path("fifo.scss") + ": not a regular file");
    {
        std::ofstream big(f.path("big.scss"), std::ios::binary);
        big.seekp((std::streamoff{64} << 20) + 1);
        big.put('\n');
    }
    EXPECT_EQ(files.load(f.path("big.scss")).error,
              "Cannot read " + f.path("big.scss") + ": file too large");
    f.write("bad.scss", "a { b: \xff }");
    EXPECT_EQ(files.load(f.path("bad.scss")).outcome, importer::Outcome::Failed);
}

// A file's bytes come whole and unchanged, whatever its length (none, a few, more than one read
// takes), and also from a regular file that holds more than its size says (as /proc's do).
TEST(FileLookup, ReadsEveryByteOfAFile) {
    Files f;
    std::string long_text;
    for (int i = 0; long_text.size() < 200000; ++i) long_text += "a" + std::to_string(i) + " {}\n";
    const std::string cases[] = {"", "a", std::string("b {}\n\0c", 7), std::string(150, 'x'),
                                 std::string(300, 'y'), long_text};
    importer::LoadPathImporter files({}, nullptr);
    for (const std::string& text : cases) {
        f.write("t.scss", text);
        importer::ImportResult<importer::LoadedStylesheet> loaded = files.load(f.path("t.scss"));
        ASSERT_EQ(loaded.outcome, importer::Outcome::Found) << loaded.error;
        EXPECT_EQ(loaded.value.view(), text);
        EXPECT_EQ(loaded.value.take_text().view(), text);
    }
    importer::ImportResult<importer::LoadedStylesheet> status = files.load("/proc/self/status");
    ASSERT_EQ(status.outcome, importer::Outcome::Found) << status.error;
    EXPECT_TRUE(status.value.view().starts_with("Name:")) << status.value.view();
}

TEST(FileLookup, LoadPathsAndDependencies) {
    Files f;
    f.write("lib/_far.scss", "@use \"deep\"; $v: deep.$d;");
    f.write("lib/_deep.scss", "$d: 7;");
    f.write("styles/main.scss", "@use \"far\"; a { b: far.$v }");
    EXPECT_EQ(f.compile("styles/main.scss", {"lib"}), "a {\n  b: 7;\n}");
    auto state = deps::create_dependency_state();
    importer::LoadPathImporter files({f.path("lib")}, state);
    ASSERT_EQ(files.canonicalize("far", {f.path("styles/main.scss"), false}).value,
              f.path("lib/_far.scss"));
    EXPECT_TRUE(state->contains(f.path("lib/_far.scss")));
    files.canonicalize("deep", {f.path("lib/_far.scss"), false});
    EXPECT_TRUE(state->contains(f.path("lib/_deep.scss")));
}

// With load paths, a stylesheet loads only from them and from the entry's folder, each with its
// subfolders, judged by where a file really is: a relative path climbing out, an absolute path,
// and links to a file or folder outside all fail at the loading rule instead of putting the
// outside file's text into the CSS. Climbing about inside is still fine.
TEST(FileLookup, LoadPathsConfineWhatMayBeLoaded) {
    Files f;
    f.write("secret/_secret.scss", ".s { content: \"hunter2\"; }");
    f.write("style/_colors.scss", "$ink: teal;");
    f.write("style/sub/_inner.scss", "@use \"../colors\"; i { color: colors.$ink; }");
    f.write("lib/_lib.scss", "$v: 7;");
    std::error_code ec;
    fs::create_symlink("../secret/_secret.scss", f.path("style/_link.scss"), ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directory_symlink("../secret", f.path("style/linked"), ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string outside = "it lies outside the stylesheet's folder and load paths.";
    const struct {
        std::string main;
        std::string expected;  // CSS, or the start of "error: <message>"
    } cases[] = {
        {"@use \"../secret/secret\";", "error: Can't load \"../secret/secret\": " + outside},
        {"@forward \"../secret/secret\";", "error: Can't load \"../secret/secret\": " + outside},
        {"@import \"../secret/secret\";", "error: Can't load \"../secret/secret\": " + outside},
        {"@use \"sass:meta\"; a { @include meta.load-css(\"../secret/secret\"); }",
         "error: Can't load \"../secret/secret\": " + outside},
        {"@use \"" + f.path("secret/secret") + "\";",
         "error: Can't load \"" + f.path("secret/secret") + "\": " + outside},
        {"@use \"link\";", "error: Can't load \"link\": " + outside},
        {"@import \"linked/secret\";", "error: Can't load \"linked/secret\": " + outside},
        {"@use \"sub/inner\";", "i {\n  color: teal;\n}"},
        {"@use \"lib\"; a { b: lib.$v; }", "a {\n  b: 7;\n}"},
    };
    for (const auto& c : cases) {
        f.write("style/main.scss", c.main);
        const std::string css = f.compile("style/main.scss", {"style", "lib"});
        EXPECT_TRUE(css.starts_with(c.expected)) << c.main << "\n" << css;
        EXPECT_EQ(css.find("hunter2"), std::string::npos) << c.main;
    }
    // Without load paths nothing is confined, as before.
    f.write("style/main.scss", "@use \"../secret/secret\";");
    EXPECT_EQ(f.compile("style/main.scss"), ".s {\n  content: \"hunter2\";\n}");
}

struct Layout {
    std::map<std::string, std::string> files;
    const char* expected;  // CSS of main.scss, or "error: <message> @line:column"
};

void run_layouts(std::span<const Layout> layouts) {
    for (const Layout& l : layouts) {
        Files f;
        for (const auto& [name, text] : l.files) f.write(name, text);
        EXPECT_EQ(f.compile("main.scss"), l.expected) << l.files.at("main.scss");
    }
}

TEST(UseOfFiles, LoadingNamespacesAndConfiguration) {
    const Layout layouts[] = {
        // A module used without a namespace may not bring a variable the stylesheet holds.
        {{{"main.scss", "$a: 5; @use \"x\" as *; b { c: $a }"}, {"_x.scss", "$a: 1;"}},
         "error: This module and the new module both define a variable named \"$a\". @1:8"},
        {{{"main.scss", "$a: 5; @use \"x\" as *; b { c: $a }"}, {"_x.scss", "$_a: 1; $-b: 2;"}},
         "b {\n  c: 5;\n}"},
        {{{"main.scss", "$a: 5; @use \"y\" as *; b { c: $a }"},
          {"_y.scss", "@forward \"x\";"},
          {"_x.scss", "$a: 1;"}},
         "error: This module and the new module both define a variable named \"$a\". @1:8"},
        {{{"main.scss", "@use \"colors\";"}, {"_colors.scss", ""}, {"colors.scss", ""}},
         "error: Can't find stylesheet to import. @1:1"},
        {{{"main.scss", "@use \"nope\";"}}, "error: Can't find stylesheet to import. @1:1"},
        // Used twice (directly and through b): runs once, its CSS appears once.
        {{{"main.scss", "@use \"a\"; @use \"b\"; c { d: a.$n }"},
          {"_a.scss", "$n: 1; x { y: z }"},
          {"_b.scss", "@use \"a\"; b { c: a.$n }"}},
         "x {\n  y: z;\n}\n\nb {\n  c: 1;\n}\n\nc {\n  d: 1;\n}"},
        {{{"main.scss", "@use \"a\";"}, {"_a.scss", "@use \"b\";"}, {"_b.scss", "@use \"a\";"}},
         "error: Module loop: this module is already being loaded. @1:1"},
        {{{"main.scss", "@use \"a\"; @use \"b\" with ($x: 2);"},
          {"_a.scss", "@use \"b\";"},
          {"_b.scss", "$x: 1 !default;"}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:11"},
        {{{"main.scss", "@use \"foo/2x\";"}, {"foo/2x.scss", ""}},
         "error: The default namespace \"2x\" is not a valid Sass identifier. @1:1"},
        {{{"main.scss", "@use \"colors\"; @use \"sub/colors\";"},
          {"colors.scss", ""},
          {"sub/colors.scss", ""}},
         "error: There's already a module with namespace \"colors\". @1:16"},
        {{{"main.scss", "@use \"b\" with ($x: 2, $y_z: 3); a { b: b.$x b.$y-z b.$w }"},
          {"_b.scss", "$x: 1 !default; $y-z: 1 !default; $w: $x * 10;"}},
         "a {\n  b: 2 3 20;\n}"},
        {{{"main.scss", "@use \"b\" with ($nope: 2);"}, {"_b.scss", "$x: 1 !default;"}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        {{{"main.scss", "@use \"b\" with ($x: null); a { b: b.$x }"},
          {"_b.scss", "$x: 1 !default;"}},
         "a {\n  b: 1;\n}"},
        {{{"main.scss", "@use \"b\" as m; a { b: m.f(2); @include m.mx(3); }"},
          {"_b.scss", "$k: 10; @function f($x) { @return $x * $k; } @mixin mx($v) { c: $v; }"}},
         "a {\n  b: 20;\n  c: 3;\n}"},
        {{{"main.scss", "@use \"b\" as *; a { b: f(2) $k; @include mx(1); }"},
          {"_b.scss", "$k: 10; @function f($x) { @return $x * $k; } @mixin mx($v) { c: $v; }"}},
         "a {\n  b: 20 10;\n  c: 1;\n}"},
        {{{"main.scss", "@use \"b\"; @use \"c\" as *; @use \"d\" as *; a { b: f() }"},
          {"_b.scss", ""}, {"_c.scss", "@function f() { @return 1; }"},
          {"_d.scss", "@function f() { @return 2; }"}},
         "error: This function is available from multiple global modules. @1:48"},
        {{{"main.scss", "@use \"b\"; a { b: b.$-p }"}, {"_b.scss", "$-p: 1;"}},
         "error: Private members can't be accessed from outside their modules. @1:18"},
        {{{"main.scss", "@use \"b\"; a { b: b._f() }"}, {"_b.scss", "@function _f() { @return 1; }"}},
         "error: Private members can't be accessed from outside their modules. @1:20"},
        {{{"main.scss", "@use \"b\"; a { b: b.$nope }"}, {"_b.scss", ""}},
         "error: Undefined variable. @1:18"},
        {{{"main.scss", "@use \"b\"; a { b: b.nope() }"}, {"_b.scss", ""}},
         "error: Undefined function. @1:18"},
        {{{"main.scss", "@use \"b\"; b.$x: 5; a { b: b.get() }"},
          {"_b.scss", "$x: 1; @function get() { @return $x; }"}},
         "a {\n  b: 5;\n}"},
        // A module sees neither the loader's variables nor its namespaces.
        {{{"main.scss", "$outer: 1; @use \"b\";"}, {"_b.scss", "a { b: $outer }"}},
         "error: Undefined variable. @1:8"},
        {{{"main.scss", "@use \"b\";"}, {"_b.scss", "a { b: }"}},
         "error: Expected expression. @1:8"},
        {{{"main.scss", "@use \"../shared/vars\"; a { b: vars.$v }"}}, ""},
    };
    run_layouts(std::span(layouts).first(std::size(layouts) - 1));
    Files f;
    f.write("styles/main.scss", "@use \"../shared/vars\"; a { b: vars.$v }");
    f.write("shared/_vars.scss", "$v: 3;");
    EXPECT_EQ(f.compile("styles/main.scss"), "a {\n  b: 3;\n}");
    f.write("styles/other.scss", "@use \"../shared/none\";");
    EXPECT_EQ(f.compile("styles/other.scss"), "error: Can't find stylesheet to import. @1:1");
}

TEST(UseOfFiles, GlobalsAssignedInBranchesThatNeverRunAreMembers) {
    Files f;
    f.write("main.scss", "@use \"sass:meta\"; @use \"b\"; a { b: meta.inspect(b.$x) }");
    f.write("_b.scss", "@if false { $x: 1 !global; }");
    EXPECT_EQ(f.compile("main.scss"), "a {\n  b: null;\n}");
}

TEST(ForwardRule, PrefixesFiltersConfigurationAndConflicts) {
    const Layout layouts[] = {
        {{{"main.scss", "@use \"a\"; x { y: a.b-f() a.$b-v }"},
          {"_a.scss", "@forward \"b\" as b-*;"},
          {"_b.scss", "$v: 2; $-p: 3; @function f() { @return 1; } @function -g() { @return 0; }"}},
         "x {\n  y: 1 2;\n}"},
        {{{"main.scss", "@use \"a\"; x { y: a.$b--p }"},
          {"_a.scss", "@forward \"b\" as b-*;"},
          {"_b.scss", "$-p: 3;"}},
         "error: Undefined variable. @1:18"},
        {{{"main.scss", "@use \"a\"; x { y: a.b-g() }"},
          {"_a.scss", "@forward \"b\" as b-* show b-f, $b-v;"},
          {"_b.scss", "@function f() { @return 1; } @function g() { @return 2; }"}},
         "error: Undefined function. @1:18"},
        {{{"main.scss", "@use \"a\"; x { y: a.$v }"},
          {"_a.scss", "@forward \"b\" hide $v;"},
          {"_b.scss", "$v: 1;"}},
         "error: Undefined variable. @1:18"},
        {{{"main.scss", "@use \"a\";"},
          {"_a.scss", "@forward \"b\"; @forward \"c\";"},
          {"_b.scss", "$x: 1;"},
          {"_c.scss", "$x: 2;"}},
         "error: Two forwarded modules both define a variable named $x. @1:15"},
        {{{"main.scss", "@use \"a\";"},
          {"_a.scss", "@forward \"b\"; @forward \"c\";"},
          {"_b.scss", "@mixin m { }"},
          {"_c.scss", "@mixin m { }"}},
         "error: Two forwarded modules both define a mixin named m. @1:15"},
        {{{"main.scss", "@use \"a\"; x { y: a.$x }"},
          {"_a.scss", "@forward \"b\"; @forward \"b\";"},
          {"_b.scss", "$x: 1;"}},
         "x {\n  y: 1;\n}"},
        // Configuration passes through the prefix; an assignment through a reaches b.
        {{{"main.scss", "@use \"a\" with ($b-x: 5); a.$b-x: 6; x { y: a.$b-x a.b-get() }"},
          {"_a.scss", "@forward \"b\" as b-*;"},
          {"_b.scss", "$x: 1 !default; @function get() { @return $x; }"}},
         "x {\n  y: 6 6;\n}"},
        // A prefix written with "_" is the same as with "-", for members and configuration.
        {{{"main.scss",
           "@use \"a\" with ($p-x: 5); x { y: a.$p_x a.p-get() a.p_get(); @include a.p-m; }"},
          {"_a.scss", "@forward \"b\" as p_*;"},
          {"_b.scss", "$x: 1 !default; @function get() { @return $x; } @mixin m { z: $x; }"}},
         "x {\n  y: 5 5 5;\n  z: 5;\n}"},
        {{{"main.scss", "@use \"a\" with ($p_x: 5); x { y: a.$p-x }"},
          {"_a.scss", "@forward \"b\" as p-* with ($x: 3 !default);"},
          {"_b.scss", "$x: 1 !default;"}},
         "x {\n  y: 5;\n}"},
        {{{"main.scss", "@use \"a\" with ($x: 5); x { y: a.$x }"},
          {"_a.scss", "@forward \"b\" with ($x: 2 !default);"},
          {"_b.scss", "$x: 1 !default;"}},
         "x {\n  y: 5;\n}"},
        {{{"main.scss", "@use \"a\"; x { y: a.$x }"},
          {"_a.scss", "@forward \"b\" with ($y: 2);"},
          {"_b.scss", "$x: 1 !default;"}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        {{{"main.scss", "@use \"a\"; x { y: a.m-div(6px, 3) a.$m-pi }"},
          {"_a.scss", "@forward \"sass:math\" as m-*;"}},
         "x {\n  y: 2px 3.1415926536;\n}"},
        {{{"main.scss", "@use \"a\" as *; x { y: div(6px, 2) }"},
          {"_a.scss", "@forward \"sass:math\" show div;"}},
         "x {\n  y: 3px;\n}"},
        {{{"main.scss", "@use \"a\";"}, {"_a.scss", "@forward \"sass:nope\";"}},
         "error: Can't find stylesheet to import. @1:1"},
        {{{"main.scss", "@use \"a\";"}, {"_a.scss", "@forward \"sass:math\" with ($a: 1);"}},
         "error: Built-in modules can't be configured. @1:1"},
    };
    run_layouts(layouts);
}

// A module already loaded, by a @use or a @forward (also through another module), takes no
// other configuration of its variables; a @forward's own unguarded configuration is no use of
// the loader's.
TEST(ForwardRule, ConfigurationOfModulesLoadedBefore) {
    const std::string b = "$x: 1 !default; @function get() { @return $x; }";
    const Layout layouts[] = {
        {{{"main.scss", "@use \"a\"; @use \"b\" with ($x: 2);"},
          {"_a.scss", "@forward \"b\";"},
          {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:11"},
        {{{"main.scss", "@forward \"b\"; @use \"b\" with ($x: 2);"}, {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:15"},
        {{{"main.scss", "@use \"b\" with ($x: 2); @forward \"b\" with ($x: 3);"}, {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:24"},
        // The configuration that loaded b reaches it through a; the same b comes again
        // unconfigured.
        {{{"main.scss", "@use \"a\" with ($x: 3); @use \"b\"; c { d: b.$x b.get() }"},
          {"_a.scss", "@forward \"b\";"},
          {"_b.scss", b}},
         "c {\n  d: 3 3;\n}"},
        {{{"main.scss", "@use \"a\" with ($x: 3); @use \"b\" with ($x: 3);"},
          {"_a.scss", "@forward \"b\";"},
          {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:24"},
        // Two modules forwarding b with configurations of their own.
        {{{"main.scss", "@use \"l\"; @use \"r\";"},
          {"_l.scss", "@forward \"b\" with ($x: 2);"},
          {"_r.scss", "@forward \"b\" with ($x: 3);"},
          {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:1"},
        {{{"main.scss", "@use \"a\";"},
          {"_a.scss", "@forward \"b\" with ($x: 2); @forward \"b\" with ($x: 3);"},
          {"_b.scss", b}},
         "error: This module was already loaded, so it can't be configured using \"with\". @1:28"},
        {{{"main.scss", "@use \"a\" with ($x: 5); c { d: a.$x }"},
          {"_a.scss", "@forward \"b\" with ($x: 2);"},
          {"_b.scss", b}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        {{{"main.scss", "@use \"a\" with ($x: 4, $y: 5); c { d: a.$x a.$y }"},
          {"_a.scss", "$y: 0 !default; @forward \"b\";"},
          {"_b.scss", b}},
         "c {\n  d: 4 5;\n}"},
        {{{"main.scss", "@use \"a\" with ($x: 4);"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        {{{"main.scss", "@use \"a\" with ($x: 4);"},
          {"_a.scss", "@forward \"b\" hide $x;"},
          {"_b.scss", b}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        // A configuration that names none of the loaded module's variables would not change it:
        // the forwarding module's own variable passes by b.
        {{{"main.scss", "@use \"b\"; @use \"a\" with ($y: 5); c { d: a.$y a.$x }"},
          {"_a.scss", "@forward \"b\"; $y: 0 !default;"},
          {"_b.scss", b}},
         "c {\n  d: 5 1;\n}"},
        {{{"main.scss", "@use \"b\"; @use \"b\" with ($z: 5);"}, {"_b.scss", b}},
         "error: This variable was not declared with !default in the @used module. @1:11"},
        // A guarded item of a @forward's own clause that takes the value configured from outside
        // must still be configurable further down the chain.
        {{{"main.scss", "@use \"c\" with ($y: 5);"},
          {"_c.scss", "@forward \"a\" with ($x: 3 !default, $y: 4 !default);"},
          {"_a.scss", "@forward \"b\" with ($x: 2 !default);"},
          {"_b.scss", b}},
         "error: This variable was not declared with !default in the @used module. @1:1"},
        {{{"main.scss", "@use \"c\" with ($x: 5); d { e: c.get() }"},
          {"_c.scss", "@forward \"a\" with ($x: 3 !default);"},
          {"_a.scss", "@forward \"b\" with ($x: 2 !default);"},
          {"_b.scss", b}},
         "d {\n  e: 5;\n}"},
        // Inside an imported file the module is neither refused as loaded before nor changed by
        // the configuration.
        {{{"main.scss", "@use \"b\"; @import \"i\"; c { d: b.$x }"},
          {"_i.scss", "@use \"b\" with ($x: 2);"},
          {"_b.scss", b}},
         "c {\n  d: 1;\n}"},
        {{{"main.scss", "@import \"other\"; @import \"imp2\";"},
          {"_other.scss", "@use \"x\";"},
          {"_imp2.scss", "@use \"x\" with ($a: 9);"},
          {"_x.scss", "$a: 1 !default;"}},
         ""},
    };
    run_layouts(layouts);
}

// Assignments reach the module that holds the variable: through a namespace, through a module
// used without one (at the top level or with !global), through forwarded prefixes and chains.
TEST(UseOfFiles, AssignmentsToModuleVariables) {
    const std::string b = "$x: 1; @function get() { @return $x; }";
    const std::string set_y =
        "$x: 1; @mixin set($v) { $y: $v !global; } @function get() { @return $y; }";
    const Layout layouts[] = {
        {{{"main.scss", "@use \"b\"; c { b.$x: 5; d: b.$x b.get() }"}, {"_b.scss", b}},
         "c {\n  d: 5 5;\n}"},
        {{{"main.scss", "@use \"b\"; b.$x: 5 !default; c { d: b.get() }"},
          {"_b.scss",
           "$x: null; "
           "@function get() { @return $x; }"}},
         "c {\n  d: 5;\n}"},
        {{{"main.scss", "@use \"b\" as *; $x: 7; c { d: $x get() }"}, {"_b.scss", b}},
         "c {\n  d: 7 7;\n}"},
        {{{"main.scss", "@use \"b\" as *; $x: 7 !default; c { d: get() }"}, {"_b.scss", b}},
         "c {\n  d: 1;\n}"},
        {{{"main.scss", "@use \"b\" as *; @mixin m { $x: 7 !global; } c { @include m; d: get() }"},
          {"_b.scss", b}},
         "c {\n  d: 7;\n}"},
        // A local variable of the same name stays local.
        {{{"main.scss", "@use \"b\" as *; c { $x: 7; d: $x get() }"}, {"_b.scss", b}},
         "c {\n  d: 7 1;\n}"},
        {{{"main.scss", "@use \"a\"; a.$p-x: 9; c { d: a.$p-x a.p-get() }"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "c {\n  d: 9 9;\n}"},
        {{{"main.scss", "@use \"a\" as *; $p-x: 9; c { d: p-get() }"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "c {\n  d: 9;\n}"},
        // A function of the holding module called before the write through the prefix reads
        // the new value after it, and a read through the prefix sees a write made directly.
        {{{"main.scss", "@use \"a\"; c { d: a.p-get(); a.$p-x: 6; e: a.p-get(); }"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "c {\n  d: 1;\n  e: 6;\n}"},
        {{{"main.scss", "@use \"a\" as *; $q: p_get(); $p-x: 4; c { d: $q p-get() }"},
          {"_a.scss", "@forward \"b\" as p_*;"},
          {"_b.scss", b}},
         "c {\n  d: 1 4;\n}"},
        {{{"main.scss",
           "@use \"a\"; @use \"b\"; @function f() { @return a.$p-x; }\n"
           "c { d: f(); b.$x: 6; e: f(); }"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "c {\n  d: 1;\n  e: 6;\n}"},
        {{{"main.scss",
           "@use \"a\"; @use \"b\"; @function f() { @return a.$p-y; }\n"
           "@include b.set(5); c { d: f(); } @include b.set(7); c { e: f(); }"},
          {"_a.scss", "@forward \"b\" as p-* hide p-set;"},
          {"_b.scss", set_y}},
         "c {\n  d: 5;\n}\n\nc {\n  e: 7;\n}"},
        {{{"main.scss", "@use \"a\"; a.$x: 9;"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", b}},
         "error: Undefined variable. @1:11"},
        {{{"main.scss", "@use \"a\"; a.$x: 9; c { d: a.get() }"},
          {"_a.scss", "@forward \"b\";"},
          {"_b.scss", "@forward \"c\";"},
          {"_c.scss", b}},
         "c {\n  d: 9;\n}"},
        {{{"main.scss", "@use \"b\"; @use \"c\" as *; @use \"d\" as *; $x: 2;"},
          {"_b.scss", ""},
          {"_c.scss", "$x: 1;"},
          {"_d.scss", "$x: 1;"}},
         "error: This variable is available from multiple global modules. @1:41"},
        // A variable a forwarded module declares later, by a !global assignment, is reached
        // through the forwarding module, under its prefix and within its lists.
        {{{"main.scss", "@use \"a\"; @include a.set(5); c { d: a.$y }"},
          {"_a.scss", "@forward \"b\";"},
          {"_b.scss", set_y}},
         "c {\n  d: 5;\n}"},
        {{{"main.scss", "@use \"a\"; @include a.p-set(5); a.$p-y: 6; c { d: a.$p-y a.p-get() }"},
          {"_a.scss", "@forward \"b\" as p-*;"},
          {"_b.scss", set_y}},
         "c {\n  d: 6 6;\n}"},
        {{{"main.scss", "@use \"a\"; @include a.set(5); c { d: a.$y }"},
          {"_a.scss", "@forward \"b\" hide $y;"},
          {"_b.scss", set_y}},
         "error: Undefined variable. @1:37"},
        {{{"main.scss", "@use \"b\"; b.$x: 5 !global;"}, {"_b.scss", b}},
         "error: !global isn't allowed for variables in other modules. @1:11"},
        {{{"main.scss", "@use \"sass:math\" as *; $pi: 3;"}},
         "error: Cannot modify built-in variable. @1:24"},
        {{{"main.scss", "@use \"sass:math\" as *; $pi: 3 !default; c { d: $pi }"}},
         "c {\n  d: 3.1415926536;\n}"},
        {{{"main.scss", "@use \"a\"; a.$pi: 3;"}, {"_a.scss", "@forward \"sass:math\";"}},
         "error: Cannot modify built-in variable. @1:11"},
        {{{"main.scss", "@use \"a\" as *; $m-pi: 3;"},
          {"_a.scss", "@forward \"sass:math\" as m-*;"}},
         "error: Cannot modify built-in variable. @1:16"},
    };
    run_layouts(layouts);
}

TEST(LoadCss, CopiesConfiguresAndChecksItsArguments) {
    const std::string use = "@use \"sass:meta\"; ";
    const Layout layouts[] = {
        {{{"main.scss", use + "@include meta.load-css(\"m\"); @include meta.load-css(\"m\");"},
          {"_m.scss", "x { y: z }"}},
         "x {\n  y: z;\n}\n\nx {\n  y: z;\n}"},
        {{{"main.scss", use + "a { @include meta.load-css(\"m\", $with: (c: 2)); }"},
          {"_m.scss", "$c: 1 !default; x { y: $c } w { v: u }"}},
         "a x {\n  y: 2;\n}\na w {\n  v: u;\n}"},
        {{{"main.scss", use + "@include meta.load-css(\"m\", $with: null);"}, {"_m.scss", ""}},
         "error: $with: null is not a map. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(\"m\", $with: ());"}, {"_m.scss", "a { b: c }"}},
         "a {\n  b: c;\n}"},
        {{{"main.scss", use + "@include meta.load-css(\"m\", $with: (b_c: 1, b-c: 2));"},
          {"_m.scss", ""}},
         "error: The variable $b-c was configured twice. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(\"m\", $with: (1: 2));"}, {"_m.scss", ""}},
         "error: $with key: 1 is not a string. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(1, 2, 3, 4);"}},
         "error: Only 2 arguments allowed, but 4 were passed. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(\"sass:math\");"}}, ""},
        {{{"main.scss", use + "@include meta.load-css(\"sass:math\", $with: (a: 1));"}},
         "error: Built-in module sass:math can't be configured. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(\"sass:nope\");"}},
         "error: Can't find stylesheet to import. @1:19"},
        {{{"main.scss", use + "@include meta.load-css(\"m\", $with: (q: 1));"},
          {"_m.scss", "$c: 1 !default;"}},
         "error: This variable was not declared with !default in the @used module. @1:19"},
        {{{"main.scss", use + "@include meta.load-css($url: \"m\") { }"}, {"_m.scss", ""}},
         "error: Mixin doesn't accept a content block. @1:19"},
    };
    run_layouts(layouts);
}

// A module loaded only for a copy leaves its first reference free: a later @use elsewhere
// still places (and extends) its CSS, and a block reached twice that way stands once.
TEST(LoadCss, ModulesLoadedForACopyAreStillReferencedOnce) {
    const std::map<std::string, std::string> lib = {
        {"_a.scss", ".a { x: y }"},
        {"_b.scss", "@use \"a\"; .b { x: y }"},
        {"_x.scss", "@use \"sass:meta\"; @include meta.load-css(\"b\");"},
        {"_y.scss", "@use \"a\"; .y { @extend .a; }"},
    };
    auto with = [&](std::string main) {
        std::map<std::string, std::string> files = lib;
        files["main.scss"] = std::move(main);
        return files;
    };
    const Layout layouts[] = {
        {with("@use \"x\"; @use \"y\";"),
         ".a {\n  x: y;\n}\n\n.b {\n  x: y;\n}\n\n.a, .y {\n  x: y;\n}"},
        {with("@use \"x\"; @use \"y\"; @use \"b\";"),
         ".a {\n  x: y;\n}\n\n.b {\n  x: y;\n}\n\n.a, .y {\n  x: y;\n}\n\n.b {\n  x: y;\n}"},
    };
    run_layouts(layouts);
}

TEST(ImportRule, PlainCssInPlaceEvaluationAndLoops) {
    const Layout layouts[] = {
        {{{"main.scss", "@import \"a.css\"; @import \"//x/y\";"}},
         "@import \"a.css\";\n@import \"//x/y\";"},
        {{{"main.scss", "@import \"theme\"; a { b: $t; c: f() }"},
          {"theme.scss", "$t: 2;"},
          {"theme.import.scss", "$t: 1; @function f() { @return 3; }"}},
         "a {\n  b: 1;\n  c: 3;\n}"},
        {{{"main.scss", "a { @import \"p\"; }"}, {"_p.scss", "b { c: d }"}},
         "a b {\n  c: d;\n}"},
        {{{"main.scss", "@import \"self\";"}, {"_self.scss", "@import \"self\";"}},
         "error: This file is already being loaded. @0:0"},
        // The same text naming another file is no loop.
        {{{"main.scss", "@import \"theme\"; a { b: $t }"},
          {"_theme.scss", "@import \"sub/x\";"},
          {"sub/_x.scss", "@import \"theme\";"},
          {"sub/_theme.scss", "$t: 5;"}},
         "a {\n  b: 5;\n}"},
        {{{"main.scss", "@import \"p\";"}, {"_p.scss", "a: b;"}},
         "error: expected \"{\". @1:1"},
        {{{"main.scss", "@import \"nope\";"}}, "error: Can't find stylesheet to import. @1:9"},
        {{{"main.scss", "@import \"p\"; a { b: m.$v }"},
          {"_p.scss", "@use \"m\"; @forward \"m\";"},
          {"_m.scss", "$v: 1;"}},
         "error: There is no module with namespace \"m\". @1:21"},
        {{{"main.scss", "@import \"p\"; a { b: $v g() }"},
          {"_p.scss", "@forward \"m\";"},
          {"_m.scss", "$v: 1; @function g() { @return 2; }"}},
         "a {\n  b: 1 2;\n}"},
        {{{"main.scss", "$c: red; @import \"p\"; a { b: $x }"},
          {"_p.scss", "@use \"m\"; $x: m.$c;"},
          {"_m.scss", "$c: blue !default;"}},
         "a {\n  b: red;\n}"},
    };
    run_layouts(layouts);
}

// Files of the same name in two folders, each imported more than once: every run of a file
// looks up relative imports from its own folder and is named by its own path in reports.
TEST(ImportRule, EachRunOfAnImportedFileHasItsOwnFolderAndName) {
    Files f;
    f.write("main.scss", "@import \"a/x\"; @import \"a/x\"; @import \"b/x\"; @import \"a/x\";");
    f.write("a/_x.scss", "@import \"y\";");
    f.write("a/_y.scss", ".a { c: 1 }");
    f.write("b/_x.scss", "@import \"y\";");
    f.write("b/_y.scss", ".b { c: 2 }");
    const std::string a = ".a {\n  c: 1;\n}";
    EXPECT_EQ(f.compile("main.scss"), a + "\n\n" + a + "\n\n.b {\n  c: 2;\n}\n\n" + a);

    // A later run of a file stops in its own folder's file and names its own path.
    f.write("b/_y.scss", ".b { c: 2 } @if $stop { @error \"stop\"; }");
    const std::string text =
        "$stop: false; @import \"b/x\"; @import \"a/x\"; $stop: true; @import \"b/x\";";
    const std::string url = f.path("main.scss");
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.url = url.c_str();
    lirra_result* r = lirra_compile(text.data(), text.size(), &o);
    ASSERT_EQ(r->ok, 0u);
    const std::string report(r->error, r->error_len);
    lirra_result_free(r);
    EXPECT_NE(report.find("b/_x.scss 1:9"), std::string::npos) << report;
    EXPECT_NE(report.find("main.scss 1:66"), std::string::npos) << report;
    EXPECT_EQ(report.find("a/_"), std::string::npos) << report;
}

// A parse error in an imported file is traced through the @import that loaded it, and a file that
// is not a file (a host's URL) is named by its URL's last segment.
TEST(ImportRule, ErrorsInImportedFilesNameTheImport) {
    Files f;
    f.write("main.scss", ".x { y: z }\n@import \"sub/bad\";");
    f.write("sub/_bad.scss", "a {b: c");
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    const std::string url = f.path("main.scss");
    o.url = url.c_str();
    const std::string text = ".x { y: z }\n@import \"sub/bad\";";
    lirra_result* r = lirra_compile(text.data(), text.size(), &o);
    ASSERT_EQ(r->ok, 0u);
    std::string report(r->error, r->error_len);
    lirra_result_free(r);
    const std::string trace = report.substr(report.rfind("\u2575\n") + 4);
    EXPECT_NE(trace.find("sub/_bad.scss 1:8  @import\n"), std::string::npos) << report;
    EXPECT_NE(trace.find("main.scss 2:9"), std::string::npos) << report;
    EXPECT_TRUE(trace.ends_with("  root stylesheet")) << report;

    // A host's importer: canonical URLs that are no files.
    struct Host {
        std::map<std::string, std::string> files{{"mem:sub2/_z.scss", "a {b: c"}};
    } host;
    lirra_importer importer{
        &host,
        [](void*, const char* u, const lirra_import_context*, lirra_import_result* out) -> int32_t {
            const std::string canonical = "mem:sub2/_" + std::string(u).substr(5) + ".scss";
            out->url = lirra_owned_string{canonical.size() + 1, strdup(canonical.c_str()), canonical.size()};
            return 1;
        },
        [](void* data, const char* canonical, lirra_import_result* out) -> int32_t {
            auto& files = static_cast<Host*>(data)->files;
            auto it = files.find(canonical);
            if (it == files.end()) return 0;
            out->contents =
                lirra_owned_string{it->second.size() + 1, strdup(it->second.c_str()), it->second.size()};
            return 1;
        }};
    o.importer = &importer;
    const std::string use = "@use \"sub2/z\";";
    r = lirra_compile(use.data(), use.size(), &o);
    ASSERT_EQ(r->ok, 0u);
    report.assign(r->error, r->error_len);
    lirra_result_free(r);
    EXPECT_NE(report.find("\n  _z.scss 1:8 "), std::string::npos) << report;
    EXPECT_EQ(report.find("sub2/"), std::string::npos) << report;
}

// A deprecation is known by its header, URL, line and column: a file imported twice warns once
// for each of its places, whatever stack reached it.
TEST(ImportRule, AFileImportedTwiceWarnsOnce) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    } sink;
    Files f;
    f.write("_w.scss", "@import \"q\";");
    f.write("_q.scss", "a { b: c }");
    CompileOptions options;
    options.url = f.path("main.scss");
    options.warning_sink = &sink;
    options.importer = std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{},
                                                                    deps::create_dependency_state());
    auto css = driver::compile("@import \"w\";\n@import \"w\";", options);
    ASSERT_TRUE(css) << css.error().message;
    ASSERT_EQ(sink.texts.size(), 3u);
    EXPECT_NE(sink.texts[2].find("_w.scss 1:9"), std::string::npos) << sink.texts[2];
}

// The modules a module-using imported file loads are configured by the importer's variables as
// they stand at that import, those earlier imported files wrote included.
TEST(ImportRule, EachImportConfiguresWithTheVariablesOfItsMoment) {
    const std::map<std::string, std::string> lib = {
        {"_m1.scss", "$c: green !default; $a-b: 0 !default;"},
        {"_m2.scss", "$c: green !default; $a-b: 0 !default;"},
        {"_p.scss", "@use \"m1\"; $x: m1.$c m1.$a-b; $d: 5;"},
        {"_q.scss", "@use \"m2\"; $y: m2.$c m2.$a-b;"},
        {"_s.scss", "@use \"sass:math\"; $c: yellow;"},
    };
    auto with = [&](std::string main) {
        std::map<std::string, std::string> files = lib;
        files["main.scss"] = std::move(main);
        return files;
    };
    const Layout layouts[] = {
        {with("$c: red; @import \"p\"; $c: blue; @import \"q\"; a { b: $x; c: $y }"),
         "a {\n  b: red 0;\n  c: blue 0;\n}"},
        {with("$c: red; @import \"s\"; @import \"p\"; @import \"q\"; a { b: $x; c: $y }"),
         "a {\n  b: yellow 0;\n  c: yellow 0;\n}"},
        {with("$a_b: 1; @import \"p\"; $a-b: 2; @import \"q\"; a { b: $x; c: $y }"),
         "a {\n  b: green 1;\n  c: green 2;\n}"},
        {with("@mixin m { $c: pink !global; } @import \"s\"; @include m; @import \"q\"; a { c: $y }"),
         "a {\n  c: pink 0;\n}"},
        // A name a function looked for before it was first written, then written between imports.
        {with("@function f() { @return global-variable-exists(c); } $t: f(); @import \"p\"; "
              "$c: blue; @import \"q\"; a { b: $t f(); c: $y }"),
         "a {\n  b: false true;\n  c: blue 0;\n}"},
    };
    run_layouts(layouts);
}

// An import within a module-using imported file is configured by the variables of its own
// moment, those the enclosing file wrote before it included, and neither import's
// configuration leaks into the other's or into the imports after both.
TEST(ImportRule, NestedImportsConfigureWithTheVariablesOfTheirMoment) {
    // Each module's names are its own: a variable a module declares counts as written.
    const std::map<std::string, std::string> lib = {
        {"_m1.scss", "$a: 0 !default; $b: 0 !default;"},
        {"_m2.scss", "$b: 0 !default; $f: 0 !default;"},
        {"_m3.scss", "$f: 0 !default; $g: 0 !default;"},
        {"_m4.scss", "$k: 0 !default; $b: 0 !default; $g: 0 !default;"},
        {"_outer.scss", "@use \"m1\"; $x: m1.$a m1.$b; $b: 3; @import \"inner\"; $g: 7;"},
        {"_inner.scss", "@use \"m2\"; $y: m2.$b m2.$f;"},
        {"_last.scss", "@use \"m3\"; $z: m3.$f m3.$g;"},
        {"_mid.scss", "@use \"m2\"; $y: m2.$b m2.$f; $b: 4; @import \"plain\";"},
        {"_plain.scss", "$g: 5; @import \"deeper\";"},
        {"_deeper.scss", "@use \"m4\"; $w: m4.$k m4.$b m4.$g;"},
    };
    auto with = [&](std::string main) {
        std::map<std::string, std::string> files = lib;
        files["main.scss"] = std::move(main);
        return files;
    };
    const Layout layouts[] = {
        {with("$a: 1; $f: 2; @import \"outer\"; @import \"last\"; a { x: $x; y: $y; z: $z }"),
         "a {\n  x: 1 0;\n  y: 3 2;\n  z: 2 7;\n}"},
        // Two levels down, through a file that loads no module.
        {with("$k: 1; @import \"mid\"; a { y: $y; w: $w }"), "a {\n  y: 0 0;\n  w: 1 4 5;\n}"},
    };
    run_layouts(layouts);
}

// A file brought in by @import that loads modules gets their CSS in place at each import, each
// module once per import, however often it is reached there.
TEST(ImportRule, ModulesLoadedByImportedFilesAreCopiedInPlace) {
    const std::map<std::string, std::string> lib = {
        {"_a.scss", ".a { x: y }"},
        {"_b.scss", "@use \"a\"; .b { x: y }"},
        {"_p.scss", "@use \"a\"; @use \"b\"; .p { c: d }"},
        {"_q.scss", "@use \"a\"; .q { c: d }"},
        {"_r.scss", "@use \"sass:meta\"; @include meta.load-css(\"a\"); @include meta.load-css(\"a\");"},
    };
    auto with = [&](std::string main) {
        std::map<std::string, std::string> files = lib;
        files["main.scss"] = std::move(main);
        return files;
    };
    const Layout layouts[] = {
        {with("@import \"q\"; @import \"q\";"),
         ".a {\n  x: y;\n}\n\n.q {\n  c: d;\n}\n\n.a {\n  x: y;\n}\n\n.q {\n  c: d;\n}"},
        {with("@import \"p\";"), ".a {\n  x: y;\n}\n\n.b {\n  x: y;\n}\n\n.p {\n  c: d;\n}"},
        // The entry's own @use keeps its reference; the import still copies the module.
        {with("@use \"a\"; @import \"q\";"),
         ".a {\n  x: y;\n}\n\n.a {\n  x: y;\n}\n\n.q {\n  c: d;\n}"},
        // A module first copied by an import comes again with a module that uses it.
        {with("@use \"sass:meta\"; @import \"q\"; @include meta.load-css(\"b\");"),
         ".a {\n  x: y;\n}\n\n.q {\n  c: d;\n}\n\n.a {\n  x: y;\n}\n\n.b {\n  x: y;\n}"},
        {with("s { @import \"q\"; }"), "s .a {\n  x: y;\n}\ns .q {\n  c: d;\n}"},
        // load-css places every copy it is asked for, also inside an imported file.
        {with("@import \"r\";"), ".a {\n  x: y;\n}\n\n.a {\n  x: y;\n}"},
        // The entry's extensions reach every copy.
        {with("@import \"q\"; @import \"q\"; .e { @extend .a; }"),
         ".a, .e {\n  x: y;\n}\n\n.q {\n  c: d;\n}\n\n.a, .e {\n  x: y;\n}\n\n.q {\n  c: d;\n}"},
    };
    run_layouts(layouts);
}

TEST(UseOfFiles, MetaFunctionsOnUserModules) {
    const std::string m =
        "$b_v: 1; $-p: 0; $a: 2; @function z-f() { @return 3; } @function _h() { @return 4; } "
        "@function a_g() { @return 5; } @mixin mx { c: d; }";
    const Layout layouts[] = {
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\"; a { b: meta.inspect(meta.module-functions(m)) }"},
          {"_m.scss", m}},
         "a {\n  b: (\"a-g\": get-function(\"a-g\"), \"z-f\": get-function(\"z-f\"));\n}"},
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\"; a { b: meta.inspect(meta.module-variables(m)) }"},
          {"_m.scss", m}},
         "a {\n  b: (\"a\": 2, \"b-v\": 1);\n}"},
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\"; a { b: meta.get-function(_h, $module: m) }"},
          {"_m.scss", m}},
         "error: Function not found: \"_h\" @1:36"},
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\"; a { b: function-exists(_h, m) "
                        "meta.call(meta.get-function(z-f, $module: m)) mixin-exists(mx, m) "
                        "global-variable-exists(a, m) meta.accepts-content(meta.get-mixin(mx, m)) }"},
          {"_m.scss", m}},
         "a {\n  b: true 3 true true false;\n}"},
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\" as *; a { b: meta.call(meta.get-function(z-f)) "
                        "variable-exists(a) function-exists(a-g) }"},
          {"_m.scss", m}},
         "a {\n  b: 3 true true;\n}"},
        {{{"main.scss", "@use \"sass:meta\"; @use \"m\"; a { b: meta.inspect(meta.get-module(m)) }"},
          {"_m.scss", m}},
         "a {\n  b: get-module(\"m\");\n}"},
    };
    run_layouts(layouts);
}

// A chain of thousands of stylesheets each using the next ends in a clean error.
TEST(UseOfFiles, DeepChainsEndInStackOverflow) {
    for (const char* rule : {"@use", "@import"}) {
        Files f;
        const int depth = 5000;
        for (int i = 0; i < depth; ++i)
            f.write("_m" + std::to_string(i) + ".scss",
                    std::string(rule) + " \"m" + std::to_string(i + 1) + "\";");
        f.write("_m" + std::to_string(depth) + ".scss", "");
        f.write("main.scss", std::string(rule) + " \"m0\";");
        const std::string out = f.compile("main.scss");
        EXPECT_EQ(out.rfind("error: Stack Overflow", 0), 0u) << rule << ": " << out.substr(0, 200);
    }
}

TEST(ImportRule, SassImportsAreDeprecatedFiveTimesThenSummarised) {
    Files f;
    f.write("_p.scss", "");
    std::string main;
    for (int i = 0; i < 6; ++i) main += "@import \"p\";\n";
    main += "@import \"x.css\";\n";
    f.write("main.scss", main);
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    } sink;
    CompileOptions o;
    o.url = f.path("main.scss");
    o.importer = std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{}, nullptr);
    o.warning_sink = &sink;
    Result<std::string> r = driver::compile(main, o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "@import \"x.css\";");
    size_t imports = 0;
    for (const std::string& t : sink.texts)
        if (t.starts_with("DEPRECATION WARNING [import]: Sass @import rules are deprecated and will "
                          "be removed in Sass 3.0.0."))
            ++imports;
    EXPECT_EQ(imports, 5u);
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_NE(sink.texts.back().find("omitted"), std::string::npos) << sink.texts.back();
}

// The deprecations a stylesheet's text shows are given in its order on every compilation, each
// id to its own limit: imports and if() calls interleaved, the sixth of each counted as omitted.
TEST(ImportRule, TextDeprecationsKeepTheirOrderAndLimitsOnEveryCompile) {
    Files f;
    f.write("_p.scss", "");
    std::string main, expected;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        main += "@import \"p\";\n$v" + n + ": if(true, " + n + ", 0);\n";
        if (i < 5) expected += "import if-function ";
    }
    expected += "summary: 2 repetitive deprecation warnings omitted.";
    f.write("main.scss", main);
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    };
    std::vector<std::string> first;
    for (int round = 0; round < 3; ++round) {
        Sink sink;
        CompileOptions o;
        o.url = f.path("main.scss");
        o.importer =
            std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{}, nullptr);
        o.warning_sink = &sink;
        ASSERT_TRUE(driver::compile(main, o));
        std::string kinds;
        for (const std::string& t : sink.texts) {
            if (t.starts_with("DEPRECATION WARNING [import]")) kinds += "import ";
            else if (t.starts_with("DEPRECATION WARNING [if-function]")) kinds += "if-function ";
            else kinds += "summary: " + t.substr(9, t.find('\n') - 9);
        }
        EXPECT_EQ(kinds, expected) << "round " << round;
        if (round == 0) first = sink.texts;
        EXPECT_EQ(sink.texts, first) << "round " << round;
    }
}

// The host's importer serves modules as the load-path importer does.
TEST(UseOfFiles, ThroughTheCallbackImporter) {
    struct Served {
        std::map<std::string, std::string> files;
    } served{{{"mem:a", "$v: 4; x { y: $v }"}}};
    lirra_importer imp{};
    imp.user_data = &served;
    imp.canonicalize = [](void* user, const char* url, const lirra_import_context*,
                          lirra_import_result* r) -> int32_t {
        auto* s = static_cast<Served*>(user);
        const std::string key = "mem:" + std::string(url);
        if (!s->files.contains(key)) return 0;
        r->url = {0, const_cast<char*>(s->files.find(key)->first.c_str()), key.size()};
        return 1;
    };
    imp.load = [](void* user, const char* canonical, lirra_import_result* r) -> int32_t {
        auto* s = static_cast<Served*>(user);
        auto it = s->files.find(canonical);
        if (it == s->files.end()) return 0;
        r->contents = {0, const_cast<char*>(it->second.data()), it->second.size()};
        r->syntax = 0;
        return 1;
    };
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.importer = &imp;
    EXPECT_EQ(Files::run("@use \"a\"; z { w: a.$v }", o), "x {\n  y: 4;\n}\n\nz {\n  w: 4;\n}");
}

// Two files of the same text share one tree in a compilation, also when it came from the store:
// the second finds the tree the first took, and the store keeps one.
TEST(RepeatedCompiles, FilesOfTheSameTextShareTheTreeTakenFromTheStore) {
    eval::parse_cache::clear_for_testing();
    Files f;
    f.write("main.scss", "@import \"a\"; @import \"c\"; @import \"a\";");
    f.write("_a.scss", "p { q: r }");
    f.write("_c.scss", "p { q: r }");
    const std::string rule = "p {\n  q: r;\n}";
    const std::string css = rule + "\n\n" + rule + "\n\n" + rule;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(f.compile("main.scss"), css) << round;
        EXPECT_EQ(eval::parse_cache::stored_trees(), 2u) << round;
    }
    f.write("_c.scss", "p { q: s }");
    EXPECT_EQ(f.compile("main.scss"), rule + "\n\np {\n  q: s;\n}\n\n" + rule);
    EXPECT_EQ(eval::parse_cache::stored_trees(), 3u);
}

// A style compiled again reuses the trees of its unchanged files (the store keeps one tree a
// file: it was taken and given back, not parsed anew) and reads an edited file afresh, also when
// the edit breaks it and when it is mended again.
TEST(RepeatedCompiles, UnchangedFilesAreParsedOnceAndEditsAreSeen) {
    eval::parse_cache::clear_for_testing();
    Files f;
    f.write("main.scss", "@use \"b\"; @import \"a\"; x { y: $a b.$v }");
    f.write("_a.scss", "$a: 1;");
    f.write("_b.scss", "$v: 2; b { c: d }");
    const std::string first = "b {\n  c: d;\n}\n\nx {\n  y: 1 2;\n}";
    // The entry's tree and those of the two partials.
    EXPECT_EQ(f.compile("main.scss"), first);
    EXPECT_EQ(eval::parse_cache::stored_trees(), 3u);
    EXPECT_EQ(f.compile("main.scss"), first);
    EXPECT_EQ(eval::parse_cache::stored_trees(), 3u);

    f.write("_a.scss", "$a: 3;");
    EXPECT_EQ(f.compile("main.scss"), "b {\n  c: d;\n}\n\nx {\n  y: 3 2;\n}");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 4u);
    f.write("_a.scss", "$a: (;");
    EXPECT_EQ(f.compile("main.scss"), "error: Expected expression. @1:6");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 4u);
    f.write("_a.scss", "$a: 1;");
    EXPECT_EQ(f.compile("main.scss"), first);
    EXPECT_EQ(eval::parse_cache::stored_trees(), 4u);

    // A kept tree of text that may be @use'd but not @import'ed is still refused by @import.
    f.write("_a.scss", "@if false { e: f; }");
    f.write("_b.scss", "@if false { e: f; }");
    f.write("main.scss", "@use \"b\";");
    const size_t before = eval::parse_cache::stored_trees();
    EXPECT_EQ(f.compile("main.scss"), "");
    EXPECT_EQ(eval::parse_cache::stored_trees(), before + 2);
    f.write("main.scss", "@import \"a\";");
    EXPECT_EQ(f.compile("main.scss"), "error: expected \"{\". @1:13");
}

// A file edited without changing its length, anywhere in it, is read afresh: the store finds its
// trees by a few stretches of their text and compares the whole text before taking one.
TEST(RepeatedCompiles, EditsThatKeepTheLengthAreSeen) {
    eval::parse_cache::clear_for_testing();
    Files f;
    f.write("main.scss", "@use \"a\"; x { y: a.$v }");
    auto partial = [](size_t line, int value) {
        std::string text;
        for (size_t i = 0; i < 40; ++i)
            text += i == line ? "$v: " + std::to_string(value) + ";" + std::string(43, ' ') + "\n"
                              : "// " + std::string(46, 'c') + "\n";
        return text;
    };
    for (size_t line : {0u, 3u, 9u, 13u, 20u, 26u, 33u, 39u})
        for (int value : {1, 2, 1, 3}) {
            f.write("_a.scss", partial(line, value));
            EXPECT_EQ(f.compile("main.scss"), "x {\n  y: " + std::to_string(value) + ";\n}")
                << "line " << line << " value " << value;
        }
}

// A file whose valid text was kept, edited to bytes that are not UTF-8 (here without changing
// its length), fails as on its first read, by @use and by @import: only the very bytes that
// passed the check skip it.
TEST(RepeatedCompiles, AnEditThatBreaksUtf8FailsAsOnAFirstRead) {
    for (const char* main : {"@use \"a\"; x { y: a.$v }", "@import \"a\"; x { y: $v }"}) {
        eval::parse_cache::clear_for_testing();
        Files f;
        f.write("main.scss", main);
        f.write("_a.scss", "$v: 1;");
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(f.compile("main.scss"), "x {\n  y: 1;\n}") << main;
        f.write("_a.scss", "$v: \xff;");
        const std::string after_kept = f.compile("main.scss");
        eval::parse_cache::clear_for_testing();
        EXPECT_EQ(after_kept, f.compile("main.scss")) << main;
        EXPECT_NE(after_kept.find("Cannot read " + f.path("_a.scss") +
                                  ": stream did not contain valid UTF-8"),
                  std::string::npos)
            << after_kept;
        f.write("_a.scss", "$v: 1;");
        EXPECT_EQ(f.compile("main.scss"), "x {\n  y: 1;\n}") << main;
    }
}

// An importer that reads through the load paths and overrides `load` is asked for every file of
// every compilation, the unchanged ones too, and a file of bytes that are not UTF-8 it reads
// still fails.
TEST(RepeatedCompiles, AnImporterOverridingLoadIsAskedForEveryFile) {
    struct Counting final : importer::LoadPathImporter {
        using LoadPathImporter::LoadPathImporter;
        importer::ImportResult<importer::LoadedStylesheet> load(std::string_view url) override {
            ++loads;
            return LoadPathImporter::load(url);
        }
        int loads = 0;
    };
    eval::parse_cache::clear_for_testing();
    Files f;
    f.write("_a.scss", "$v: 1;");
    f.write("_b.scss", "$w: 2;");
    auto files = std::make_shared<Counting>(std::vector<std::string>{}, nullptr);
    CompileOptions o;
    o.url = f.path("main.scss");
    o.importer = files;
    for (int round = 1; round <= 2; ++round) {
        Result<std::string> css = driver::compile("@use \"a\"; @import \"b\"; x { y: a.$v $w }", o);
        ASSERT_TRUE(css) << css.error().message;
        EXPECT_EQ(css.value(), "x {\n  y: 1 2;\n}");
        EXPECT_EQ(files->loads, 2 * round);
    }
    f.write("_a.scss", "$v: \xff;");
    Result<std::string> bad = driver::compile("@use \"a\"; x { y: a.$v }", o);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Cannot read " + f.path("_a.scss") +
                                       ": stream did not contain valid UTF-8");
}

// The store holds trees of at most its limit of source text, the ones used longest ago going
// first; a file larger than the whole limit is not kept.
TEST(RepeatedCompiles, TheStoreIsBounded) {
    eval::parse_cache::clear_for_testing();
    Files f;
    auto filler = [](size_t bytes, char mark) {
        std::string text;
        while (text.size() < bytes) text += "// " + std::string(76, mark) + "\n";
        return text + "$v: 1;";
    };
    const size_t limit = eval::parse_cache::kStoreLimitBytes;
    f.write("_a.scss", filler(limit * 3 / 5, 'a'));
    f.write("_b.scss", filler(limit * 3 / 5, 'b'));
    f.write("_huge.scss", filler(limit + 1, 'h'));
    f.write("use-a.scss", "@use \"a\"; x { y: a.$v }");
    f.write("use-b.scss", "@use \"b\"; x { y: b.$v }");
    f.write("use-huge.scss", "@use \"huge\"; x { y: huge.$v }");
    EXPECT_EQ(f.compile("use-a.scss"), "x {\n  y: 1;\n}");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 2u);
    // Both big partials together pass the limit: use-a.scss's entry and partial go.
    EXPECT_EQ(f.compile("use-b.scss"), "x {\n  y: 1;\n}");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 2u);
    EXPECT_EQ(f.compile("use-huge.scss"), "x {\n  y: 1;\n}");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 3u);
    EXPECT_EQ(f.compile("use-huge.scss"), "x {\n  y: 1;\n}");
    EXPECT_EQ(eval::parse_cache::stored_trees(), 3u);
}

// The parse's own warnings (those of an indented entry) are reported by every compilation, and
// an SCSS entry compiled again gives its deprecation warnings again.
TEST(RepeatedCompiles, WarningsComeEveryTime) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    };
    const struct {
        const char* source;
        uint8_t syntax;
        const char* warning;
    } cases[] = {
        {"a\n  color:red\n", 1, "WARNING: This line is an empty style rule"},
        {"a { b: if(true, 1, 2) }", 0, "DEPRECATION WARNING [if-function]"},
    };
    for (const auto& c : cases)
        for (int round = 0; round < 2; ++round) {
            Sink sink;
            CompileOptions o;
            o.url = "/tmp/entry";
            o.syntax = c.syntax;
            o.warning_sink = &sink;
            ASSERT_TRUE(driver::compile(c.source, o)) << c.source;
            ASSERT_EQ(sink.texts.size(), 1u) << c.source << " round " << round;
            EXPECT_TRUE(sink.texts[0].starts_with(c.warning)) << sink.texts[0];
        }
}

// A trace names each loaded file relative to the base directory of its own compilation, however
// the compilations before it on the thread named the same file.
TEST(RepeatedCompiles, TracesNameFilesFromTheirOwnBase) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    };
    Files f;
    f.write("a/main.scss", "@use \"p\";");
    f.write("a/_p.scss", "@warn \"w\";");
    const std::string main = f.path("a/main.scss");
    std::ifstream in(main, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        std::string base;
        const char* frame;
    } cases[] = {
        {f.path(""), "\n    a/_p.scss 1:1 "},
        {f.path("a"), "\n    _p.scss 1:1 "},
        {f.path(""), "\n    a/_p.scss 1:1 "},
    };
    for (const auto& c : cases) {
        Sink sink;
        CompileOptions o;
        o.url = main;
        o.base_directory = c.base;
        o.warning_sink = &sink;
        o.importer = std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{}, nullptr);
        ASSERT_TRUE(driver::compile(text, o));
        ASSERT_EQ(sink.texts.size(), 1u);
        EXPECT_NE(sink.texts[0].find(c.frame), std::string::npos) << c.base << "\n" << sink.texts[0];
    }
}

// Compilations of one style on several threads at once each get their own trees and the same CSS.
TEST(RepeatedCompiles, ConcurrentCompilationsOfOneStyleAgree) {
    Files f;
    f.write("main.scss",
            "@use \"sass:math\"; @use \"b\"; @import \"a\";"
            "@for $i from 1 through 20 { .c#{$i} { w: math.div($i, 3) * 1px; y: b.f($i) } }"
            "%p { q: r } .s { @extend %p; t: $a }");
    f.write("_a.scss", "$a: 1em + 2em;");
    f.write("_b.scss", "@function f($n) { @if $n % 2 == 0 { @return even; } @return odd; }");
    const std::string expected = f.compile("main.scss");
    ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
    std::vector<std::string> seen(4 * 25);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < 25; ++i) seen[t * 25 + i] = f.compile("main.scss");
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& css : seen) EXPECT_EQ(css, expected);
}

// A call or @include keeps the function or mixin its name found in the outermost table, under
// that table's stamp. Each layout (the same nodes run again after a definition that shadows a
// built-in or another callable, under nested scopes that define their own, in other modules'
// tables) gives, filling the nodes and again on the kept trees, the CSS of looking the name up
// every time.
TEST(CallableLookup, KeptLookupsMatchLookingUpEachTime) {
    const Layout layouts[] = {
        // Mixins: a redefinition, the same @include under a rule's own mixin, and in two modules.
        {{{"main.scss", "@mixin m { a: 1; } @mixin run { x { @include m; } } @include run;\n"
                        "@mixin m { a: 2; } @include run;"}},
         "x {\n  a: 1;\n}\n\nx {\n  a: 2;\n}"},
        {{{"main.scss", "@mixin m { b: outer; } @import \"use-m\";\n"
                        "a { @mixin m { b: inner; } @import \"use-m\"; } @import \"use-m\";"},
          {"_use-m.scss", ".y { @include m; }"}},
         ".y {\n  b: outer;\n}\n\na .y {\n  b: inner;\n}\n\n.y {\n  b: outer;\n}"},
        {{{"main.scss", "@use \"one\"; @use \"two\";"},
          {"_one.scss", "@mixin m { b: one; } @import \"shared-m\";"},
          {"_two.scss", "@mixin m { b: two; } @import \"shared-m\";"},
          {"_shared-m.scss", ".x { @include m; }"}},
         ".x {\n  b: one;\n}\n\n.x {\n  b: two;\n}"},
        // A later definition shadows a built-in, and a redefinition replaces a function.
        {{{"main.scss", "@mixin m { a { b: red(#102030) f(); } } @function f() { @return 1; }\n"
                        "@include m; @function red($c) { @return mine; } @include m;\n"
                        "@function f() { @return 2; } @include m;"}},
         "a {\n  b: 16 1;\n}\n\na {\n  b: mine 1;\n}\n\na {\n  b: mine 2;\n}"},
        // The same file imported at the top and inside a rule that defines its own f().
        {{{"main.scss", "@function f() { @return outer; } @import \"use-f\";\n"
                        "a { @function f() { @return inner; } @import \"use-f\"; } @import \"use-f\";"},
          {"_use-f.scss", ".x { b: f() abs(-1); }"}},
         ".x {\n  b: outer 1;\n}\n\na .x {\n  b: inner 1;\n}\n\n.x {\n  b: outer 1;\n}"},
        // Functions an import brings into a rule are that rule's only.
        {{{"main.scss", "@mixin m { c { d: g(); } } a { @import \"defs\"; b: g(); @include m; }\n"
                        "@include m;"},
          {"_defs.scss", "@function g() { @return from-import; }"}},
         "a {\n  b: from-import;\n}\na c {\n  d: g();\n}\n\nc {\n  d: g();\n}"},
        // One file's nodes in two modules, each with its own g(); a module used without a
        // namespace shadows a built-in.
        {{{"main.scss", "@use \"one\"; @use \"two\"; @use \"lib\" as *; y { z: red(#102030); }"},
          {"_one.scss", "@function g() { @return one; } @import \"shared\";"},
          {"_two.scss", "@function g() { @return two; } @import \"shared\";"},
          {"_shared.scss", ".x { b: g() red(#102030); }"},
          {"_lib.scss", "@function red($c) { @return lib; }"}},
         ".x {\n  b: one 16;\n}\n\n.x {\n  b: two 16;\n}\n\ny {\n  z: lib;\n}"},
        // Functions forwarded through an import, into a module's own table.
        {{{"main.scss", "@use \"mod\"; @mixin m { a { b: h(); } } @include m; @import \"fw\";\n"
                        "@include m;"},
          {"_mod.scss", "@mixin mm { c { d: h(); } } @include mm; @import \"fw\"; @include mm;"},
          {"_fw.scss", "@forward \"lib\";"},
          {"_lib.scss", "@function h() { @return lib; }"}},
         "c {\n  d: h();\n}\n\nc {\n  d: lib;\n}\n\na {\n  b: h();\n}\n\na {\n  b: lib;\n}"},
        // A copy of a module's CSS, twice; recursion; a function called from a content block
        // and from a mixin included where another f() is defined.
        {{{"main.scss", "@use \"sass:meta\"; @include meta.load-css(\"m\");\n"
                        "@include meta.load-css(\"m\");\n"
                        "@function f($n) { @if $n > 0 { @return f($n - 1) + 1; } @return abs(-2); }\n"
                        "@mixin c { @content; } @mixin u { e { f: f(1); } }\n"
                        "a { @function f($n) { @return local; } @include c { b: f(2); } @include u; }"},
          {"_m.scss", "@function g() { @return m; } .y { z: g() red(#102030); }"}},
         ".y {\n  z: m 16;\n}\n\n.y {\n  z: m 16;\n}\n\na {\n  b: local;\n}\na e {\n  f: 3;\n}"},
    };
    for (const Layout& l : layouts) {
        Files f;
        for (const auto& [name, text] : l.files) f.write(name, text);
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_local_functions_for_testing(false);
        const std::string each_time = f.compile("main.scss");
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_local_functions_for_testing(true);
        const std::string filling = f.compile("main.scss");
        const std::string kept = f.compile("main.scss");
        EXPECT_EQ(each_time, l.expected) << l.files.at("main.scss");
        EXPECT_EQ(filling, each_time) << l.files.at("main.scss");
        EXPECT_EQ(kept, each_time) << l.files.at("main.scss");
    }
}

// A module's literals keep their values in its tree, which later compilations share: they stay
// right under another configuration of the module and when another module reaches them.
TEST(RepeatedCompiles, KeptLiteralsFollowEachConfiguration) {
    eval::parse_cache::clear_for_testing();
    Files f;
    f.write("_m.scss",
            "$x: 1px !default;\n"
            "@function f($k) { @if $k == 'a' { @return $x + 2px; } @return $x == 1px; }\n"
            ".m { a: f('a') f(b) 'q' + $x; }");
    f.write("_n.scss", "@use \"m\"; .n { a: m.f('a') (m.$x * 2); }");
    f.write("configured.scss", "@use \"m\" with ($x: 3px); @use \"n\";");
    f.write("plain.scss", "@use \"n\";");
    const char* configured = ".m {\n  a: 5px false \"q3px\";\n}\n\n.n {\n  a: 5px 6px;\n}";
    const char* plain = ".m {\n  a: 3px true \"q1px\";\n}\n\n.n {\n  a: 3px 2px;\n}";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(f.compile("configured.scss"), configured) << round;
        EXPECT_EQ(f.compile("plain.scss"), plain) << round;
    }
}

// A content block passed to a mixin of another stylesheet runs with the modules, scopes and file
// of its @include: its namespaces, its functions, and its place in errors.
TEST(ModuleMixins, ContentRunsWithTheModulesAndFileOfItsInclude) {
    const Layout layouts[] = {
        {{{"main.scss", "@use \"lib\"; @use \"sass:math\"; @function twice($n) { @return $n * 2; }\n"
                        "a { $x: 2; @include lib.wrap { b: math.div($x, 4) twice($x) lib.$v; } }"},
          {"_lib.scss", "$v: lib; @mixin outer { o { @content; } }\n"
                        "@mixin wrap { @include outer { w { @content; } } }"}},
         "a o w {\n  b: 0.5 4 lib;\n}"},
        {{{"main.scss", "@use \"lib\";\na { @include lib.wrap { b: 1; c: $nope; } }"},
          {"_lib.scss", "@mixin wrap { @content; }"}},
         "error: Undefined variable. @2:34"},
        {{{"main.scss", "@import \"imp\"; $y: 1;\na { @include im { y: $y; @include im { z: $nope; } } }"},
          {"_imp.scss", "@mixin im { i { @content; } }"}},
         "error: Undefined variable. @2:43"},
    };
    for (const Layout& l : layouts) {
        Files f;
        for (const auto& [name, text] : l.files) f.write(name, text);
        eval::control_flow::use_kept_call_stacks_for_testing(false);
        const std::string copied = f.compile("main.scss");
        eval::control_flow::use_kept_call_stacks_for_testing(true);
        const std::string kept = f.compile("main.scss");
        EXPECT_EQ(copied, l.expected) << l.files.at("main.scss");
        EXPECT_EQ(kept, copied) << l.files.at("main.scss");
    }
}

}  // namespace
}  // namespace lirra
