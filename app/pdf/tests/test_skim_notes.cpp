/*
 * Checks how Skim annotations are read from a PDF's extended attributes and turned into Markdown.
 * The helpers build the stored form: notes are serialised to a property list, optionally
 * compressed with bzip2, cut into fragments and attached to a small file next to a header naming
 * the key and fragment count. The tests follow the reverse path, from attributes through
 * decompression and parsing to notes, then through sorting to Markdown sections. Damaged or
 * foreign input must give an empty result, and the last test repeats the trip through the
 * interface used by imports.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <dlfcn.h>
#include <plist/plist.h>

#include "app/importers/PDF/VTSkimNotesSource.h"
#include "app/pdf/VTSkimNotes.h"
#include "app/pdf/VTSkimNotesReaderSource.h"
#include "platform/core/ExtendedAttributes.h"
#include "platform/core/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace {

// Compresses with the system's libbz2, looked up at run time so the test needs no link dependency.
// It returns an empty array if the library, the function or the compression fails, so a caller
// should check the result before relying on it.
QByteArray bzip2(const QByteArray& in) {
    using Compress = int (*)(char*, unsigned int*, char*, unsigned int, int, int, int);
    void* lib = dlopen("libbz2.so.1.0", RTLD_LAZY);
    auto fn = lib ? reinterpret_cast<Compress>(dlsym(lib, "BZ2_bzBuffToBuffCompress")) : nullptr;
    if (!fn) return {};
    // Incompressible input can grow, so the buffer gets one percent plus 1024 bytes extra: 1000
    // bytes of input get 2034.
    QByteArray out(in.size() + in.size() / 100 + 1024, Qt::Uninitialized);
    // This holds the buffer's capacity going in and the compressed size coming out, which the
    // truncation below relies on.
    unsigned int len = unsigned(out.size());
    QByteArray source = in;
    if (fn(out.data(), &len, source.data(), unsigned(source.size()), 9, 0, 0) != 0) return {};
    out.truncate(len);
    return out;
}

// Dereferences the result unchecked, so it may only be given values that a property list can hold.
QByteArray xml(const QVariant& v) { return *platform::PropertyList::serialize(v).value; }

QVariantMap note(const QString& type, const QString& contents, const QVariant& text, int page, const QString& bounds) {
    QVariantMap m{{"type", type}, {"contents", contents}, {"pageIndex", page}, {"bounds", bounds}};
    // An invalid variant leaves the key out altogether, which differs from storing an empty text.
    if (text.isValid()) m.insert("text", text);
    return m;
}

// A PDF stand-in carrying the notes as Skim stores them: a header and `fragments` pieces.
QString pdfWithNotes(const QByteArray& list, int fragments, const QString& name = "notes.pdf") {
    const QString path = testsupport::writeFile(QDir(testsupport::scratchDir("skim")).filePath(name), "%PDF-1.4\n");
    const QVariantMap header{{"net_sourceforge_skim-app_unique_key", "K1"},
                             {"net_sourceforge_skim-app_number_of_fragments", fragments},
                             {"net_sourceforge_skim-app_has_wrapper", true}};
    EXPECT_TRUE(platform::xattr::set(path, "net_sourceforge_skim-app_notes#S", xml(header)));
    // Rounds up so that the last fragment takes the remainder: 10 bytes in 3 pieces become 4, 4
    // and 2. Rounding down would lose the tail. The count must be at least 1.
    const qsizetype piece = (list.size() + fragments - 1) / fragments;
    for (int i = 0; i < fragments; ++i)
        platform::xattr::set(path, QString("K1-%1#S").arg(i), list.mid(i * piece, piece));
    return path;
}

}  // namespace

TEST(SkimNotes, MarkLabelsAnchoredNotesAndEmptyNotes) {
    struct Row {
        const char* type;
        const char* contents;
        const char* body;
        const char* title;  // nullptr: no note
        const char* expectedBody;
    };
    // For marks the body text wins and the contents are the fallback. For anchored notes the
    // contents are the title, and a body equal to it is dropped so the text does not appear twice.
    // Type names match regardless of case, an unknown type such as "Widget" serves as its own
    // title, and a note with neither text yields nothing.
    const Row rows[] = {
        {"underline", "c", "b", "Underline", "b"},
        {"ink", "c", "", "Freehand", "c"},
        {"text", "", "t", "Text Note", "t"},
        {"StrikeOut", "x", "", "Strikeout", "x"},
        {"Highlight", "quoted words", "", "Highlight", "quoted words"},
        {"UnderlineLine", "x", "", "Underline", "x"},
        {"box", "x", "", "Box", "x"},
        {"Widget", "x", "", "Widget", "x"},
        {"anchored", "Same", "Same", "Same", ""},
        {"", "", "Only body", "Anchored Note", "Only body"},
        {"note", "", "", nullptr, ""},
        {"highlight", "", "", nullptr, ""},
    };
    for (const Row& r : rows) {
        // The page label is passed as a single space and must come back empty, so labels are
        // trimmed.
        const auto n = VTSkimNotes::noteFromRawType(r.type, r.contents, r.body, 0, " ", 0, 0);
        if (!r.title) {
            EXPECT_FALSE(n.has_value()) << r.type;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << r.type;
        EXPECT_EQ(n->title, r.title) << r.type;
        EXPECT_EQ(n->body, r.expectedBody) << r.type;
        EXPECT_EQ(n->pageLabel, "");
    }
}

TEST(SkimNotes, OrderAndMarkdownByPage) {
    // The contents argument becomes the title. The result is dereferenced at once, so a title must
    // not be empty.
    auto make = [](const char* title, qint64 page, double order, double x, const char* body = "") {
        return *VTSkimNotes::noteFromRawType("note", title, body, page, "", order, x);
    };
    // Within 4 of each other: left to right; further apart: top to bottom.
    auto sorted = VTSkimNotes::sortedNotes({make("Right", 0, -100, 50), make("Left", 0, -97, 10)});
    EXPECT_EQ(sorted[0].title, "Left");
    sorted = VTSkimNotes::sortedNotes({make("Lower", 0, -95, 10), make("Upper", 0, -100, 50)});
    EXPECT_EQ(sorted[0].title, "Upper");

    // The notes are passed out of page order. Page index 2 becomes "Page 3", and the page without
    // notes gets no heading.
    const QString md = VTSkimNotes::markdownForNotes(
        {make("Later", 2, 0, 0), make("First", 0, 0, 0, "Body text"), make("a*b\nc", 0, 10, 0)});
    // A line break inside a title becomes a space and an asterisk is escaped, as either would
    // break the bold markup.
    EXPECT_EQ(md, "## Page 1\n\n**First**\n\nBody text\n\n**a\\*b c**\n\n\n## Page 3\n\n**Later**");
    EXPECT_EQ(VTSkimNotes::markdownForNotes({}), "");
}

TEST(SkimNotes, AppendingReplacesAnEarlierSection) {
    const auto n = *VTSkimNotes::noteFromRawType("note", "New", "", 0, "", 0, 0);
    // The old section runs from its heading to the marker comment, and whatever follows the marker
    // is discarded with it.
    const QString old = "Intro text\n\n# Notes\n\n## Page 1\n\n**Old**\n\n<!-- vantry-skim-notes -->\ndropped tail";
    EXPECT_EQ(VTSkimNotes::markdownByAppendingNotes({n}, old),
              "Intro text\n\n# Notes\n\n## Page 1\n\n**New**\n\n<!-- vantry-skim-notes -->");
    // With no notes to add, the old section is still removed and the blank lines before it go too.
    EXPECT_EQ(VTSkimNotes::markdownByAppendingNotes({}, old), "Intro text");
    EXPECT_EQ(VTSkimNotes::markdownByAppendingNotes({n}, ""), "# Notes\n\n## Page 1\n\n**New**\n\n<!-- vantry-skim-notes -->");
    EXPECT_EQ(VTSkimNotes::markdownStrippingSkimNotes("# Notes\nx <!-- vantry-skim-notes -->"), "");
    // Text without the marker is returned untouched, including its trailing spaces.
    EXPECT_EQ(VTSkimNotes::markdownStrippingSkimNotes("no section  "), "no section  ");
}

TEST(SkimNotes, ReadsCompressedFragmentsAndRefusesDamage) {
    ASSERT_TRUE(VTSkimNotes::bzip2Available());
    // The body expands far beyond 8 × the compressed size: read on a later, larger attempt.
    const QVariantList notes{note("Highlight", "Marked words", QVariant(), 1, "{{10, 700}, {100, 20}}"),
                             note("note", "Question", QString(200000, 'a'), 0, "{{50, 600}, {10, 10}}")};
    const QByteArray list = bzip2(xml(notes));
    ASSERT_FALSE(list.isEmpty());
    const QString path = pdfWithNotes(list, 3);
    const auto read = VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(path));
    // The notes come back in stored order, with page index 1 ahead of 0; sorting is a separate
    // step.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].title, "Highlight");
    EXPECT_EQ(read[0].body, "Marked words");
    EXPECT_EQ(read[0].pageIndex, 1);
    // The reading order is the negated top edge of the bounds: 700 + 20 gives -720. PDF
    // coordinates grow upwards, so negating puts higher notes first in an ascending sort.
    EXPECT_DOUBLE_EQ(read[0].readingOrder, -720);
    EXPECT_DOUBLE_EQ(read[0].horizontalPosition, 10);
    EXPECT_EQ(read[1].body.size(), 200000);

    // Fragment 2 of 3 gone: no notes at all.
    platform::xattr::remove(path, "K1-2#S");
    EXPECT_TRUE(VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(path)).isEmpty());

    // Names without the "#S" suffix are read too.
    const QString plain = testsupport::writeFile(QDir(testsupport::scratchDir("plain")).filePath("p.pdf"), "%PDF");
    platform::xattr::set(plain, "net_sourceforge_skim-app_notes",
                         xml(QVariantMap{{"net_sourceforge_skim-app_unique_key", "U"},
                                         {"net_sourceforge_skim-app_number_of_fragments", 1},
                                         {"net_sourceforge_skim-app_has_wrapper", false}}));
    // This list is uncompressed and its bounds are empty; neither prevents the note from being
    // read.
    platform::xattr::set(plain, "U-0", xml(QVariantList{note("square", "Boxed", QVariant(), 0, "")}));
    const auto boxed = VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(plain));
    ASSERT_EQ(boxed.size(), 1);
    EXPECT_EQ(boxed[0].title, "Box");

    // A list that is not an array, no attributes, not a file URL.
    EXPECT_TRUE(VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(pdfWithNotes(xml(QVariantMap{{"a", 1}}), 1, "dict.pdf"))).isEmpty());
    EXPECT_TRUE(VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(testsupport::writeFile(
                    QDir(testsupport::scratchDir("bare")).filePath("b.pdf"), "%PDF"))).isEmpty());
    EXPECT_TRUE(VTSkimNotes::notesFromPDFAtURL(QUrl("https://example.com/a.pdf")).isEmpty());
}

TEST(SkimNotes, BinaryPropertyListsAndTheirBounds) {
    // A binary list as libplist writes it.
    plist_t array = plist_new_array();
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "type", plist_new_string("Underline"));
    plist_dict_set_item(dict, "contents", plist_new_string("Linked"));
    plist_dict_set_item(dict, "pageIndex", plist_new_uint(4));
    plist_dict_set_item(dict, "bounds", plist_new_string("{{1.5, 2}, {3, 4}}"));
    // Appending hands the dictionary over to the array, so freeing the array later releases both.
    plist_array_append_item(array, dict);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(array, &bin, &length);
    // The byte array takes its own copy, which is why the buffer can be freed right after.
    const QByteArray binary(bin, int(length));
    free(bin);
    plist_free(array);

    // Compressed data goes in directly: the function unpacks it before parsing.
    const auto value = VTSkimNotes::propertyListFromData(bzip2(binary));
    ASSERT_TRUE(value.has_value());
    const QVariantMap first = value->toList().value(0).toMap();
    EXPECT_EQ(first.value("contents").toString(), "Linked");
    EXPECT_EQ(first.value("pageIndex").toLongLong(), 4);

    // Nesting beyond the bound, and damaged bytes, give nothing.
    QVariant deep = QVariantList{};
    // Eighty rounds wrap the empty list into 81 nested ones, which exceeds the reader's limit.
    for (int i = 0; i < 80; ++i) deep = QVariantList{deep};
    EXPECT_FALSE(VTSkimNotes::propertyListFromData(xml(deep)).has_value());
    // A binary property list keeps its trailer at the end, so losing 5 bytes makes the rest
    // unreadable. The next input starts like bzip2 data but has no valid content after that.
    EXPECT_FALSE(VTSkimNotes::propertyListFromData(binary.left(binary.size() - 5)).has_value());
    EXPECT_FALSE(VTSkimNotes::propertyListFromData(QByteArray("BZh9 not really bzip2")).has_value());
}

TEST(SkimNotes, TheImportsSourceReadsThroughTheReader) {
    const auto source = VTMakeSkimNotesReaderSource();
    const QString path = pdfWithNotes(xml(QVariantList{note("note", "Timeline", "Details", 0, "{{0, 10}, {5, 5}}"),
                                                       note("highlight", "", "Marked", 0, "{{0, 500}, {5, 5}}")}),
                                      1);
    const auto notes = source->notesFromPDFAtPath(path);
    ASSERT_EQ(notes.size(), 2);
    // The highlight was stored second but comes first: its top edge is at 505 against 15, giving
    // orders -505 and -15.
    EXPECT_EQ(source->markdownForNotes(notes), "## Page 1\n\n**Highlight**\n\nMarked\n\n**Timeline**\n\nDetails");
    EXPECT_FALSE(source->noteFromRawType("ink", "", "", 0, "", 0, 0).has_value());
}
