// Word import. The first byte chooses the form: odd, the rest is the .docx file itself; even,
// the rest is the package's parts (document, styles, numbering, footnotes, comments,
// relationships), zipped here with a small picture, so the fuzzer works on their XML.
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"
#include "fuzz/FuzzTarget.h"

namespace {

// Fixed parts of each package built here, so the fuzzer need not discover them. The override names
// /word/document.xml, which must match the entry name given to writeZip.
const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
// Leads from the package to word/document.xml, so this target has to change together with that
// entry name.
const char kPackageRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
// A 1 x 1 PNG.
const unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
    0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Bit 0 of the first byte picks the form and, for a package built here, bit 1 picks compression: 0
// stores the entries, 2 deflates them, and 1 or 3 takes the bytes as the file itself.
int fuzzDocx(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString folder = fuzz::freshFolder("docx");
    const QString path = folder + "/input.docx";
    if (data[0] & 1) {
        fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    } else {
        // Six parts come back whatever the input holds, so the indexes 0 to 5 below are valid.
        // Without a separator all the text goes to the document and the other five parts are
        // empty.
        const QList<QByteArray> parts = fuzz::partsOf(data + 1, size - 1, 6);
        fuzz::writeZip(path,
                       {{"[Content_Types].xml", kContentTypes},
                        {"_rels/.rels", kPackageRels},
                        {"word/document.xml", parts[0]},
                        {"word/styles.xml", parts[1]},
                        {"word/numbering.xml", parts[2]},
                        {"word/footnotes.xml", parts[3]},
                        {"word/comments.xml", parts[4]},
                        {"word/_rels/document.xml.rels", parts[5]},
                        {"word/media/image1.png",
                         QByteArray(reinterpret_cast<const char*>(kPixel), sizeof kPixel)}},
                       (data[0] & 2) != 0);
    }
    DOCXToMarkdownConverter converter;
    // Set before the conversion starts. The shifts count in units of 1,048,576, so 8 << 20 is
    // 8,388,608.
    DOCXToMarkdownConverter::Limits limits;
    limits.maxPartSize = 8 << 20;
    limits.maxMediaSize = 1 << 20;
    limits.maxRepairSize = 4 << 20;
    limits.maxPictures = 64;
    converter.setLimits(limits);
    VTError error;
    QString assets;
    const auto result = converter.convertDocxAtPath(path, &error, &assets);
    // An input the converter turns down is a normal outcome: its message is shown and the run goes
    // on. What fails this target is a crash or a file left in the working folder.
    fuzz::show("markdown", result ? result->markdown : "error: " + error.message);
    fuzz::checkNothingInWorkingFolder();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(docx, fuzzDocx)
