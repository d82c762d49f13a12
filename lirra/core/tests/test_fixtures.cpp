// Stylesheets under fixtures/<component>/: each "x.scss" or "x.sass" compiles to "x.css"
// (expanded) and, when present, "x.compressed.css", or fails as "x.error" says
// ("<message> @line:column").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compile_support.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, not as a failure. Binary mode keeps line
// ends as they are on disk.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Removes one line feed at most: "a\n\n" becomes "a\n", so extra blank lines at the end still
// count as a difference.
std::string without_final_line_feed(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

TEST(Fixtures, CompileAsExpected) {
    const fs::path root = LIRRA_FIXTURE_DIR;
    size_t checked = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const fs::path& p = e.path();
        if (p.extension() != ".scss" && p.extension() != ".sass") continue;
        const int syntax = p.extension() == ".sass" ? 1 : 0;
        const std::string source = read_file(p);
        fs::path base = p;
        base.replace_extension();
        // The suffix is appended because replacing an extension again would cut names with dots:
        // for "a.b.scss" the base is "a.b", which must give "a.b.css", not "a.css".
        const fs::path css = base.string() + ".css";
        const fs::path compressed = base.string() + ".compressed.css";
        const fs::path error = base.string() + ".error";
        SCOPED_TRACE(p.string());
        // An error file takes precedence: when it exists, the CSS files beside it are not
        // compared.
        if (fs::exists(error)) {
            EXPECT_EQ(testing::compile_text(source, false, syntax).summary(),
                      "error: " + without_final_line_feed(read_file(error)));
        } else {
            ASSERT_TRUE(fs::exists(css)) << "no expected output";
            EXPECT_EQ(testing::compile_text(source, false, syntax).summary(),
                      without_final_line_feed(read_file(css)));
            if (fs::exists(compressed)) {
                EXPECT_EQ(testing::compile_text(source, true, syntax).summary(),
                          without_final_line_feed(read_file(compressed)));
            }
        }
        ++checked;
    }
    // Without a lower bound, a directory with no stylesheets would pass without compiling
    // anything.
    EXPECT_GE(checked, 6u);
}

}  // namespace
}  // namespace lirra
