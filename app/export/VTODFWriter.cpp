/*
 * Writes a QTextDocument as an OpenDocument text package. Writer walks the frames, blocks and
 * fragments once and produces the body XML, collecting on the way the styles, list styles,
 * pictures and formula objects that the body names. Those collections are complete only after the
 * walk, so content() has to run before pictures(), formulas() and the manifest are used. writeODT
 * then packs these parts, together with the fixed styles and the metadata, into a zip file beside
 * the target and renames it into place. Names act as the links between the parts: a style, picture
 * or object name written in the body must be the same in the part that defines it.
 */
#include "app/export/VTODFWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUuid>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "app/document/TWZipCreator.h"
#include "app/export/VTRichTextDocument.h"

namespace {

// A paragraph style's parent, kept among its properties so that equal styles share a name.
constexpr const char* kParentKey = "vantry:parent";

// Used twice, as the content of the package's mimetype entry and as the type of the root entry in
// the manifest; the two have to agree.
constexpr const char* kMimeType = "application/vnd.oasis.opendocument.text";

// Prefix and address pairs. Element names are written elsewhere as plain strings such as "text:p",
// so a prefix that is missing here would leave the XML with an undeclared namespace.
const char* const kNamespaces[][2] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
};

// Has to be called while the root's start tag is still open, so that the declarations land on the
// root and cover everything inside it.
void writeNamespaces(QXmlStreamWriter& xml) {
    for (const auto& ns : kNamespaces)
        xml.writeNamespace(QString::fromLatin1(ns[1]), QString::fromLatin1(ns[0]));
}

// XML 1.0 has no place for most control characters; the text keeps the rest.
QString xmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Tab, line feed and carriage return are the three characters below 0x20 that XML 1.0
        // allows.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
        // These two code units are not XML characters either. Surrogate pairs pass through unit by
        // unit, so characters beyond the basic plane are kept.
        if (u == 0xFFFE || u == 0xFFFF) continue;
        out += c;
    }
    return out;
}

// One decimal and a decimal point whatever the locale, as the format needs: 18 becomes "18.0pt".
QString points(double value) { return QString::number(value, 'f', 1) + QLatin1String("pt"); }

constexpr const char* kMathMLNamespace = "http://www.w3.org/1998/Math/MathML";

// A formula object's content: the MathML as parsed and written again with only MathML's own
// presentation elements and attributes (no links, no foreign markup, no entities); empty when
// the text is no MathML.
QByteArray formulaContent(const QString& mathml) {
    // A list of what may pass rather than of what may not: an element that is absent here, such as
    // annotation-xml, is dropped together with its content.
    static const QSet<QString> elements = {
        QStringLiteral("math"), QStringLiteral("mi"), QStringLiteral("mn"), QStringLiteral("mo"), QStringLiteral("ms"),
        QStringLiteral("mtext"), QStringLiteral("mspace"), QStringLiteral("mrow"), QStringLiteral("mfrac"),
        QStringLiteral("msqrt"), QStringLiteral("mroot"), QStringLiteral("mstyle"), QStringLiteral("merror"),
        QStringLiteral("mpadded"), QStringLiteral("mphantom"), QStringLiteral("mfenced"), QStringLiteral("menclose"),
        QStringLiteral("msub"), QStringLiteral("msup"), QStringLiteral("msubsup"), QStringLiteral("munder"),
        QStringLiteral("mover"), QStringLiteral("munderover"), QStringLiteral("mmultiscripts"),
        QStringLiteral("mprescripts"), QStringLiteral("none"), QStringLiteral("mtable"), QStringLiteral("mtr"),
        QStringLiteral("mlabeledtr"), QStringLiteral("mtd"), QStringLiteral("semantics"), QStringLiteral("annotation")};
    static const QSet<QString> attributes = {
        QStringLiteral("display"), QStringLiteral("mathvariant"), QStringLiteral("mathsize"),
        QStringLiteral("stretchy"), QStringLiteral("fence"), QStringLiteral("separator"), QStringLiteral("lspace"),
        QStringLiteral("rspace"), QStringLiteral("minsize"), QStringLiteral("maxsize"), QStringLiteral("largeop"),
        QStringLiteral("movablelimits"), QStringLiteral("accent"), QStringLiteral("accentunder"),
        QStringLiteral("linethickness"), QStringLiteral("displaystyle"), QStringLiteral("scriptlevel"),
        QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("depth"), QStringLiteral("columnalign"),
        QStringLiteral("rowalign"), QStringLiteral("columnspacing"), QStringLiteral("rowspacing"),
        QStringLiteral("columnlines"), QStringLiteral("rowlines"), QStringLiteral("frame"), QStringLiteral("notation"),
        QStringLiteral("open"), QStringLiteral("close"), QStringLiteral("separators"), QStringLiteral("form"),
        QStringLiteral("symmetric"), QStringLiteral("encoding"), QStringLiteral("columnspan"),
        QStringLiteral("rowspan")};
    const QString ns = QString::fromLatin1(kMathMLNamespace);
    QXmlStreamReader in(mathml);
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    // depth counts the source elements that were written and are still open; skipping counts the
    // open elements inside a dropped one. While skipping is above 0 nothing is written.
    int depth = 0, skipping = 0;
    bool root = false;
    while (!in.atEnd()) {
        const QXmlStreamReader::TokenType token = in.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = in.name().toString();
            // Elements without a namespace are accepted as MathML, since formulas are often
            // written without the declaration. A math element inside another one is not.
            const bool known = (in.namespaceUri() == ns || in.namespaceUri().isEmpty()) && elements.contains(name) &&
                               (depth == 0 || name != QLatin1String("math"));
            // The first element decides: anything but math means the text is no formula.
            if (!root && name != QLatin1String("math")) return {};
            if (skipping || !known) {
                // Counts known elements too while inside a dropped one, so that the end tags
                // balance. For a dropped element holding one mi, the count goes 1, 2, 1, 0, and
                // writing resumes after the outer end tag.
                ++skipping;
                continue;
            }
            if (!root) {
                root = true;
                // Declared before the root is started, so it applies to the root, and the elements
                // below are written without a prefix.
                xml.writeDefaultNamespace(ns);
            }
            xml.writeStartElement(ns, name);
            // Attributes with a prefix and those not on the list, href among them, are left
            // behind.
            for (const QXmlStreamAttribute& a : in.attributes())
                if (a.namespaceUri().isEmpty() && attributes.contains(a.name().toString()))
                    xml.writeAttribute(a.name().toString(), xmlSafe(a.value().toString()));
            // The formula as one row: readers make a stack of the root's children, one line each.
            if (depth == 0) xml.writeStartElement(ns, QStringLiteral("mrow"));
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipping) {
                --skipping;
                continue;
            }
            // The end of the root has to close two elements, the added row and math itself: a math
            // with one mi comes out as math, mrow, mi.
            if (--depth == 0) xml.writeEndElement();  // the row
            xml.writeEndElement();
        } else if (token == QXmlStreamReader::Characters && !skipping && depth > 0) {
            xml.writeCharacters(xmlSafe(in.text().toString()));
        } else if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            // A document type or an unresolved entity gives up the whole formula; writeImage then
            // writes just its picture.
            return {};
        }
    }
    // Truncated or malformed text ends the loop with an error set, so the partly written output is
    // thrown away here.
    if (in.hasError() || !root || depth != 0) return {};
    xml.writeEndDocument();
    return out;
}

