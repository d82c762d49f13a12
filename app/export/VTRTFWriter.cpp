#include "app/export/VTRTFWriter.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>

#include "app/export/VTRichTextDocument.h"

namespace {

constexpr int kTwipsPerPixel = 15;   // 96 pixels to the inch
constexpr int kTableWidth = 9360;    // 6.5 inches of text width
constexpr int kBulletFormat = 23;

// RTF's number format of a list's kind: its digits, letters or roman numerals, or a bullet.
int numberFormat(QTextListFormat::Style style) {
    switch (style) {
    case QTextListFormat::ListDecimal: return 0;
    case QTextListFormat::ListUpperRoman: return 1;
    case QTextListFormat::ListLowerRoman: return 2;
    case QTextListFormat::ListUpperAlpha: return 3;
    case QTextListFormat::ListLowerAlpha: return 4;
    default: return style < QTextListFormat::ListDecimal ? 0 : kBulletFormat;
    }
}

class Writer {
  public:
    Writer(const QTextDocument& document, bool rtfd)
        : m_document(document), m_rtfd(rtfd), m_notes(VTRichTextNotes::find(document)) {}

    VTRTFWriter::Output run() {
        m_defaultFamily = m_document.defaultFont().family();
        if (m_defaultFamily.isEmpty()) m_defaultFamily = QStringLiteral("Helvetica");
        fontIndex(m_defaultFamily);
        m_bodyPoints = bodyPointSize();
        writeFrame(m_document.rootFrame(), false);
        // A note whose reference was not written as a note (one referred to only from another
        // note) keeps its text at the end.
        for (QTextBlock b = m_document.begin(); b.isValid(); b = b.next()) {
            if (!m_notes.isNoteBlock(b)) continue;
            bool written = false;
            for (const QString& name : std::as_const(m_notesWritten))
                written = written || m_notes.bodies.value(name).contains(b);
            if (written) continue;
            ++m_inNote;  // as in a note: without its way back
            writeBlock(b, false, false);
            --m_inNote;
        }

        QByteArray out;
        out.reserve(m_body.size() + 4096);
        out += "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            out += escaped(m_fonts.at(i)) + ";}";
        }
        out += "}\n{\\colortbl;";
        for (const QColor& colour : std::as_const(m_colours)) {
            out += "\\red" + QByteArray::number(colour.red()) + "\\green" +
                   QByteArray::number(colour.green()) + "\\blue" + QByteArray::number(colour.blue()) + ";";
        }
        out += "}\n";
        // Headings as the word processors' own heading styles, so that a reader keeps them.
        out += "{\\stylesheet{\\s0 Normal;}";
        for (int level = 1; level <= 6; ++level)
            out += "{\\s" + QByteArray::number(level) + "\\outlinelevel" + QByteArray::number(level - 1) +
                   "\\sbasedon0\\snext0\\b heading " + QByteArray::number(level) + ";}";
        out += "}\n";
        if (!m_lists.isEmpty()) {
            out += "{\\*\\listtable";
            for (int i = 0; i < m_lists.size(); ++i) {
                const QByteArray nfc = QByteArray::number(m_lists.at(i));
                const bool ordered = m_lists.at(i) != kBulletFormat;
                // Each list has a definition of its own, so its first number is the list's.
                const QByteArray start = QByteArray::number(std::max(m_listStarts.at(i), 0));
                out += "{\\list\\listtemplateid" + QByteArray::number(i + 1) + "\\listhybrid";
                for (int level = 0; level < 9; ++level) {
                    const QByteArray indent = QByteArray::number(720 * (level + 1));
                    out += ordered ? "{\\listlevel\\levelnfc" + nfc + "\\levelnfcn" + nfc +
                                         "\\leveljc0\\leveljcn0\\levelfollow0"
                                     "\\levelstartat" + start + "{\\leveltext\\'02\\'0" + QByteArray::number(level) +
                                         ".;}{\\levelnumbers\\'01;}"
                                   : QByteArray("{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0"
                                                "\\levelfollow0\\levelstartat1{\\leveltext\\'01\\u8226 ?;}"
                                                "{\\levelnumbers;}");
                    out += "\\fi-360\\li" + indent + "\\lin" + indent + "}";
                }
                out += "{\\listname ;}\\listid" + QByteArray::number(i + 1) + "}";
            }
            out += "}\n{\\*\\listoverridetable";
            for (int i = 0; i < m_lists.size(); ++i)
                out += "{\\listoverride\\listid" + QByteArray::number(i + 1) + "\\listoverridecount0\\ls" +
                       QByteArray::number(i + 1) + "}";
            out += "}\n";
        }
        const QString title = m_document.metaInformation(QTextDocument::DocumentTitle).trimmed();
        const QString author = VTRichTextAuthor(m_document);
        if (!title.isEmpty() || !author.isEmpty()) {
            out += "{\\info";
            if (!title.isEmpty()) out += "{\\title " + escaped(title) + "}";
            if (!author.isEmpty()) out += "{\\author " + escaped(author) + "}";
            out += "}\n";
        }
        out += m_body;
        out += "}\n";
        return {out, m_attachments};
    }

  private:
    // The size most of the text outside headings has.
    double bodyPointSize() const {
        QHash<int, qsizetype> lengths;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().headingLevel() > 0) continue;
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().isValid())
                    lengths[int(std::lround(VTRichTextPointSize(it.fragment().charFormat(), m_document) * 2))] +=
                        it.fragment().length();
        }
        int best = 24;
        qsizetype most = -1;
        for (auto it = lengths.cbegin(); it != lengths.cend(); ++it)
            if (it.value() > most) most = it.value(), best = it.key();
        return best / 2.0;
    }

    int fontIndex(const QString& family) {
        const QString name = family.isEmpty() ? m_defaultFamily : family;
        const auto it = m_fontIndex.constFind(name);
        if (it != m_fontIndex.constEnd()) return *it;
        m_fonts << name;
        m_fontIndex.insert(name, int(m_fonts.size() - 1));
        return int(m_fonts.size() - 1);
    }

    // 1-based: index 0 of the colour table is the reader's automatic colour.
    int colourIndex(const QColor& colour) {
        const QRgb key = colour.rgb();
        const auto it = m_colourIndex.constFind(key);
        if (it != m_colourIndex.constEnd()) return *it;
        m_colours << colour;
        m_colourIndex.insert(key, int(m_colours.size()));
        return int(m_colours.size());
    }

    static QByteArray escaped(const QString& text) {
        QByteArray out;
        out.reserve(text.size());
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u == 0x2028 || u == '\n' || u == 0x2029) {
                out += "\\line ";
            } else if (u == 0xA0) {
                out += "\\~";
            } else if (u < 0x20) {
                // other control characters have no place in the text
            } else if (u < 0x80) {
                out += char(u);
            } else {
                out += "\\u" + QByteArray::number(qint16(u)) + "?";
            }
        }
        return out;
    }

    void writeFrame(const QTextFrame* frame, bool inTable) {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child))
                    writeTable(table);
                else
                    writeFrame(child, inTable);
            } else {
                const QTextBlock block = it.currentBlock();
                // A note's blocks stand in the note, where its reference is.
                if (block.isValid() && !m_notes.isNoteBlock(block)) writeBlock(block, inTable, false);
            }
        }
    }

    // Whether a cell of the table holds a table (an author's HTML layout nests them).
    static bool holdsTable(const QTextTable* table) {
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;
                for (auto it = cell.begin(); !it.atEnd(); ++it)
                    if (it.currentFrame()) return true;
            }
        return false;
    }

    // A table at `depth` (1 in the body, 2 inside a cell of that, ...) across `width` twips. A
    // table inside a cell is RTF's own nested table: its paragraphs say their depth (\itap),
    // its cells end with \nestcell and its rows with their definition in \nesttableprops. A
    // table that holds one says its depth too and defines each row after its cells.
    void writeTable(const QTextTable* table, int depth = 1, int width = kTableWidth) {
        const int rows = table->rows();
        const int columns = std::max(table->columns(), 1);
        const int cellWidth = std::max(width / columns, 1);
        static const QByteArray borders = "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs";
        const int outerDepth = m_itap;
        const bool nested = depth > 1 || holdsTable(table);
        m_itap = nested ? depth : 0;
        const QByteArray depthControl = m_itap > 0 ? "\\itap" + QByteArray::number(m_itap) : QByteArray();
        for (int r = 0; r < rows; ++r) {
            // Each row names its own cells: a cell spanning columns is one wide cell; a cell
            // spanning rows starts a vertical merge that the rows below continue.
            QList<QPair<int, int>> starts;  // column, width
            QByteArray definition = "\\trowd\\trgaph108";
            for (int c = 0; c < columns;) {
                const QTextTableCell cell = table->cellAt(r, c);
                const int span = cell.isValid() ? std::max(1, cell.column() + cell.columnSpan() - c) : 1;
                if (cell.isValid() && cell.rowSpan() > 1) definition += cell.row() == r ? "\\clvmgf" : "\\clvmrg";
                definition += borders + "\\cellx" + QByteArray::number(cellWidth * std::min(columns, c + span));
                starts << qMakePair(c, cellWidth * (std::min(columns, c + span) - c));
                c += span;
            }
            if (!nested) m_body += definition + "\n";
            for (const auto& [c, spanWidth] : std::as_const(starts)) {
                const QTextTableCell cell = table->cellAt(r, c);
                const bool own = cell.isValid() && cell.row() == r;
                if (!own || !writeCellContent(cell.begin(), depth, spanWidth)) m_body += "\\pard\\intbl" + depthControl + " ";
                m_body += depth > 1 ? "\\nestcell\n" : "\\cell\n";
            }
            if (depth > 1)
                m_body += "{\\*\\nesttableprops" + definition + "\\nestrow}{\\nonesttables\\par}\n";
            else if (nested)
                m_body += definition + "\\row\n";
            else
                m_body += "\\row\n";
        }
        m_itap = outerDepth;
        if (depth == 1) m_body += "\\pard\n";
    }

    // The paragraphs of a cell, one paragraph parted by line breaks, and the tables inside it;
    // whether a paragraph is left open for the cell's end.
    bool writeCellContent(QTextFrame::iterator it, int depth, int width) {
        bool open = false;
        for (; !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (open) m_body += "\\par\n";
                open = false;
                if (auto* table = qobject_cast<QTextTable*>(child)) {
                    writeTable(table, depth + 1, std::max(width - 216, 360));
                    m_itap = depth;
                } else {
                    open = writeCellContent(child->begin(), depth, width);
                }
                continue;
            }
            const QTextBlock block = it.currentBlock();
            if (!block.isValid()) continue;
            if (open) m_body += "\\line ";
            writeBlock(block, true, true);
            open = true;
        }
        return open;
    }

    // A block ends with \par, or (in a table cell) is left open for \cell.
    void writeBlock(const QTextBlock& block, bool inTable, bool inCell) {
        if (!inCell || m_body.endsWith("\n") || m_body.isEmpty()) {
            m_body += "\\pard";
            if (inTable) m_body += "\\intbl";
            if (inTable && m_itap > 0) m_body += "\\itap" + QByteArray::number(m_itap);
        }
        const QTextBlockFormat format = block.blockFormat();
        m_headingLevel = std::clamp(format.headingLevel(), 0, 6);
        if (m_headingLevel > 0)
            m_body += "\\s" + QByteArray::number(m_headingLevel) + "\\outlinelevel" +
                      QByteArray::number(m_headingLevel - 1);
        // A right-to-left paragraph (by its dir, or by its first strong letter) says so: without
        // it a reader lays Hebrew or Arabic out from the left, its punctuation at the wrong end.
        // Qt's left and right are the paragraph's start and end there, as \ql and \qr are.
        if (block.textDirection() == Qt::RightToLeft) m_body += "\\rtlpar";
        const Qt::Alignment alignment = format.alignment();
        if (alignment & Qt::AlignJustify) m_body += "\\qj";
        else if (alignment & Qt::AlignHCenter) m_body += "\\qc";
        else if (alignment & Qt::AlignRight) m_body += "\\qr";
        else m_body += "\\ql";
        const int after = int(std::lround(format.bottomMargin() * kTwipsPerPixel));
        if (after > 0) m_body += "\\sa" + QByteArray::number(std::min(after, 3000));
        const QTextList* list = m_inNote ? nullptr : block.textList();
        if (list && !inTable) {
            const QTextListFormat listFormat = list->format();
            int id = m_listIds.value(list, 0);
            if (id == 0) {
                m_lists << numberFormat(listFormat.style());
                m_listStarts << VTRichTextListStart(list);
                id = int(m_lists.size());
                m_listIds.insert(list, id);
            }
            const int level = std::clamp(listFormat.indent() - 1, 0, 8);
            const QByteArray indent = QByteArray::number(720 * (level + 1));
            m_body += "\\ls" + QByteArray::number(id) + "\\ilvl" + QByteArray::number(level) +
                      "\\fi-360\\li" + indent + " ";
            m_body += "{\\listtext\\tab " + escaped(VTRichTextListLabel(list, block)) + "\\tab}";
        } else {
            const int indent = int(std::lround(format.leftMargin() * kTwipsPerPixel)) +
                               format.indent() * 720;
            if (indent > 0) m_body += "\\li" + QByteArray::number(std::min(indent, 20000));
            m_body += " ";
            // An item of a list in a table cell, whose lines share the cell's one paragraph,
            // keeps its number or bullet as text.
            if (list) m_body += escaped(VTRichTextListLabel(list, block) + u' ');
        }
        // Neighbouring fragments that look alike are one run (the importer splits text at
        // anchors), and neighbours with one link one link.
        QString runText;
        QByteArray runControls;
        QString runHref;
        QString noteMarkHref, noteMarkText;
        int reading = 0;  // the ruby whose reading is being written
        auto flush = [&] {
            if (runText.isEmpty()) return;
            if (!runHref.isEmpty()) {
                QString target = runHref;
                target.replace(QLatin1Char('"'), QLatin1String("%22"));
                m_body += "{\\field{\\*\\fldinst{HYPERLINK \"" + escaped(target) + "\"}}{\\fldrslt ";
            }
            m_body += "{" + runControls + " " + escaped(runText) + "}";
            if (!runHref.isEmpty()) m_body += "}}";
            runText.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                if (reading != 0) runText += u')';
                reading = 0;
                flush();
                writeFragment(fragment);
                continue;
            }
            const QByteArray controls = characterControls(format);
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (m_inNote && m_notes.backLinks.contains(href)) continue;  // the way back is the reader's own
            QString text = fragment.text();
            // A ruby's reading follows its base in parentheses, as plain text gives it: this
            // format has no ruby of its own.
            const int ruby = format.intProperty(kVTRichTextRubyTextProperty);
            if (ruby != reading) {
                if (reading != 0) runText += u')';
                if (ruby != 0) text.prepend(u'(');
                reading = ruby;
            }
            // The rest of a note's mark: the automatic number stands for all of it. The pieces
            // that carry the link go, and so does the close of a bracketed mark ("1]" after
            // "[" of "[1]"), which the importer gives without the link.
            if (!noteMarkHref.isEmpty()) {
                if (href == noteMarkHref) {
                    noteMarkText += text;
                    continue;
                }
                if (noteMarkText.startsWith(u'[') && !noteMarkText.contains(u']')) {
                    static const QRegularExpression close(QStringLiteral("^\\s*\\d*\\]"));
                    text.remove(close);
                }
                noteMarkHref.clear();
                if (text.isEmpty()) continue;
            }
            if (const QString note = m_notes.noteFor(href);
                !note.isEmpty() && !m_inNote && !m_notesWritten.contains(note)) {
                // The format's own note: an automatic number here, the text at the page's foot.
                flush();
                m_notesWritten.insert(note);
                noteMarkHref = href;
                noteMarkText = text;
                m_body += "{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} ";
                const int heading = m_headingLevel;
                ++m_inNote;
                const QList<QTextBlock> blocks = m_notes.bodies.value(note);
                for (qsizetype i = 0; i < blocks.size(); ++i) writeBlock(blocks[i], false, i + 1 == blocks.size());
                --m_inNote;
                m_headingLevel = heading;
                m_body += "}";
                continue;
            }
            if (!runText.isEmpty() && (controls != runControls || href != runHref)) flush();
            runControls = controls;
            runHref = href;
            runText += text;
        }
        if (reading != 0) runText += u')';
        flush();
        if (!inCell) m_body += "\\par\n";
        m_headingLevel = 0;
    }

    QByteArray characterControls(const QTextCharFormat& format) {
        QByteArray controls = "\\f" + QByteArray::number(fontIndex(format.fontFamilies().toStringList().value(0)));
        double points = VTRichTextPointSize(format, m_document);
        // A heading whose page did not size it gets the sizes browsers give headings.
        static constexpr double kHeadingScale[] = {1, 2, 1.5, 1.25, 1, 0.875, 0.85};
        if (m_headingLevel > 0 && points <= m_bodyPoints * 1.01)
            points = std::max(points, m_bodyPoints * kHeadingScale[m_headingLevel]);
        controls += "\\fs" + QByteArray::number(std::clamp(int(std::lround(points * 2)), 2, 3276));
        if (format.fontWeight() >= QFont::DemiBold) controls += "\\b";
        if (format.fontItalic()) controls += "\\i";
        if (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline) controls += "\\ul";
        if (format.fontStrikeOut()) controls += "\\strike";
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) controls += "\\super";
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) controls += "\\sub";
        if (format.hasProperty(QTextFormat::ForegroundBrush)) {
            const QColor colour = format.foreground().color();
            if (colour.isValid() && format.foreground().style() != Qt::NoBrush)
                controls += "\\cf" + QByteArray::number(colourIndex(colour));
        }
        if (format.hasProperty(QTextFormat::BackgroundBrush)) {
            const QColor colour = format.background().color();
            if (colour.isValid() && format.background().style() != Qt::NoBrush && colour.alpha() > 0)
                controls += "\\cb" + QByteArray::number(colourIndex(colour));
        }
        return controls;
    }

    void writeFragment(const QTextFragment& fragment) {
        const QTextCharFormat format = fragment.charFormat();
        const QString text = fragment.text();
        const QString href = format.isAnchor() ? format.anchorHref() : QString();
        if (!href.isEmpty()) {
            QString target = href;
            target.replace(QLatin1Char('"'), QLatin1String("%22"));
            m_body += "{\\field{\\*\\fldinst{HYPERLINK \"" + escaped(target) + "\"}}{\\fldrslt ";
        }
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            for (qsizetype i = 0; i < text.size(); ++i) writeImage(image);
        } else {
            m_body += "{" + characterControls(format) + " " + escaped(text) + "}";
        }
        if (!href.isEmpty()) m_body += "}}";
    }

    void writeImage(const QTextImageFormat& format) {
        const VTRichTextImage image = VTRichTextImageForName(m_document, format.name());
        if (image.bytes.isEmpty()) return;
        int width = image.pixelSize.width();
        int height = image.pixelSize.height();
        if (format.width() > 0 && format.height() > 0) {
            width = int(std::lround(format.width()));
            height = int(std::lround(format.height()));
        } else if (format.width() > 0 && image.pixelSize.width() > 0) {
            height = int(std::lround(format.width() * image.pixelSize.height() / image.pixelSize.width()));
            width = int(std::lround(format.width()));
        } else if (format.height() > 0 && image.pixelSize.height() > 0) {
            width = int(std::lround(format.height() * image.pixelSize.width() / image.pixelSize.height()));
            height = int(std::lround(format.height()));
        }
        if (m_rtfd) {
            const QString name = QStringLiteral("image%1.%2")
                                     .arg(m_attachments.size() + 1)
                                     .arg(image.type == QLatin1String("png") ? QStringLiteral("png")
                                                                             : QStringLiteral("jpg"));
            m_attachments.append({name, image.bytes});
            m_body += "{{\\NeXTGraphic " + name.toLatin1() + " \\width" +
                      QByteArray::number(width * 20) + " \\height" + QByteArray::number(height * 20) +
                      "}\\'ac}";
            return;
        }
        // The picture's text alternative (an SVG's words) is its description, as Word keeps it.
        const QString description = VTRichTextImageDescription(m_document, format.name());
        m_body += "{\\pict";
        if (!description.isEmpty())
            m_body += "{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv " + escaped(description) + "}}}";
        m_body += QByteArray(image.type == QLatin1String("png") ? "\\pngblip" : "\\jpegblip") +
                  "\\picw" + QByteArray::number(image.pixelSize.width()) + "\\pich" +
                  QByteArray::number(image.pixelSize.height()) + "\\picwgoal" +
                  QByteArray::number(width * kTwipsPerPixel) + "\\pichgoal" +
                  QByteArray::number(height * kTwipsPerPixel) + "\n";
        const QByteArray hex = image.bytes.toHex();
        for (qsizetype i = 0; i < hex.size(); i += 128) {
            m_body += hex.mid(i, 128);
            m_body += '\n';
        }
        m_body += "}";
    }

    const QTextDocument& m_document;
    const bool m_rtfd;
    QString m_defaultFamily;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QColor> m_colours;
    QHash<QRgb, int> m_colourIndex;
    QList<int> m_lists;  // each list's number format (\\levelnfc)
    QList<int> m_listStarts;  // the first item's number
    QHash<const QTextList*, int> m_listIds;
    QList<VTRTFWriter::Attachment> m_attachments;
    QByteArray m_body;
    VTRichTextNotes m_notes;
    QSet<QString> m_notesWritten;
    int m_inNote = 0;
    int m_itap = 0;  // the depth the paragraphs of the table being written say, 0 for a table that nests none
    int m_headingLevel = 0;  // of the block being written
    double m_bodyPoints = 12;
};

}  // namespace

namespace VTRTFWriter {

Output rtfFromTextDocument(const QTextDocument& document, bool rtfd) {
    return Writer(document, rtfd).run();
}

}  // namespace VTRTFWriter
