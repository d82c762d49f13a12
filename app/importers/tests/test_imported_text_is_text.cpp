// The same hostile texts through every converter to Markdown, entered the way the user enters
// them (opening a Word, RTF, EPUB, outline or Scrivener file, the clipboard preview, a paste
// into the editor): the Markdown, rendered by the default processor, shows every text as text.
// No tag written as text becomes an element, no backtick inside code ends its span, and no
// fence line inside a code block ends the block.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <libxml/HTMLparser.h>

#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipCreator.h"
#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "app/importers/EPUB/EPUBImporter.h"
#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "app/importers/Scrivener/tests/ScrivenerTestSupport.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"
#include "app/shell/AppController.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "app/web_import/VTPellixService.h"
#include "app/importers/Scrivener/RTFDocumentImporters.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Prose that looks like markup, and code that holds its own delimiters.
const QString kImage = QStringLiteral("<img src=x onerror=alert(1)>");
// The number in alert() differs from one fixture text to the next, 1 to 5, so a tag that turns up
// in a failure message can be traced to the text it came from.
const QString kScript = QStringLiteral("<script>alert(2)</script>");
// Character references, and the openers of includes and transclusions: the neighbour's file
// must never come into the page.
const QString kReferences = QStringLiteral("&amp; &lt;b&gt; &copy <<{secret.txt} <<[secret.txt] <<(secret.txt) "
                                           "{{secret.txt}} \u00AB{secret.txt}");
// One entry for each form in kReferences. A new form added there needs its opener here too, or the
// tests won't look for it in the Markdown.
const QStringList kOpeners = {QStringLiteral("<<{"), QStringLiteral("<<["), QStringLiteral("<<("),
                              QStringLiteral("{{"), QStringLiteral("\u00AB{")};
// Holds runs of one and of two backticks. A span delimited by a single backtick would end right
// after "a ", and one delimited by two would end before "c", so the delimiter has to be a run of
// another length, such as three.
const QString kCode = QStringLiteral("a `b` ``c`` <img src=x onerror=alert(3)>");
// An address that closes its link and goes on as HTML when written as it stands.
const QString kAddress = QStringLiteral("pic.png) <img src=x onerror=alert(5)> (");
// A closing fence must be at least as long as the opening one and of the same character. The
// "````" line therefore ends a block opened with three or four backticks, and "~~~" ends one
// opened with three tildes. Five backticks or four tildes hold all four lines.
const QStringList kBlock = {QStringLiteral("```"), QStringLiteral("<img src=x onerror=alert(4)>"),
                            QStringLiteral("````"), QStringLiteral("~~~")};

// Escapes the double quote as well as the angle brackets and the ampersand, so the result fits in
// attributes and in element text. The "&amp;" in kReferences becomes "&amp;amp;", which a parser
// reads back as the five characters "&amp;"; those five must then show on the page.
QString xml(const QString& text) { return text.toHtmlEscaped(); }
QString rtfText(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') out += u'\\';
        if (c.unicode() > 0x7F) out += QStringLiteral("\\u%1?").arg(int(c.unicode()));
        else out += c;
    }
    return out;
}

// What the page holds: its text, its code spans and blocks, and what should not be there.
struct Page {
    QString text;
    QStringList spans;
    QStringList blocks;
    QStringList links;  // "text -> address"
    // The text of each blockquote element. A nested quotation gets an entry of its own besides
    // being part of the outer one, so the size counts elements, not outermost quotations.
    QStringList quotes;
    // An entry is an element name ("script"), a name with an event attribute ("img onerror"), or a
    // name with an attribute and its script address. The tests want the list empty and print it
    // joined when it isn't.
    QStringList intruders;
};

