/*
 * Shows the open panels and alerts of the access code with Qt widgets, and keeps the process-wide
 * prompter and shell hooks behind one mutex. The shared prompter is a Qt one, created on first
 * use, until another is installed. Panels and the first two alert calls run a nested event loop
 * and return the answer, while showAlert() returns at once and answers through a callback. The
 * window functions pass windows around as plain numbers made from widget addresses, and look them
 * up among the live top-level widgets before touching them.
 */
#include "app/document/VTAccessPrompter.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <mutex>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

// Greys out the items the request does not allow.
class EnableFilterModel : public QIdentityProxyModel {
  public:
    EnableFilterModel(std::function<bool(const QUrl&)> filter, QObject* parent)
        : QIdentityProxyModel(parent), filter_(std::move(filter)) {}

    // Invalid indexes and items without a file path keep their normal flags; the filter sees only
    // real paths, as file URLs.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (!filter_ || !index.isValid()) return f;
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (path.isEmpty() || filter_(QUrl::fromLocalFile(path))) return f;
        return f & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }

  private:
    std::function<bool(const QUrl&)> filter_;
};

// A file dialog that can also accept a folder while files are shown (choosing the folder that
// holds an executable, say).
class AccessFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    bool acceptsFilesAndFolders = false;
    std::function<bool(const QUrl&)> enableFilter;
    // Filled only when accept() takes a folder in a file mode; when it stays empty, runOpenPanel()
    // reads the normal selection.
    QList<QUrl> chosen;

    // In a file mode QFileDialog::accept() enters a selected folder instead of finishing. The
    // folder is therefore recorded here and QDialog::accept() is called directly, which closes the
    // dialog.
    void accept() override {
        const QStringList files = selectedFiles();
        if (acceptsFilesAndFolders && !files.isEmpty() && QFileInfo(files.first()).isDir()) {
            chosen = {QUrl::fromLocalFile(files.first())};
            QDialog::accept();
            return;
        }
        // A name typed into the field does not go through the item flags, so the filter is asked
        // again here; a refusal leaves the dialog open.
        if (enableFilter && !files.isEmpty() && !enableFilter(QUrl::fromLocalFile(files.first())))
            return;
        QFileDialog::accept();
    }
};

// A stored level wins, even when it is 0. Without one, a stay-on-top window counts as level 3 and
// any other as 0.
int levelOf(const QWidget* w) {
    const QVariant stored = w->property("vtWindowLevel");
    if (stored.isValid()) return stored.toInt();
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 3 : 0;
}

// Compares addresses and never dereferences the number, so a handle whose window is gone yields
// null instead of a dangling pointer.
QWidget* widgetFor(quintptr window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (reinterpret_cast<quintptr>(w) == window) return w;
    return nullptr;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot itself, so callers must hold sharedMutex() while they
// read or replace it.
std::shared_ptr<VTAccessPrompter>& sharedPrompter() {
    static std::shared_ptr<VTAccessPrompter> p = std::make_shared<VTQtAccessPrompter>();
    return p;
}

VTAccessShellHooks& shellHooks() {
    static VTAccessShellHooks hooks;
    return hooks;
}

}  // namespace

