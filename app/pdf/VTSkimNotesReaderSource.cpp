/*
 * Bridges the PDF import's notes interface and the Skim reader, converting records in both
 * directions. Reading turns a path into sorted reader notes and then into raw values; rendering
 * turns raw values back into labelled notes before the Markdown is built. The adapter keeps no
 * state of its own, so one shared instance can serve repeated calls.
 */
#include "app/pdf/VTSkimNotesReaderSource.h"

#include <QUrl>

#include "app/importers/PDF/VTSkimNotesSource.h"
#include "app/pdf/VTSkimNotes.h"

namespace {

// The import keeps Skim's raw values; the reader turns them into labelled notes.
VTSkimNoteData dataFromNote(const VTSkimNote& note) {
    static const QStringList markLabels = {"Underline", "Strikeout", "Highlight", "Circle", "Box", "Freehand", "Line", "Text Note"};
    VTSkimNoteData d;
    if (markLabels.contains(note.title)) {
        d.type = note.title;
        // A mark always leaves with a body: title "Circle" and no body become type "Circle" with
        // body "Circle".
        d.body = note.body.isEmpty() ? note.title : note.body;
    } else {
        d.type = QStringLiteral("note");
        d.contents = note.title;
        d.body = note.body;
    }
    d.pageIndex = note.pageIndex;
    d.pageLabel = note.pageLabel;
    d.readingOrder = note.readingOrder;
    d.horizontalPosition = note.horizontalPosition;
    return d;
}

// Entries the reader finds no text in are dropped, so the result can be shorter than the input;
// the order stays.
QList<VTSkimNote> notesFromData(const QList<VTSkimNoteData>& data) {
    QList<VTSkimNote> notes;
    for (const VTSkimNoteData& d : data)
        if (auto n = VTSkimNotes::noteFromRawType(d.type, d.contents, d.body, d.pageIndex, d.pageLabel, d.readingOrder,
                                                  d.horizontalPosition))
            notes.append(*n);
    return notes;
}

class ReaderSource : public VTSkimNotesSource {
  public:
    QList<VTSkimNoteData> notesFromPDFAtPath(const QString& path) override {
        QList<VTSkimNoteData> out;
        for (const VTSkimNote& n : VTSkimNotes::sortedNotes(VTSkimNotes::notesFromPDFAtURL(QUrl::fromLocalFile(path))))
            out.append(dataFromNote(n));
        return out;
    }
    std::optional<VTSkimNoteData> noteFromRawType(const QString& type, const QString& contents, const QString& body,
                                                  qint64 pageIndex, const QString& pageLabel, double readingOrder,
                                                  double horizontalPosition) override {
        // The reader only decides whether the note counts. Its labelled result is discarded and
        // the raw arguments are returned, because notesFromData does the labelling when Markdown
        // is built.
        if (!VTSkimNotes::noteFromRawType(type, contents, body, pageIndex, pageLabel, readingOrder, horizontalPosition))
            return std::nullopt;
        // The values are positional and must follow the field order of VTSkimNoteData.
        return VTSkimNoteData{type, contents, body, pageIndex, pageLabel, readingOrder, horizontalPosition};
    }
    QString markdownForNotes(const QList<VTSkimNoteData>& notes) override {
        return VTSkimNotes::markdownForNotes(notesFromData(notes));
    }
    QString markdownByAppendingNotes(const QList<VTSkimNoteData>& notes, const QString& markdown) override {
        return VTSkimNotes::markdownByAppendingNotes(notesFromData(notes), markdown);
    }
};

}  // namespace

std::shared_ptr<VTSkimNotesSource> VTMakeSkimNotesReaderSource() { return std::make_shared<ReaderSource>(); }

void VTInstallSkimNotesReader() { VTSkimNotesSource::setShared(VTMakeSkimNotesReaderSource()); }