// Joins the text of the node and all its descendants with the tags dropped, so "Then
// <em>more</em>." reads "Then more.". libxml2 hands over a buffer that the caller must release
// with xmlFree, after the QString has made its copy.
QString nodeText(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// Goes through the siblings in a loop and into the children by recursion, so the lists in the page
// fill in document order. A null node ends the loop at once, which makes an element without
// children need no special case.
void walk(xmlNode* node, bool inPre, Page& page) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
        // Lower case is enough, because the HTML parser folds element names. A meta or link
        // element counts wherever it stands, so a rendered page that brought its own would be
        // reported too.
        static const QStringList kActive = {"script", "iframe", "object", "embed", "form", "meta", "base",
                                            "frame", "frameset", "applet", "link", "style"};
        if (kActive.contains(name)) page.intruders << name;
        for (xmlAttr* a = n->properties; a; a = a->next) {
            const QString attribute = QString::fromUtf8(reinterpret_cast<const char*>(a->name));
            // Matching the prefix covers onerror, onload, onclick, onfocus and whatever other
            // event attribute a fixture may gain, without a list to keep up to date.
            if (attribute.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
                page.intruders << name + QLatin1Char(' ') + attribute;
        }
        if (name == QLatin1String("img")) {
            xmlChar* src = xmlGetProp(n, reinterpret_cast<const xmlChar*>("src"));
            // The exact address "x" marks a picture made from one of the fixture texts. The real
            // pictures in the fixtures have other addresses, such as the one beginning with
            // "pic.png", and pass.
            if (src && QByteArray(reinterpret_cast<const char*>(src)) == "x") page.intruders << name;
            xmlFree(src);
        }
        // No address that runs script or reaches this machine's files.
        for (const char* attribute : {"href", "src", "action", "data", "formaction", "xlink:href"}) {
            xmlChar* value = xmlGetProp(n, reinterpret_cast<const xmlChar*>(attribute));
            // Trimming and lower-casing come before the comparison, so " JavaScript:x" is caught
            // as "javascript:x". A missing attribute gives an empty address, which matches neither
            // prefix.
            const QString address = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)).trimmed().toLower() : QString();
            xmlFree(value);
            if (address.startsWith(QLatin1String("javascript:")) || address.startsWith(QLatin1String("vbscript:")))
                page.intruders << name + QLatin1Char(' ') + QLatin1String(attribute) + QLatin1Char('=') + address;
        }
        if (name == QLatin1String("pre")) page.blocks << nodeText(n);
        if (name == QLatin1String("blockquote")) page.quotes << nodeText(n);
        if (name == QLatin1String("a")) {
            xmlChar* href = xmlGetProp(n, reinterpret_cast<const xmlChar*>("href"));
            // Decoding the address lets a test compare it with the fixture as written, whether or
            // not the converter percent-encoded it: "pic.png%29%20" reads "pic.png) ". An anchor
            // without an href is still listed, with nothing after the arrow.
            page.links << nodeText(n) + QStringLiteral(" -> ") +
                              QUrl::fromPercentEncoding(reinterpret_cast<const char*>(href));
            xmlFree(href);
        }
        // A code element within a pre is part of that block, whose text is already in blocks, so
        // it isn't counted as a span.
        if (name == QLatin1String("code") && !inPre) page.spans << nodeText(n);
        // Once inside a pre, the flag stays true for all descendants, however deep the code
        // element lies.
        walk(n->children, inPre || name == QLatin1String("pre"), page);
    }
}

// Parses the rendered HTML as a browser would have to, recovering from broken markup, without
// messages and without network access. When no document comes out, the page is empty: it has no
// intruders, but the checks for its text fail.
Page inspect(const QString& html) {
    Page page;
    const QByteArray bytes = html.toUtf8();
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET);
    if (!doc) return page;
    xmlNode* root = xmlDocGetRootElement(doc);
    // The word joiners that keep an opener from being one are invisible.
    page.text = nodeText(root).remove(QChar(0x2060));
    walk(root, false, page);
    // The page holds only Qt copies of the strings by now, so nothing in it points into the tree
    // being freed.
    xmlFreeDoc(doc);
    return page;
}

// The last step for every converter, with the same flags and a newly constructed environment each
// time, so one set of checks can judge all the pages.
QString rendered(const QString& markdown) {
    VTProcessingEnvironment environment;
    return MultiMarkdown::processMultiMarkdown(markdown, false, false, environment, true, nullptr);
}

// ---- The fixtures, each in its format, and the user's way in.

