// The package parts written from templates: the document shell, the generated styles part and
// the completion of a reference styles part, numbering, relationships, content types,
// properties, settings, fonts and theme.
#include "app/epub_docx/VTWordConverter.h"

#include "app/epub_docx/WordMarkup.h"
#include "platform/core/Regex.h"

using platform::Regex;
using WordMarkup::PropertyKind;
using WordMarkup::PropertyList;

namespace {

// Builds each package part as one string and returns it; nothing is written to disk here. Styles
// pass through one chain: a CSS fragment is split into paragraph and run properties, these go into
// a StyleSpec, and styleBlock prints it, either into a fresh styles part or into a reference part
// that lacks the style. Numbering, relationships and content types are read from the shared
// conversion state, so the document body has to be converted before they are asked for.
// Relationships and content types test the same flags and must stay in step, because a part needs
// an entry in both.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
using WordMarkup::kMainNamespace;
using WordMarkup::kStandaloneDeclaration;
// A relationship's kind, such as "image" or "styles", is appended to this to give its full type.
const QString kRelationshipTypes =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// One style definition, written the way the styles parts are: two spaces before "<w:style",
// four before its children, a line break after each line.
struct StyleSpec {
    // Also decides which properties are printed: styleBlock writes the paragraph field for
    // "paragraph" and the table field for "table", while run properties go with any type.
    QString type;  // paragraph, character, table
    // The key that w:pStyle, w:rStyle and w:tblStyle refer to. It is printed without escaping, so
    // it must be free of quotes and angle brackets.
    QString id;
    // The display name. Word knows its built-in styles by it, which is why headings are called
    // "heading 1" here while their id is "Heading1".
    QString name;
    // Id of the parent style; when empty, no w:basedOn is printed and the style starts a chain of
    // its own.
    QString basedOn;
    QStringList flags;      // whole elements between the name and the properties
    QString paragraph;      // pPr children
    QString run;            // rPr children
    QString table;          // tblPr children
    // Marks the style Word applies where the markup names none; there should be one for each type.
    bool isDefault = false;
};

// Prints the children in the order the schema asks for: name, base, flags, paragraph, run and
// table properties. The flags and the property strings are copied as given, so a caller must pass
// them already in schema order.
QString styleBlock(const StyleSpec& s) {
    QString out = QStringLiteral("  <w:style w:type=\"%1\"%2 w:styleId=\"%3\">\n")
                      .arg(s.type, s.isDefault ? QStringLiteral(" w:default=\"1\"") : QString(), s.id);
    out += QStringLiteral("    <w:name w:val=\"%1\"/>\n").arg(s.name);
    if (!s.basedOn.isEmpty()) out += QStringLiteral("    <w:basedOn w:val=\"%1\"/>\n").arg(s.basedOn);
    for (const QString& f : s.flags) out += QStringLiteral("    %1\n").arg(f);
    // Paragraph properties handed over with another type are left out without notice.
    if (!s.paragraph.isEmpty() && s.type == QLatin1String("paragraph"))
        out += QStringLiteral("    <w:pPr>%1</w:pPr>\n").arg(s.paragraph);
    if (!s.run.isEmpty()) out += QStringLiteral("    <w:rPr>%1</w:rPr>\n").arg(s.run);
    if (!s.table.isEmpty() && s.type == QLatin1String("table"))
        out += QStringLiteral("    <w:tblPr>%1</w:tblPr>\n").arg(s.table);
    out += QStringLiteral("  </w:style>\n");
    return out;
}

// A CSS fragment as the paragraph and run properties of a style, each in schema order.
void fragmentProperties(const QString& fragment, QString& paragraph, QString& run) {
    // One fragment can hold both kinds, as when fragmentForSelector puts w:jc beside w:b. A
    // paragraph property inside w:rPr would break the schema, so they are parted here. Callers
    // that define character or table styles then drop the paragraph half.
    PropertyList p(PropertyKind::Paragraph);
    PropertyList r(PropertyKind::Run);
    WordMarkup::splitStyleFragment(fragment, p, r);
    paragraph = p.children();
    run = r.children();
}

// Border widths count in eighths of a point, so 4 is a half-point line. The two inside entries
// draw the lines between cells; without them just the outer frame would show.
const QString kTableGridBorders = QStringLiteral(
    "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/></w:tblBorders>");
// Measures are twentieths of a point: 108 leaves 5.4 points of space to the left and right of a
// cell's text, with none above or below.
const QString kTableNormalProperties = QStringLiteral(
    "<w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
    "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
    "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>");

// Definitions of the style ids the converters reference, for a styles part that lacks them.
std::optional<StyleSpec> knownStyle(const QString& id) {
    // Used one by one as well as together: "Hyperlink" takes the first and last but not the hidden
    // flag, so it still shows in the style list.
    static const QString semi[] = {QStringLiteral("<w:uiPriority w:val=\"99\"/>"),
                                   QStringLiteral("<w:semiHidden/>"),
                                   QStringLiteral("<w:unhideWhenUsed/>")};
    const QStringList hiddenFlags = {semi[0], semi[1], semi[2]};
    // Anchored at both ends, so "Heading7" or "Heading10" falls through to the comparisons below
    // and ends as unknown.
    static const Regex heading(QStringLiteral("^Heading([1-6])$"));
    if (const auto m = heading.firstMatch(id)) {
        // Outline levels count from 0 while headings count from 1: "Heading2" gets size 36, which
        // is 18 points, and outline level 1.
        const int level = m->captured(id, 1).toInt();
        const int sizes[] = {44, 36, 32, 28, 24, 20};
        return StyleSpec{"paragraph", id, QStringLiteral("heading %1").arg(level), "Normal",
                         {"<w:next w:val=\"Normal\"/>", "<w:uiPriority w:val=\"9\"/>", "<w:qFormat/>"},
                         QStringLiteral("<w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/>"
                                        "<w:outlineLvl w:val=\"%1\"/>").arg(level - 1),
                         QStringLiteral("<w:b/><w:sz w:val=\"%1\"/>").arg(sizes[level - 1]), {}, false};
    }
    // Has no base, being the root the other paragraph styles here build on.
    if (id == QLatin1String("Normal"))
        return StyleSpec{"paragraph", id, "Normal", {}, {"<w:qFormat/>"}, {}, {}, {}, true};
    if (id == QLatin1String("Quote"))
        return StyleSpec{"paragraph", id, "Quote", "Normal", {"<w:uiPriority w:val=\"29\"/>", "<w:qFormat/>"},
                         "<w:ind w:left=\"720\" w:right=\"720\"/>",
                         "<w:i/><w:color w:val=\"666666\"/>", {}, false};
    if (id == QLatin1String("Code"))
        return StyleSpec{"paragraph", id, "Code", "Normal", {},
                         "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F3F3F3\"/>"
                         "<w:spacing w:before=\"0\" w:after=\"0\"/>",
                         "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>"
                         "<w:sz w:val=\"20\"/>", {}, false};
    if (id == QLatin1String("CodeChar"))
        return StyleSpec{"character", id, "Code Char", "DefaultParagraphFont", {}, {},
                         "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>"
                         "<w:sz w:val=\"20\"/>", {}, false};
    if (id == QLatin1String("ListParagraph"))
        return StyleSpec{"paragraph", id, "List Paragraph", "Normal",
                         {"<w:uiPriority w:val=\"34\"/>", "<w:qFormat/>"},
                         "<w:ind w:left=\"720\" w:hanging=\"360\"/>", {}, {}, false};
    if (id == QLatin1String("Footnote"))
        return StyleSpec{"paragraph", id, "Footnote", "Normal", {}, "<w:spacing w:after=\"0\"/>",
                         "<w:sz w:val=\"20\"/>", {}, false};
    // These add nothing to "Normal". Being defined is enough for a reference to them to resolve.
    if (id == QLatin1String("Header") || id == QLatin1String("Footer") ||
        id == QLatin1String("Caption") || id == QLatin1String("List") ||
        id == QLatin1String("Table") || id == QLatin1String("TableCell"))
        return StyleSpec{"paragraph", id, id, "Normal", {}, {}, {}, {}, false};
    if (id == QLatin1String("TableHeader"))
        return StyleSpec{"paragraph", id, "Table Header", "Normal", {}, {}, "<w:b/>", {}, false};
    // The root of the character styles: those defined here name it as their base, so it must be
    // present wherever one of them is. completeStylesXML sees to that at its end.
    if (id == QLatin1String("DefaultParagraphFont"))
        return StyleSpec{"character", id, "Default Paragraph Font", {},
                         {"<w:uiPriority w:val=\"1\"/>", semi[1], semi[2]}, {}, {}, {}, true};
    if (id == QLatin1String("Strong"))
        return StyleSpec{"character", id, "Strong", "DefaultParagraphFont",
                         {"<w:uiPriority w:val=\"22\"/>", "<w:qFormat/>"}, {}, "<w:b/>", {}, false};
    if (id == QLatin1String("Emphasis"))
        return StyleSpec{"character", id, "Emphasis", "DefaultParagraphFont",
                         {"<w:uiPriority w:val=\"20\"/>", "<w:qFormat/>"}, {}, "<w:i/>", {}, false};
    if (id == QLatin1String("Hyperlink"))
        return StyleSpec{"character", id, "Hyperlink", "DefaultParagraphFont",
                         {semi[0], semi[2]}, {}, "<w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/>",
                         {}, false};
    // Id and name differ on purpose of lookup: the markup refers to the id, while Word matches its
    // built-in style by the lower-case name. The comment reference below follows the same pattern.
    if (id == QLatin1String("FootnoteReference"))
        return StyleSpec{"character", id, "footnote reference", "DefaultParagraphFont", hiddenFlags,
                         {}, "<w:vertAlign w:val=\"superscript\"/>", {}, false};
    if (id == QLatin1String("CommentReference"))
        return StyleSpec{"character", id, "annotation reference", "DefaultParagraphFont", hiddenFlags,
                         {}, "<w:sz w:val=\"16\"/>", {}, false};
    if (id == QLatin1String("TableNormal"))
        return StyleSpec{"table", id, "Normal Table", {}, hiddenFlags, {}, {}, kTableNormalProperties,
                         true};
    // Builds on "TableNormal", so inserting this style alone is not enough; the parent has to be
    // defined too.
    if (id == QLatin1String("TableGrid"))
        return StyleSpec{"table", id, "Table Grid", "TableNormal", {"<w:uiPriority w:val=\"39\"/>"},
                         {}, {}, kTableGridBorders, false};
    // Tells completeStylesXML to build the style from the CSS dictionary instead.
    return std::nullopt;
}

// A plain text search. The closing quote is part of it, so looking for "Heading1" does not hit
// "Heading10".
bool definesStyle(const QString& xml, const QString& id) {
    return xml.contains(QStringLiteral("w:styleId=\"%1\"").arg(id));
}

// Each block lands directly before the end tag and so after the blocks inserted earlier. Text
// without that end tag is left unchanged and no error is reported.
void insertBeforeEnd(QString& xml, const QString& block) {
    const qsizetype at = xml.indexOf(QLatin1String("</w:styles>"));
    if (at < 0) return;
    xml.insert(at, block);
}

// The filter for ids that come from CSS selectors or from markup. It lets through letters, digits,
// underscore and hyphen, so an accepted id can stand in an attribute unescaped; "p.note" and
// "Heading 1", with its space, are turned down.
const Regex& styleIdPattern() {
    static const Regex re(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return re;
}

// Inserts `child` into a properties element's children at its schema place.
QString insertProperty(const QString& children, const QString& child, PropertyKind kind) {
    // Parsing the children into a list and printing them again is what gives the new child its
    // proper place; appending it to the string could break the schema order.
    PropertyList list = PropertyList::parse(kind, children);
    list.add(child);
    return list.children();
}

}  // namespace

// Every prefix is declared on the root, so markup placed in the body can use it without a
// declaration of its own; a prefix missing here would make the part ill-formed. mc:Ignorable lets
// a reader that does not know w14 skip it, and it requires w14 and mc themselves to be declared.
QString VTWordConverter::wordDocumentTemplate() {
    QString t = kDeclaration + "\n";
    t += "<w:document xmlns:w=\"" + kMainNamespace +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
         " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
         " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
         " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
         " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
         " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
         " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
         " xmlns:v=\"urn:schemas-microsoft-com:vml\""
         " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
         " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
         " mc:Ignorable=\"w14\">\n";
    // The marker comment shows where the body goes. Code that fills the shell has to look for
    // exactly this text.
    t += "  <w:body>\n    <!--CONTENT-->\n  </w:body>\n</w:document>";
    return t;
}

// Writes the fixed definitions first, then the remaining paragraph and table entries of the
// dictionary, then its character styles, and last the block quote. An id is written once and the
// first writer wins, so a dictionary entry for "Normal" or "Code" does not alter the fixed one.
QString VTWordConverter::wordStylesTemplate(const VTWordStyles& input) {
    VTWordStyles dict = input;
    // Works on the copy, leaving the caller's dictionary as it was. Of the styles this guarantees,
    // "FootnoteReference" is the one the fixed definitions below do not supply.
    ensureRequiredStylesInDictionary(dict);
    QString out = kDeclaration + "\n";
    out += "<w:styles xmlns:w=\"" + kMainNamespace + "\">\n";
    QSet<QString> written;
    // All blocks go through here, so that printing a style and recording its id cannot drift
    // apart. A block appended directly could be defined a second time by the loops below.
    auto write = [&](const StyleSpec& s) {
        out += styleBlock(s);
        written.insert(s.id);
    };

    // The default paragraph style, 12 points; paragraphs without a style of their own take their
    // look from it.
    write({"paragraph", "Normal", "Normal", {}, {"<w:qFormat/>"}, {},
           "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"24\"/>", {}, true});
    // Half points again, from 16 points for "Heading1" to 9 for "Heading6". This set is separate
    // from the sizes in knownStyle, which apply when a reference styles part is completed.
    const int headingSizes[] = {32, 28, 24, 22, 20, 18};
    for (int n = 1; n <= 6; ++n)
        write({"paragraph", QStringLiteral("Heading%1").arg(n), QStringLiteral("heading %1").arg(n),
               "Normal", {"<w:next w:val=\"Normal\"/>", "<w:qFormat/>"},
               QStringLiteral("<w:keepNext/><w:outlineLvl w:val=\"%1\"/>").arg(n - 1),
               QStringLiteral("<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:b/><w:sz w:val=\"%1\"/>")
                   .arg(headingSizes[n - 1]),
               {}, false});
    write({"paragraph", "ListParagraph", "List Paragraph", "Normal",
           {"<w:uiPriority w:val=\"34\"/>", "<w:qFormat/>"}, "<w:ind w:left=\"720\" w:hanging=\"360\"/>",
           {}, {}, false});
    // Written by hand in schema order, borders, shading, spacing, indent, because styleBlock does
    // not sort. A new property has to be put in at its proper place.
    write({"paragraph", "Code", "Code", "Normal", {},
           "<w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/>"
           "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/>"
           "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/>"
           "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A0A0A0\"/></w:pBdr>"
           "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F3F3F3\"/>"
           "<w:spacing w:before=\"120\" w:after=\"120\"/><w:ind w:left=\"360\" w:right=\"360\"/>",
           "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/><w:sz w:val=\"20\"/>", {}, false});
    write({"paragraph", "Quote", "Quote", "Normal", {}, {},
           "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:i/><w:sz w:val=\"22\"/>", {}, false});
    write({"paragraph", "Table", "Table", "Normal", {}, {},
           "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"24\"/>", {}, false});
    // Header and cell styles build on "Table", so a change to its font reaches both.
    write({"paragraph", "TableHeader", "Table Header", "Table", {}, {}, "<w:b/>", {}, false});
    write({"paragraph", "TableCell", "Table Cell", "Table", {}, {}, {}, {}, false});
    // Needed by each character style below, which names it as its base.
    write({"character", "DefaultParagraphFont", "Default Paragraph Font", {},
           {"<w:uiPriority w:val=\"1\"/>", "<w:semiHidden/>", "<w:unhideWhenUsed/>"}, {}, {}, {}, true});
    write({"character", "CommentReference", "Comment Reference", "DefaultParagraphFont",
           {"<w:uiPriority w:val=\"99\"/>", "<w:semiHidden/>", "<w:unhideWhenUsed/>"}, {},
           "<w:b/><w:color w:val=\"auto\"/><w:sz w:val=\"20\"/>", {}, false});
    // A table style has no paragraph style to be based on.
    write({"table", "TableNormal", "Normal Table", {},
           {"<w:uiPriority w:val=\"99\"/>", "<w:semiHidden/>", "<w:unhideWhenUsed/>"}, {}, {},
           kTableNormalProperties, true});
    write({"character", "Hyperlink", "Hyperlink", "DefaultParagraphFont", {}, {},
           "<w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/>", {}, false});
    write({"character", "CodeChar", "Code Char", "DefaultParagraphFont", {}, {},
           "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/><w:color w:val=\"222222\"/>"
           "<w:sz w:val=\"20\"/>", {}, false});

    // Ids that runs refer to through w:rStyle. They are written as character styles even when they
    // stand in the paragraph dictionary, where the defaults keep "Strong" and "Emphasis"; as
    // paragraph styles they could not be applied to a run.
    static const QSet<QString> characterIds = {"Strong", "Emphasis", "FootnoteReference",
                                               "CommentReference", "Hyperlink", "CodeChar"};
    // "TableNormal" has been written above, so of these "TableGrid" is the one that reaches the
    // table branch.
    static const QSet<QString> tableIds = {"TableGrid", "TableNormal"};
    for (auto it = dict.styles.cbegin(); it != dict.styles.cend(); ++it) {
        const QString& name = it.key();
        // The second test skips dictionary keys that are CSS selectors with dots, spaces or a
        // hash, since they cannot serve as ids.
        if (written.contains(name) || !styleIdPattern().matchesEntirely(name)) continue;
        QString fragment = it.value();
        QString paragraph, run;
        if (characterIds.contains(name)) {
            // A rule for "strong" is stored among the character styles, while the default "Strong"
            // is still added to the paragraph dictionary. Looking here first lets the page's rule
            // win over the default.
            if (dict.characterStyles.contains(name)) fragment = dict.characterStyles.value(name);
            fragmentProperties(fragment, paragraph, run);
            write({"character", name, name, "DefaultParagraphFont", {}, {}, run, {}, false});
        } else if (tableIds.contains(name)) {
            fragmentProperties(fragment, paragraph, run);
            // The borders are fixed; from the fragment just the run properties are taken over.
            write({"table", name, name == QLatin1String("TableGrid") ? QStringLiteral("Table Grid") : name,
                   "TableNormal", {"<w:uiPriority w:val=\"39\"/>"}, {}, run, kTableGridBorders, false});
        } else {
            fragmentProperties(fragment, paragraph, run);
            write({"paragraph", name, name, "Normal", {}, paragraph, run, {}, false});
        }
    }
    // What is left are inline tags without a Word name, such as "u" or "sup", written under the
    // tag itself. A name already used for a paragraph style is skipped, because ids are shared by
    // all types.
    for (auto it = dict.characterStyles.cbegin(); it != dict.characterStyles.cend(); ++it) {
        const QString& name = it.key();
        if (written.contains(name) || !styleIdPattern().matchesEntirely(name)) continue;
        QString paragraph, run;
        fragmentProperties(it.value(), paragraph, run);
        write({"character", name, name, "DefaultParagraphFont", {}, {}, run, {}, false});
    }

    QString quoteFragment;
    if (dict.styles.contains("blockquote")) {
        quoteFragment = dict.styles.value("blockquote");
        if (!quoteFragment.contains("w:ind")) quoteFragment += "<w:ind w:left=\"720\"/>";
        if (!quoteFragment.contains("<w:i/>")) quoteFragment += "<w:i/>";
        if (!quoteFragment.contains("w:color")) quoteFragment += "<w:color w:val=\"666666\"/>";
    } else {
        // The look without CSS: half an inch of left indent, 720 twentieths of a point, with grey
        // italic text.
        quoteFragment = "<w:ind w:left=\"720\"/><w:i/><w:color w:val=\"666666\"/>";
    }
    QString quoteParagraph, quoteRun;
    fragmentProperties(quoteFragment, quoteParagraph, quoteRun);
    quoteParagraph = insertProperty(quoteParagraph, "<w:ind w:left=\"720\"/>", PropertyKind::Paragraph);
    // Guards against a second definition when the loop over the paragraph dictionary has already
    // written this id.
    if (!written.contains("blockquote"))
        write({"paragraph", "blockquote", "Block Quote", "Normal",
               {"<w:uiPriority w:val=\"39\"/>", "<w:qFormat/>"}, quoteParagraph, quoteRun, {}, false});
    out += "</w:styles>";
    return out;
}

// Makes display names unique in a reference styles part. The first style with a name keeps it and
// a later one is renamed to its own id: with "Quote" used by the ids "Quote" and "blockquote", the
// second is shown as "blockquote". References go by id and are not affected.
QString VTWordConverter::wordSanitizeStylesXML(const QString& xml) {
    if (xml.isEmpty()) return xml;
    QString text = xml;
    // These two are removed before names are compared, so they cannot claim a name that a
    // remaining style also uses.
    for (const char* id : {"Code1", "Code2"}) {
        // The part before the id cannot cross a closing angle bracket, so the id must belong to
        // the same opening tag. The lazy body then ends at that style's own end tag instead of the
        // last one in the file.
        const Regex block(QStringLiteral("<w:style\\b[^>]*w:styleId=\"%1\"[^>]*>.*?</w:style>")
                              .arg(QLatin1String(id)),
                          platform::RegexDotAll);
        text = block.replaceAll(text, QString());
    }
    // The word boundary keeps the w:styles root from matching; otherwise the first match would
    // begin at the root.
    static const Regex styleBlockPattern(QStringLiteral("<w:style\\b[^>]*>.*?</w:style>"),
                                         platform::RegexDotAll);
    static const Regex idPattern(QStringLiteral("w:styleId=\"([^\"]+)\""));
    static const Regex namePattern(QStringLiteral("<w:name w:val=\"([^\"]*)\""));
    // Holds the names met so far. Matches are handled in document order, which is what makes the
    // first style the keeper of its name.
    QSet<QString> seen;
    return styleBlockPattern.replaceAll(text, [&](const platform::RegexMatch& m) {
        QString block = m.captured(text);
        const auto idMatch = idPattern.firstMatch(block);
        const auto nameMatch = namePattern.firstMatch(block);
        // A block without an id or a name cannot be compared or renamed and passes through
        // unchanged.
        if (!idMatch || !nameMatch) return block;
        const QString id = idMatch->captured(block, 1);
        const QString name = nameMatch->captured(block, 1);
        if (seen.contains(name)) {
            // The name pattern stops at the closing quote and leaves out the end of the tag, so
            // the replacement must stop there too.
            block.replace(nameMatch->start(), nameMatch->length(),
                          QStringLiteral("<w:name w:val=\"%1\"").arg(id));
        } else {
            seen.insert(name);
        }
        return block;
    });
}

// Changes the "ListParagraph" block alone and returns the text as it was when there is none. The
// left indent becomes w:start, the form numberingLevelXML also writes, and missing spacing and run
// properties are added.
QString VTWordConverter::wordNormalizeListParagraphInStylesXML(const QString& xml) {
    static const Regex listBlock(
        QStringLiteral("<w:style\\b[^>]*w:styleId=\"ListParagraph\"[^>]*>.*?</w:style>"),
        platform::RegexDotAll);
    // The group carries over attributes that stand before w:left, such as w:hanging, so just the
    // attribute's name changes and its value stays.
    static const Regex indLeft(QStringLiteral("<w:ind\\b([^>]*?)\\bw:left="));
    static const Regex pPr(QStringLiteral("<w:pPr>(.*?)</w:pPr>"), platform::RegexDotAll);
    const auto m = listBlock.firstMatch(xml);
    if (!m) return xml;
    QString block = m->captured(xml);
    block = indLeft.replaceAll(block, QStringLiteral("<w:ind$1w:start="));
    // Existing spacing is respected. The added value is 6 points after the paragraph, 120
    // twentieths, and it needs a w:pPr to go into; a block without one stays without spacing.
    if (!block.contains(QLatin1String("w:spacing"))) {
        // Spacing goes to its place among the paragraph properties, not first.
        block = pPr.replaceAll(block, [&](const platform::RegexMatch& pm) {
            const QString inner = pm.captured(block, 1);
            return QStringLiteral("<w:pPr>%1</w:pPr>")
                .arg(insertProperty(inner, "<w:spacing w:before=\"0\" w:after=\"120\"/>",
                                    PropertyKind::Paragraph));
        });
    }
    // The end of the block is the right place, since run properties follow the paragraph
    // properties in a paragraph style. Searching for the tag's beginning also finds a self-closed
    // one.
    if (!block.contains(QLatin1String("<w:rPr")))
        block.replace(QLatin1String("</w:style>"), QLatin1String("<w:rPr></w:rPr></w:style>"));
    // The match positions belong to the original text, so the edited block is put into an
    // untouched copy of it.
    QString result = xml;
    result.replace(m->start(), m->length(), block);
    return result;
}

// Adds definitions and leaves those already in the part alone, so a reference document keeps its
// own look. The order matters: first the styles needed in any case, then those the markup names,
// and last the parents that the added ones rely on.
QString VTWordConverter::completeStylesXML(const QString& xml, const QString& referencingMarkup,
                                           const VTWordStyles& styles) {
    QString text = xml;
    // Either id will do; a part that has "List" gets no second list style.
    if (!definesStyle(text, "ListParagraph") && !definesStyle(text, "List"))
        insertBeforeEnd(text, styleBlock({"paragraph", "ListParagraph", "List Paragraph", "Normal",
                                          {"<w:uiPriority w:val=\"34\"/>", "<w:qFormat/>"},
                                          "<w:ind w:left=\"720\" w:hanging=\"360\"/>", {}, {}, false}));
    // The result is dereferenced without a test, which holds as long as knownStyle has an entry
    // for this id. The same goes for "Hyperlink" and for the two parents at the end.
    if (!definesStyle(text, "FootnoteReference"))
        insertBeforeEnd(text, styleBlock(*knownStyle("FootnoteReference")));
    if (!definesStyle(text, "Hyperlink"))
        insertBeforeEnd(text, styleBlock(*knownStyle("Hyperlink")));
    // Not marked as default, unlike the entry in knownStyle, so a part whose default paragraph
    // style has another id does not end up with two defaults.
    if (!definesStyle(text, "Normal"))
        insertBeforeEnd(text, styleBlock({"paragraph", "Normal", "Normal", {},
                                          {"<w:qFormat/>", "<w:rsid w:val=\"00000000\"/>"}, {},
                                          "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"24\"/>",
                                          {}, false}));

    // Every style the document, its notes and comments name must be defined, with its kind.
    QList<QPair<QString, QString>> wanted;  // kind, id
    // An id is taken once, with the kind under which it is first found. Paragraph references are
    // scanned first, so an id used both ways is defined as a paragraph style.
    QSet<QString> seen;
    for (const char* kind : {"pStyle", "rStyle", "tblStyle"}) {
        // Matches the reference exactly as written with w:val as the first attribute and one space
        // before it; the converters' markup must keep that form.
        const QString marker = QStringLiteral("<w:%1 w:val=\"").arg(QLatin1String(kind));
        qsizetype at = 0;
        while ((at = referencingMarkup.indexOf(marker, at)) >= 0) {
            at += marker.size();
            const qsizetype end = referencingMarkup.indexOf(u'"', at);
            // An unterminated value ends the scan for this kind, as there is no id to read.
            if (end < 0) break;
            const QString id = referencingMarkup.mid(at, end - at);
            if (!seen.contains(id)) {
                seen.insert(id);
                wanted.append({QLatin1String(kind), id});
            }
            // Continues from the closing quote, so the position moves forward on every pass and
            // the loop ends.
            at = end;
        }
    }
    for (const auto& [kind, id] : wanted) {
        // The first test is made on the growing text, so a style inserted in an earlier pass is
        // not added again.
        if (definesStyle(text, id) || !styleIdPattern().matchesEntirely(id)) continue;
        // A definition from the table goes before one from the CSS dictionary, even when the
        // dictionary has the same id.
        if (auto known = knownStyle(id)) {
            insertBeforeEnd(text, styleBlock(*known));
            continue;
        }
        QString paragraph, run;
        if (kind == QLatin1String("rStyle")) {
            // Looks among the character styles, then among the paragraph styles, and otherwise
            // takes an empty fragment. The last still gives a bare style, so the reference
            // resolves.
            fragmentProperties(styles.characterStyles.value(id, styles.styles.value(id)), paragraph, run);
            insertBeforeEnd(text, styleBlock({"character", id, id, "DefaultParagraphFont", {}, {}, run, {}, false}));
        } else if (kind == QLatin1String("tblStyle")) {
            // An unknown table style gets the plain grid, whatever the dictionary says about it.
            insertBeforeEnd(text, styleBlock({"table", id, id, "TableNormal", {}, {}, {}, kTableGridBorders, false}));
        } else {
            fragmentProperties(styles.styles.value(id), paragraph, run);
            insertBeforeEnd(text, styleBlock({"paragraph", id, id, "Normal", {}, paragraph, run, {}, false}));
        }
    }
    // Styles the inserted ones are based on.
    for (const char* base : {"DefaultParagraphFont", "TableNormal"}) {
        const QString id = QLatin1String(base);
        // This has to come after all other insertions, because any of them may name one of these
        // parents. The search uses the exact form styleBlock prints. One pass is enough, since
        // neither parent has a base of its own.
        if (!definesStyle(text, id) && text.contains(QStringLiteral("<w:basedOn w:val=\"%1\"/>").arg(id)))
            insertBeforeEnd(text, styleBlock(*knownStyle(id)));
    }
    return text;
}

// --- Numbering -----------------------------------------------------------------------------

QString VTWordConverter::wordOrderedLvlTextForIlvl(long level) {
    // The percent signs are Word's own placeholders for the counters of the levels, not arguments
    // for QString, so these strings are returned without calling arg on them.
    if (level <= 0) return QStringLiteral("%1.");
    if (level == 1) return QStringLiteral("%1.%2");
    if (level == 2) return QStringLiteral("%1.%2.%3");
    // The first percent sign is left standing and the second belongs to the argument: level 3
    // gives "%4.", which shows that level's own counter alone.
    return QStringLiteral("%%1.").arg(level + 1);
}

QString VTWordConverter::wordBulletLvlTextForIlvl(long level) {
    static const QString bullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"),
                                      QStringLiteral("\u25AA")};
    // The marks repeat every three levels, so level 4 takes the second one. Adding 3 before the
    // second remainder keeps a negative level inside the array: -1 gives 2.
    const long i = ((level % 3) + 3) % 3;
    return bullets[i];
}

