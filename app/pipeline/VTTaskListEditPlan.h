#pragma once
// The text side of task checkboxes: finding the task items of a Markdown text line by line,
// planning the change of one item's mark (and its nested items'), turning task items into
// read-only checkbox inputs, stamping the checkboxes of a rendered page with the file, index
// and text they come from, and splitting a render's assembled Markdown back into its files.
// Pure functions of their arguments; safe on any thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

enum VTTaskListEditStatus : qint64 {
    VTTaskListEditStatusReady = 0,         // marks must change; `source` holds the new text
    VTTaskListEditStatusUnchanged = 1,     // the item and its nested items already match
    VTTaskListEditStatusTextMismatch = 2,  // the item at the index has another text
    VTTaskListEditStatusNotFound = 3,      // no task item with that index, or no text
};

struct VTTaskListEditPlan {
    // The edited text when ready, else the text planned on (never null).
    QString source = QStringLiteral("");
    qint64 status = VTTaskListEditStatusNotFound;
    // The edit changes marks other than the clicked item's.
    bool needsCascadeConfirmation = false;
    // "location,length,old,new" per changed mark, ascending, joined with "|"; ready only.
    QString changeSignature;
};

namespace MultiMarkdown {

// The edit that gives the `index`-th task item (from 0) the requested mark, and the items
// nested under it too. A null `source` plans nothing (not found); a null `expectedText` is not
// compared.
VTTaskListEditPlan taskListEditPlanForSource(const QString& source, quint64 index, bool checked,
                                             const QString& expectedText = QString());
// The text of every task item, in order (fenced code skipped).
QStringList taskListRemaindersInSource(const QString& source);
// The assembled Markdown of a render cut back into its files at the include markers:
// standardized path -> that file's lines.
QHash<QString, QString> taskListSourcesByPathInMarkdown(const QString& markdown,
                                                        const QString& mainPath);
// Task items become read-only checkbox inputs; with an owner (a file on top of the include
// stack) each is stamped with its file, index and text.
QString convertGithubCheckboxes(const QString& markdown, const QString& ownerPath);
// Stamps every checkbox input of a rendered page (outside pre and code) with its file, its
// index among that file's task items and its text. A file whose checkbox count differs from
// its task-item count gets no stamps. `sourceForPath` gives a file's text (null: none).
QString htmlByStampingTaskCheckboxes(const QString& html, const QString& mainPath,
                                     const std::function<QString(const QString& path)>& sourceForPath);

// The three stamp attributes (each preceded by a space).
QString taskCheckboxStamp(quint64 index, const QString& file, const QString& text);
// "&", '"' and "<" escaped for an attribute value (">" is left).
QString taskCheckboxAttributeEscaped(const QString& text);
// The standardized path, or "" for an empty one.
QString taskCheckboxStandardPath(const QString& path);

}  // namespace MultiMarkdown