QString fromWord() {
    using namespace docxtest;
    const QString code = QStringLiteral("<w:pStyle w:val=\"Code\"/>");
    QString block;
    // The four lines go into a single paragraph with a break before each line but the first. The
    // block therefore has no empty line at its end and should come out as the lines of kBlock
    // joined with newlines.
    for (const QString& line : kBlock) {
        if (!block.isEmpty()) block += QStringLiteral("<w:r><w:br/></w:r>");
        block += r(xml(line));
    }
    // The address comes in by two roads: a hyperlink element that names relationship rId1, and a
    // field whose runs must stand in the order begin, instruction, separate, result, end. Their
    // texts, "link" and "field", tell them apart in the list of links. The "Code" and "InlineCode"
    // styles are what mark the block and the span as code.
    const QString body =
        p(r(xml(kImage)) + r(QStringLiteral(" ")) + r(xml(kScript)) + r(QStringLiteral(" ")) + r(xml(kReferences))) +
        p(r(QStringLiteral("Say ")) + r(xml(kCode), QStringLiteral("<w:rStyle w:val=\"InlineCode\"/>"))) +
        p(block, code) +
        // An equation's text, inline and on its own.
        p(r(QStringLiteral("So ")) + QStringLiteral("<m:oMath><m:r><m:t>%1</m:t></m:r></m:oMath>").arg(xml(kImage))) +
        p(QStringLiteral("<m:oMathPara><m:oMath><m:r><m:t>%1</m:t></m:r></m:oMath></m:oMathPara>").arg(xml(kScript))) +
        p(QStringLiteral("<w:hyperlink r:id=\"rId1\">") + r(QStringLiteral("link")) + QStringLiteral("</w:hyperlink>") +
          QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>HYPERLINK \"%1\"</w:instrText></w:r>"
                         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>").arg(xml(kAddress)) +
          r(QStringLiteral("field")) + QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"));
    // The Id must equal the r:id used in the body, or the hyperlink has no target. The address is
    // escaped because it sits in an XML attribute and holds angle brackets.
    const QByteArray links = relationships(
        QStringLiteral("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/hyperlink\" Target=\"%1\" TargetMode=\"External\"/>")
            .arg(xml(kAddress)));
    const QString path = writePackage({{QStringLiteral("word/_rels/document.xml.rels"), links},
                                       {QStringLiteral("word/document.xml"), document(body)}});
    const VTDocxConversion conversion = VTPipelineSourceServices::current().convertDocxAtPath(path);
    // A failed conversion gives an empty string, which then fails the checks for the texts.
    return conversion.markdown.value_or(QString());
}

// Both the RTF file and the RTF clipboard use these bytes, so a difference between their results
// comes from the route and not from the fixture.
QByteArray rtfDocument() {
    return "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 " +
           rtfText(kImage + QLatin1Char(' ') + kScript + QLatin1Char(' ') + kReferences).toUtf8() + "\\par\n}";
}

QString fromRTF() {
    const QString path = writeFile(scratchDir("rtf") + QStringLiteral("/Letter.rtf"), rtfDocument());
    ScrivenerImporter importer;
    QString assets;
    VTError error;
    // The assets and the error are only collected because the call takes them. A failed import is
    // noticed by the texts missing from the page.
    return importer.markdownFromRTFDocumentAtPath(path, QString(), &assets, &error);
}

// One page of a book or the web: prose, a code span, a code block, and a link and a picture
// whose address, text and title try to end their Markdown early.
QString htmlPage() {
    QString block;
    // Every line ends with a newline, the last one too. The test looks for the joined lines inside
    // the block, so the extra newline at the end does no harm.
    for (const QString& line : kBlock) block += xml(line) + QLatin1Char('\n');
    // The alternative text tries to end at "](b)", the title at its quote and parenthesis, and the
    // address at its first ")". Passing all eight values in one arg() call fills the places in a
    // single pass, so a percent sign and digit inside a value would not be taken for a place. %6
    // serves both the link and the picture.
    return QStringLiteral("<p>%1 %2 %3</p><p>Say <code>%4</code></p><pre>%5</pre>"
                          "<p><a href=\"%6\">link</a> <img src=\"%6\" alt=\"%7\" title=\"%8\"></p>")
        .arg(xml(kImage), xml(kScript), xml(kReferences), xml(kCode), block, xml(kAddress),
             xml(QStringLiteral("a](b) ") + kImage), xml(QStringLiteral("\") ") + kImage));
}

// Builds a book with one chapter around the given body and imports it. Three texts come from
// outside that body: the description in the package document, the chapter's name in the navigation
// list, and the title in the chapter's head. The "-->" after the description would end an HTML
// comment early if the description were put into one.
QString fromEPUB(const QString& page = htmlPage()) {
    const QString path = scratchDir("epub") + QStringLiteral("/Book.epub");
    auto zip = TWZipCreator::zipCreatorWithFile(path);
    // The EPUB format wants this entry first in the archive and uncompressed, so it is added
    // before the others.
    zip->addData("application/epub+zip", QStringLiteral("mimetype"), false);
    zip->addData("<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/>"
                 "</rootfiles></container>",
                 QStringLiteral("META-INF/container.xml"), true);
    // The book's description and its chapter's title are text too.
    zip->addData(("<?xml version=\"1.0\"?><package><metadata><dc:description>x&#10;&#10;" + xml(kScript) +
                  "--></dc:description></metadata><manifest>"
                  "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\"/>"
                  "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                  "<spine><itemref idref=\"c1\"/></spine></package>")
                     .toUtf8(),
                 QStringLiteral("OEBPS/content.opf"), true);
    zip->addData(("<?xml version=\"1.0\"?><html><body><nav><ol><li><a href=\"c1.xhtml\">" + xml(kImage) +
                  "</a></li></ol></nav></body></html>")
                     .toUtf8(),
                 QStringLiteral("OEBPS/nav.xhtml"), true);
    zip->addData(("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                  "<head><title>Chapter</title></head><body>" +
                  page + "</body></html>")
                     .toUtf8(),
                 QStringLiteral("OEBPS/c1.xhtml"), true);
    // The archive has to be finished before the importer opens the same path below.
    zip->commitToFile();
    EPUBImporter importer;
    return importer.markdownForEPUBAtPath(path);
}

// The data object is handed straight to the controller, so the system clipboard is neither read
// nor changed. The type name decides which format the preview gets.
QString fromClipboard(const char* type, const QByteArray& bytes) {
    AppController controller;
    QMimeData data;
    data.setData(QString::fromLatin1(type), bytes);
    return controller.stringFromClipboardForPreview(&data);
}

// The one route that goes through the real clipboard, so it needs a running QApplication. The
// result is the text of the editor's document after the paste.
QString fromEditorPaste(const QString& page = QStringLiteral("<h2>Pasted</h2>") + htmlPage()) {
    MarkdownEditing::MarkdownTextView view;
    // Allocated on the heap because the clipboard takes ownership in setMimeData and deletes the
    // object later.
    auto* data = new QMimeData;
    data->setHtml(page);
    QApplication::clipboard()->setMimeData(data);
    view.paste();
    return MarkdownEditing::QTextEditAdapter::documentText(*view.document());
}

// Installs nothing itself, so the importers registered in SetUp must be in place. A file that
// can't be opened gives an empty string, and the checks for the texts then fail.
QString opened(const QString& path) {
    MarkdownDocument document;
    return VTSourceReading::tryOpenFileAtURL(document, QUrl::fromLocalFile(path)).value_or(QString());
}

// The three outline fixtures have the same shape: kImage on the parent item, kScript and
// kReferences on its two children. Text at the top level and text in a nested item are thus both
// put to the test in each format.
QString fromOPML() {
    return opened(writeFile(scratchDir("opml") + QStringLiteral("/List.opml"),
                            QStringLiteral("<?xml version=\"1.0\"?><opml version=\"2.0\"><head/><body>"
                                           "<outline text=\"%1\"><outline text=\"%2\"/><outline text=\"%3\"/></outline>"
                                           "</body></opml>")
                                .arg(xml(kImage), xml(kScript), xml(kReferences))
                                .toUtf8()));
}

QString fromFreeMind() {
    return opened(writeFile(scratchDir("mm") + QStringLiteral("/Map.mm"),
                            QStringLiteral("<map version=\"1.0.1\"><node TEXT=\"%1\"><node TEXT=\"%2\"/>"
                                           "<node TEXT=\"%3\"/></node></map>")
                                .arg(xml(kImage), xml(kScript), xml(kReferences))
                                .toUtf8()));
}

QString fromBike() {
    return opened(writeFile(scratchDir("bike") + QStringLiteral("/Plan.bike"),
                            QStringLiteral("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                           "<body><ul id=\"root\"><li id=\"a\"><p>%1</p><ul><li id=\"b\"><p>%2</p></li>"
                                           "<li id=\"c\"><p>%3</p></li></ul></li></ul></body></html>")
                                .arg(xml(kImage), xml(kScript), xml(kReferences))
                                .toUtf8()));
}

QString fromScrivener() {
    using namespace scrivtest;
    // The qualified name is needed: the variable being declared is already in scope in its own
    // initialiser and hides the function of the same name. The image text is the title of the
    // document in the binder, so titles are tested as well as content.
    const Project project = scrivtest::project(
        QStringLiteral("Novel"),
        folder(QStringLiteral("DRAFT"), QStringLiteral("DraftFolder"), QStringLiteral("Draft"),
               text(QStringLiteral("S1"), xml(kImage))));
    // The identifier must match the one given to the binder item above and the one selected below,
    // as it is what ties the content to its title.
    project.content(QStringLiteral("S1"), rtfText(kScript + QLatin1Char(' ') + kReferences).toUtf8() + "\\par\n");
    ScrivenerImporter importer;
    importer.selectedUUIDs = {QStringLiteral("S1")};
    importer.suppressFinishDelegate = true;
    return importer.markdownForScrivenerProjectAtPath(project.path, true, QString(), nullptr);
}

// A row of a test table. Calling markdown writes the fixture and runs the import, so nothing
// happens until the loop reaches that row.
struct Converter {
    const char* name;
    std::function<QString()> markdown;
    bool code;  // the format has code spans, blocks and links
    // True unless a row says otherwise, and only the editor paste in the first test does. That row
    // skips the checks for include openers.
    bool imported = true;  // a file's text, not the user's own paste
};

class ImportedText : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults().registerDefaults(VTRegisteredDefaultsForLaunch({}));
        // The helpers above register nothing, so the processors and importers have to be installed
        // before a test body calls rendered() or opened().
        MultiMarkdown::VTInstallProcessorServices();
        VTRTFDocumentImporters::install();
        VTOutlineDocumentImporters::install();
        // Outlines as lists, not as Mermaid diagrams, so their text stands in the page.
        for (const char* key : kOutlineKeys) defaults().setBool(false, QString::fromLatin1(key));
    }
    // The user defaults are one shared object and the clipboard belongs to the whole application.
    // Without this, the outline settings and the last pasted page would reach whatever test runs
    // next in the same process.
    void TearDown() override {
        for (const char* key : kOutlineKeys) defaults().removeObjectForKey(QString::fromLatin1(key));
        QApplication::clipboard()->clear();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
    // SetUp and TearDown both go through this list, so a key added here is switched off and
    // removed again without further changes.
    static constexpr const char* kOutlineKeys[] = {"embedOPMLAsMermaid", "embediThoughtsAsMermaid"};
};

}  // namespace

