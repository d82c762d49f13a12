// The package document, the navigation document and the style sheet, as text.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

#include "app/document/VTPathUtilities.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Formats the current UTC time with the C locale, so digits and separators stay the same whatever
// language the user's system is set to. Letters that stand for themselves, such as T and Z, must
// be quoted in the format.
QString utcNow(const QString& format) {
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), format);
}

// Elements of the Dublin Core element set that the package can carry beyond the fixed ones.
bool isDublinCoreElement(const QString& key) {
    // The fixed elements (identifier, title, creator, language, date) are absent on purpose:
    // generateContentOPF writes those itself, and listing one here would write it twice. The match
    // is exact, so "Publisher" with a capital is refused.
    static const QStringList names = {QStringLiteral("contributor"), QStringLiteral("coverage"), QStringLiteral("description"),
                                      QStringLiteral("format"),      QStringLiteral("publisher"), QStringLiteral("relation"),
                                      QStringLiteral("rights"),      QStringLiteral("source"),   QStringLiteral("subject"),
                                      QStringLiteral("type")};
    return names.contains(key);
}

// One CSS rule. It holds bare pointers and owns nothing, so it is meant for string literals. Each
// declaration carries its own semicolon; appendRules adds none.
struct Rule {
    const char* selector;
    QList<const char*> declarations;
};

// Writes the rules in list order, which matters in CSS because a later rule wins over an equally
// specific earlier one.
void appendRules(QString& out, const QList<Rule>& rules, const QString& selectorIndent, const QString& declarationIndent,
                 bool blankBetween, bool blankAfterLast) {
    for (qsizetype i = 0; i < rules.size(); ++i) {
        out += selectorIndent + QLatin1String(rules[i].selector) + QLatin1String(" {\n");
        for (const char* d : rules[i].declarations) out += declarationIndent + QLatin1String(d) + QLatin1Char('\n');
        out += selectorIndent + QLatin1String("}\n");
        // blankAfterLast counts only together with blankBetween. Three rules give two blank lines
        // with (true, false), three with (true, true) and none when blankBetween is false.
        if (blankBetween && (i + 1 < rules.size() || blankAfterLast)) out += QLatin1Char('\n');
    }
}

}  // namespace

// Judges by the extension alone, without opening the file. Lower-casing comes first, so
// "Photo.JPG" is image/jpeg too.
QString VTEPUBGenerator::mediaTypeForImage(const QString& fileName) {
    const QString ext = VTPath::pathExtension(fileName).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png")) return QStringLiteral("image/png");
    if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (ext == QLatin1String("svg")) return QStringLiteral("image/svg+xml");
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return QStringLiteral("image/tiff");
    // An unknown or missing extension still gets a type, because every manifest item must carry
    // one.
    return QStringLiteral("application/octet-stream");
}

