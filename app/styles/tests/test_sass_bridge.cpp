// The Sass bridge over the real compiler: results, errors and their records, and the two answers
// the compiler never gives through the compile seam.
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "app/styles/VTSassCompiler.h"
#include "app/styles/tests/StylesTestSupport.h"

using namespace stylestest;

namespace {

// Skips a test that needs the compiler to evaluate, with the compiler's own reason, while it
// cannot evaluate "a{b:c}" yet.
#define SKIP_UNLESS_SASS_EVALUATES()                                                         \
    do {                                                                                     \
        const QString probe = testsupport::writeFile(testsupport::scratchDir("probe") +      \
                                                         "/probe.scss",                      \
                                                     "a{b:c}");                              \
        VTError probeError;                                                                  \
        if (!VTSassCompiler::cssForStylesheetAtPath(probe, &probeError) &&                   \
            probeError.message.contains("cannot evaluate"))                                  \
            GTEST_SKIP() << probeError.message.toStdString();                                \
    } while (0)

// Builds a result from the C allocation functions, so its parts can be released with free(), as
// the case without a message below does. calloc() leaves the fields not set here at zero.
lirra_result* mallocResult(bool ok, const QByteArray& css) {
    auto* result = static_cast<lirra_result*>(std::calloc(1, sizeof(lirra_result)));
    result->ok = ok ? 1 : 0;
    result->css = static_cast<char*>(std::malloc(size_t(css.size()) + 1));
    // Copies one byte more than the text, since QByteArray keeps a terminating zero after its
    // data. For "abc" that is 4 bytes copied, while css_len says 3.
    std::memcpy(result->css, css.constData(), size_t(css.size()) + 1);
    result->css_len = uint64_t(css.size());
    return result;
}

// The compile function is set for the whole process, not for one object. Restoring it in a
// destructor also covers a test that leaves early through an ASSERT, so that no later test
// compiles with a scripted answer.
class SeamReset {
  public:
    ~SeamReset() { VTSassCompiler::setCompileFunctionForTesting(nullptr); }
};

}  // namespace

TEST_F(StylesTest, WhichPathsAreStylesheetsAndWhichSass) {
    // Only the last suffix decides, in any case: "a.css.txt" is not a stylesheet, and "scss" has
    // no dot and thus no suffix. Each Sass path is a stylesheet too, but "a.css" shows that the
    // reverse does not hold.
    const struct {
        const char* path;
        bool stylesheet;
        bool sass;
    } cases[] = {
        {"a.css", true, false},  {"a.CSS", true, false}, {"style.SCSS", true, true},
        {"x/y.sass", true, true}, {"a.less", false, false}, {"scss", false, false},
        {"a.css.txt", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VTSassCompiler::isStylesheetPath(c.path), c.stylesheet) << c.path;
        EXPECT_EQ(VTSassCompiler::pathUsesSass(c.path), c.sass) << c.path;
    }
}

