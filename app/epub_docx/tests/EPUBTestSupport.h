/*
 * Reads a generated EPUB back and checks it against the package rules. A book is loaded twice, as
 * raw bytes and as unpacked entries, because the check needs both: the bytes show how the first
 * entry is stored, and the entries are parsed and queried by XPath. The remaining helpers supply
 * input for the generator and cut a chapter's body out of its frame. The functions are inline so
 * that several test files can include them.
 */
#pragma once
// Books read back: entries in archive order with the zip reader, documents parsed with libxml2
// and queried by XPath.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "app/document/TWZipReader.h"
#include "app/epub_docx/VTEPUBGenerator.h"

namespace epubtest {

// XPath 1.0 has no default namespace, so even elements written without a prefix must be queried
// with one, as in "opf:item" or "x:nav".
inline const char* kNamespaces[][2] = {
    {"opf", "http://www.idpf.org/2007/opf"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"x", "http://www.w3.org/1999/xhtml"},
    {"epub", "http://www.idpf.org/2007/ops"},
    {"c", "urn:oasis:names:tc:opendocument:xmlns:container"},
};

// Owns the parsed document and frees it in the destructor; copying is deleted because two owners
// would free it twice.
class Xml {
  public:
    // Parser messages are silenced and network access is off, so a document that does not parse
    // shows only through ok().
    explicit Xml(const QByteArray& bytes) {
        m_doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~Xml() { xmlFreeDoc(m_doc); }
    Xml(const Xml&) = delete;
    bool ok() const { return m_doc != nullptr; }
    // The list is empty when the document did not parse, when nothing matches, and when the
    // expression yields a number or string instead of nodes. Check ok() first to tell a broken
    // document from a missing node.
    QStringList strings(const char* expr) const {
        QStringList out;
        if (!m_doc) return out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc);
        for (auto& ns : kNamespaces)
            xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar*>(ns[0]), reinterpret_cast<const xmlChar*>(ns[1]));
        xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr), ctx);
        // The failure is recorded without leaving the function, so the context is still freed
        // below; xmlXPathFreeObject accepts null.
        if (!obj) ADD_FAILURE() << "bad XPath " << expr;
        if (obj && obj->type == XPATH_NODESET && obj->nodesetval)
            for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
                xmlChar* v = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
                out << QString::fromUtf8(reinterpret_cast<const char*>(v));
                xmlFree(v);
            }
        xmlXPathFreeObject(obj);
        xmlXPathFreeContext(ctx);
        return out;
    }
    QString string(const char* expr) const {
        const QStringList s = strings(expr);
        return s.isEmpty() ? QString() : s.first();
    }

  private:
    xmlDocPtr m_doc = nullptr;
};

// Entries are a list and not a map because their order is itself under test. Looking up a missing
// name gives empty bytes, which then fail to parse as XML.
struct Book {
    QList<QPair<QString, QByteArray>> entries;  // archive order
    QByteArray raw;
    QByteArray entry(const QString& name) const {
        for (const auto& e : entries)
            if (e.first == name) return e.second;
        return {};
    }
    QStringList names() const {
        QStringList n;
        for (const auto& e : entries) n << e.first;
        return n;
    }
};

// A file that cannot be opened gives an empty Book instead of a failure here; the size check in
// expectValidBook catches it.
inline Book readBook(const QString& path) {
    Book book;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) book.raw = file.readAll();
    auto reader = TWZipReader::zipReaderWithFile(path);
    if (!reader) return book;
    reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) { book.entries.append({name, r.extractCurrentEntry()}); });
    return book;
}