// Holds the state of one walk and is meant for a single content() call: styles, pictures, table
// numbers and written notes pile up in the members and are not reset.
class Writer {
  public:
    explicit Writer(const QTextDocument& document) : m_document(document), m_notes(VTRichTextNotes::find(document)) {}

    QByteArray content() {
        // The body goes into its own buffer first, because the automatic styles have to stand
        // before it in the file but are known only after the walk.
        QByteArray body;
        {
            QXmlStreamWriter xml(&body);
            m_xml = &xml;
            writeFrame(m_document.rootFrame());
            // The last block of the document may have been a list item, whose elements are still
            // open.
            closeLists(0);
            // A note whose reference was not written as a note (one referred to only from
            // another note) keeps its text at the end.
            for (QTextBlock b = m_document.begin(); b.isValid(); b = b.next()) {
                if (!m_notes.isNoteBlock(b)) continue;
                // Looks for the block among the bodies of the notes that were written in place; a
                // block found there must not appear twice.
                bool written = false;
                for (const QString& name : std::as_const(m_notesWritten))
                    written = written || m_notes.bodies.value(name).contains(b);
                if (written) continue;
                ++m_inNote;  // as in a note: without its way back
                writeBlock(b);
                --m_inNote;
            }
            // The stream writer it points to ends with this scope.
            m_xml = nullptr;
        }
        QByteArray out;
        QXmlStreamWriter xml(&out);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("office:document-content"));
        writeNamespaces(xml);
        xml.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
        xml.writeStartElement(QStringLiteral("office:automatic-styles"));
        for (const auto& [name, properties] : std::as_const(m_paragraphStyles)) {
            xml.writeStartElement(QStringLiteral("style:style"));
            xml.writeAttribute(QStringLiteral("style:name"), name);
            xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
            // A heading's paragraphs stand on the heading style of its level, as readers expect.
            QString parent = QStringLiteral("Standard");
            // The parent travels among the properties so that it counts when styles are compared,
            // but it belongs on the style element, so it is picked out here and passed over in the
            // loop below.
            for (const auto& [key, value] : properties)
                if (key == QLatin1String(kParentKey)) parent = value;
            xml.writeAttribute(QStringLiteral("style:parent-style-name"), parent);
            // An empty element stays open for attributes until the next element is written, so the
            // following calls add to it and it gets no end call of its own.
            xml.writeEmptyElement(QStringLiteral("style:paragraph-properties"));
            for (const auto& [key, value] : properties)
                if (key != QLatin1String(kParentKey)) xml.writeAttribute(key, value);
            xml.writeEndElement();
        }
        for (const auto& [name, properties] : std::as_const(m_textStyles)) {
            xml.writeStartElement(QStringLiteral("style:style"));
            xml.writeAttribute(QStringLiteral("style:name"), name);
            xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("text"));
            xml.writeEmptyElement(QStringLiteral("style:text-properties"));
            for (const auto& [key, value] : properties) xml.writeAttribute(key, value);
            xml.writeEndElement();
        }
        // The bulleted and numbered list styles, one for each kind of number other than digits
        // that a list uses (letters, roman numerals), then a numbered one for each list that
        // starts elsewhere than 1 (its start at its own level only, so lists inside it still
        // count from 1).
        struct ListStyle {
            QString name;
            QString format;         // the number format, "" for bullets
            int startLevel, start;  // the level whose first number is not 1 (0: none)
        };
        // These two are written even if the document has no list. A start level of 0 matches none
        // of the levels 1 to 10, so they carry no start value.
        QList<ListStyle> listStyles{{QStringLiteral("LU"), QString(), 0, 1}, {QStringLiteral("LO"), QStringLiteral("1"), 0, 1}};
        // The names are built by the same functions that writeListedBlock used for its references,
        // which keeps reference and definition together.
        for (const QString& format : m_numberFormats) listStyles.append({kindStyleName(format), format, 0, 1});
        for (const auto& [level, start, format] : m_startStyles)
            listStyles.append({startStyleName(level, start, format), format, level, start});
        for (const auto& [name, format, startLevel, start] : std::as_const(listStyles)) {
            const bool ordered = !format.isEmpty();
            xml.writeStartElement(QStringLiteral("text:list-style"));
            xml.writeAttribute(QStringLiteral("style:name"), name);
            // Ten levels, the same limit to which writeListedBlock clamps a list's indent.
            for (int level = 1; level <= 10; ++level) {
                xml.writeStartElement(ordered ? QStringLiteral("text:list-level-style-number")
                                              : QStringLiteral("text:list-level-style-bullet"));
                xml.writeAttribute(QStringLiteral("text:level"), QString::number(level));
                if (ordered) {
                    xml.writeAttribute(QStringLiteral("style:num-suffix"), QStringLiteral("."));
                    xml.writeAttribute(QStringLiteral("style:num-format"), format);
                    if (level == startLevel) xml.writeAttribute(QStringLiteral("text:start-value"), QString::number(start));
                } else {
                    xml.writeAttribute(QStringLiteral("text:bullet-char"), QString(QChar(0x2022)));
                }
                xml.writeEmptyElement(QStringLiteral("style:list-level-properties"));
                // Each level moves in by the width of one label: level 3 starts at 36 pt and keeps
                // 18 pt for its number or bullet.
                xml.writeAttribute(QStringLiteral("text:space-before"), points(18.0 * (level - 1)));
                xml.writeAttribute(QStringLiteral("text:min-label-width"), points(18.0));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();  // automatic-styles
        xml.writeStartElement(QStringLiteral("office:body"));
        xml.writeStartElement(QStringLiteral("office:text"));
        xml.writeCharacters(QString());  // closes the start tag before the raw body
        // The body is finished XML, so it bypasses the stream writer, which would escape it a
        // second time. Its prefixes are the ones declared on this root.
        xml.device()->write(body);
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
        return out;
    }

    // The path serves as zip entry name, as link in the body and as manifest entry, and must be
    // identical in the three places.
    struct Picture {
        QString path;  // "Pictures/image1.png"
        QString mediaType;
        QByteArray bytes;
    };
    // Filled during content(); empty before it has run.
    const QList<Picture>& pictures() const { return m_pictures; }
    // Formula objects: "Object N" and its content.xml.
    const QList<std::pair<QString, QByteArray>>& formulas() const { return m_formulas; }

  private:
    using Properties = QList<std::pair<QString, QString>>;

    // Gives equal property lists one shared name and numbers new ones by the size of the list, so
    // the first paragraph style is P1. The key keeps the order of the properties, so callers have
    // to add them in a fixed order or equal styles would be stored twice.
    QString styleName(QList<std::pair<QString, Properties>>& styles, QHash<QString, QString>& index,
                      const QString& prefix, const Properties& properties) {
        QString key;
        for (const auto& [k, v] : properties) key += k + QLatin1Char('=') + v + QLatin1Char(';');
        const auto it = index.constFind(key);
        if (it != index.constEnd()) return *it;
        const QString name = prefix + QString::number(styles.size() + 1);
        styles.append({name, properties});
        index.insert(key, name);
        return name;
    }

    QString paragraphStyle(const QTextBlockFormat& format) {
        Properties properties;
        // Held to 6 because stylesXML defines six heading styles; a parent beyond that would name
        // a style that does not exist.
        const int heading = std::clamp(format.headingLevel(), 0, 6);
        if (heading > 0) properties.emplaceBack(kParentKey, QStringLiteral("Heading_20_%1").arg(heading));
        const Qt::Alignment alignment = format.alignment();
        if (alignment & Qt::AlignJustify) properties.emplaceBack("fo:text-align", "justify");
        else if (alignment & Qt::AlignHCenter) properties.emplaceBack("fo:text-align", "center");
        else if (alignment & Qt::AlignRight) properties.emplaceBack("fo:text-align", "end");
        else properties.emplaceBack("fo:text-align", "start");
        // Qt's lengths are pixels at 96 to the inch and a point is 1/72 inch, hence the 0.75: a
        // margin of 16 becomes 12 pt.
        properties.emplaceBack("fo:margin-top", points(format.topMargin() * 0.75));
        properties.emplaceBack("fo:margin-bottom", points(format.bottomMargin() * 0.75));
        // Each step of block indent adds half an inch: a left margin of 40 with indent 1 gives 30
        // + 36 = 66 pt.
        const double left = format.leftMargin() * 0.75 + format.indent() * 36.0;
        if (left > 0) properties.emplaceBack("fo:margin-left", points(left));
        return styleName(m_paragraphStyles, m_paragraphIndex, QStringLiteral("P"), properties);
    }

    // Returns an empty name when the format sets nothing worth writing, and writeFragment then
    // leaves out the span.
    QString textStyle(const QTextCharFormat& format) {
        Properties properties;
        // Just the first family is named, not the fallbacks after it.
        const QString family = format.fontFamilies().toStringList().value(0);
        if (!family.isEmpty()) properties.emplaceBack("fo:font-family", family);
        // The size is written only if the text sets one, so that text without its own size takes
        // that of its paragraph style.
        if (format.fontPointSize() > 0 || format.hasProperty(QTextFormat::FontPixelSize) ||
            format.hasProperty(QTextFormat::FontSizeAdjustment))
            properties.emplaceBack("fo:font-size", points(VTRichTextPointSize(format, m_document)));
        // Any weight from demi-bold up becomes plain bold; lighter weights are not recorded.
        if (format.fontWeight() >= QFont::DemiBold) properties.emplaceBack("fo:font-weight", "bold");
        if (format.fontItalic()) properties.emplaceBack("fo:font-style", "italic");
        if (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline) {
            properties.emplaceBack("style:text-underline-style", "solid");
            properties.emplaceBack("style:text-underline-width", "auto");
            properties.emplaceBack("style:text-underline-color", "font-color");
        }
        if (format.fontStrikeOut()) properties.emplaceBack("style:text-line-through-style", "solid");
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            properties.emplaceBack("style:text-position", "super 58%");
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
            properties.emplaceBack("style:text-position", "sub 58%");
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
            properties.emplaceBack("fo:color", format.foreground().color().name());
        // A fully transparent background is left out, because the colour name has no alpha part
        // and would turn it into a solid colour.
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush &&
            format.background().color().alpha() > 0)
            properties.emplaceBack("fo:background-color", format.background().color().name());
        if (properties.isEmpty()) return {};
        return styleName(m_textStyles, m_textIndex, QStringLiteral("T"), properties);
    }

    // An entry in m_openLists stands for two open elements, a list and its current item, so each
    // level needs two end calls. The loop does nothing when no more than depth lists are open.
    void closeLists(qsizetype depth) {
        while (m_openLists.size() > depth) {
            m_xml->writeEndElement();  // list-item
            m_xml->writeEndElement();  // list
            m_openLists.removeLast();
            m_openKinds.removeLast();
        }
    }

    // Writes the contents of a frame in document order. A child frame first ends the open lists; a
    // table gets elements of its own, while other frames dissolve into the surrounding text.
    void writeFrame(const QTextFrame* frame) {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                closeLists(0);
                if (auto* table = qobject_cast<QTextTable*>(child))
                    writeTable(table);
                else
                    writeFrame(child);
            } else {
                const QTextBlock block = it.currentBlock();
                // A note's blocks stand in the note, where its reference is.
                if (block.isValid() && !m_notes.isNoteBlock(block)) writeListedBlock(block);
            }
        }
    }

    void writeListedBlock(const QTextBlock& block) {
        const QTextList* list = block.textList();
        if (!list) {
            closeLists(0);
            writeBlock(block);
            return;
        }
        // From here on, level is the number of lists that must be open around this block, counting
        // from 1.
        const int level = std::clamp(list->format().indent(), 1, 10);
        // Lists deeper than the open ones nest inside the current item.
        if (m_openLists.size() > level) closeLists(level);
        // At the same depth but from another list: the old one is closed so that the loop below
        // opens a new one.
        if (m_openLists.size() == level && m_openLists.last() != list) closeLists(level - 1);
        // Still as deep as needed means the same list goes on. For levels 1, 2, 1 of lists A, B,
        // A, the second list closes above and A gets a new item here.
        if (m_openLists.size() == level) {
            m_xml->writeEndElement();  // the previous item
            m_xml->writeStartElement(QStringLiteral("text:list-item"));
        }
        const QString kind = numberFormatOf(list);
        const bool ordered = !kind.isEmpty();
        while (m_openLists.size() < level) {
            // True for the innermost list, the block's own. A block at level 3 with nothing open
            // first passes through two outer levels that exist merely to hold it.
            const bool own = m_openLists.size() + 1 == level;
            m_xml->writeStartElement(QStringLiteral("text:list"));
            // A list takes the style of the list it is in: one of the other kind names its own,
            // so bullets inside a numbered list stay bullets. One whose item is not number 1 (a
            // list may start anywhere, and goes on after a block that interrupts it) names a
            // style that starts there: readers of Word's files keep a style's start, not an item's.
            // Counted wide: a list that starts at the largest number goes on past it.
            const int number = int(std::clamp<qint64>(qint64(VTRichTextListStart(list)) + list->itemNumber(block), 1,
                                                      std::numeric_limits<int>::max()));
            // The item number counts from 0, so a list starting at 3 gives 5 for its third item;
            // reopened there, it needs a style that starts at 5.
            const bool starts = own && ordered && number != 1;
            // The outermost list is always named, which also means that m_openKinds.last() is not
            // reached while that list is empty.
            const bool named = m_openLists.isEmpty() || starts || (own && m_openKinds.last() != kind);
            // Recorded so that content() later defines the style for letters or roman numerals;
            // digits and bullets have their fixed styles.
            if (kind.size() == 1 && kind != QLatin1String("1")) m_numberFormats.insert(kind);
            if (starts) {
                m_startStyles.insert({level, number, kind});
                m_xml->writeAttribute(QStringLiteral("text:style-name"), startStyleName(level, number, kind));
            } else if (named) {
                m_xml->writeAttribute(QStringLiteral("text:style-name"), kindStyleName(kind));
            }
            m_xml->writeStartElement(QStringLiteral("text:list-item"));
            // An unnamed list shows the format of the one around it, so that is what gets
            // remembered and what the next nested list is compared with.
            m_openKinds.append(named ? kind : m_openKinds.last());
            // The filler levels are stored as null, which equals no real list, so a later block at
            // such a level opens a list of its own.
            m_openLists.append(own ? list : nullptr);
        }
        writeBlock(block);
    }

    // A cell's paragraphs, its lists and the tables inside it (an author's HTML layout nests
    // them), which OpenDocument's cells hold as its body does; whether it wrote anything. The
    // cell's lists end with it.
    bool writeCellContent(QTextFrame::iterator it) {
        // The cell begins with no open list, so closeLists cannot end elements that were opened
        // outside the cell; the outer state is put back at the end.
        const auto outerLists = std::exchange(m_openLists, {});
        const auto outerKinds = std::exchange(m_openKinds, {});
        bool any = false;
        for (; !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                closeLists(0);
                if (auto* table = qobject_cast<QTextTable*>(child)) {
                    writeTable(table);
                    any = true;
                } else {
                    // The call stands before the "or", since a true any would otherwise
                    // short-circuit it and the frame's text would be lost.
                    any = writeCellContent(child->begin()) || any;
                }
                continue;
            }
            const QTextBlock block = it.currentBlock();
            if (!block.isValid()) continue;
            writeListedBlock(block);
            any = true;
        }
        closeLists(0);
        m_openLists = outerLists;
        m_openKinds = outerKinds;
        return any;
    }

    // Writes the grid position by position. Nested tables come back here through writeCellContent,
    // and the running counter gives each its own name.
    void writeTable(const QTextTable* table) {
        const int columns = std::max(table->columns(), 1);
        m_xml->writeStartElement(QStringLiteral("table:table"));
        m_xml->writeAttribute(QStringLiteral("table:name"), QStringLiteral("Table%1").arg(++m_tables));
        // One column element with a repeat count stands for all columns; no widths are written.
        m_xml->writeEmptyElement(QStringLiteral("table:table-column"));
        m_xml->writeAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(columns));
        for (int r = 0; r < table->rows(); ++r) {
            m_xml->writeStartElement(QStringLiteral("table:table-row"));
            for (int c = 0; c < columns; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // Qt returns the same cell for each position it spans. For a cell at row 0, column
                // 0 that is two columns wide, asking for column 1 gives column 0, so that position
                // is written as covered and the row keeps its number of cells.
                if (!cell.isValid() || cell.row() != r || cell.column() != c) {
                    m_xml->writeEmptyElement(QStringLiteral("table:covered-table-cell"));
                    continue;
                }
                m_xml->writeStartElement(QStringLiteral("table:table-cell"));
                m_xml->writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
                if (cell.columnSpan() > 1)
                    m_xml->writeAttribute(QStringLiteral("table:number-columns-spanned"), QString::number(cell.columnSpan()));
                if (cell.rowSpan() > 1)
                    m_xml->writeAttribute(QStringLiteral("table:number-rows-spanned"), QString::number(cell.rowSpan()));
                // A cell without content still gets one empty paragraph.
                if (!writeCellContent(cell.begin())) m_xml->writeEmptyElement(QStringLiteral("text:p"));
                m_xml->writeEndElement();
            }
            m_xml->writeEndElement();
        }
        m_xml->writeEndElement();
    }

    // Writes one paragraph or heading with its fragments. It does not touch the list state, so
    // notes can use it in the middle of an open list item.
    void writeBlock(const QTextBlock& block) {
        const QTextBlockFormat format = block.blockFormat();
        const int heading = format.headingLevel();
        if (heading > 0) {
            m_xml->writeStartElement(QStringLiteral("text:h"));
            // The outline level may go up to 10, although paragraphStyle bases the look of levels
            // above 6 on that of level 6.
            m_xml->writeAttribute(QStringLiteral("text:outline-level"), QString::number(std::min(heading, 10)));
        } else {
            m_xml->writeStartElement(QStringLiteral("text:p"));
        }
        m_xml->writeAttribute(QStringLiteral("text:style-name"), paragraphStyle(format));
        int ruby = 0;  // the ruby whose base is open
        QString reading;
        // Ends an open ruby in the order the format asks for, base first and then the collected
        // reading; with none open it does nothing.
        auto closeRuby = [&] {
            if (ruby == 0) return;
            m_xml->writeEndElement();  // ruby-base
            m_xml->writeTextElement(QStringLiteral("text:ruby-text"), xmlSafe(reading));
            m_xml->writeEndElement();  // ruby
            ruby = 0;
            reading.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // A ruby's base, then its reading, which is the ruby's text above the base.
            const QTextCharFormat format = fragment.charFormat();
            const int base = format.intProperty(kVTRichTextRubyBaseProperty);
            const int text = format.intProperty(kVTRichTextRubyTextProperty);
            // The reading is held back, because its element may begin only after the base has
            // ended.
            if (text != 0 && text == ruby) {
                reading += fragment.text();
                continue;
            }
            // Fragments with the same number extend the base, so a base split by a change of font
            // stays in one ruby. Ordinary text has number 0 and therefore closes an open ruby.
            if (base != ruby) closeRuby();
            if (base != 0 && ruby == 0) {
                m_xml->writeStartElement(QStringLiteral("text:ruby"));
                m_xml->writeStartElement(QStringLiteral("text:ruby-base"));
                ruby = base;
            }
            writeFragment(fragment);
        }
        // A ruby at the very end of the paragraph has no later fragment to close it.
        closeRuby();
        m_xml->writeEndElement();
    }

    // A note of the format's own: its number where the reference was, its text at the foot of
    // the page.
    void writeNote(const QString& name, const QString& citation) {
        // Entered before the id is made, so the ids run from ftn1 upward.
        m_notesWritten.insert(name);
        m_xml->writeStartElement(QStringLiteral("text:note"));
        m_xml->writeAttribute(QStringLiteral("text:id"), QStringLiteral("ftn%1").arg(m_notesWritten.size()));
        m_xml->writeAttribute(QStringLiteral("text:note-class"), QStringLiteral("footnote"));
        // The text of the reference becomes the citation, so the note keeps the number shown in
        // the document.
        m_xml->writeTextElement(QStringLiteral("text:note-citation"), citation.trimmed());
        m_xml->writeStartElement(QStringLiteral("text:note-body"));
        // While this is above 0, writeFragment drops the links back to the reference and does not
        // open a note within a note.
        ++m_inNote;
        for (const QTextBlock& block : m_notes.bodies.value(name)) writeBlock(block);
        --m_inNote;
        m_xml->writeEndElement();
        m_xml->writeEndElement();
    }

    void writeFragment(const QTextFragment& fragment) {
        const QTextCharFormat format = fragment.charFormat();
        const QString href = format.isAnchor() ? format.anchorHref() : QString();
        if (m_inNote && m_notes.backLinks.contains(href)) return;  // the way back is the reader's own
        // A note is written at its first reference in the body. A second reference, or one
        // standing inside another note, falls through and becomes an ordinary link.
        if (const QString note = m_notes.noteFor(href); !note.isEmpty() && !m_inNote && !m_notesWritten.contains(note)) {
            writeNote(note, fragment.text());
            return;
        }
        if (!href.isEmpty()) {
            m_xml->writeStartElement(QStringLiteral("text:a"));
            m_xml->writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
            m_xml->writeAttribute(QStringLiteral("xlink:href"), xmlSafe(href));
        }
        if (format.isImageFormat()) {
            // Qt merges neighbouring images of equal format into one fragment with one character
            // per image, so the length tells how often to draw it.
            for (qsizetype i = 0; i < fragment.length(); ++i) writeImage(format.toImageFormat());
        } else {
            const QString style = textStyle(format);
            if (!style.isEmpty()) {
                m_xml->writeStartElement(QStringLiteral("text:span"));
                m_xml->writeAttribute(QStringLiteral("text:style-name"), style);
            }
            writeText(fragment.text());
            if (!style.isEmpty()) m_xml->writeEndElement();
        }
        // The link was opened around the image or span and therefore closes last.
        if (!href.isEmpty()) m_xml->writeEndElement();
    }

    // Runs of spaces, tabs and line breaks have elements of their own in this format.
    void writeText(const QString& text) {
        // Collects plain characters until something needs its own element. flush has to come
        // before such an element, or the text would end up behind it.
        QString run;
        qsizetype i = 0;
        const qsizetype n = text.size();
        auto flush = [&] {
            if (!run.isEmpty()) m_xml->writeCharacters(xmlSafe(run));
            run.clear();
        };
        while (i < n) {
            const QChar c = text.at(i);
            // XML readers of this format collapse repeated spaces, so the first is written as a
            // character and the rest as a count: for "a   b" with three spaces, i is 1, j is 4 and
            // the count is 2.
            if (c == QLatin1Char(' ') && i + 1 < n && text.at(i + 1) == QLatin1Char(' ')) {
                run += c;
                qsizetype j = i + 1;
                while (j < n && text.at(j) == QLatin1Char(' ')) ++j;
                flush();
                m_xml->writeEmptyElement(QStringLiteral("text:s"));
                m_xml->writeAttribute(QStringLiteral("text:c"), QString::number(j - i - 1));
                // Continues behind the run, whose spaces are all accounted for.
                i = j;
                continue;
            }
            if (c == QLatin1Char('\t')) {
                flush();
                m_xml->writeEmptyElement(QStringLiteral("text:tab"));
            } else if (c == QChar(0x2028) || c == QLatin1Char('\n')) {
                flush();
                m_xml->writeEmptyElement(QStringLiteral("text:line-break"));
            } else if (c == QChar::ObjectReplacementCharacter) {
                // an image whose format was not an image format: nothing to show
            } else {
                run += c;
            }
            ++i;
        }
        flush();
    }

    void writeImage(const QTextImageFormat& format) {
        const VTRichTextImage image = VTRichTextImageForName(m_document, format.name());
        // A picture whose data cannot be had leaves no frame at all.
        if (image.bytes.isEmpty()) return;
        double width = image.pixelSize.width();
        double height = image.pixelSize.height();
        // A single given dimension scales the other in proportion: a 200 by 100 picture with width
        // 100 becomes 100 by 50. If both are given they are used as they are, and with none the
        // pixel size stands.
        if (format.width() > 0 && width > 0) {
            height = format.height() > 0 ? format.height() : format.width() * height / width;
            width = format.width();
        } else if (format.height() > 0 && height > 0) {
            width = format.height() * width / height;
            height = format.height();
        }
        const QString path = QStringLiteral("Pictures/image%1.%2")
                                 .arg(m_pictures.size() + 1)
                                 .arg(image.type == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpg"));
        // Each occurrence is stored as a picture of its own. The path above took the size plus 1
        // before this append and the frame name below takes the size after it, so both carry the
        // same number.
        m_pictures.append({path, QStringLiteral("image/") + image.type, image.bytes});
        // A formula's picture is the shown picture of its formula object.
        const QString mathml = VTRichTextFormulaMathML(m_document, format.name());
        // Empty if there is no MathML or formulaContent turned it down; the frame then holds an
        // ordinary image.
        const QByteArray formula = mathml.isEmpty() ? QByteArray() : formulaContent(mathml);
        m_xml->writeStartElement(QStringLiteral("draw:frame"));
        m_xml->writeAttribute(QStringLiteral("draw:name"), formula.isEmpty()
                                                               ? QStringLiteral("Image%1").arg(m_pictures.size())
                                                               : QStringLiteral("Formula%1").arg(m_formulas.size() + 1));
        m_xml->writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
        m_xml->writeAttribute(QStringLiteral("svg:width"), points(width * 0.75));
        m_xml->writeAttribute(QStringLiteral("svg:height"), points(height * 0.75));
        if (!formula.isEmpty()) {
            // The number is read before the append, so it matches the "Formula" name given to the
            // frame above.
            const QString object = QStringLiteral("Object %1").arg(m_formulas.size() + 1);
            m_formulas.append({object, formula});
            m_xml->writeEmptyElement(QStringLiteral("draw:object"));
            m_xml->writeAttribute(QStringLiteral("xlink:href"), QStringLiteral("./") + object);
            m_xml->writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
            m_xml->writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
            m_xml->writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
        }
        m_xml->writeEmptyElement(QStringLiteral("draw:image"));
        m_xml->writeAttribute(QStringLiteral("xlink:href"), path);
        m_xml->writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
        m_xml->writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
        m_xml->writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
        // The picture's text alternative (an SVG's words), which readers search and speak.
        const QString description = VTRichTextImageDescription(m_document, format.name());
        if (!description.isEmpty()) m_xml->writeTextElement(QStringLiteral("svg:desc"), xmlSafe(description));
        m_xml->writeEndElement();
    }

    const QTextDocument& m_document;
    // Points to a local writer of content() and is null outside the walk, so the write functions
    // may be called only from there.
    QXmlStreamWriter* m_xml = nullptr;
    // The lists keep the order in which styles were first used, which is also the order of their
    // numbers; the hashes find a style's name by its properties.
    QList<std::pair<QString, Properties>> m_paragraphStyles, m_textStyles;
    QHash<QString, QString> m_paragraphIndex, m_textIndex;
    // From the outermost list inward, with null for levels opened just to reach a deeper one.
    // Grows and shrinks together with m_openKinds.
    QList<const QTextList*> m_openLists;
    QList<QString> m_openKinds;  // the number format each open list shows ("" for bullets)
    // The level, first number and number format of each list that starts elsewhere than 1.
    std::set<std::tuple<int, int, QString>> m_startStyles;
    // The number formats other than digits the lists use.
    std::set<QString> m_numberFormats;

    // OpenDocument's number format of a list: digits, letters or roman numerals; "" for bullets.
    static QString numberFormatOf(const QTextList* list) {
        if (!VTRichTextListIsOrdered(list)) return QString();
        switch (list->format().style()) {
        case QTextListFormat::ListLowerAlpha: return QStringLiteral("a");
        case QTextListFormat::ListUpperAlpha: return QStringLiteral("A");
        case QTextListFormat::ListLowerRoman: return QStringLiteral("i");
        case QTextListFormat::ListUpperRoman: return QStringLiteral("I");
        // Any other ordered style is shown with digits.
        default: return QStringLiteral("1");
        }
    }
    // The styles of "a" and "A" are named apart by more than the letter's case.
    static QString kindSuffix(const QString& format) {
        // Digits add nothing to the name; "a" gives "La", "A" gives "Ua" and "I" gives "Ui".
        if (format.isEmpty() || format == QLatin1String("1")) return QString();
        return (format[0].isUpper() ? QStringLiteral("U") : QStringLiteral("L")) + format.toLower();
    }
    static QString kindStyleName(const QString& format) {
        // Bullets give LU, digits LO and upper-case roman numerals LOUi.
        return format.isEmpty() ? QStringLiteral("LU") : QStringLiteral("LO") + kindSuffix(format);
    }
    static QString startStyleName(int level, int start, const QString& format) {
        // Level and start are both part of the name: digits starting at 5 on level 2 give LO2S5,
        // and lower-case letters there give LO2S5La.
        return QStringLiteral("LO%1S%2").arg(level).arg(start) + kindSuffix(format);
    }
    QList<Picture> m_pictures;
    QList<std::pair<QString, QByteArray>> m_formulas;
    int m_tables = 0;
    VTRichTextNotes m_notes;
    // Serves both to write each note once in place and to number the notes.
    QSet<QString> m_notesWritten;
    int m_inNote = 0;
};

