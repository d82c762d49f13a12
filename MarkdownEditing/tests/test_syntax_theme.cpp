// Syntax themes: colour values, the emphasis fallbacks, and the fixed errors for bad themes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "MarkdownEditing/MarkdownSyntaxColors.h"
#include "MarkdownEditing/SystemColors.h"
#include "Printers.h"

using namespace MarkdownEditing;

namespace {

// A theme that fails to load is recorded as a test failure with its message. The
// default-constructed colours returned then let the test go on to its other checks.
MarkdownSyntaxColors colorsOf(const QByteArray& theme) {
    const auto result = MarkdownSyntaxColors::fromThemeData(theme);
    if (const auto* error = std::get_if<MarkdownSyntaxThemeError>(&result))
        ADD_FAILURE() << error->description().toStdString();
    return std::holds_alternative<MarkdownSyntaxColors>(result) ? std::get<MarkdownSyntaxColors>(result)
                                                                : MarkdownSyntaxColors{};
}

// Empty when the theme loads, so a bad theme that is wrongly accepted shows up as a mismatch with
// the expected text.
QString errorOf(const QByteArray& theme) {
    const auto result = MarkdownSyntaxColors::fromThemeData(theme);
    const auto* error = std::get_if<MarkdownSyntaxThemeError>(&result);
    return error ? error->description() : QString();
}

}  // namespace

TEST(SyntaxTheme, ColourValues) {
    struct Case {
        const char* value;
        std::optional<QColor> expected;
    };
    // Short forms double each digit: "#1a3" is 11, aa, 33, and the 8 in "#fff8" becomes 88, an
    // alpha of 136. The alpha comes last. The hash is optional, white space around the value is
    // trimmed and names ignore case, but a blank inside a name or five digits give no colour.
    const Case cases[] = {
        {"#FFF", QColor(255, 255, 255)},
        {"fff", QColor(255, 255, 255)},
        {" #ffffff \n", QColor(255, 255, 255)},
        {"#ffffff80", QColor(255, 255, 255, 128)},
        {"#fff8", QColor(255, 255, 255, 136)},
        {"#1a3", QColor(0x11, 0xaa, 0x33)},
        {"SystemBlue", systemColor(SystemColor::systemBlue)},
        {"SYSTEMBLUE", systemColor(SystemColor::systemBlue)},
        {"labelColor", systemColor(SystemColor::label)},
        {"system blue", std::nullopt},
        {"#12345", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"#ggg", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownSyntaxColors::parseColor(QString::fromUtf8(c.value)), c.expected) << c.value;
}

TEST(SyntaxTheme, ThemesOverrideOnlyWhatTheyName) {
    const MarkdownSyntaxColors& d = MarkdownSyntaxColors::defaultColors();
    EXPECT_EQ(colorsOf("{}"), d);
    const QColor red(255, 0, 0), green(0, 255, 0);
    // Bold and italic take the emphasis colour when the theme does not name them. The unknown key
    // is ignored although its value is a number, which under a known key would be an error.
    const MarkdownSyntaxColors emphasis = colorsOf(R"({"emphasis": "#f00", "unknown": 3})");
    EXPECT_EQ(emphasis.emphasis, red);
    EXPECT_EQ(emphasis.bold, red);
    EXPECT_EQ(emphasis.italic, red);
    const MarkdownSyntaxColors both = colorsOf(R"({"emphasis": "#f00", "bold": "#0f0"})");
    EXPECT_EQ(both.bold, green);
    EXPECT_EQ(both.italic, red);
    // The fallback runs one way: a bold colour leaves emphasis and italic at their defaults.
    const MarkdownSyntaxColors bold = colorsOf(R"({"bold": "#0f0"})");
    EXPECT_EQ(bold.emphasis, d.emphasis);
    EXPECT_EQ(bold.italic, d.italic);
    EXPECT_EQ(colorsOf(R"({"code": "#fff8"})").code, QColor(255, 255, 255, 136));
}

TEST(SyntaxTheme, BadThemesFailWithTheFixedTexts) {
    const QString json = QStringLiteral("Syntax theme JSON must be an object of color strings.");
    // Two thousand objects opened inside each other and never closed. The parser has to come back
    // with the usual error however deep the nesting goes.
    QByteArray deep;
    for (int i = 0; i < 2000; ++i) deep += "{\"a\":";
    // Well-formed JSON with a good colour and a key that would be ignored, so its size of more
    // than ten mebibytes is the reason for refusing it.
    QByteArray huge = "{\"code\": \"#fff\", \"pad\": \"";
    huge += QByteArray(10 * 1024 * 1024, 'x') + "\"}";
    struct Case {
        QByteArray theme;
        QString expected;
    };
    // An error quotes the value as the theme gives it, blanks included, and writes a number out as
    // text. With two bad colours "code" is reported although "link" comes first in the theme, so
    // the order of the text does not decide.
    const Case cases[] = {
        {R"(["#fff"])", json},
        {"not json", json},
        {"", json},
        {"12", json},
        {deep, json},
        {huge, json},
        {R"({"code": "system blue"})",
         QStringLiteral("Syntax theme color \"code\" is not a hex color or system color name: system blue")},
        {R"({"link": 12})",
         QStringLiteral("Syntax theme color \"link\" is not a hex color or system color name: 12")},
        {R"({"link": "bad", "code": "worse"})",
         QStringLiteral("Syntax theme color \"code\" is not a hex color or system color name: worse")},
        {R"({"quote": " nope "})",
         QStringLiteral("Syntax theme color \"quote\" is not a hex color or system color name:  nope ")},
    };
    // The message shows just the first 40 bytes, as one of the themes is several megabytes long.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.theme), c.expected) << c.theme.left(40).toStdString();
}

TEST(SyntaxTheme, ThemeFiles) {
    // The directory and what is in it are removed when the test ends.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.json"));
    const auto result = MarkdownSyntaxColors::fromThemeFile(missing);
    ASSERT_TRUE(std::holds_alternative<MarkdownSyntaxThemeError>(result));
    // The message carries the full path that was asked for, so it has to be built from the
    // temporary directory's name.
    EXPECT_EQ(std::get<MarkdownSyntaxThemeError>(result).description(),
              QStringLiteral("Could not read syntax theme at ") + missing + QStringLiteral("."));
    QFile file(dir.filePath(QStringLiteral("t.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"heading": "#000"})");
    // Closing writes out the buffered bytes; the theme is then read back by name through a
    // separate open.
    file.close();
    const auto read = MarkdownSyntaxColors::fromThemeFile(file.fileName());
    ASSERT_TRUE(std::holds_alternative<MarkdownSyntaxColors>(read));
    EXPECT_EQ(std::get<MarkdownSyntaxColors>(read).heading, QColor(0, 0, 0));
}
