#pragma once
// What the PDF import and the Skim preview need of the Skim-notes reader (VTSkimNotes, built
// with the PDF export): reading the notes a PDF keeps in its extended attributes, making a note
// from Skim's raw values, and their Markdown. Until that reader is installed, the source in
// force finds no notes in any PDF; its Markdown helpers give a plain rendering.
#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct VTSkimNoteData {
    QString type;
    QString contents;
    QString body;
    qint64 pageIndex = 0;
    QString pageLabel;
    double readingOrder = 0;
    double horizontalPosition = 0;
};

class VTSkimNotesSource {
  public:
    virtual ~VTSkimNotesSource() = default;

    // The notes of the PDF at `path`, sorted by page and position; empty when none can be read.
    // Default: none.
    virtual QList<VTSkimNoteData> notesFromPDFAtPath(const QString& path);
    // A note from Skim's raw values, or none when it has no text.
    virtual std::optional<VTSkimNoteData> noteFromRawType(const QString& type, const QString& contents,
                                                          const QString& body, qint64 pageIndex,
                                                          const QString& pageLabel, double readingOrder,
                                                          double horizontalPosition);
    // Markdown of the notes grouped by page; empty for no notes.
    virtual QString markdownForNotes(const QList<VTSkimNoteData>& notes);
    // The text without any earlier notes section, followed by the notes section; the stripped
    // text alone when the notes give no Markdown.
    virtual QString markdownByAppendingNotes(const QList<VTSkimNoteData>& notes, const QString& markdown);

    // The marker that opens a notes section in a converted file.
    static QString notesMarker();

    static std::shared_ptr<VTSkimNotesSource> shared();
    // Null restores the default.
    static void setShared(std::shared_ptr<VTSkimNotesSource> source);
};
