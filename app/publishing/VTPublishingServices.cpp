/*
 * Gives the publishing code its access to the desktop: alerts, save panel, browser, pasteboard,
 * the xdg-mime tool and a few stored settings. User interaction and scheme handling go through two
 * replaceable objects kept in globals; prompter() and schemeRunner() create the standard one on
 * first use, and the setters put another in its place. Callers should go through these accessors,
 * so that a replacement takes effect everywhere.
 */
#include "app/publishing/VTPublishingServices.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "app/document/VTDocumentController.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Workspace.h"

VTPublishingPrompter::~VTPublishingPrompter() = default;

// Blocks until the alert is answered. The result counts from 1000 by place in alert.buttons, not
// by place on screen, which Qt may arrange by role: with Import, Open on Web and Cancel, the
// second answers 1001. Popup index and text are filled in only when the alert asked for them.
VTPublishAlertAnswer VTPublishingPrompter::runAlert(const VTPublishAlert& alert) {
    QMessageBox box(alert.window ? alert.window->window() : nullptr);
    box.setWindowTitle(QStringLiteral("Vantry"));
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    platform::showAsPlainText(box);
    // With a parent window the alert blocks that window rather than the whole application.
    if (alert.window) box.setWindowModality(Qt::WindowModal);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The first button accepts and is the default for Return. A later one titled exactly
        // Cancel gets the reject role, which lets Escape and closing the box choose it; a
        // translated title would lose that.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (titles.at(i) == u"Cancel" ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* b = box.addButton(titles.at(i), role);
        if (i == 0) box.setDefaultButton(b);
        buttons << b;
    }
    QComboBox* popup = nullptr;
    QLineEdit* field = nullptr;
    if (!alert.popupItems.isEmpty() || !alert.textFieldPlaceholder.isEmpty()) {
        auto* accessory = new QWidget(&box);
        auto* layout = new QVBoxLayout(accessory);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!alert.popupItems.isEmpty()) {
            popup = new QComboBox(accessory);
            popup->addItems(alert.popupItems);
            popup->setFixedWidth(280);
            layout->addWidget(popup);
        }
        if (!alert.textFieldPlaceholder.isEmpty()) {
            field = new QLineEdit(accessory);
            field->setPlaceholderText(alert.textFieldPlaceholder);
            field->setFixedWidth(260);
            layout->addWidget(field);
        }
        // QMessageBox lays itself out in a grid, so rowCount() is the first free row and the
        // accessory spans every column beneath the text and buttons.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        if (field) field->setFocus();
    }
    box.exec();
    VTPublishAlertAnswer answer;
    const qsizetype index = buttons.indexOf(box.clickedButton());
    // When no listed button was clicked the index is -1 and the last button counts as the answer,
    // so the harmless choice belongs at the end: three buttons give 1002, a lone OK gives 1000.
    answer.button = 1000 + int(index < 0 ? titles.size() - 1 : index);
    if (popup) answer.popupIndex = popup->currentIndex();
    if (field) answer.text = field->text();
    return answer;
}

void VTPublishingPrompter::beep() {
    QApplication::beep();
}

bool VTPublishingPrompter::openURL(const QUrl& url) {
    return platform::Workspace::openURL(url);
}

void VTPublishingPrompter::copyToPasteboard(const QString& text) {
    platform::GeneralPasteboard::shared().clearContents();
    platform::GeneralPasteboard::shared().setString(text);
}

// Starts in the home folder with the suggested name; the extension textpack becomes the filter
// *.textpack. Returns an empty string when the user cancels.
QString VTPublishingPrompter::runSavePanel(const QString& title, const QString& name, const QString& extension) {
    const QString filter = extension.isEmpty() ? QString() : QStringLiteral("*.%1").arg(extension);
    return QFileDialog::getSaveFileName(nullptr, title, QDir::home().filePath(name), filter);
}

void VTPublishingPrompter::openDocument(const QString& path) {
    VTDocumentController::shared().openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, nullptr);
}

VTSchemeHandlerRunner::~VTSchemeHandlerRunner() = default;

