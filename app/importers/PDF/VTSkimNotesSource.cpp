/*
 * Keeps one notes source for the whole process, which callers fetch with shared(), and supplies
 * the plain behaviour it has by default. Raw values become notes in noteFromRawType,
 * markdownForNotes sorts and renders them, and markdownByAppendingNotes puts the result behind a
 * marker in a converted text. One mutex guards the slot; callers hold a shared_ptr, so a source
 * that is replaced meanwhile lives until they let go of it.
 */
#include "app/importers/PDF/VTSkimNotesSource.h"

#include <QMutex>
#include <algorithm>
#include <cmath>

namespace {

QMutex& slotLock() {
    static QMutex lock;
    return lock;
}

std::shared_ptr<VTSkimNotesSource>& slot() {
    static std::shared_ptr<VTSkimNotesSource> source = std::make_shared<VTSkimNotesSource>();
    return source;
}

}  // namespace

QList<VTSkimNoteData> VTSkimNotesSource::notesFromPDFAtPath(const QString&) { return {}; }

std::optional<VTSkimNoteData> VTSkimNotesSource::noteFromRawType(const QString& type, const QString& contents,
                                                                 const QString& body, qint64 pageIndex,
                                                                 const QString& pageLabel, double readingOrder,
                                                                 double horizontalPosition) {
    if (contents.trimmed().isEmpty() && body.trimmed().isEmpty()) return std::nullopt;
    return VTSkimNoteData{type, contents, body, pageIndex, pageLabel, readingOrder, horizontalPosition};
}

QString VTSkimNotesSource::markdownForNotes(const QList<VTSkimNoteData>& notes) {
    QList<VTSkimNoteData> sorted = notes;
    // By page; on a page by line (reading orders under 4 points apart), then from the left.
    std::stable_sort(sorted.begin(), sorted.end(), [](const VTSkimNoteData& a, const VTSkimNoteData& b) {
        if (a.pageIndex != b.pageIndex) return a.pageIndex < b.pageIndex;
        if (std::fabs(a.readingOrder - b.readingOrder) >= 4) return a.readingOrder < b.readingOrder;
        return a.horizontalPosition < b.horizontalPosition;
    });
    QString out;
    // Page indexes count from 0, so -1 makes the first note open a page heading.
    qint64 page = -1;
    for (const VTSkimNoteData& note : sorted) {
        if (note.pageIndex != page) {
            page = note.pageIndex;
            // The PDF's own label wins, such as "iv"; without one, page index 0 gives "Page 1".
            const QString label = note.pageLabel.isEmpty() ? QString::number(page + 1) : note.pageLabel;
            out += QStringLiteral("## Page %1\n\n").arg(label);
        }
        // A note with blank contents is headed by its type, so that its body still gets a title.
        const QString title = note.contents.trimmed().isEmpty() ? note.type : note.contents.trimmed();
        out += QStringLiteral("**%1**\n\n").arg(title);
        if (!note.body.trimmed().isEmpty()) out += note.body.trimmed() + QStringLiteral("\n\n");
    }
    return out.trimmed();
}

QString VTSkimNotesSource::notesMarker() { return QStringLiteral("<!-- vantry-skim-notes -->"); }

QString VTSkimNotesSource::markdownByAppendingNotes(const QList<VTSkimNoteData>& notes, const QString& markdown) {
    QString stripped = markdown;
    const qsizetype marker = stripped.indexOf(notesMarker());
    if (marker >= 0) stripped.truncate(marker);
    const QString notesMarkdown = markdownForNotes(notes);
    // Without notes, a text that has no marker goes back untouched, not even trimmed.
    if (notesMarkdown.isEmpty()) return marker >= 0 ? stripped.trimmed() : markdown;
    // The marker opens the section, so a later append replaces it instead of adding another.
    return stripped.trimmed() + QStringLiteral("\n\n") + notesMarker() + QStringLiteral("\n# Notes\n\n") +
           notesMarkdown + QStringLiteral("\n");
}

std::shared_ptr<VTSkimNotesSource> VTSkimNotesSource::shared() {
    QMutexLocker guard(&slotLock());
    // The copy is made before the guard unlocks, so it cannot overlap a replacement in setShared.
    return slot();
}

void VTSkimNotesSource::setShared(std::shared_ptr<VTSkimNotesSource> source) {
    QMutexLocker guard(&slotLock());
    // Null is turned into a fresh default, so shared() never returns null.
    slot() = source ? std::move(source) : std::make_shared<VTSkimNotesSource>();
}