// Defines the named styles on which the automatic ones of content.xml build: Standard and the six
// headings.
QByteArray stylesXML(const QTextDocument& document) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("office:document-styles"));
    writeNamespaces(xml);
    xml.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
    xml.writeStartElement(QStringLiteral("office:styles"));
    xml.writeStartElement(QStringLiteral("style:default-style"));
    xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
    xml.writeEmptyElement(QStringLiteral("style:text-properties"));
    const QString family = document.defaultFont().family();
    if (!family.isEmpty()) xml.writeAttribute(QStringLiteral("fo:font-family"), family);
    const double size = document.defaultFont().pointSizeF();
    // A font sized in pixels reports no positive point size; 12 pt is used in that case.
    xml.writeAttribute(QStringLiteral("fo:font-size"), points(size > 0 ? size : 12.0));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("style:style"));
    xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Standard"));
    xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
    xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));
    xml.writeEndElement();
    // Font size by heading level, relative to the body text.
    static constexpr double kHeadingScale[] = {2, 1.5, 1.25, 1, 0.875, 0.85};
    for (int level = 1; level <= 6; ++level) {
        xml.writeStartElement(QStringLiteral("style:style"));
        // The "_20_" stands for a space in an encoded style name; paragraphStyle builds the same
        // name, and the two must stay alike.
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Heading_20_%1").arg(level));
        xml.writeAttribute(QStringLiteral("style:display-name"), QStringLiteral("Heading %1").arg(level));
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:next-style-name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:default-outline-level"), QString::number(level));
        xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));
        xml.writeEmptyElement(QStringLiteral("style:text-properties"));
        // A percentage refers to the parent style's size: level 1 at 200% is 24 pt over a 12 pt
        // body. The conversion to int cuts fractions, so level 5 gets 87%.
        xml.writeAttribute(QStringLiteral("fo:font-size"), QStringLiteral("%1%").arg(int(kHeadingScale[level - 1] * 100)));
        xml.writeAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
        xml.writeEndElement();
    }
    xml.writeEndElement();  // styles
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Title and author are left out when empty instead of being written as empty elements.
QByteArray metaXML(const QString& title, const QString& author) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("office:document-meta"));
    writeNamespaces(xml);
    xml.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
    xml.writeStartElement(QStringLiteral("office:meta"));
    xml.writeTextElement(QStringLiteral("meta:generator"), QStringLiteral("Vantry"));
    if (!title.isEmpty()) xml.writeTextElement(QStringLiteral("dc:title"), xmlSafe(title));
    if (!author.isEmpty()) {
        xml.writeTextElement(QStringLiteral("meta:initial-creator"), xmlSafe(author));
        xml.writeTextElement(QStringLiteral("dc:creator"), xmlSafe(author));
    }
    xml.writeTextElement(QStringLiteral("meta:creation-date"),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Lists the package's parts for the reader. It has to be built from the finished picture and
// formula lists, so that each such part in the zip has its entry.
QByteArray manifestXML(const QList<Writer::Picture>& pictures, const QList<std::pair<QString, QByteArray>>& formulas) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("manifest:manifest"));
    xml.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"),
                       QStringLiteral("manifest"));
    xml.writeAttribute(QStringLiteral("manifest:version"), QStringLiteral("1.2"));
    auto entry = [&](const QString& path, const QString& type) {
        xml.writeEmptyElement(QStringLiteral("manifest:file-entry"));
        xml.writeAttribute(QStringLiteral("manifest:full-path"), path);
        // The root entry stands for the document as a whole and carries the format version.
        if (path == QLatin1String("/"))
            xml.writeAttribute(QStringLiteral("manifest:version"), QStringLiteral("1.2"));
        xml.writeAttribute(QStringLiteral("manifest:media-type"), type);
    };
    entry(QStringLiteral("/"), QString::fromLatin1(kMimeType));
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
    for (const Writer::Picture& picture : pictures) entry(picture.path, picture.mediaType);
    // A formula is a small document inside the package, so it takes two entries: the folder, such
    // as "Object 1/", with the formula type, and the content.xml in it.
    for (const auto& [object, content] : formulas) {
        xml.writeEmptyElement(QStringLiteral("manifest:file-entry"));
        xml.writeAttribute(QStringLiteral("manifest:full-path"), object + QLatin1Char('/'));
        xml.writeAttribute(QStringLiteral("manifest:version"), QStringLiteral("1.2"));
        xml.writeAttribute(QStringLiteral("manifest:media-type"), QStringLiteral("application/vnd.oasis.opendocument.formula"));
        entry(object + QStringLiteral("/content.xml"), QStringLiteral("text/xml"));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

}  // namespace