// Positions are twentieths of a point. Up to level 2 the indent grows by half an inch a level,
// 1440 for level 1, with the tab at 0; from level 3 tab and indent are equal, 2520 for level 5.
// Either pointer may be null when the caller does not want that value.
void VTWordConverter::wordNumberingLevelGeometryForIlvl(long level, long* tabPos, long* indent) {
    long tab = 0;
    long ind = 0;
    if (level <= 2) {
        tab = 0;
        ind = 720 * (level + 1);
    } else {
        tab = ind = 720 + 360 * level;
    }
    if (tabPos) *tabPos = tab;
    if (indent) *indent = ind;
}

namespace {

// Prints one w:lvl with its children in schema order. Format and text go in unescaped, so they
// must be free of markup characters.
QString numberingLevelXML(long level, bool bulleted, const QString& format, const QString& text) {
    long tab = 0, indent = 0;
    VTWordConverter::wordNumberingLevelGeometryForIlvl(level, &tab, &indent);
    QString x = QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/>").arg(level);
    x += QStringLiteral("<w:numFmt w:val=\"%1\"/>").arg(format);
    // The text itself contains placeholders like "%1". Each element is therefore filled in
    // separately and then appended; calling arg again on the joined string would replace Word's
    // placeholder with a number.
    x += QStringLiteral("<w:lvlText w:val=\"%1\"/>").arg(text);
    x += QStringLiteral("<w:lvlJc w:val=\"start\"/>");
    // The hanging indent of 360, a quarter of an inch, sets the number or bullet in front of the
    // text, so wrapped lines align with the first word.
    x += QStringLiteral("<w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"%1\"/></w:tabs>"
                        "<w:ind w:start=\"%2\" w:hanging=\"360\"/></w:pPr>")
             .arg(tab)
             .arg(indent);
    // Levels from 3 on carry no run properties. Below that a bullet names the Symbol font and a
    // number gets an empty element.
    if (level < 3)
        x += !bulleted ? QStringLiteral("<w:rPr></w:rPr>")
                       : QStringLiteral("<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" "
                                        "w:cs=\"Symbol\" w:hint=\"default\"/></w:rPr>");
    x += QStringLiteral("</w:lvl>");
    return x;
}

}  // namespace

