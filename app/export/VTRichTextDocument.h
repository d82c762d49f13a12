#pragma once
// HTML made into the rich-text model that the RTF and ODF writers walk. Qt's HTML importer runs
// no page script; this document loads no file or network resource either: only data URLs and
// images added by the caller.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>
#include <memory>

#include "platform/core/VTError.h"

class VTRichTextDocument : public QTextDocument {
  public:
    // Pages larger than this (UTF-8 bytes) are refused.
    static constexpr qint64 kMaxPageBytes = 64LL * 1024 * 1024;

    // The parsed page, or null with an error for a page over the limit.
    static std::unique_ptr<VTRichTextDocument> fromHTML(const QString& html, VTError* error);

    // The page's author (its "author" meta element); the title is the document's DocumentTitle.
    QString author() const { return m_author; }
    // The MathML of the formula whose picture is the image of that name (its
    // "data-vt-mathml"), "" for any other image.
    QString formulaMathML(const QString& imageName) const { return m_formulas.value(imageName); }
    // The text alternative (alt) of the image of that name, "" for none.
    QString imageDescription(const QString& imageName) const { return m_descriptions.value(imageName); }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QString m_author;
    QHash<QString, QString> m_formulas;
    QHash<QString, QString> m_descriptions;
};

// The number of the first item of a list: its page list's "start", 1 when it has none (Qt's
// importer reads no "start", so the document keeps it in the list's format).
class QTextList;
int VTRichTextListStart(const QTextList* list);

// The label a reader sees before an item of the list: its number in the list's own kind
// ("3.", "c.", "iv.", "IV."), or a bullet. A number that letters or roman numerals cannot
// write (below 1, or roman past 3999) is written in digits.
class QTextBlock;
QString VTRichTextListLabel(const QTextList* list, const QTextBlock& block);
// Whether a list numbers its items (any kind of number, not a bullet).
bool VTRichTextListIsOrdered(const QTextList* list);

// Ruby: the characters of a base carry the number of their ruby in this property, those of its
// reading (the text the page shows above the base) the same number in the other; both are in
// the text, the reading right after its base. A writer without ruby shows the reading after it.
inline constexpr int kVTRichTextRubyBaseProperty = QTextFormat::UserProperty + 2;
inline constexpr int kVTRichTextRubyTextProperty = QTextFormat::UserProperty + 3;

// The text alternative of an image of a rich-text document: a VTRichTextDocument's, "" for any other.
QString VTRichTextImageDescription(const QTextDocument& document, const QString& imageName);

// The author of a rich-text document: a VTRichTextDocument's, "" for any other.
QString VTRichTextAuthor(const QTextDocument& document);
// The MathML of a formula's picture in a rich-text document: a VTRichTextDocument's, "" for any other.
QString VTRichTextFormulaMathML(const QTextDocument& document, const QString& imageName);

// An image of the document: its bytes in a format rich-text readers take (PNG or JPEG as they
// stand, anything else converted to PNG) and its size in pixels; empty bytes when it cannot
// be loaded.
struct VTRichTextImage {
    QByteArray bytes;
    QString type;  // "png" or "jpeg"
    QSize pixelSize;
};
// The character size in points: the format's own size, its pixel size, or the document's
// default scaled by the HTML importer's size step (headings, <small>, <big>).
class QTextCharFormat;
double VTRichTextPointSize(const QTextCharFormat& format, const QTextDocument& document);

VTRichTextImage VTRichTextImageForName(const QTextDocument& document, const QString& name);

// The notes of a page as the rich-text writers find them: a reference is a link "#n" that
// carries a name r, and the note is the list item named n that links back to "#r" (the shape
// every Markdown processor writes). Each note's blocks run from its item to the next item of
// its list; the writers put them in the format's own notes and leave them out of the text.
#include <QHash>
#include <QList>
#include <QSet>
#include <QTextBlock>
struct VTRichTextNotes {
    QHash<QString, QList<QTextBlock>> bodies;  // note name -> its blocks
    QSet<int> blockNumbers;                    // every block of a note
    QSet<QString> backLinks;                   // "#r" of the references, left out of the notes
    static VTRichTextNotes find(const QTextDocument& document);
    bool isNoteBlock(const QTextBlock& block) const { return blockNumbers.contains(block.blockNumber()); }
    // The note a fragment's link refers to, when it is a note reference.
    QString noteFor(const QString& href) const {
        return href.startsWith(QLatin1Char('#')) && bodies.contains(href.mid(1)) ? href.mid(1) : QString();
    }
};
