// Processor lines, processor names and hand-backs.
#include <gtest/gtest.h>

#include <QDir>

#include "app/processing/CustomProcessors.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"

using namespace MultiMarkdown;
using proctest::setSetting;

namespace {

// Reads only the processor name. A missing key and an empty value look the same through it.
QString processorOf(const QString& text) {
    return processorExtraction(text).value("processor").toString();
}

}  // namespace

TEST(ProcessorLines, ValuesAndForms) {
    // A line may stand in an HTML comment and carry a prefix, and its name may be an alias in
    // either case. It must start its own line, so the mid-line row gives nothing, and a
    // Preprocessor line is not mistaken for it. Unknown words give "false", but "ostrel" and a
    // path without a file give an empty name. Discount comes back in lower case here;
    // selectProcessor() turns it into the display name.
    const struct {
        QString text;
        QString processor;
    } cases[] = {
        {"<!-- Vantry Processor: \"kramdown\" -->\n\nText", "Kramdown"},
        {"Custom_Processor: mmd", "MultiMarkdown"},
        {"processor: MultiMarkdown", "MultiMarkdown"},
        {"Processor: gfm", "discount"},
        {"Processor: Discount", "discount"},
        {"Processor: cm", "CommonMark (GFM)"},
        {"Processor: CommonMark", "CommonMark (GFM)"},
        {"Processor: kram", "Kramdown"},
        {"Processor: yes", "true"},
        {"Processor: 1", "true"},
        {"Processor: none", "false"},
        {"Processor: nonsense", "false"},
        {"Processor: 0", "false"},
        {"Processor: ostrel", ""},
        {"Processor: /no/such/processor", ""},
        {"Title: x\nProcessor:\t kramdown \t\n", "Kramdown"},
        {"A Processor: kramdown mid-line", ""},
        {"Preprocessor: kramdown", ""},
        {"No lines at all", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(processorOf(c.text), c.processor) << c.text.toStdString();
}

TEST(ProcessorLines, ExistingFileUnderHomeIsCustom) {
    const QString name = QStringLiteral("vt-processor-line-test.sh");
    const QString path = QDir::homePath() + u'/' + name;
    // The file has to exist before the line is read, because the same kind of line with a missing
    // path yields no processor.
    testsupport::writeFile(path, "#!/bin/sh\ncat\n");
    const VTProcessorChoice choice = processorExtraction("Processor: ~/" + name + "\n");
    // Removed before the checks, which need only the returned choice, so a failing check leaves
    // nothing in the home folder.
    QFile::remove(path);
    EXPECT_EQ(choice.value("processor").toString(), "Custom");
    // The tilde is expanded: the argument is the full path under the home folder, not the text of
    // the line.
    EXPECT_EQ(choice.value("processorArguments").toStringList(), QStringList{path});
}

TEST(ProcessorLines, NoLinesGiveEmptyChoice) {
    const VTProcessorChoice choice = processorExtraction("Just text");
    EXPECT_EQ(choice.value("processor").toString(), "");
    EXPECT_EQ(choice.value("preprocessor").toString(), "");
    EXPECT_TRUE(choice.value("processorArguments").toStringList().isEmpty());
    EXPECT_TRUE(choice.value("preProcessorArguments").toStringList().isEmpty());
    // A missing key would also read as an empty string or list, so the checks above cannot tell
    // the two apart. The size shows that the four keys are there even when no line was found.
    EXPECT_EQ(choice.size(), 4);
}

TEST(PreprocessorLines, TruthWordsAndJSONLists) {
    setSetting("customPreprocessor", "/usr/bin/python3");
    setSetting("customPreprocessorArguments", "my\\ script.py --flag");
    const struct {
        QString line;
        QString preprocessor;
        QStringList arguments;
    } cases[] = {
        {"Preprocessor: false", "false", {}},
        {"<!-- Vantry Preprocessor: yes -->", "true", {}},
        {"Preprocessor: [\"true\", \"--doc\", \"$VANTRY_PATH\"]",
         "true",
         {"my\\ script.py", "--doc", "$VANTRY_PATH"}},
        {"Preprocessor: [\"no\"]", "false", {}},
        {"Preprocessor: [true, 3]", "true", {"my\\ script.py", "3"}},
        {"Preprocessor: [0]", "false", {}},
        {"Preprocessor: [\"./other\", \"-x\"]", "", {"my\\ script.py", "-x"}},
        {"Preprocessor: []", "", {}},
        {"Preprocessor: {\"a\": 1}", "", {}},
        {"Preprocessor: [not json", "", {}},
    };
    for (const auto& c : cases) {
        const VTProcessorChoice choice = processorExtraction(c.line);
        EXPECT_EQ(choice.value("preprocessor").toString(), c.preprocessor) << c.line.toStdString();
        EXPECT_EQ(choice.value("preProcessorArguments").toStringList(), c.arguments)
            << c.line.toStdString();
    }
}

// The counterpart to the test above. The configured tool is not an interpreter, so "script.rb" is
// an ordinary argument of it and is replaced along with "--flag" by the list's "-a".
TEST(PreprocessorLines, InterpreterWordOnlyForInterpreters) {
    setSetting("customPreprocessor", "/usr/local/bin/mytool");
    setSetting("customPreprocessorArguments", "script.rb --flag");
    EXPECT_EQ(processorExtraction("Preprocessor: [\"true\", \"-a\"]")
                  .value("preProcessorArguments")
                  .toStringList(),
              QStringList{"-a"});
}

TEST(ProcessorSelection, NamesAndCustomFlag) {
    setSetting("defaultProcessor", "Discount");
    // Builds a choice with the processor key alone, so the selection has to cope without the other
    // three.
    const auto choice = [](const QString& processor) {
        return VTProcessorChoice{{"processor", processor}};
    };
    // The name and the flag are separate results. With no choice, Custom needs both the switch and
    // availability. MultiMarkdown, Discount and Ostrel clear a switch that is on, while Kramdown
    // and "false" keep it, so "false" can give Discount with the flag still set. "true" takes the
    // flag from availability, even with the switch off, and a Custom line sets it with both off.
    const struct {
        const char* what;
        VTProcessorChoice choice;
        bool customSwitch;
        bool customAvailable;
        QString name;
        bool flag;
    } cases[] = {
        {"no choice uses the default", choice(""), false, true, "Discount", false},
        {"switch and availability choose Custom", choice(""), true, true, "Custom", true},
        {"switch without availability", choice(""), true, false, "Discount", false},
        {"MultiMarkdown clears the switch", choice("MultiMarkdown"), true, true, "MultiMarkdown",
         false},
        {"Kramdown keeps the switch", choice("Kramdown"), true, true, "Kramdown", true},
        {"CommonMark survives normalisation", choice("CommonMark (GFM)"), false, false,
         "CommonMark (GFM)", false},
        {"discount line", choice("discount"), true, true, "Discount", false},
        {"true with availability", choice("true"), false, true, "Discount", true},
        {"true without availability", choice("true"), false, false, "Discount", false},
        {"false keeps the switch", choice("false"), true, true, "Discount", true},
        {"Ostrel override", choice("ostrel"), true, true, "Ostrel (beta)", false},
        {"unified override", choice("Unified"), false, false, "Ostrel (beta)", false},
        {"Custom from a file line", choice("Custom"), false, false, "Custom", true},
        {"unknown name", choice("pandoc"), false, false, "Discount", false},
    };
    for (const auto& c : cases) {
        const VTProcessorSelection s = selectProcessor(c.choice, c.customSwitch, c.customAvailable);
        EXPECT_EQ(s.processorName, c.name) << c.what;
        EXPECT_EQ(s.customFlag, c.flag) << c.what;
    }
}

TEST(ProcessorSelection, HandBackNeverReturnsToCustom) {
    // A hand-back must end at a processor that can do the work itself. With Custom as the default,
    // returning the default would lead straight back to what has just handed the text on, so
    // CommonMark stands in, as it does for an empty default.
    const struct {
        QString defaultProcessor;
        QString builtIn;
    } cases[] = {
        {"MultiMarkdown", "MultiMarkdown"},
        {"Discount", "Discount"},
        {"CommonMark (GFM)", "CommonMark (GFM)"},
        {"Kramdown", "Kramdown"},
        {"Custom", "CommonMark (GFM)"},
        {"Ostrel (beta)", "CommonMark (GFM)"},  // no Ostrel framework on the test machine
        {"", "CommonMark (GFM)"},
    };
    for (const auto& c : cases) {
        setSetting("defaultProcessor", c.defaultProcessor);
        EXPECT_EQ(handBackBuiltInProcessor(), c.builtIn) << c.defaultProcessor.toStdString();
    }
}

TEST(ProcessorHandBack, OutputsThatHandBack) {
    // No value means that the output is a real result. An empty name means a hand-back that names
    // no processor, so callers must test for the value and not for emptiness. Surrounding white
    // space is ignored, and names match in either case while NOCUSTOM does not. The name must be
    // the whole output: "cmark and more" is ordinary text.
    const struct {
        QString output;
        std::optional<QString> name;
    } cases[] = {
        {"NOCUSTOM", QString("")},
        {"\n  NOCUSTOM \n", QString("")},
        {"nocustom", std::nullopt},
        {"  cmark \n", QString("CommonMark (GFM)")},
        {"CommonMark", QString("CommonMark (GFM)")},
        {"common", QString("CommonMark (GFM)")},
        {"mmd", QString("MultiMarkdown")},
        {"MultiMarkdown", QString("MultiMarkdown")},
        {"gfm", QString("Discount")},
        {"kram", QString("Kramdown")},
        {"KRAMDOWN", QString("Kramdown")},
        {"ostrel-beta", QString("Ostrel (beta)")},
        {"unified", QString("Ostrel (beta)")},
        {"<p>cmark</p>", std::nullopt},
        {"cmark and more", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handBackProcessorForOutput(c.output), c.name) << c.output.toStdString();
}

TEST(ProcessingEnvironment, VariablesOfARender) {
    VTProcessingEnvironmentInputs inputs;
    inputs.homeDirectory = "/home/u";
    inputs.documentPath = "/docs/Book";
    inputs.documentFolder = "/docs";
    // The second path contains a space, which shows why each path is quoted in the joined list:
    // "/docs/b c.md" stays one entry.
    inputs.includedFiles = {"/docs/a.md", "/docs/b c.md"};
    inputs.criticMarkup = true;
    inputs.firstLoad = true;
    inputs.screenplay = true;
    inputs.baseFolder = "/docs/";
    const VTProcessingEnvironment environment = VTMakeProcessingEnvironment(inputs);
    // The whole map is compared, so a variable added to the environment fails this test until it
    // is listed here. LANGUAGE is present although it is empty.
    const QMap<QString, QString> expected{
        {"HOME", "/home/u"},         {"PATH", VTProcessingEnvironmentDefaultPATH()},
        {"VANTRY_EXT", "md"},        {"VANTRY_PATH", "/docs/Book"},
        {"VANTRY_ORIGIN", "/docs"},  {"VANTRY_INCLUDES", "\"/docs/a.md\",\"/docs/b c.md\""},
        {"OUTLINE", "NONE"},         {"LANGUAGE", ""},
        {"VANTRY_PHASE", "PROCESS"}, {"CRITIC", "TRUE"},
        {"criticExportType", "0"},   {"FIRSTLOAD", "TRUE"},
        {"BASE", "/docs/"},          {"FOUNTAIN", "TRUE"},
    };
    EXPECT_EQ(environment, expected);
    // The document's folder must not become part of the search path, or a command name could
    // resolve to a file lying beside the document.
    EXPECT_FALSE(environment.value("PATH").split(':').contains("/docs"));
}