// An unordered list has bullets on levels 0 to 2 and turns to numbers below them: level 3 is
// decimal with the text "%4." for ordered and unordered lists alike.
QString VTWordConverter::wordNumberingLevelXMLForIlvl(long level, bool ordered) {
    const bool bulleted = !ordered && level < 3;
    return numberingLevelXML(level, bulleted, bulleted ? QStringLiteral("bullet") : QStringLiteral("decimal"),
                             bulleted ? wordBulletLvlTextForIlvl(level) : wordOrderedLvlTextForIlvl(level));
}

// The level markup is built once, on the first call, with the bulleted set at index 0 and the
// numbered one at index 1. Later calls put a new id around the stored text.
QString VTWordConverter::wordAbstractNumberingDefinitionForId(long id, bool ordered) {
    // The nine levels are the same for every list of a kind.
    static const QString levels[2] = {[] {
                                          QString l;
                                          for (long level = 0; level <= 8; ++level) l += wordNumberingLevelXMLForIlvl(level, false);
                                          return l;
                                      }(),
                                      [] {
                                          QString l;
                                          for (long level = 0; level <= 8; ++level) l += wordNumberingLevelXMLForIlvl(level, true);
                                          return l;
                                      }()};
    // The id is filled in before the levels are added. Their text holds placeholders that arg
    // would otherwise take for its own.
    return QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\">").arg(id) + levels[ordered ? 1 : 0] +
           QStringLiteral("</w:abstractNum>");
}