TEST_F(StylesTest, SyntaxErrorsAreRecordedUntilTheFileCompiles) {
    const QString dir = testsupport::scratchDir("sass");
    // An unclosed block already fails while parsing, so this part needs no compiler that can
    // evaluate and runs ahead of the skip further down.
    const QString path = testsupport::writeFile(dir + "/x.scss", "a {");
    VTError error;
    EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(path, &error).has_value());
    EXPECT_EQ(error.domain, "VTSassCompilerErrorDomain");
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_FALSE(error.message.contains(QChar(0x2502)));  // ASCII excerpt glyphs (option 0)
    EXPECT_EQ(VTSassCompiler::lastErrorMessageForPath(path), error.message);
    // The record is kept by standardised path.
    EXPECT_EQ(VTSassCompiler::lastErrorMessageForPath(dir + "/./sub/../x.scss"), error.message);

    // An empty file is no error: a valid empty buffer, and empty CSS.
    const QString empty = testsupport::writeFile(dir + "/empty.scss", "");
    const std::optional<QString> nothing = VTSassCompiler::cssForStylesheetAtPath(empty);
    // The optional separates the two outcomes: a compiled but empty text has a value, a failure
    // has none. The ASSERT also guards the dereference below.
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, "");

    // "style.css" is not Sass: nothing, no error, no record.
    const QString css = testsupport::writeFile(dir + "/style.css", "a {");
    // Cleared because the syntax error above is still in it; only then does a null error show that
    // this call wrote nothing.
    error = VTError();
    EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(css, &error).has_value());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(VTSassCompiler::lastErrorMessageForPath(css).isNull());

    // Skipping returns from the test at this point. What stands above has been checked by then,
    // and only the recovery after an error needs evaluation.
    SKIP_UNLESS_SASS_EVALUATES();
    // Rewrites the same path, since the record belongs to the path: a successful compile must
    // clear what the earlier failure left there.
    testsupport::writeFile(path, "a{b:c}");
    const std::optional<QString> fixed = VTSassCompiler::cssForStylesheetAtPath(path);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_TRUE(fixed->contains("b: c;")) << fixed->toStdString();
    EXPECT_TRUE(VTSassCompiler::lastErrorMessageForPath(path).isNull());
}

TEST_F(StylesTest, BothSyntaxesCompileExpanded) {
    SKIP_UNLESS_SASS_EVALUATES();
    const QString dir = testsupport::scratchDir("syntax");
    const QString scss = testsupport::writeFile(dir + "/upper.SCSS", "$c: red;\na { b { color: $c; } }");
    // Has no braces or semicolons, so it compiles only if the suffix selects the indented syntax.
    // The file above does the same for the braced syntax with a suffix in capitals.
    const QString sass = testsupport::writeFile(dir + "/indented.sass", "a\n  b: c\n");
    // A failed compile turns into "none" and shows up as a plain mismatch, instead of reading an
    // optional without a value. The expected text also fixes that no line break follows the last
    // brace.
    EXPECT_EQ(VTSassCompiler::cssForStylesheetAtPath(scss).value_or("none"),
              "a b {\n  color: red;\n}");
    EXPECT_EQ(VTSassCompiler::cssForStylesheetAtPath(sass).value_or("none"), "a {\n  b: c;\n}");
}

TEST_F(StylesTest, UnreadableSassFilesAreRecordedWithTheReason) {
    const QString dir = testsupport::scratchDir("missing");
    VTError error;
    EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(dir + "/missing.scss", &error));
    EXPECT_TRUE(error.message.contains("No such file")) << error.message.toStdString();
    EXPECT_EQ(VTSassCompiler::lastErrorMessageForPath(dir + "/missing.scss"), error.message);
    // A folder with a Sass suffix passes the check by name, so the refusal has to come from
    // looking at what the path leads to. The error still holds the text of the missing file, and
    // the different wording expected here proves that it was replaced.
    QDir().mkpath(dir + "/folder.scss");
    EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(dir + "/folder.scss", &error));
    EXPECT_TRUE(error.message.contains("not a regular file"));
}