// Builds the package in the order the format asks for: metadata, manifest, spine, guide. Without a
// coverPath, the cover's meta, manifest item and guide reference are all left out together. From
// options it reads version, content and tempDir, and each may be missing.
QString VTEPUBGenerator::generateContentOPF(const QVariantMap& metadata, const QString& contentPath,
                                            const std::optional<QString>& coverPath, const QVariantMap& options) {
    // The fallback serves only when the key is absent; a key present with an empty value yields
    // the empty text. The fallback argument is worked out before the call, even when it goes
    // unused.
    auto value = [&](const char* key, const QString& fallback) {
        return metadata.contains(QLatin1String(key)) ? metadata.value(QLatin1String(key)).toString() : fallback;
    };
    const QString version = options.contains(QStringLiteral("version")) ? options.value(QStringLiteral("version")).toString()
                                                                         : QStringLiteral("3.0");
    QString language = value("language", QStringLiteral("en"));
    QString opf;
    opf += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    opf += QStringLiteral("<package version=\"%1\"\n").arg(xmlEscape(version));
    opf += QLatin1String(
        "     xmlns=\"http://www.idpf.org/2007/opf\"\n"
        "     xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "     xmlns:dcterms=\"http://purl.org/dc/terms/\"\n"
        "     xmlns:epub=\"http://www.idpf.org/2007/ops\"\n"
        "     xmlns:rendition=\"http://www.idpf.org/2013/rendition\"\n"
        "     xmlns:schema=\"http://schema.org/\"\n"
        "     unique-identifier=\"BookId\"\n");
    opf += QStringLiteral("     xml:lang=\"%1\">\n\n").arg(xmlEscape(language));
    opf += QLatin1String("  <metadata>\n");
    // The id BookId must stay equal to the package's unique-identifier attribute above, which
    // points here. Without an identifier in the metadata a random UUID is drawn, so two runs over
    // the same book then give different identifiers.
    opf += QStringLiteral("    <dc:identifier id=\"BookId\">%1</dc:identifier>\n")
               .arg(xmlEscape(value("identifier", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())));
    opf += QStringLiteral("    <dc:title>%1</dc:title>\n").arg(xmlEscape(value("title", QString())));
    // A book without a writer's name has no creator element (an empty one is no name).
    if (const QString creator = value("creator", QString()).trimmed(); !creator.isEmpty())
        opf += QStringLiteral("    <dc:creator>%1</dc:creator>\n").arg(xmlEscape(creator));
    if (language == QLatin1String("US")) language = QStringLiteral("en-US");
    opf += QStringLiteral("    <dc:language>%1</dc:language>\n").arg(xmlEscape(language));
    opf += QStringLiteral("    <dc:date>%1</dc:date>\n").arg(xmlEscape(value("date", utcNow(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")))));
    // Unlike dc:date, this takes no value from the metadata: it is the moment of generation. EPUB
    // 3 wants it in UTC, in exactly this form with whole seconds and a closing Z.
    opf += QStringLiteral("    <meta property=\"dcterms:modified\">%1</meta>\n").arg(utcNow(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    opf += QLatin1String(
        "    <meta property=\"schema:accessMode\">textual</meta>\n"
        "    <meta property=\"schema:accessModeSufficient\">textual</meta>\n"
        "    <meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
        "    <meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
        "    <meta property=\"schema:accessibilityHazard\">none</meta>\n"
        "    <meta property=\"schema:accessibilitySummary\">This EPUB publication is optimized for accessibility. It includes a "
        "table of contents, proper heading structure, and semantic markup for navigation.</meta>\n");
    // The older EPUB 2 way to name the cover. Its content is the id of the cover's manifest item
    // below, so the two must change together.
    if (coverPath) opf += QLatin1String("    <meta name=\"cover\" content=\"cover-image\"/>\n");
    // The map runs in key order, so the output order is steady. With the keys title and publisher,
    // only publisher is written here.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        const QString& key = it.key();
        // Only names of the element set are valid elements of its namespace.
        if (!isDublinCoreElement(key)) continue;
        // Both values go into one arg call, so a "%1" inside the metadata text is not taken for a
        // placeholder. The key needs no escaping, as it equals one of the listed names.
        opf += QStringLiteral("    <dc:%1>%2</dc:%1>\n").arg(key, xmlEscape(it.value().toString()));
    }
    opf += QLatin1String("  </metadata>\n\n");

    // A chapter that draws inline SVG or MathML has to say so in its manifest item.
    const QString content = options.value(QStringLiteral("content")).toString();
    // The chapter is searched as plain text, not parsed. A code sample with "&lt;svg" does not
    // match. With both kinds present the attribute reads "svg mathml"; with neither it is left
    // out, since an empty one would say nothing.
    QStringList properties;
    if (content.contains(QLatin1String("<svg"), Qt::CaseInsensitive)) properties << QStringLiteral("svg");
    if (content.contains(QLatin1String("<math"), Qt::CaseInsensitive)) properties << QStringLiteral("mathml");
    opf += QLatin1String("  <manifest>\n");
    opf += QStringLiteral("    <item id=\"content\" href=\"%1\" media-type=\"application/xhtml+xml\"%2/>\n")
               .arg(xmlEscape(contentPath), properties.isEmpty() ? QString() : QStringLiteral(" properties=\"%1\"").arg(properties.join(QLatin1Char(' '))));
    // These two names are fixed and relative to the package document, so the files must be stored
    // beside it as nav.xhtml and style.css.
    opf += QLatin1String(
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        "    <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n");
    if (coverPath)
        opf += QStringLiteral("    <item id=\"cover-image\" href=\"%1\" media-type=\"image/jpeg\" properties=\"cover-image\"/>\n")
                   .arg(xmlEscape(*coverPath));
    // The pictures are found by listing OEBPS/images on disk, so they must be in place before this
    // call. With no tempDir, or no such folder, no picture items are written.
    const QString tempDir = options.value(QStringLiteral("tempDir")).toString();
    if (!tempDir.isEmpty()) {
        const QDir images(QDir(QDir(tempDir).filePath(QStringLiteral("OEBPS"))).filePath(QStringLiteral("images")));
        // Hidden files are asked for so that a picture with a hidden flag is still listed; names
        // starting with a dot are dropped in the loop.
        QStringList names = images.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        // Sorting by code units rather than by locale gives each picture the same id on every
        // system. "10.png" comes before "2.png".
        std::sort(names.begin(), names.end());
        // The cover has its own item already, and a manifest may not list one file twice. Only the
        // last path component is compared.
        const QString coverName = coverPath ? VTPath::lastPathComponent(*coverPath) : QString();
        unsigned long number = 0;
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('.')) || (coverPath && name == coverName)) continue;
            // Ids are counted rather than made from file names, which may hold spaces or start
            // with a digit, both forbidden in an XML id. Skipped files use up no number: a.png,
            // cover.jpg (the cover) and d.png give img-1 for a.png and img-2 for d.png.
            opf += QStringLiteral("    <item id=\"img-%1\" href=\"images/%2\" media-type=\"%3\"/>\n")
                       .arg(++number)
                       .arg(xmlEscape(name), mediaTypeForImage(name));
        }
    }
    opf += QLatin1String("  </manifest>\n\n");
    // The idref must match the chapter's manifest id. The guide is the EPUB 2 counterpart of the
    // landmarks in the navigation document.
    opf += QLatin1String(
        "  <spine>\n"
        "    <itemref idref=\"content\" linear=\"yes\" properties=\"rendition:layout-reflowable rendition:spread-none\"/>\n"
        "  </spine>\n\n"
        "  <guide>\n"
        "    <reference type=\"toc\" title=\"Table of Contents\" href=\"nav.xhtml\"/>\n");
    // The guide and the navigation links spell out content.xhtml while the manifest takes
    // contentPath, so they meet only when contentPath is that name.
    if (coverPath) opf += QLatin1String("    <reference type=\"cover\" title=\"Cover\" href=\"content.xhtml\"/>\n");
    opf += QLatin1String("  </guide>\n</package>");
    return opf;
}

// Turns the flat run of headings into a tree by level. A heading goes under the nearest earlier
// one with a smaller level, or becomes a root when there is none.
QList<VTNavigationItem> VTEPUBGenerator::navigationItems(const QString& content) {
    // Groups are the level, the id and the inner markup; \1 makes the closing tag match the
    // opening level. A heading without an id is passed over, as no link could reach it. The white
    // space before id keeps data-id from matching.
    static const Regex heading(QStringLiteral(R"re(<h([1-6])[^>]*\sid="([^"]+)"[^>]*>(.*?)</h\1>)re"), platform::RegexDotAll);
    static const Regex tag(QStringLiteral("<[^>]+>"));
    // Items live in `roots`; the stack holds index paths to the open ones.
    QList<VTNavigationItem> roots;
    // Index paths instead of pointers, because appending to a list can move its items and leave
    // pointers dangling.
    QList<QList<qsizetype>> stack;
    // The path {0, 2, 1} means roots[0].children[2].children[1]. It must not be empty.
    auto itemAt = [&](const QList<qsizetype>& path) -> VTNavigationItem& {
        VTNavigationItem* item = &roots[path[0]];
        for (qsizetype i = 1; i < path.size(); ++i) item = &item->children[path[i]];
        return *item;
    };
    heading.enumerate(content, [&](const RegexMatch& m) {
        VTNavigationItem item;
        item.level = m.captured(content, 1).toInt();
        item.id = m.captured(content, 2);
        // Only tags go; entities such as &amp; stay as the chapter wrote them, which
        // appendNavigationItems relies on.
        item.title = tag.replaceAll(m.captured(content, 3), [](const RegexMatch&) { return QString(); });
        // A shortcut with the result the general path would reach: every open item has level 1 or
        // more, so all would be closed.
        if (item.level == 1) {
            stack.clear();
            roots.append(item);
            stack.append(QList<qsizetype>{roots.size() - 1});
            return true;
        }
        while (!stack.isEmpty() && itemAt(stack.last()).level >= item.level) stack.removeLast();
        // What is left on top has a smaller level than the new item. For h1, h3, h2 the h3 goes
        // under the h1; the h2 then closes the h3 and goes under the h1 as well.
        if (!stack.isEmpty()) {
            QList<qsizetype> path = stack.last();
            VTNavigationItem& parent = itemAt(path);
            parent.children.append(item);
            path.append(parent.children.size() - 1);
            stack.append(path);
        } else {
            roots.append(item);
            stack.append(QList<qsizetype>{roots.size() - 1});
        }
        return true;
    });
    return roots;
}

// Recursion is at most six deep, since each child has a greater level than its parent and levels
// run from 1 to 6.
void VTEPUBGenerator::appendNavigationItems(const QList<VTNavigationItem>& items, QString& nav, int indent) {
    const QString pad(indent, QLatin1Char(' '));
    for (const VTNavigationItem& item : items) {
        // The id and title are still in the chapter's escaped form; escaping again would turn
        // &amp; into &amp;amp;.
        nav += pad + QStringLiteral("<li><a href=\"content.xhtml#%1\">%2</a>\n").arg(item.id, item.title);
        // A navigation document may not hold an empty ol, so the list is written only when there
        // are children. It sits inside the li, which closes after it.
        if (!item.children.isEmpty()) {
            nav += pad + QLatin1String("  <ol>\n");
            appendNavigationItems(item.children, nav, indent + 4);
            nav += pad + QLatin1String("  </ol>\n");
        }
        nav += pad + QLatin1String("</li>\n");
    }
}

QString VTEPUBGenerator::generateNavigationDocument(const QVariantMap& metadata, const QString& /*contentPath*/,
                                                    const QVariantMap& options) {
    // Escaped once here, because it is used twice below, in the head and in the h1.
    const QString title = metadata.contains(QStringLiteral("title")) ? xmlEscape(metadata.value(QStringLiteral("title")).toString())
                                                                      : QStringLiteral("Table of Contents");
    QString nav;
    nav += QLatin1String(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"en\" lang=\"en\">\n\n"
        "<head>\n");
    nav += QStringLiteral("  <title>%1</title>\n").arg(title);
    nav += QLatin1String(
        "  <meta charset=\"UTF-8\"/>\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"/>\n"
        "  <style>\n");
    appendRules(nav,
                {{"body", {"font-family: Georgia, serif;", "line-height: 1.5;", "margin: 0;", "padding: 1em;", "color: #000;", "background-color: #fff;"}},
                 {"nav", {"margin: 1em 0;", "display: block;"}},
                 {"ol", {"list-style-type: none;", "padding-left: 1em;", "margin: 0;"}},
                 {"li", {"margin: 0.5em 0;", "display: block;"}},
                 {"a", {"color: #0000EE;", "text-decoration: underline;", "display: inline-block;"}},
                 {"a:visited", {"color: #551A8B;"}},
                 {"a:hover, a:focus", {"text-decoration: underline;", "outline: 2px solid #0000EE;", "outline-offset: 2px;"}},
                 {"h1, h2", {"font-family: Helvetica, Arial, sans-serif;", "margin: 1em 0;", "color: #000;"}}},
                QStringLiteral("    "), QStringLiteral("      "), true, false);
    nav += QLatin1String("  </style>\n</head>\n\n<body epub:type=\"frontmatter\">\n");
    nav += QLatin1String("  <nav epub:type=\"toc\" id=\"toc\" role=\"doc-toc\" aria-label=\"Table of Contents\">\n");
    nav += QStringLiteral("    <h1>%1</h1>\n").arg(title);
    // This fixed entry keeps the list from being empty when the chapter has no heading with an id.
    // The headings follow it as siblings.
    nav += QLatin1String("    <ol>\n      <li><a href=\"content.xhtml\">Content</a></li>\n");
    if (options.contains(QStringLiteral("content")))
        appendNavigationItems(navigationItems(options.value(QStringLiteral("content")).toString()), nav, 6);
    nav += QLatin1String(
        "    </ol>\n"
        "  </nav>\n"
        "  <nav epub:type=\"landmarks\" id=\"landmarks\" aria-label=\"Publication Landmarks\">\n"
        "    <h2>Landmarks</h2>\n"
        "    <ol>\n"
        "      <li><a epub:type=\"bodymatter\" href=\"content.xhtml\">Start Reading</a></li>\n"
        "    </ol>\n"
        "  </nav>\n"
        "</body>\n\n"
        "</html>");
    return nav;
}

QString VTEPUBGenerator::generateStyleCSS(const QVariantMap& options) {
    // CSS honours @charset only at the very start of the sheet, so nothing may be put before it.
    QString css = QStringLiteral("@charset \"UTF-8\";\n\n");
    appendRules(css,
                {{"body", {"font-family: Georgia, serif;", "line-height: 1.5;", "margin: 1em;", "color: #000;", "background-color: #fff;",
                           "display: block;", "width: 100%;", "height: 100%;"}},
                 {".content", {"display: block;", "width: 100%;", "max-width: 100%;", "margin: 0 auto;", "padding: 0;"}},
                 {"h1, h2, h3, h4, h5, h6",
                  {"font-family: Helvetica, Arial, sans-serif;", "margin-top: 1.5em;", "margin-bottom: 0.5em;", "color: #000;", "display: block;"}},
                 {"p", {"margin: 1em 0;", "color: #000;", "display: block;"}},
                 {"img", {"max-width: 100%;", "height: auto;", "display: block;", "margin: 1em auto;"}},
                 {".footnotes", {"margin-top: 2em;", "border-top: 1px solid #ccc;", "padding-top: 1em;", "display: block;"}},
                 {"a.footnote, sup.footnote", {"font-size: 0.9em;", "display: inline;", "vertical-align: super;", "white-space: nowrap;"}},
                 {".reversefootnote", {"text-decoration: none;"}},
                 {".page-break",
                  {"page-break-before: always;", "break-before: page;", "margin-top: 0;", "margin-bottom: 0;", "height: 0;", "display: block;"}},
                 {".vtpagebreak",
                  {"page-break-before: always;", "break-before: page;", "margin-top: 0;", "margin-bottom: 0;", "height: 0;", "display: block;"}}},
                QString(), QStringLiteral("  "), true, true);
    const QString custom = options.value(QStringLiteral("customCSS")).toString();
    // The custom text goes in as it stands, after the base rules, so it overrides them at equal
    // specificity. An @import in it has no effect, because CSS takes those only before other
    // rules.
    if (!custom.isEmpty()) css += QStringLiteral("/* Custom styles */\n") + custom + QLatin1Char('\n');
    css += QLatin1String("\n/* Footnote markers and end-note numbers */\n");
    // Placed after the custom styles so that numbering and inline markers hold against equally
    // specific custom rules. The markers' size and raised position are set only in the base rules,
    // so custom styles can still change those.
    appendRules(css,
                {{"a.footnote, sup.footnote", {"display: inline;", "white-space: nowrap;"}},
                 {".footnotes ol, div.footnotes ol, section.footnotes ol, #footnotes ol",
                  {"list-style-type: decimal;", "list-style-position: inside;", "margin: 1em 0 0;", "padding-left: 0;"}},
                 {".footnotes ol li, div.footnotes ol li, section.footnotes ol li, #footnotes ol li", {"display: list-item;", "margin: 0.4em 0;"}},
                 {".footnotes ol li > p, div.footnotes ol li > p, section.footnotes ol li > p, #footnotes ol li > p",
                  {"display: inline;", "margin: 0;", "padding: 0;"}}},
                QString(), QStringLiteral("  "), true, true);
    css += QLatin1String("/* Wrap code blocks to the page */\n");
    // With !important these also beat more specific custom rules that lack it. The fixed table
    // layout makes a long code line wrap within its cell instead of widening the table past the
    // page.
    appendRules(css,
                {{"pre",
                  {"white-space: pre-wrap !important;", "word-wrap: break-word !important;", "overflow-wrap: anywhere !important;",
                   "overflow: visible !important;", "max-width: 100% !important;", "min-width: 0;"}},
                 {"pre code, pre tt, pre > code",
                  {"white-space: pre-wrap !important;", "word-wrap: break-word !important;", "overflow-wrap: anywhere !important;",
                   "overflow: visible !important;"}},
                 {"table.hljs-ln",
                  {"display: table !important;", "width: 100% !important;", "max-width: 100% !important;", "table-layout: fixed !important;",
                   "overflow: visible !important;"}},
                 {"table.hljs-ln td.hljs-ln-numbers", {"width: 4.5em !important;", "white-space: nowrap !important;"}},
                 {"table.hljs-ln td.hljs-ln-code",
                  {"white-space: pre-wrap !important;", "word-wrap: break-word !important;", "overflow-wrap: anywhere !important;"}}},
                QString(), QStringLiteral("  "), false, false);
    return css;
}
