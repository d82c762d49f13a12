#pragma once
// Skim's notes on a PDF file: Skim keeps them in the file's extended attributes, a property
// list that may be bzip2-compressed and split into fragments. Read into note records and
// rendered as a Markdown section grouped by page, which can replace a section appended earlier.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

struct VTSkimNote {
    qint64 pageIndex = 0;  // from 0
    QString pageLabel;     // empty when unknown
    QString title;         // anchored notes: their contents; marks: the kind of mark
    QString body;
    double readingOrder = 0;  // smaller first: the negated top edge of the note's bounds
    double horizontalPosition = 0;
};

namespace VTSkimNotes {

inline constexpr const char* kSectionMarker = "<!-- vantry-skim-notes -->";
// Damaged or hostile attributes are bounded.
inline constexpr qint64 kMaxFragments = 1024;
inline constexpr qint64 kMaxDecompressedBytes = 32LL * 1024 * 1024;
inline constexpr int kMaxPropertyListDepth = 64;

// The notes in the order stored; empty for a non-file URL or without readable notes.
QList<VTSkimNote> notesFromPDFAtURL(const QUrl& url);
// Nothing when the note has no text to show.
std::optional<VTSkimNote> noteFromRawType(const QString& type, const QString& contents, const QString& body,
                                          qint64 pageIndex, const QString& pageLabel, double readingOrder,
                                          double horizontalPosition);
QString markdownForNotes(const QList<VTSkimNote>& notes);
QString markdownByAppendingNotes(const QList<VTSkimNote>& notes, const QString& markdown);
QList<VTSkimNote> sortedNotes(QList<VTSkimNote> notes);
QString markdownStrippingSkimNotes(const QString& markdown);

// The pieces, for the importers and tests.
std::optional<QByteArray> readExtendedAttribute(const QString& path, const QString& name);
// A property list of any format (XML or binary), bzip2-compressed or not; nothing when
// damaged, too deep or too large.
std::optional<QVariant> propertyListFromData(const QByteArray& data);
// Whether libbz2 could be opened.
bool bzip2Available();

}  // namespace VTSkimNotes