VTOpenPanelResult VTQtAccessPrompter::runOpenPanel(const VTOpenPanelRequest& request) {
    AccessFileDialog dialog;
    // Our own widgets, so that the item filter applies.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The message serves as the window title when no title is given; with both, it becomes the
    // tooltip.
    dialog.setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    if (!request.title.isEmpty() && !request.message.isEmpty()) dialog.setToolTip(request.message);
    if (!request.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (request.canChooseFiles) {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
        dialog.acceptsFilesAndFolders = request.canChooseDirectories;
    } else {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.showsHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (!request.directoryPath.isEmpty()) dialog.setDirectory(request.directoryPath);
    // Comes after setDirectory() because a bare file name is looked up in the dialog's current
    // folder.
    if (!request.nameFieldValue.isEmpty()) dialog.selectFile(request.nameFieldValue);
    if (request.shouldEnableURL) {
        dialog.enableFilter = request.shouldEnableURL;
        // The dialog is the model's parent and deletes it.
        dialog.setProxyModel(new EnableFilterModel(request.shouldEnableURL, &dialog));
    }
    if (request.aboveAllWindows) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    VTOpenPanelResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    result.chosen = true;
    result.urls = dialog.chosen.isEmpty() ? dialog.selectedUrls() : dialog.chosen;
    if (!request.allowsMultipleSelection && result.urls.size() > 1) result.urls = {result.urls[0]};
    // Accepting without any URL counts as nothing chosen, so a caller that sees chosen set can
    // rely on at least one URL.
    result.chosen = !result.urls.isEmpty();
    return result;
}

int VTQtAccessPrompter::runAlert(const VTAlertRequest& request, QWidget* anchor) {
    return runAlertWithSuppression(request, anchor, nullptr);
}

// Returns kAlertFirstButtonReturn plus the button's position in the request: with three buttons,
// the third gives +2. A request without buttons gets a single "OK".
int VTQtAccessPrompter::runAlertWithSuppression(const VTAlertRequest& request, QWidget* anchor,
                                                bool* suppressed) {
    QMessageBox box(anchor ? anchor->window() : nullptr);
    QCheckBox* check = nullptr;
    if (!request.suppressionButtonTitle.isEmpty()) {
        check = new QCheckBox(request.suppressionButtonTitle, &box);
        box.setCheckBox(check);
    }
    box.setText(request.messageText);
    box.setInformativeText(request.informativeText);
    platform::showAsPlainText(box);
    switch (request.style) {
        case VTAlertRequest::Style::Informational:
            box.setIcon(QMessageBox::Information);
            break;
        case VTAlertRequest::Style::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case VTAlertRequest::Style::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    const QStringList titles = request.buttons.isEmpty() ? QStringList{"OK"} : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton* b =
            box.addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        buttons << b;
    }
    // Escape and the close box answer as the last button does. A lone button needs no such call,
    // since QMessageBox uses it for Escape by itself.
    if (titles.size() > 1) box.setEscapeButton(buttons.last());
    if (check) {
        // Set before the signal is connected, so the initial state does not call the toggle
        // callback.
        check->setChecked(request.suppressionButtonChecked);
        QAbstractButton* first = buttons.first();
        const auto toggled = request.suppressionButtonToggled;
        QObject::connect(check, &QCheckBox::toggled, &box, [first, toggled](bool on) {
            if (!toggled) return;
            // The callback may return a new title for the first button; an empty string leaves the
            // title as it is.
            const QString title = toggled(on);
            if (!title.isEmpty()) first->setText(title);
        });
    }
    box.exec();
    // Written whichever button ended the alert, and false when the request had no checkbox.
    if (suppressed) *suppressed = check && check->isChecked();
    const qsizetype index = buttons.indexOf(box.clickedButton());
    // With no clicked button indexOf() gives -1, which is mapped to the last button: for two
    // titles, 2 - 1 = 1, so the result is kAlertFirstButtonReturn + 1.
    return kAlertFirstButtonReturn + int(index < 0 ? titles.size() - 1 : index);
}

void VTQtAccessPrompter::showAlert(const VTAlertRequest& request, QWidget* anchor, std::function<void(int)> answered) {
    // A box of its own, shown and left: it answers when a button is clicked (or the box is
    // closed, which answers as the last button does).
    auto* box = new QMessageBox(anchor ? anchor->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("VTAlert"));
    box->setText(request.messageText);
    box->setInformativeText(request.informativeText);
    platform::showAsPlainText(*box);
    box->setIcon(request.style == VTAlertRequest::Style::Critical  ? QMessageBox::Critical
                 : request.style == VTAlertRequest::Style::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information);
    const QStringList titles = request.buttons.isEmpty() ? QStringList{"OK"} : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton* b = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box->setDefaultButton(b);
        buttons << b;
    }
    if (titles.size() > 1) box->setEscapeButton(buttons.last());
    // QMessageBox starts out modal; without this the box would block the other windows while it is
    // open.
    box->setWindowModality(Qt::NonModal);
    const int count = int(titles.size());
    // The function has returned by the time this runs, so everything is captured by value; the box
    // as context ends the connection with it.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, count, answered](int) {
        const qsizetype index = buttons.indexOf(box->clickedButton());
        if (answered) answered(kAlertFirstButtonReturn + int(index < 0 ? count - 1 : index));
    });
    box->show();
}