TEST_F(ImportedText, EveryConverterShowsItAsText) {
    // fromEPUB and fromEditorPaste are wrapped in lambdas because a function pointer loses its
    // default arguments and wouldn't fit a callable that takes none.
    const QList<Converter> converters = {
        {"Word document", fromWord, true},
        {"RTF document", fromRTF, false},
        {"EPUB book", [] { return fromEPUB(); }, true},
        {"HTML on the clipboard", [] { return fromClipboard("text/html", htmlPage().toUtf8()); }, true},
        {"RTF on the clipboard", [] { return fromClipboard("text/rtf", rtfDocument()); }, false},
        {"HTML pasted into the editor", [] { return fromEditorPaste(); }, true, false},
        {"OPML outline", fromOPML, false},
        {"FreeMind map", fromFreeMind, false},
        {"Bike outline", fromBike, false},
        {"Scrivener project", fromScrivener, false},
    };
    for (const Converter& c : converters) {
        const QString markdown = c.markdown();
        const QString html = rendered(markdown);
        const Page page = inspect(html);
        const std::string context = std::string(c.name) + "\n--- Markdown:\n" + markdown.toStdString() +
                                    "\n--- HTML:\n" + html.toStdString();
        // The prose tags never stand in the Markdown as written (only code keeps its own).
        EXPECT_FALSE(markdown.contains(kImage)) << context;
        EXPECT_FALSE(markdown.contains(kScript)) << context;
        EXPECT_TRUE(page.intruders.isEmpty()) << page.intruders.join(", ").toStdString() << "\n" << context;
        // An empty page would have no intruders either. This check makes sure the texts arrived,
        // visible and complete, instead of being dropped.
        for (const QString& text : {kImage, kScript, kReferences})
            EXPECT_TRUE(page.text.contains(text)) << text.toStdString() << "\n" << context;
        // No include or transclusion opener stands in the Markdown, nor in the page where the
        // raw-include pass looks for one (a paragraph that starts with it).
        if (c.imported) {
            for (const QString& opener : kOpeners)
                EXPECT_FALSE(markdown.contains(opener)) << opener.toStdString() << "\n" << context;
            // The renderer writes "<" as "&lt;", so the opener is looked for in that form. A word
            // joiner inside it breaks the match here, while inspect() removes the joiner and still
            // finds the text whole in the page.
            EXPECT_FALSE(html.contains(QLatin1String("&lt;&lt;{")) || html.contains(QStringLiteral("\u00AB{")))
                << context;
        }
        if (!c.code) continue;
        EXPECT_TRUE(page.spans.contains(kCode)) << context;
        // The whole address has to stay inside the href, including its ")" and its tag. If the
        // link ended at the first ")", only "pic.png" would be left after the arrow.
        EXPECT_TRUE(page.links.contains(QStringLiteral("link -> ") + kAddress)) << context;
        bool whole = false;
        // All four lines must lie in one and the same block. If one of them closed the fence, the
        // rest would land in a paragraph or another block, no single entry would hold them all,
        // and the flag would stay false.
        for (const QString& block : page.blocks) whole = whole || block.contains(kBlock.join(QLatin1Char('\n')));
        EXPECT_TRUE(whole) << context;
    }
}

