/*
 * Pins the mapping between export names, type numbers and file extensions, and the errors the
 * controller returns when it cannot export. ExportTypes works with the numbers 0 to 11 and falls
 * back to a default for unknown input, whereas the controller takes names and its exportDocument
 * refuses an unsupported one. The two disagree on some extensions, so they are checked separately.
 */
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/export/ExportTypes.h"
#include "app/export/MarkdownExportController.h"
#include "platform/core/UserDefaults.h"

TEST(ExportTypes, NamesTypesAndExtensions) {
    struct Row {
        const char* name;
        ExportType type;
    };
    // Case is ignored and the space in the PDF names is optional. A bare "pdf" does not choose
    // between the two kinds: it gives 0, the same number as Markdown.
    const Row rows[] = {{"Continuous PDF", 2}, {"continuouspdf", 2}, {"PAGINATED PDF", 3},
                        {"paginatedpdf", 3},   {"pdf", 0},           {"md", 0},
                        {"HTML", 1},           {"epub", 4},          {"docx", 5},
                        {"odt", 6},            {"textbundle", 7},    {"TextPack", 8},
                        {"rtf", 9},            {"rtfd", 10},         {"opml", 11}};
    for (const Row& row : rows)
        EXPECT_EQ(ExportTypes::exportTypeFromString(QString::fromLatin1(row.name)), row.type) << row.name;
    EXPECT_EQ(ExportTypes::exportTypeFromString(QString()), 0);

    EXPECT_EQ(ExportTypes::stringFromExportType(0), "markdown");
    EXPECT_EQ(ExportTypes::stringFromExportType(12), "markdown");
    EXPECT_EQ(ExportTypes::stringFromExportType(-1), "markdown");
    EXPECT_EQ(ExportTypes::stringFromExportType(2), "continuous pdf");
    EXPECT_EQ(ExportTypes::stringFromExportType(10), "rtfd");
    // Numbers 1 to 11 must survive the trip through their name. For 0 the check is weaker, because
    // unknown names give 0 as well.
    for (ExportType t = 0; t <= 11; ++t)
        EXPECT_EQ(ExportTypes::exportTypeFromString(ExportTypes::stringFromExportType(t)), t) << t;

    // The index is the type number, so the order matters; both PDF kinds, 2 and 3, share one
    // extension.
    const QStringList extensions = {"md",       "html",     "pdf", "pdf", "epub", "docx", "odt",
                                    "textbundle", "textpack", "rtf", "rtfd", "opml"};
    for (ExportType t = 0; t <= 11; ++t)
        EXPECT_EQ(ExportTypes::fileExtensionForExportType(t), extensions[t]) << t;
    EXPECT_EQ(ExportTypes::fileExtensionForExportType(12), "txt");
    EXPECT_EQ(ExportTypes::fileExtensionForExportType(-3), "txt");
}

TEST(ExportTypes, ControllerNamesAndDispatch) {
    EXPECT_EQ(MarkdownExportController::supportedExportTypes().size(), 16);
    EXPECT_EQ(MarkdownExportController::fileExtensionForExportType("pdf"), "txt");
    // ExportTypes gives "rtfd" for type 10, so one lookup cannot stand in for the other.
    EXPECT_EQ(MarkdownExportController::fileExtensionForExportType("rtfd"), "rtf");
    EXPECT_EQ(MarkdownExportController::fileExtensionForExportType("Paginated PDF"), "pdf");
    EXPECT_EQ(MarkdownExportController::fileExtensionForExportType("htm"), "html");

    MarkdownDocument document;
    VTError error;
    EXPECT_FALSE(MarkdownExportController::sharedController().exportDocument(
        document, QUrl::fromLocalFile("/tmp/x.pdf"), "pdf", &error));
    EXPECT_EQ(error.domain, "MarkdownExportControllerErrorDomain");
    EXPECT_EQ(error.code, 9);
    EXPECT_EQ(error.message, "Unsupported export type: pdf");

    // A continuous PDF is printed from the live preview: without one it fails plainly.
    error = {};
    EXPECT_FALSE(MarkdownExportController::sharedController().exportDocument(
        document, QUrl::fromLocalFile("/tmp/x.pdf"), "Continuous PDF", &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.message, "Continuous PDF export failed to render as a single-page PDF");
}

TEST(ExportTypes, CriticExportTypeOutOfRangeIsMarkup) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const std::pair<qint64, const char*> rows[] = {{0, "markup"}, {1, "original"}, {2, "edited"},
                                                   {5, "markup"}, {-1, "markup"}};
    for (const auto& [value, name] : rows) {
        // The setting is looked up again at each call, so 5 and -1 take effect at once and fall
        // back to markup.
        d.setInteger(value, "criticExportType");
        EXPECT_EQ(MarkdownExportController::criticExportTypeName(), name) << value;
    }
}