// Lists visible windows above level 0; the numbers returned are the handles the functions below
// accept.
QList<VTAccessPrompter::RaisedWindow> VTQtAccessPrompter::raisedWindows() {
    QList<RaisedWindow> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const int level = levelOf(w);
        if (level > 0) out.append({reinterpret_cast<quintptr>(w), level});
    }
    return out;
}

void VTQtAccessPrompter::setWindowLevel(quintptr window, int level) {
    QWidget* w = widgetFor(window);
    if (!w) return;
    // Stored before the early return below, so a change from level 3 to 8 is remembered although
    // the window flag stays the same.
    w->setProperty("vtWindowLevel", level);
    const bool onTop = level > 0;
    // Changing the flag hides the window, so it is skipped when the flag already fits.
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);  // hides the window
    if (visible) w->show();
}

void VTQtAccessPrompter::cancelPendingLevelRestores(quintptr window) {
    // Delayed level restores of a window are scheduled with the window as target.
    QWidget* w = widgetFor(window);
    if (!w) return;
    platform::cancelPrevious(w, QStringLiteral("restoreWindowLevel"));
    platform::cancelPrevious(w, QStringLiteral("restoreModalWindowLevel"));
}

bool VTQtAccessPrompter::isKeepOnTopDocumentWindow(quintptr window) {
    QWidget* w = widgetFor(window);
    return w && w->property("isKeepOnTopEnabled").toBool();
}

void VTQtAccessPrompter::activateApplication() {
    // The panel raises and activates itself; nothing else to bring forward.
}

// Hands out a shared pointer, so a prompter in use stays alive even if another thread replaces it
// meanwhile.
std::shared_ptr<VTAccessPrompter> VTSharedAccessPrompter() {
    std::lock_guard lock(sharedMutex());
    return sharedPrompter();
}

// Null installs a fresh Qt prompter, so the shared slot is not left empty.
void VTSetSharedAccessPrompter(std::shared_ptr<VTAccessPrompter> prompter) {
    std::lock_guard lock(sharedMutex());
    sharedPrompter() = prompter ? std::move(prompter) : std::make_shared<VTQtAccessPrompter>();
}

// Returns a copy, so hooks run after the mutex is released and may themselves call the functions
// that lock it.
VTAccessShellHooks VTAccessShell() {
    std::lock_guard lock(sharedMutex());
    return shellHooks();
}

void VTSetAccessShell(VTAccessShellHooks hooks) {
    std::lock_guard lock(sharedMutex());
    shellHooks() = std::move(hooks);
}

namespace vtaccess {

// Asks the hook on the main thread and waits, as the answer is written into a local variable. No
// hook, or no answer, counts as no access.
bool hasFullDiskAccess() {
    const auto hook = VTAccessShell().hasFullDiskAccess;
    if (!hook) return false;
    std::optional<bool> answer;
    platform::dispatchMainSync([&] { answer = hook(); });
    return answer.value_or(false);
}

// Unlike hasFullDiskAccess(), this calls the hook on the caller's own thread.
bool isHandlingScriptCommand() {
    const auto hook = VTAccessShell().isHandlingScriptCommand;
    return hook && hook();
}

// An installed hook gets each message regardless of "debugMode"; that default only controls the
// fallback to the log.
void appleScriptLog(const QString& message) {
    const auto hook = VTAccessShell().appleScriptLog;
    if (hook) {
        hook(message);
        return;
    }
    if (platform::UserDefaults::standardUserDefaults().boolForKey("debugMode"))
        DDLogInfo(QStringLiteral("[AppleScript] %1").arg(message));
}

}  // namespace vtaccess