// For lists with a number format of their own: the given level uses it and the other eight stay
// decimal. Each level shows just its own counter, level 1 as "%2.", unlike the compound numbers of
// the overload above. A level outside 0 to 8 leaves all nine decimal.
QString VTWordConverter::wordAbstractNumberingDefinitionForId(long id, long level, const QString& format) {
    QString x = QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\">").arg(id);
    for (long l = 0; l <= 8; ++l)
        x += numberingLevelXML(l, false, l == level ? format : QStringLiteral("decimal"),
                               QStringLiteral("%%1.").arg(l + 1));
    return x + QStringLiteral("</w:abstractNum>");
}

// Joins the finished elements collected in the state. The schema wants every abstract definition
// before the first instance, so the two lists cannot be merged or swapped.
QString VTWordConverter::wordNumberingTemplate() {
    const WordConversionState& s = state();
    QString x = kStandaloneDeclaration + "<w:numbering xmlns:w=\"" + kMainNamespace + "\">";
    for (const QString& a : s.abstractNumberings) x += a;
    for (const QString& n : s.numberingInstances) x += n;
    x += QStringLiteral("</w:numbering>");
    return x;
}

// --- Relationships, content types, properties ------------------------------------------------

// Kept whole like text: a link target cut short would lead somewhere else.
QString VTWordConverter::encodeXMLAttribute(const QString& text) {
    return escapedXMLCharacters(text, false);
}