namespace VTODFWriter {

bool writeODT(const QTextDocument& document, const QString& path, const QString& title,
              VTError* error) {
    Writer writer(document);
    // Runs first, because it fills the picture and formula lists that are packed further down.
    const QByteArray content = writer.content();
    const QFileInfo target(path);
    // Written beside the target and renamed over it, so a failure leaves the old file.
    const QString staging = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                            QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    {
        // The inner block makes the zip object go out of scope before the finished file is checked
        // and renamed.
        auto zip = TWZipCreator::zipCreatorWithFile(staging);
        if (!zip) {
            if (error)
                *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                                 QStringLiteral("The file \"%1\" couldn't be saved.").arg(target.fileName()));
            return false;
        }
        // OpenDocument expects this entry first and uncompressed, so that the type can be read
        // from the start of the file; its place before the other parts matters.
        zip->addData(QByteArray(kMimeType), QStringLiteral("mimetype"), false);
        zip->addData(content, QStringLiteral("content.xml"), true);
        zip->addData(stylesXML(document), QStringLiteral("styles.xml"), true);
        zip->addData(metaXML(title, VTRichTextAuthor(document)), QStringLiteral("meta.xml"), true);
        for (const Writer::Picture& picture : writer.pictures())
            zip->addData(picture.bytes, picture.path, false);
        for (const auto& [object, formula] : writer.formulas())
            zip->addData(formula, object + QStringLiteral("/content.xml"), true);
        // Comes last here, though any place after the mimetype would do, since readers find it by
        // its name.
        zip->addData(manifestXML(writer.pictures(), writer.formulas()), QStringLiteral("META-INF/manifest.xml"), true);
        zip->commitToFile();
    }
    const QByteArray stagingName = QFile::encodeName(staging);
    // A missing or empty staging file counts as a failure just like a failed rename. The staging
    // file lies in the target's folder, so the rename stays within one file system.
    if (!QFileInfo(staging).isFile() || QFileInfo(staging).size() == 0 ||
        std::rename(stagingName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(staging);
        if (error)
            *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                             QStringLiteral("The file \"%1\" couldn't be saved.").arg(target.fileName()));
        return false;
    }
    return true;
}

}  // namespace VTODFWriter