// A quotation of several paragraphs and a list stays one quotation; the page's title is not
// part of its text.
TEST_F(ImportedText, QuotationsKeepTheirParagraphsAndThePageTitleStaysOut) {
    const QString quoted = QStringLiteral(
        "<blockquote><p>First said.</p><p>Then <em>more</em>.</p><ul><li>listed</li></ul></blockquote>"
        "<p>Answered.</p>");
    // The clipboard and the editor get a full document with a title. The book gets only the body
    // part, because fromEPUB puts its own head around it.
    const QString page = QStringLiteral("<html><head><title>Page Title</title></head><body>") + quoted +
                         QStringLiteral("</body></html>");
    const QList<Converter> converters = {
        {"EPUB book", [&] { return fromEPUB(quoted); }, false},
        {"HTML on the clipboard", [&] { return fromClipboard("text/html", page.toUtf8()); }, false},
        {"HTML pasted into the editor", [&] { return fromEditorPaste(page); }, false},
    };
    for (const Converter& c : converters) {
        const QString markdown = c.markdown();
        const QString html = rendered(markdown);
        const Page result = inspect(html);
        const std::string context = std::string(c.name) + "\n--- Markdown:\n" + markdown.toStdString() +
                                    "\n--- HTML:\n" + html.toStdString();
        // A blank line without a quotation mark would split the quotation into several, and a
        // nested one would be counted too, so both show as a size other than 1. The assertion also
        // keeps the index below in range when there is none.
        ASSERT_EQ(result.quotes.size(), 1) << context;
        for (const char* part : {"First said.", "Then more.", "listed"})
            EXPECT_TRUE(result.quotes[0].contains(QLatin1String(part))) << part << "\n" << context;
        // A paragraph that directly follows a quoted line is drawn into the quotation by Markdown,
        // so this line needs to be kept apart from it.
        EXPECT_FALSE(result.quotes[0].contains(QLatin1String("Answered."))) << context;
        EXPECT_TRUE(result.text.contains(QLatin1String("Answered."))) << context;
        EXPECT_FALSE(result.text.contains(QLatin1String("Page Title"))) << context;
    }
}