// Ids written in the document must match those given here. The fixed parts hold rId1, rId2 and
// rId4 to rId9, so ids handed out for links and images have to keep clear of these and of
// "rIdComments".
QString VTWordConverter::wordDocumentRelsTemplate() {
    const WordConversionState& s = state();
    // Puts the target in unescaped, which suits the constant file names passed below; an address
    // from a book goes through the encoded form further down.
    auto rel = [](const QString& id, const QString& type, const QString& target) {
        return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"/>\n")
            .arg(id, kRelationshipTypes, type, target);
    };
    QString x = kStandaloneDeclaration + "\n";
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
    x += rel("rId1", "styles", "styles.xml");
    x += rel("rId2", "settings", "settings.xml");
    x += rel("rId4", "theme", "theme/theme1.xml");
    x += rel("rId5", "fontTable", "fontTable.xml");
    // Header and footer come as a pair under one flag. Each flag tested here has its counterpart
    // in contentTypesTemplate.
    if (s.usesHeaderFooter) {
        x += rel("rId6", "header", "header1.xml");
        x += rel("rId7", "footer", "footer1.xml");
    }
    if (s.usesNumbering) x += rel("rId8", "numbering", "numbering.xml");
    if (s.usesFootnotes) x += rel("rId9", "footnotes", "footnotes.xml");
    // External mode tells Word that the target is an address and not a part of the package. The
    // address is encoded because a bare ampersand in a query would make the part ill-formed.
    for (const auto& [id, url] : s.hyperlinkTargets)
        x += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2hyperlink\" Target=\"%3\" "
                            "TargetMode=\"External\"/>\n")
                 .arg(id, kRelationshipTypes, encodeXMLAttribute(url));
    // The media file must be stored under exactly this name: id "7" without an extension is
    // expected as media/image7.png. An empty extension counts as png.
    for (const VTWordImageRecord& image : s.imageMap)
        x += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2image\" Target=\"media/image%3.%4\"/>\n")
                 .arg(image.relationshipId, kRelationshipTypes, image.id,
                      image.extension.isEmpty() ? QStringLiteral("png") : image.extension);
    if (s.usesComments) x += rel("rIdComments", "comments", "comments.xml");
    x += "</Relationships>";
    return x;
}

