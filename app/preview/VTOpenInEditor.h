#pragma once
// Open in Editor: the previewer never edits, so the command hands the source to the
// application that does. Ordinary Markdown goes to the external editor the user chose; a
// source that belongs to another application goes to that application (most of them have no
// Linux version, which ends in "Application Not Found"); a Word document goes to a word
// processor (LibreOffice Writer and the desktop's DOCX applications) or is turned into a
// Markdown file beside it with its images in an assets folder. A preview without a file of
// its own is saved first. Main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MarkdownDocument;
class QMenu;
class QWidget;

namespace VTOpenInEditor {

// The Open in Editor command.
void openInEditor(MarkdownDocument& document);
// Opens one file (a path or link) in the right application.
void openFileInEditor(MarkdownDocument& document, const QString& path);
// Logged, then a warning alert with one "OK" button.
void displayErrorWithTitle(const QString& title, const QString& message);

// ---- Word documents ----
QString docxSourcePath(const MarkdownDocument& document);
// Desktop ids of the applications that open the file (never this application), else those
// of the word processors.
QStringList applicationsThatOpenDOCXAtPath(const QString& path);
// "Open in Editor": one item per application, a separator, "Edit as Markdown…".
QMenu* docxEditorChoiceMenu(MarkdownDocument& document, QWidget* parent);
void editDOCXAsMarkdown(MarkdownDocument& document);
// Copies the regular, non-hidden files of `from` into `to` (made when missing); the names
// copied. False with the error at the first failure.
bool copyDOCXAssets(const QString& from, const QString& to, QStringList* copied, QString* error);
void writeDOCXMarkdownSidecar(MarkdownDocument& document, const QString& markdownPath,
                              const QString& assetsFolder, const QString& relativeFolder,
                              const QString& text);
void switchPreviewToMarkdownFile(MarkdownDocument& document, const QString& path);

// Replaceable for tests: the save panel of an unsaved preview (nothing: cancelled) and the
// three-way question for an existing Markdown file (0 Replace, 1 Open Existing, 2 Cancel).
struct Hooks {
    std::function<std::optional<QString>(const QString& suggestedName, const QString& folder)> savePanel;
    std::function<bool(const QString& path, const QString& application)> openWithApplication;
    // The desktop ids of the installed applications that open the file (the system's list when
    // unset).
    std::function<QStringList(const QString& path)> applicationsForFile;
};
void setHooksForTesting(const Hooks& hooks);

}  // namespace VTOpenInEditor