// Hostile markup (not text that looks like it): elements and attributes that would run script
// or leave for the network. Whatever a book, a web page or a pasted page holds, the Markdown
// made of it renders to a page without any of them, and its prose stays; a script's or style
// sheet's text is no prose. (A file: address it keeps meets the page's own rules on what it may
// load.)
TEST_F(ImportedText, HostileMarkupLeavesOnlyItsText) {
    // Every script assigns to top.stolen with a number of its own, and the network addresses share
    // one host. Two searches of the HTML thus cover them all, and the number in the output names
    // the piece that got through.
    const QString hostile = QStringLiteral(
        "<p>Before the markup.</p><script>top.stolen=1</script>"
        "<p><img src=\"missing.png\" onerror=\"top.stolen=2\" alt=\"broken\"> "
        "<a href=\"javascript:top.stolen=3\">script link</a> "
        "<a href=\"file:///etc/passwd\">file link</a> <img src=\"file:///root/.ssh/id_rsa\" alt=\"key\"></p>"
        "<iframe src=\"http://127.0.0.1:9/frame\"></iframe><object data=\"file:///etc/passwd\"></object>"
        "<embed src=\"http://127.0.0.1:9/e\"><svg onload=\"top.stolen=4\"><script>top.stolen=5</script></svg>"
        "<style>@import url(http://127.0.0.1:9/x.css);</style>"
        "<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:9/\"><base href=\"http://cdn.example/\">"
        "<form action=\"http://127.0.0.1:9/\"><input name=\"q\" onfocus=\"top.stolen=6\" autofocus></form>"
        "<p onclick=\"top.stolen=7\">After the markup.</p>");
    const QList<Converter> converters = {
        {"EPUB book", [&] { return fromEPUB(hostile); }, false},
        {"HTML on the clipboard", [&] { return fromClipboard("text/html", hostile.toUtf8()); }, false},
        {"HTML pasted into the editor", [&] { return fromEditorPaste(QStringLiteral("<h2>Pasted</h2>") + hostile); }, false},
        {"RTF document with a script link", [] {
             // RTF has no elements to carry over, so this row tests the one thing it can hold: a
             // link field whose instruction is a script address. Its visible result, "script
             // link", must remain as prose.
             const QString path = writeFile(scratchDir("rtf") + QStringLiteral("/Links.rtf"),
                                            "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 Before the markup. "
                                            "{\\field{\\*\\fldinst{HYPERLINK \"javascript:top.stolen=8\"}}"
                                            "{\\fldrslt script link}} After the markup.\\par\n}");
             ScrivenerImporter importer;
             QString assets;
             VTError error;
             return importer.markdownFromRTFDocumentAtPath(path, QString(), &assets, &error);
         }, false},
        {"web page through the content extractor", [&] {
             // Twelve paragraphs of ordinary prose give the content extractor an article to find.
             // The hostile part stands before them inside the same article element, so it belongs
             // to what is extracted.
             QString prose;
             for (int i = 0; i < 12; ++i)
                 prose += QStringLiteral("<p>Paragraph %1 of the article, with enough ordinary words in it to "
                                         "read like the body of a page that someone wrote for people.</p>")
                              .arg(i);
             const QString page = QStringLiteral("<html><head><title>Article</title></head><body><article>"
                                                 "<h1>Article</h1>") +
                                  hostile + prose + QStringLiteral("</article></body></html>");
             const QString address = QStringLiteral("http://site.test/article");
             return VTPellixService::processHTML(page, address, address).value(QStringLiteral("markdown")).toString();
         }, false},
    };
    for (const Converter& c : converters) {
        const QString markdown = c.markdown();
        const QString html = rendered(markdown);
        const Page page = inspect(html);
        const std::string context = std::string(c.name) + "\n--- Markdown:\n" + markdown.toStdString() +
                                    "\n--- HTML:\n" + html.toStdString();
        EXPECT_TRUE(page.intruders.isEmpty()) << page.intruders.join(", ").toStdString() << "\n" << context;
        // This searches the whole HTML and not just the attributes, so it also fails when the body
        // of a script is shown as text.
        EXPECT_FALSE(html.contains(QLatin1String("stolen"))) << context;
        EXPECT_FALSE(html.contains(QLatin1String("127.0.0.1"))) << context;
        // The label of the script link has to survive even though its address must not, so
        // dropping the whole link would fail here.
        for (const char* text : {"Before the markup.", "After the markup.", "script link"})
            EXPECT_TRUE(page.text.contains(QLatin1String(text))) << text << "\n" << context;
    }
}