// A Default gives the type for a file extension, an Override the type for one part. Part names
// start at the package root, while relationship targets are relative to the word folder, so
// "styles.xml" there is "/word/styles.xml" here.
QString VTWordConverter::contentTypesTemplate() {
    const WordConversionState& s = state();
    const QString office = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    auto def = [](const QString& ext, const QString& type) {
        return QStringLiteral("  <Default Extension=\"%1\" ContentType=\"%2\" />\n").arg(ext, type);
    };
    auto over = [](const QString& part, const QString& type) {
        return QStringLiteral("  <Override PartName=\"%1\" ContentType=\"%2\" />\n").arg(part, type);
    };
    QString x = kDeclaration + "\n";
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n";
    // Needed for the relationship files, which have no Override of their own. The generic xml type
    // after it covers parts that are not named below.
    x += def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    x += def("xml", "application/xml");
    x += def("png", "image/png");
    x += def("jpg", "image/jpeg");
    x += def("jpeg", "image/jpeg");
    x += def("gif", "image/gif");
    // A media file whose extension has no content type makes the package unreadable.
    static const QHash<QString, QString> moreImages = {
        {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"}, {"webp", "image/webp"}, {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"}};
    QSet<QString> added;
    // Adds a type for each further image extension in use, once, because a package may not declare
    // an extension twice. The six common ones above are not in the table and so cannot be
    // repeated. Lower-casing makes "TIFF" and "tiff" one entry.
    for (const VTWordImageRecord& image : s.imageMap) {
        const QString ext = image.extension.toLower();
        if (added.contains(ext) || !moreImages.contains(ext)) continue;
        added.insert(ext);
        x += def(ext, moreImages.value(ext));
    }
    x += over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    x += over("/docProps/app.xml", office + "extended-properties+xml");
    x += over("/word/document.xml", office + "wordprocessingml.document.main+xml");
    x += over("/word/styles.xml", office + "wordprocessingml.styles+xml");
    x += over("/word/settings.xml", office + "wordprocessingml.settings+xml");
    x += over("/word/theme/theme1.xml", office + "theme+xml");
    x += over("/word/fontTable.xml", office + "wordprocessingml.fontTable+xml");
    // Under the same conditions as in wordDocumentRelsTemplate: an Override for a part that was
    // not written, or a written part typed as plain xml, would leave the package inconsistent.
    if (s.usesHeaderFooter) {
        x += over("/word/header1.xml", office + "wordprocessingml.header+xml");
        x += over("/word/footer1.xml", office + "wordprocessingml.footer+xml");
    }
    if (s.usesFootnotes) x += over("/word/footnotes.xml", office + "wordprocessingml.footnotes+xml");
    if (s.usesNumbering) x += over("/word/numbering.xml", office + "wordprocessingml.numbering+xml");
    if (s.usesComments) x += over("/word/comments.xml", office + "wordprocessingml.comments+xml");
    x += "</Types>";
    return x;
}