TEST_F(StylesTest, AnswersTheCompilerNeverGives) {
    SeamReset reset;
    const QString path = testsupport::writeFile(testsupport::scratchDir("seam") + "/s.scss", "a{b:c}");
    // Three answers: no result at all; a success whose text holds the byte 0xFF, which never
    // occurs in UTF-8; and a failure without a message, for which the bridge has to supply its
    // own.
    const struct {
        std::function<lirra_result*()> answer;
        const char* message;
    } cases[] = {
        {[] { return nullptr; }, "The Sass compiler did not return a result."},
        {[] { return mallocResult(true, QByteArray("a{content:'\xff'}")); },
         "The compiled CSS was not valid text."},
        {[] {
             // The helper allocates a byte even for an empty text, so it is freed before the
             // pointer is cleared. The length is already 0, and ok stays 0.
             lirra_result* r = mallocResult(false, "");
             std::free(r->css);
             r->css = nullptr;
             return r;
         },
         "The Sass file could not be compiled."},
    };
    for (const auto& c : cases) {
        // Copied and then captured by value, so that the installed function owns its answer and
        // does not depend on the table, which is destroyed before `reset` restores the compiler.
        const auto answer = c.answer;
        VTSassCompiler::setCompileFunctionForTesting(
            [answer](const char*, uint64_t, const lirra_options*) { return answer(); });
        VTError error;
        EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(path, &error));
        EXPECT_EQ(error.message, c.message);
        // The path is the same in each round, so the record must be overwritten by the newest
        // failure.
        EXPECT_EQ(VTSassCompiler::lastErrorMessageForPath(path), c.message);
    }
}

TEST_F(StylesTest, TheOptionsRecordTheBridgeFills) {
    SeamReset reset;
    const QString dir = testsupport::scratchDir("options");
    const QString sass = testsupport::writeFile(dir + "/in.sass", "");
    lirra_options seen{};
    QByteArray url;
    QByteArray loadPath;
    const char* source = nullptr;
    // Looks at the options and then passes them on to the real compiler, so the bridge handles a
    // genuine result. The file name and the load path are copied at once, as the pointers in the
    // options are only sure to be valid during the call.
    VTSassCompiler::setCompileFunctionForTesting(
        [&](const char* s, uint64_t length, const lirra_options* options) {
            source = s;
            seen = *options;
            url = options->url;
            // Reads the first load path only if there is exactly one. With any other count the
            // copy stays empty and the last comparison fails.
            if (options->load_path_count == 1) loadPath = options->load_paths[0];
            return lirra_compile(s, length, options);
        });
    EXPECT_TRUE(VTSassCompiler::cssForStylesheetAtPath(sass).has_value());
    EXPECT_NE(source, nullptr);  // an empty file is a valid buffer
    EXPECT_EQ(seen.size, 48u);
    EXPECT_EQ(seen.style, 0);
    EXPECT_EQ(seen.syntax, 1);
    EXPECT_EQ(seen.option_flag, 0u);
    EXPECT_EQ(seen.importer, nullptr);
    EXPECT_EQ(url, QFile::encodeName(sass));
    EXPECT_EQ(loadPath, QFile::encodeName(dir));
}

TEST_F(StylesTest, CompilesOnAThreadWithLittleStackStillGetEnoughStack) {
    SKIP_UNLESS_SASS_EVALUATES();
    // Nested deeply enough that 256 KiB of stack would not hold the compiler's descent.
    // AddressSanitizer's frames are many times larger: there fewer levels already do that,
    // and 300 would not fit the sized thread either.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kDepth = 50;
#else
    constexpr int kDepth = 300;
#endif
    // Builds nested rules: a depth of 2 would give "a{a{b:c}}".
    QByteArray deep;
    for (int i = 0; i < kDepth; ++i) deep += "a{";
    deep += "b:c";
    for (int i = 0; i < kDepth; ++i) deep += "}";
    const QString path = testsupport::writeFile(testsupport::scratchDir("deep") + "/deep.scss", deep);
    // Carries the path into the thread and the outcome back. The test reads it only after
    // pthread_join(), so no lock is needed.
    struct Job {
        QString path;
        bool compiled = false;
        QString message;
    } job{path, false, QString()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      // The callback captures nothing, because pthread_create() takes a plain
                      // function pointer; the job arrives through the void pointer. The outcome is
                      // stored rather than asserted here, since ASSERT macros need a function that
                      // returns void.
                      auto* j = static_cast<Job*>(argument);
                      VTError error;
                      j->compiled = VTSassCompiler::cssForStylesheetAtPath(j->path, &error).has_value();
                      j->message = error.message;
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(job.compiled) << job.message.toStdString();
}