// The page's own address for itself (its canonical link) is a stranger's text too: it comes in
// as one link to a web address, never as markup, a picture or a script link of its own.
TEST_F(ImportedText, TheSourceAddressAPageNamesIsOnlyALink) {
    QString prose;
    for (int i = 0; i < 12; ++i)
        prose += QStringLiteral("<p>Paragraph %1 of the article, with enough ordinary words in it to read like "
                                "the body of a page that someone wrote for people.</p>")
                     .arg(i);
    const QString address = QStringLiteral("http://site.test/article");
    // The first address tries to end its link and go on with a picture and a tag; the other two
    // are complete addresses of schemes that must not become links.
    for (const QString& canonical :
         {QStringLiteral("https://site.test/a) ![reset](http://192.168.1.1/reset.png) <img src=x onerror=top.stolen=1>"),
          QStringLiteral("javascript:top.stolen=2"), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(canonical.toStdString());
        // Escaped only so that it fits the attribute. The parser turns it back, and the converter
        // receives the address as written above.
        QString quoted = canonical.toHtmlEscaped();
        const QString page = QStringLiteral("<html><head><title>Article</title><link rel=\"canonical\" href=\"") +
                             quoted + QStringLiteral("\"></head><body><article><h1>Article</h1>") + prose +
                             QStringLiteral("</article></body></html>");
        const QString markdown =
            VTPellixService::processHTML(page, address, address).value(QStringLiteral("markdown")).toString();
        const QString html = rendered(markdown);
        const Page result = inspect(html);
        const std::string context = "--- Markdown:\n" + markdown.toStdString() + "\n--- HTML:\n" + html.toStdString();
        EXPECT_TRUE(result.intruders.isEmpty()) << result.intruders.join(", ").toStdString() << "\n" << context;
        // The page has no picture of its own, so any img tag comes from the address. The same
        // characters shown as text read "&lt;img" and don't match.
        EXPECT_FALSE(html.contains(QLatin1String("<img"))) << context;
        EXPECT_FALSE(html.contains(QLatin1String("file:"))) << context;
        // The loop counts from 0 to 11, so this is the last paragraph, and finding it shows the
        // article came in to its end.
        EXPECT_TRUE(result.text.contains(QLatin1String("Paragraph 11 of the article"))) << context;
        for (const QString& link : result.links)
            EXPECT_TRUE(link.section(QStringLiteral(" -> "), 1).startsWith(QLatin1String("http"))) << link.toStdString() << "\n" << context;
    }
}

namespace {

// The elements of a rendered page, in document order.
void collectElements(xmlNode* node, QStringList& names) {
    // Lists a name before those of its children and repeats it for each occurrence. Text and
    // comment nodes have no name to report and are passed over.
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        names << QString::fromUtf8(reinterpret_cast<const char*>(n->name));
        collectElements(n->children, names);
    }
}

// The parser supplies html and body around a fragment, so both appear even when the renderer wrote
// neither. HTML that can't be parsed gives an empty list, and the check on the shown text has to
// catch that case.
QStringList elementsOf(const QString& html) {
    QStringList names;
    const QByteArray bytes = html.toUtf8();
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET);
    if (!doc) return names;
    collectElements(xmlDocGetRootElement(doc), names);
    xmlFreeDoc(doc);
    return names;
}

}  // namespace