// A key missing from the map gives an empty string, so its element is written without content. The
// texts are encoded first, since a title may hold an ampersand or an angle bracket.
QString VTWordConverter::wordCorePropertiesTemplate(const QVariantMap& properties) {
    const QString title = encodeXMLText(properties.value("title").toString());
    const QString author = encodeXMLText(properties.value("author").toString());
    // Used for both creation and modification time. Both elements declare the W3CDTF type, so the
    // caller has to pass a date in that form, year first with hyphens; it is not checked here.
    const QString date = encodeXMLText(properties.value("date").toString());
    QString x = kDeclaration + "\n";
    x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"\n"
         "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "  xmlns:dcterms=\"http://purl.org/dc/terms/\"\n"
         "  xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\"\n"
         "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    x += QStringLiteral("  <dc:title>%1</dc:title>\n").arg(title);
    x += QStringLiteral("  <dc:creator>%1</dc:creator>\n").arg(author);
    x += QStringLiteral("  <cp:lastModifiedBy>%1</cp:lastModifiedBy>\n").arg(author);
    x += QStringLiteral("  <cp:revision>1</cp:revision>\n");
    x += QStringLiteral("  <dcterms:created xsi:type=\"dcterms:W3CDTF\">%1</dcterms:created>\n").arg(date);
    x += QStringLiteral("  <dcterms:modified xsi:type=\"dcterms:W3CDTF\">%1</dcterms:modified>\n").arg(date);
    x += "</cp:coreProperties>";
    return x;
}

// The properties are not used; the text is the same for every document.
QString VTWordConverter::wordAppPropertiesTemplate(const QVariantMap&) {
    return kDeclaration +
           "\n<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">\n"
           "  <Application>Vantry</Application>\n</Properties>";
}

// The tab stop is half an inch, 720 twentieths of a point. Compatibility mode 15 makes Word lay
// the document out by its current rules instead of opening it in compatibility mode. The children
// stand in schema order.
QString VTWordConverter::wordSettingsTemplate() {
    return kStandaloneDeclaration + "\n<w:settings xmlns:w=\"" + kMainNamespace +
           "\"><w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"720\"/><w:compat>"
           "<w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
           "w:val=\"15\"/></w:compat><w:themeFontLang w:val=\"en-US\" w:eastAsia=\"en-US\" "
           "w:bidi=\"ar-SA\"/></w:settings>";
}

// Describes fonts so that a reader without them can choose a similar one by class, pitch and
// coverage. It embeds nothing.
QString VTWordConverter::wordFontTableTemplate() {
    struct Font {
        // One field for each value that differs between the entries; the other signature words and
        // the character set are the same for all and sit in the format string. A font that needs
        // other values there calls for a new field.
        const char *name, *panose, *family, *pitch, *usb1;
    };
    const Font fonts[] = {{"Times New Roman", "02020603050405020304", "roman", "variable", "C0007841"},
                          {"Calibri", "020F0502020204030204", "swiss", "variable", "C000247B"},
                          {"Courier New", "02070309020205020404", "modern", "fixed", "C0007843"}};
    QString x = kStandaloneDeclaration + "\n<w:fonts xmlns:w=\"" + kMainNamespace + "\">\n";
    for (const Font& f : fonts)
        x += QStringLiteral("  <w:font w:name=\"%1\"><w:panose1 w:val=\"%2\"/><w:charset w:val=\"00\"/>"
                            "<w:family w:val=\"%3\"/><w:pitch w:val=\"%4\"/><w:sig w:usb0=\"E0002AFF\" "
                            "w:usb1=\"%5\" w:usb2=\"00000009\" w:usb3=\"00000000\" w:csb0=\"000001FF\" "
                            "w:csb1=\"00000000\"/></w:font>\n")
                 .arg(QLatin1String(f.name), QLatin1String(f.panose), QLatin1String(f.family),
                      QLatin1String(f.pitch), QLatin1String(f.usb1));
    x += "</w:fonts>";
    return x;
}