// Searches the user's and the system's application folders for the desktop entry; an empty path
// means it is in none of them.
bool VTSchemeHandlerRunner::applicationEntryInstalled() {
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                   QString::fromLatin1(VTPublishingServices::kApplicationDesktopId))
                .isEmpty();
}

// Returns the desktop ID that xdg-mime prints, without its line break. Empty stands both for no
// default and for a failed run, so callers can't tell the two apart.
QString VTSchemeHandlerRunner::defaultHandler(const QString& mimeType) {
    platform::ChildProcess process;
    process.setProgram(QStringLiteral("xdg-mime"));
    process.setArguments({QStringLiteral("query"), QStringLiteral("default"), mimeType});
    process.setTimeout(std::chrono::seconds(10));
    const platform::ChildProcessResult result = process.run();
    if (!result.succeeded()) return QString();
    return QString::fromUtf8(result.standardOutput).trimmed();
}

void VTSchemeHandlerRunner::setDefaultHandler(const QString& desktopId, const QString& mimeType) {
    platform::ChildProcess process;
    process.setProgram(QStringLiteral("xdg-mime"));
    process.setArguments({QStringLiteral("default"), desktopId, mimeType});
    process.setTimeout(std::chrono::seconds(10));
    // The outcome isn't reported; a caller that needs to know can ask defaultHandler afterwards.
    process.run();
}

namespace VTPublishingServices {

namespace {
// Guards both pointers below, which are created lazily and may be replaced.
QMutex g_mutex;
std::shared_ptr<VTPublishingPrompter> g_prompter;
std::shared_ptr<VTSchemeHandlerRunner> g_runner;
}  // namespace

QString serviceHost() {
    return platform::UserDefaults::standardUserDefaults()
        .stringForKey(QStringLiteral("VTShareServiceHost"))
        .trimmed();
}

// Gives an empty QUrl when no host is set or the parts don't form a valid address. The path must
// start with a slash, because QUrl rejects a relative path after a host.
QUrl serviceWebURL(const QString& path) {
    const QString host = serviceHost();
    if (host.isEmpty()) return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url.isValid() ? url : QUrl();
}

// The setting is in seconds: 2.5 gives 2500, while a missing, zero or negative value gives the
// default of 60000.
int requestTimeoutMs() {
    const double seconds =
        platform::UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("VTShareRequestTimeout"));
    return seconds > 0 ? int(seconds * 1000) : 60000;
}

QString dataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir(base).filePath(QStringLiteral("com.quenfield.vantry"));
    // Does nothing when the folder is already there, so it can run on every call.
    QDir().mkpath(folder);
    return folder;
}

// The lock covers only the lookup. The reference is valid while the global holds that object, so
// fetch it for each use instead of storing it across a setPrompter.
VTPublishingPrompter& prompter() {
    QMutexLocker lock(&g_mutex);
    if (!g_prompter) g_prompter = std::make_shared<VTPublishingPrompter>();
    return *g_prompter;
}

// Passing null brings the standard prompter back, as the next prompter() call creates one.
void setPrompter(std::shared_ptr<VTPublishingPrompter> p) {
    QMutexLocker lock(&g_mutex);
    g_prompter = std::move(p);
}

VTSchemeHandlerRunner& schemeRunner() {
    QMutexLocker lock(&g_mutex);
    if (!g_runner) g_runner = std::make_shared<VTSchemeHandlerRunner>();
    return *g_runner;
}

void setSchemeRunner(std::shared_ptr<VTSchemeHandlerRunner> r) {
    QMutexLocker lock(&g_mutex);
    g_runner = std::move(r);
}

// Lets only http and https addresses with a host reach the desktop's opener. Others, such as a
// file address or the empty QUrl from serviceWebURL, just beep.
void openWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == u"https" || scheme == u"http"))
        prompter().openURL(url);
    else
        prompter().beep();
}

void showNotSetUpAlert() {
    VTPublishAlert alert;
    alert.message = QStringLiteral("Vantry Share is not set up");
    alert.informativeText = QStringLiteral(
        "Publishing needs the address of the Vantry Share service. Set \"VTShareServiceHost\" to "
        "its host name and try again.");
    alert.buttons = {QStringLiteral("OK")};
    prompter().runAlert(alert);
}

}  // namespace VTPublishingServices