// The package rules: the first entry is the stored mimetype; the container names the package
// document; every OEBPS file but the package document is in the manifest and every item is
// present; one itemref; the navigation document has its table of contents; every XML part
// parses.
inline void expectValidBook(const Book& book) {
    // 58 is the ZIP local header of 30 bytes, the 8 characters of "mimetype" and the 20 of its
    // content. As an ASSERT it ends the function early, so the fixed offsets below stay within the
    // data.
    ASSERT_GE(book.raw.size(), 58);
    EXPECT_EQ(book.raw.left(4), QByteArray("PK\x03\x04", 4));
    // Bytes 8 and 9 hold the compression method, and 0 means stored.
    EXPECT_EQ(book.raw.at(8), 0);  // stored
    EXPECT_EQ(book.raw.at(9), 0);
    EXPECT_EQ(book.raw.mid(26, 2), QByteArray("\x08\x00", 2));  // name length
    EXPECT_EQ(book.raw.mid(28, 2), QByteArray("\x00\x00", 2));  // no extra field
    EXPECT_EQ(book.raw.mid(30, 8), QByteArray("mimetype"));
    // The content can be read at 38 only because the entry is stored and has no extra field;
    // otherwise other bytes would stand here.
    EXPECT_EQ(book.raw.mid(38, 20), QByteArray("application/epub+zip"));
    ASSERT_FALSE(book.entries.isEmpty());
    EXPECT_EQ(book.entries.first().first, QStringLiteral("mimetype"));
    EXPECT_EQ(book.entries.first().second, QByteArray("application/epub+zip"));

    const Xml container(book.entry(QStringLiteral("META-INF/container.xml")));
    ASSERT_TRUE(container.ok());
    EXPECT_EQ(container.string("/c:container/c:rootfiles/c:rootfile/@full-path"), QStringLiteral("OEBPS/content.opf"));
    const Xml opf(book.entry(QStringLiteral("OEBPS/content.opf")));
    ASSERT_TRUE(opf.ok());
    QStringList files;
    // Manifest hrefs are relative to the package document, so the 6 characters of "OEBPS/" are cut
    // off before comparing.
    for (const QString& name : book.names())
        if (name.startsWith(QLatin1String("OEBPS/")) && name != QLatin1String("OEBPS/content.opf")) files << name.mid(6);
    QStringList hrefs = opf.strings("/opf:package/opf:manifest/opf:item/@href");
    files.sort();
    hrefs.sort();
    // Both lists are sorted since archive and manifest order may differ. Comparing lists and not
    // sets also exposes a file or item that occurs twice.
    EXPECT_EQ(files, hrefs);
    EXPECT_EQ(opf.strings("/opf:package/opf:spine/opf:itemref").size(), 1);
    EXPECT_EQ(opf.string("/opf:package/opf:spine/opf:itemref/@idref"), QStringLiteral("content"));
    const Xml nav(book.entry(QStringLiteral("OEBPS/nav.xhtml")));
    ASSERT_TRUE(nav.ok());
    EXPECT_EQ(nav.strings("//x:nav[@epub:type='toc']").size(), 1);
    EXPECT_TRUE(Xml(book.entry(QStringLiteral("OEBPS/content.xhtml"))).ok());
}

inline QVariantMap metadata() {
    return {{QStringLiteral("title"), QStringLiteral("A Book")},
            {QStringLiteral("creator"), QStringLiteral("An Author")},
            {QStringLiteral("language"), QStringLiteral("en")}};
}

// Options with validation off and no default cover unless asked for.
inline QVariantMap options(const QString& baseDir = {}) {
    // Starts from the generator's own defaults, so the tests override just these keys; baseDir is
    // left out altogether when none is given.
    QVariantMap o = VTEPUBGenerator::defaultOptions();
    o.insert(QStringLiteral("validateXHTML"), false);
    o.insert(QStringLiteral("autoFixXHTML"), false);
    o.insert(QStringLiteral("generateDefaultCover"), false);
    if (!baseDir.isEmpty()) o.insert(QStringLiteral("baseDir"), baseDir);
    return o;
}

// The chapter's body the way the rewrite leaves it (between the frame's content division).
inline QString chapterBody(const QString& chapter) {
    // The frame is matched to the exact space and line break. If either end is not found the
    // result is empty, so a change to the frame's layout shows up as an empty body.
    const QString open = QStringLiteral("  <div class=\"content\">\n");
    const qsizetype start = chapter.indexOf(open);
    const qsizetype end = chapter.lastIndexOf(QStringLiteral("  </div>\n</body>"));
    if (start < 0 || end < 0) return {};
    return chapter.mid(start + open.size(), end - start - open.size());
}

}  // namespace epubtest