// Builds the theme from small helpers for the repeated fragments. The schema requires at least
// three entries in each of the fill, line, effect and background lists, and each has exactly
// three, so none can be dropped. Entries are referred to by position, so their order matters as
// well.
QString VTWordConverter::wordThemeTemplate() {
    // phClr stands for the colour of whatever object uses the style, so one entry serves every
    // accent colour. The argument holds the changes applied to that colour.
    auto solidScheme = [](const QString& mods) {
        return QStringLiteral("<a:solidFill><a:schemeClr val=\"phClr\">%1</a:schemeClr></a:solidFill>").arg(mods);
    };
    // Positions are thousandths of a percent: 35000 lies at 35 percent. The stops of a gradient
    // are passed in rising order from 0 to 100000.
    auto stop = [](int pos, const QString& mods) {
        return QStringLiteral("<a:gs pos=\"%1\"><a:schemeClr val=\"phClr\">%2</a:schemeClr></a:gs>").arg(pos).arg(mods);
    };
    // Widths are in EMU, 12700 to a point: 9525 is 0.75 point, 25400 is 2 points and 38100 is 3
    // points. The thinnest line alone is darkened slightly; the others keep the plain colour.
    auto line = [&](int width) {
        return QStringLiteral("<a:ln w=\"%1\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">%2"
                              "<a:prstDash val=\"solid\"/></a:ln>")
            .arg(width)
            .arg(solidScheme(width == 9525 ? "<a:shade val=\"95000\"/><a:satMod val=\"105000\"/>" : ""));
    };
    // Blur and distance are in EMU. The direction is in 60000ths of a degree, so 5400000 is 90
    // degrees, straight down. Alpha is in thousandths of a percent, 38000 being 38 percent opaque.
    auto shadow = [](int blur, int dist, int alpha) {
        return QStringLiteral("<a:effectLst><a:outerShdw blurRad=\"%1\" dist=\"%2\" dir=\"5400000\" "
                              "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"%3\"/>"
                              "</a:srgbClr></a:outerShdw></a:effectLst>")
            .arg(blur)
            .arg(dist)
            .arg(alpha);
    };
    QString x = kStandaloneDeclaration + "\n";
    x += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">";
    x += "<a:themeElements>";
    // The twelve colours have fixed roles and a fixed order in the schema. The first two follow
    // the system's text and window colours, with lastClr as the value to use where the system does
    // not supply one.
    x += "<a:clrScheme name=\"Office\">"
         "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
         "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
         "</a:clrScheme>";
    // The major font is meant for headings and the minor one for body text. The styles written
    // above name their fonts outright, so these apply where something refers to a theme font.
    x += "<a:fontScheme name=\"Office\">"
         "<a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
         "</a:fontScheme>";
    // The fills run from plain to strong, first a solid colour and then two gradients.
    x += "<a:fmtScheme name=\"Office\"><a:fillStyleLst>";
    x += solidScheme("");
    // The angle is in 60000ths of a degree, so 16200000 turns the gradient by 270 degrees and it
    // runs from bottom to top.
    x += "<a:gradFill rotWithShape=\"1\"><a:gsLst>" +
         stop(0, "<a:tint val=\"50000\"/><a:satMod val=\"300000\"/>") +
         stop(35000, "<a:tint val=\"37000\"/><a:satMod val=\"300000\"/>") +
         stop(100000, "<a:tint val=\"15000\"/><a:satMod val=\"350000\"/>") +
         "</a:gsLst><a:lin ang=\"16200000\" scaled=\"1\"/></a:gradFill>";
    x += "<a:gradFill rotWithShape=\"1\"><a:gsLst>" +
         stop(0, "<a:shade val=\"51000\"/><a:satMod val=\"130000\"/>") +
         stop(80000, "<a:shade val=\"93000\"/><a:satMod val=\"130000\"/>") +
         stop(100000, "<a:shade val=\"94000\"/><a:satMod val=\"135000\"/>") +
         "</a:gsLst><a:lin ang=\"16200000\" scaled=\"0\"/></a:gradFill>";
    x += "</a:fillStyleLst><a:lnStyleLst>" + line(9525) + line(25400) + line(38100) + "</a:lnStyleLst>";
    x += "<a:effectStyleLst>";
    x += "<a:effectStyle>" + shadow(40000, 20000, 38000) + "</a:effectStyle>";
    x += "<a:effectStyle>" + shadow(40000, 23000, 35000) + "</a:effectStyle>";
    // The third and strongest effect adds lighting and a bevel to the shadow. The schema wants the
    // effect list first, then the scene, then the shape's own 3D settings.
    x += "<a:effectStyle>" + shadow(40000, 23000, 35000) +
         "<a:scene3d><a:camera prst=\"orthographicFront\"><a:rot lat=\"0\" lon=\"0\" rev=\"0\"/></a:camera>"
         "<a:lightRig rig=\"threePt\" dir=\"t\"><a:rot lat=\"0\" lon=\"0\" rev=\"1200000\"/></a:lightRig>"
         "</a:scene3d><a:sp3d><a:bevelT w=\"63500\" h=\"25400\"/></a:sp3d></a:effectStyle>";
    // Backgrounds have a list of their own, separate from the shape fills above even though both
    // start with the same solid entry.
    x += "</a:effectStyleLst><a:bgFillStyleLst>";
    x += solidScheme("");
    // A circular gradient spreads from the rectangle given as insets from the edges. Here it
    // shrinks to a point centred across the area and 80 percent of its height above the top edge,
    // so the light seems to fall from above.
    x += "<a:gradFill rotWithShape=\"1\"><a:gsLst>" +
         stop(0, "<a:tint val=\"40000\"/><a:satMod val=\"350000\"/>") +
         stop(40000, "<a:tint val=\"45000\"/><a:shade val=\"99000\"/><a:satMod val=\"350000\"/>") +
         stop(100000, "<a:shade val=\"20000\"/><a:satMod val=\"255000\"/>") +
         "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" b=\"180000\"/>"
         "</a:path></a:gradFill>";
    // The same kind of gradient with all insets at 50 percent, which puts its centre in the middle
    // of the area.
    x += "<a:gradFill rotWithShape=\"1\"><a:gsLst>" + stop(0, "<a:tint val=\"80000\"/><a:satMod val=\"300000\"/>") +
         stop(100000, "<a:shade val=\"30000\"/><a:satMod val=\"200000\"/>") +
         "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/>"
         "</a:path></a:gradFill>";
    x += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements>";
    x += "<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return x;
}