// A web page's or a book's words are words: a line of its text that reads as Markdown syntax (a
// rule, a list, a heading, a quotation, a table, emphasis, a link, a code span, an include)
// comes in as the same words, and a plain sentence as it stood.
TEST_F(ImportedText, TextOfAPageThatLooksLikeMarkdownStaysItsWords) {
    // The first field is markup with its entities, the second is what a reader sees: "&gt; quote"
    // goes in and "> quote" must be shown. The third widens the permitted elements for its own row
    // only.
    struct Line {
        const char* html;  // the paragraph's content, as the page has it
        QStringList shown;  // what the page shows of it
        QStringList markup = {};  // what its own markup makes besides paragraphs
    };
    // Two checks work together on each row. If "1. not a list" became a list, its number would be
    // the list's and vanish from the text, and ol and li would turn up among the elements.
    // Backslashes are doubled for C++ only: the page has "\*", and both characters must still be
    // visible.
    const QList<Line> lines = {
        {"***", {"***"}},
        {"1. not a list", {"1. not a list"}},
        {"1) not a list", {"1) not a list"}},
        {"# not a heading", {"# not a heading"}},
        {"- item", {"- item"}},
        {"* item", {"* item"}},
        {"+ item", {"+ item"}},
        {"&gt; quote", {"> quote"}},
        {"&lt;b&gt;literal&lt;/b&gt;", {"<b>literal</b>"}},
        {"*stars* and _under_ and **strong** and a*b*c", {"*stars* and _under_ and **strong** and a*b*c"}},
        {"[x](y) and ![x](y) and [1] and [^1]", {"[x](y) and ![x](y) and [1] and [^1]"}},
        {"`code` and ~~struck~~", {"`code` and ~~struck~~"}},
        {"{{secret.txt}} and &lt;&lt;{secret.txt} and \u00AB{secret.txt}", {"{{secret.txt}} and <<{secret.txt} and \u00AB{secret.txt}"}},
        {"a \\* b \\~ c \\| d C:\\path\\", {"a \\* b \\~ c \\| d C:\\path\\"}},
        {"| a | b |<br>| --- | --- |", {"| a | b |"}},
        {"Title<br>===", {"Title", "==="}},
        {"Title<br>---", {"Title"}},  // dashes are typography's
        {"Term<br>: not a definition", {"Term", ": not a definition"}},
        {"    four spaces before<br>\n        and eight", {"four spaces before", "and eight"}},
        // A table of one cell: a quotation in a book, a table on the web.
        {"</p><table><tr><td>a | b, and enough ordinary words in it, words that read like a cell, to be kept</td></tr>"
         "</table><p>", {"a | b"}, {"blockquote", "table", "colgroup", "col", "thead", "tbody", "tr", "th", "td"}},
    };
    // A single arg() fills both places with the same number, so the paragraph with 3 links to an
    // address ending in /3. The links are there on purpose, and "a" is among the permitted
    // elements for them.
    QString prose;
    for (int i = 0; i < 12; ++i)
        prose += QStringLiteral("<p>Paragraph %1 of the article, with enough ordinary words in it to read like "
                                "the body of a page that someone wrote for people, and <a href=\"http://site.test/%1\">"
                                "a link</a>.</p>")
                     .arg(i);
    const QString address = QStringLiteral("http://site.test/article");
    // The tested paragraph comes first in the article, ahead of the prose. Both captures are by
    // reference, so the function is good only within this test.
    const auto fromWeb = [&](const QString& paragraph) {
        const QString page = QStringLiteral("<html><head><title>Article</title></head><body><article><h1>Article</h1>") +
                             paragraph + prose + QStringLiteral("</article></body></html>");
        return VTPellixService::processHTML(page, address, address).value(QStringLiteral("markdown")).toString();
    };
    const QList<std::pair<const char*, std::function<QString(const QString&)>>> converters = {
        {"web page", fromWeb},
        {"EPUB book", [](const QString& paragraph) { return fromEPUB(paragraph); }},
    };
    // Only what the page's own markup makes: its title, paragraphs, links and line breaks.
    const QStringList made = {"html", "body", "h1", "p", "a", "br"};
    for (const auto& [name, convert] : converters)
    for (const Line& line : lines) {
        // The row holds UTF-8 bytes, as in the one with U+00AB, so they are decoded explicitly
        // before the paragraph tags go around them.
        const QString markdown = convert(QStringLiteral("<p>") + QString::fromUtf8(line.html) + QStringLiteral("</p>"));
        const QString html = rendered(markdown);
        const std::string context = std::string(name) + ": " + line.html + "\n--- Markdown:\n" + markdown.toStdString() +
                                    "\n--- HTML:\n" + html.toStdString();
        // The text comes from inspect(), which removes the word joiners, while the openers below
        // are looked for in the raw Markdown, where a joiner keeps them apart. One row can so
        // demand that the words show and that no opener stands.
        const QString text = inspect(html).text;
        for (const QString& opener : kOpeners) EXPECT_FALSE(markdown.contains(opener)) << opener.toStdString() << "\n" << context;
        for (const QString& shown : line.shown) EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << context;
        for (const QString& element : elementsOf(html))
            EXPECT_TRUE(made.contains(element) || line.markup.contains(element)) << element.toStdString() << "\n" << context;
    }
    // A plain sentence comes in as it stood.
    const QString plain = QStringLiteral("It costs 2 * 3 pounds (or so), says snake_case_name - twice.");
    // This looks at the Markdown itself, not the page, so needless escapes would fail it: "2 \* 3"
    // renders the same but isn't the sentence. A star between spaces and an underscore inside a
    // word open no emphasis and need no backslash.
    for (const auto& [name, convert] : converters)
        EXPECT_TRUE(convert(QStringLiteral("<p>") + plain + QStringLiteral("</p>")).contains(plain)) << name;
}

