// EPUB import. The first byte chooses the form: odd, the rest is the .epub file itself; even,
// the rest is the book's parts (container, package document, two chapters, navigation),
// zipped here with a small picture, so the fuzzer works on their XML.
#include <QDir>
#include <QDirIterator>
#include <QUrl>
#include <cstdlib>

#include "app/importers/EPUB/EPUBImporter.h"
#include "fuzz/FuzzTarget.h"

namespace {

const unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
    0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

int fuzzEpub(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString folder = fuzz::freshFolder("epub");
    const QString path = folder + "/in/book.epub";
    if (data[0] & 1) {
        fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    } else {
        const QList<QByteArray> parts = fuzz::partsOf(data + 1, size - 1, 5);
        fuzz::writeZip(path,
                       {{"mimetype", "application/epub+zip"},
                        {"META-INF/container.xml", parts[0]},
                        {"OEBPS/content.opf", parts[1]},
                        {"OEBPS/ch1.xhtml", parts[2]},
                        {"OEBPS/ch2.xhtml", parts[3]},
                        {"OEBPS/nav.xhtml", parts[4]},
                        {"OEBPS/images/pixel.png",
                         QByteArray(reinterpret_cast<const char*>(kPixel), sizeof kPixel)}},
                       (data[0] & 2) != 0);
    }
    EPUBImporter importer;
    QString assets;
    fuzz::show("markdown",
               importer.markdownForEPUBAtPath(path, QUrl::fromLocalFile(folder + "/out/book.md"), &assets));
    // Whatever the book names, nothing is written outside the import's own folders.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name != "in" && name != "out") std::abort();
    fuzz::checkNothingInWorkingFolder();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(epub, fuzzEpub)
