/*
 * Puts questions to the user through Qt dialogs and passes files and addresses on to the
 * application or the desktop. The alert blocks its caller and returns a button index, while the
 * two file panels return at once and report later through a completion. Files to open and styles
 * to edit go through the application shell when there is one. No state is kept between calls.
 */
#include "app/classic_editor/VTDingusPrompter.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/document/VTDocumentController.h"
#include "app/preview/VTAppShell.h"

int VTDingusPrompter::alert(QWidget* window, const QString& message, const QString& informative,
                            const QStringList& buttons) {
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informative);
    // Called after both texts are set, so that characters such as angle brackets in a file name
    // show as typed.
    platform::showAsPlainText(box);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The role decides what Escape does: Qt takes a single reject button as the escape button.
        // With Open and Cancel, Escape therefore returns 1, the index of Cancel.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : buttons[i] == QLatin1String("Cancel") ? QMessageBox::RejectRole
                                                                         : QMessageBox::DestructiveRole;
        added << box.addButton(buttons[i], role);
    }
    // Without a button list the box still gets one button, and pressing it returns 0.
    if (buttons.isEmpty()) added << box.addButton(QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // The list follows the order of the buttons passed in, so its index is the caller's; a button
    // not in it gives -1.
    return int(added.indexOf(box.clickedButton()));
}

void VTDingusPrompter::runSavePanel(QWidget* window, const QString& title, const QString& fileName,
                                    const QStringList& nameFilters,
                                    std::function<void(std::optional<QString>)> completion) {
    // The dialog outlives this call and deletes itself on closing, so whatever the completion
    // captures must still be usable then.
    auto* dialog = new QFileDialog(window, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters);
    dialog->selectFile(fileName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        // A cancelled dialog can still have a selection, so the result code is checked as well as
        // the list.
        const QStringList files = dialog->selectedFiles();
        if (completion)
            completion(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                                       : std::nullopt);
    });
    dialog->open();
}

void VTDingusPrompter::runOpenPanel(QWidget* window, const QStringList& nameFilters,
                                    std::function<void(std::optional<QString>)> completion) {
    // Works like runSavePanel, but accepts just one file that already exists.
    auto* dialog = new QFileDialog(window);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        if (completion)
            completion(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                                       : std::nullopt);
    });
    dialog->open();
}

void VTDingusPrompter::beep() { QApplication::beep(); }

void VTDingusPrompter::openDocument(const QUrl& fileURL) {
    if (VTAppShell* app = VTAppShell::shared()) {
        app->openMarkdownDocumentAtURL(fileURL);
        return;
    }
    // Without a shell the document controller opens the file itself.
    VTDocumentController::shared().openDocumentWithContentsOfURL(fileURL, true, {});
}

void VTDingusPrompter::openStyleGenerator(const QString& path, const QString& name) {
    if (VTAppShell* app = VTAppShell::shared())
        app->openStyleGeneratorForEditingStyleAtPath(path, name);
}

// Asks nothing; previewNavigationPolicy checks the scheme, and confirms local files, before it
// calls this.
void VTDingusPrompter::openExternalURL(const QUrl& url) { QDesktopServices::openUrl(url); }
