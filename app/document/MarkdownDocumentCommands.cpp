// The document's menu commands, what happens with links that leave the preview, the error
// page, and small services for other parts (unique ID, security-scoped access).
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <sys/stat.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/VTDocumentPageText.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentUniqueID.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

using platform::defaults;

// Types whose files run when the desktop opens them: programs, launchers, programs of other
// systems and runtimes, and packages that install software.
bool isRunnableType(const QString& type) {
    // Matched as whole lower-case strings, so each alias of a type needs its own entry: Java
    // archives and RPM packages are each listed under two names. The set is static and is built
    // once, on the first call.
    static const QSet<QString> types = {
        QStringLiteral("application/x-executable"),        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),         QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),               QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-java-archive"),      QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),    QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-deb"),               QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-redhat-package-manager"), QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),     QStringLiteral("application/vnd.flatpak.repo"),
        QStringLiteral("application/vnd.snap"),            QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.appimage"),        QStringLiteral("application/x-iso9660-appimage"),
    };
    // The set holds lower-case names without blanks, so the type is brought to that form first. An
    // empty type matches nothing and gives false; runsWhenOpened then still has the file's
    // extension and its default application to go by.
    return types.contains(type.trimmed().toLower());
}

// Handlers that run what they are given: shells, interpreters, runtimes, terminals, installers.
bool isRunningHandler(const QString& executable) {
    // Names are kept without version digits, because the lookup below strips those first. An entry
    // such as "xfce-terminal" stands for a program installed as "xfce4-terminal"; one added here
    // with its digits at the end or before a hyphen would never match.
    static const QSet<QString> names = {
        QStringLiteral("sh"),      QStringLiteral("bash"),     QStringLiteral("dash"),     QStringLiteral("zsh"),
        QStringLiteral("ksh"),     QStringLiteral("mksh"),     QStringLiteral("csh"),      QStringLiteral("tcsh"),
        QStringLiteral("fish"),    QStringLiteral("busybox"),  QStringLiteral("env"),      QStringLiteral("python"),
        QStringLiteral("pypy"),    QStringLiteral("perl"),     QStringLiteral("ruby"),     QStringLiteral("node"),
        QStringLiteral("nodejs"),  QStringLiteral("deno"),     QStringLiteral("bun"),      QStringLiteral("php"),
        QStringLiteral("lua"),     QStringLiteral("luajit"),   QStringLiteral("tclsh"),    QStringLiteral("wish"),
        QStringLiteral("java"),    QStringLiteral("javaw"),    QStringLiteral("jexec"),    QStringLiteral("javaws"),
        QStringLiteral("wine"),    QStringLiteral("wine-stable"), QStringLiteral("mono"),  QStringLiteral("dotnet"),
        QStringLiteral("pwsh"),    QStringLiteral("gjs"),      QStringLiteral("qjs"),      QStringLiteral("osascript"),
        QStringLiteral("xdg-open"), QStringLiteral("gio"),     QStringLiteral("sudo"),     QStringLiteral("pkexec"),
        QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
        QStringLiteral("xterm"),   QStringLiteral("xfce-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"), QStringLiteral("kitty"), QStringLiteral("alacritty"), QStringLiteral("tilix"),
        QStringLiteral("terminator"), QStringLiteral("appimagelauncher"), QStringLiteral("gdebi"),
        QStringLiteral("gdebi-gtk"), QStringLiteral("apturl"), QStringLiteral("gnome-software"),
        QStringLiteral("plasma-discover"), QStringLiteral("discover"), QStringLiteral("flatpak"),
        QStringLiteral("snap"),    QStringLiteral("snap-store"), QStringLiteral("pkcon"),  QStringLiteral("dpkg"),
        QStringLiteral("apt"),     QStringLiteral("apt-get"),  QStringLiteral("rpm"),      QStringLiteral("dnf"),
        QStringLiteral("yum"),     QStringLiteral("zypper"),   QStringLiteral("msiexec"),
        QStringLiteral("qapt-deb-installer"), QStringLiteral("sessioninstaller"),
    };
    // Cuts the folder part off: "/usr/bin/lua5.4" becomes "lua5.4". Without a slash lastIndexOf
    // gives -1, so the cut starts at 0 and the whole string is kept.
    QString name = executable.mid(executable.lastIndexOf(u'/') + 1).toLower();
    // "python3.11", "wine64", "xfce4-terminal": the program, not its version.
    static const QRegularExpression version(QStringLiteral("[0-9.]+$"));
    // Takes digits and dots off the end: "lua5.4" becomes "lua". A name made up of nothing else
    // ends up empty, which the last line turns into false.
    name.remove(version);
    // Takes out digits that stand between a letter and a hyphen, which the first pattern can't
    // reach: "xfce4-terminal" becomes "xfce-terminal". The lookbehind and lookahead leave the
    // letter and the hyphen in place.
    name.remove(QRegularExpression(QStringLiteral("(?<=[a-z])[0-9]+(?=-)")));
    return !name.isEmpty() && names.contains(name);
}

// Whether "opening" the file runs code, and how the question says so. Decided from what the
// desktop will do with it, its type and the program of its default application's desktop
// entry, not from its name: an interpreter runs whatever file its type hands it.
QString runsWhenOpened(const QString& path) {
    // The tests run from the file itself, to its type, to the application that would get it, and
    // the first that applies supplies the sentence shown to the user. An empty result means that
    // none applied, and openFileInFinder relies on that to choose its question.
    const QFileInfo info(path);
    // isFile() is needed beside the permission test, since folders normally carry the execute bit
    // too. QFileInfo follows symbolic links, so a link to a program counts as a program.
    if (info.isFile() && info.isExecutable())
        return QStringLiteral("This file is a program: opening it runs it.");
    const QString type = MarkdownDocument::services()->contentTypeForFile(path);
    // The extension is a second way in for launchers whose type was not recognised. It is also the
    // only way to get here with an empty type, which is why the text falls back to "a desktop
    // launcher".
    if (isRunnableType(type) || VTPath::pathExtension(path).toLower() == QLatin1String("desktop"))
        return QStringLiteral("This file is a program, a launcher or an installer (%1): opening it runs a program.")
            .arg(type.isEmpty() ? QStringLiteral("a desktop launcher") : type);
    const platform::ApplicationInfo handler = MarkdownDocument::services()->defaultApplicationForFile(path);
    // An empty id means there is no default application to judge. The three values go into the
    // text in a single arg() call, so a "%" inside an application's name is not taken for a
    // placeholder.
    if (!handler.id.isEmpty() && isRunningHandler(handler.executable))
        return QStringLiteral("Opening this file runs a program: its default application, “%1” (%2, which "
                              "runs %3), runs what the file holds.")
            .arg(handler.name.isEmpty() ? handler.id : handler.name, handler.id, handler.executable);
    return QString();
}

}  // namespace

// The common way out for the menu commands below: each passes a fixed command string, so a string
// changed here must also change where the service compares it. The argument is used by commands
// that need a value, such as the preferences section.
void VTDocumentCommands::performWindowCommand(MarkdownDocument& document, const QString& command,
                                              const QVariant& argument) {
    // The mode gets the first chance. When it reports the command as handled, the window command
    // must not run as well, or one menu choice would be carried out twice.
    if (MarkdownDocument::services()->performModeCommand(document, command, argument)) return;
    MarkdownDocument::services()->performWindowCommand(document, command, argument);
}

void VTDocumentCommands::openPreferences(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("openPreferences"));
}

void VTDocumentCommands::setPreferenceViewTo(MarkdownDocument& document, const QString& section) {
    performWindowCommand(document, QStringLiteral("setPreferenceViewTo"), section);
}

void VTDocumentCommands::requestExternalImageEditor(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("requestExternalImageEditor"));
}

void VTDocumentCommands::selectExternalImageEditor(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("selectExternalImageEditor"));
}

void VTDocumentCommands::requestExternalEditor(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("requestExternalEditor"));
}

void VTDocumentCommands::showTempKeywords(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("showTempKeywords"));
}

void VTDocumentCommands::hideSearchField(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("hideSearchField"));
}

// The command that is sent is "switchTabs", which shares little with the method's name; search for
// the string to find what handles it.
void VTDocumentCommands::badHackToSwitchTabsBecauseICantGetKeyEquivToWork(MarkdownDocument& document) {
    performWindowCommand(document, QStringLiteral("switchTabs"));
}

// ---- Links ----

void VTDocumentCommands::decidePolicyForNewWindowAction(MarkdownDocument&, const QUrl& url) {
    // An empty or invalid URL is dropped without a message. The document plays no part in the
    // decision, so its parameter has no name.
    if (url.isValid() && !url.isEmpty()) MarkdownDocument::services()->openURL(url);
}

// Returns the way to open a linked file as a number: 1 for this window, 2 for a new window, 3 for
// the default application, 6 for cancelled. A stored choice is returned without asking; 0 in the
// settings means that no choice has been stored.
int VTDocumentCommands::openInNewWindow(MarkdownDocument& document) {
    const int stored = int(defaults().integerForKey(QStringLiteral("mdLinkBehavior")));
    if (stored != 0) return stored;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Open file in Vantry?");
    alert.informativeText = QStringLiteral("How should Vantry handle this file type?");
    alert.style = VTAlertRequest::Style::Informational;
    alert.buttons = {QStringLiteral("New Window"), QStringLiteral("This Window"),
                     QStringLiteral("Default App"), QStringLiteral("Cancel")};
    alert.suppressionButtonTitle = QStringLiteral("Always use this choice");
    bool remember = false;
    // Waits for the answer, since the result is needed right below; the state of the check box
    // comes back through the last argument.
    const int answer = VTSharedAccessPrompter()->runAlertWithSuppression(
        alert, vtdocument::windowForSheetOf(document), &remember);
    int behaviour = 6;
    // Buttons are numbered in the order they were added, which is not the order of the returned
    // values. The first button, "New Window", gives offset 0 and behaviour 2, while the second,
    // "This Window", gives offset 1 and behaviour 1. Reordering the buttons means reordering these
    // cases.
    switch (answer - kAlertFirstButtonReturn) {
        case 0:
            behaviour = 2;
            break;
        case 1:
            behaviour = 1;
            break;
        case 2:
            behaviour = 3;
            break;
        default:
            // Cancel, or any answer outside the first three buttons, returns before the setting is
            // written. Ticking the box and then cancelling therefore stores nothing, and the
            // question comes back next time.
            return 6;
    }
    if (remember) defaults().setInteger(behaviour, QStringLiteral("mdLinkBehavior"));
    return behaviour;
}

// Opens a local file in its default application, after a question where one is due. With force
// set, the stored "never" and the ordinary question are skipped, but the question for files that
// run something is still asked. URLs that aren't local files are ignored.
void VTDocumentCommands::openFileInFinder(MarkdownDocument& document, const QUrl& fileURL,
                                          bool force) {
    if (!fileURL.isLocalFile()) return;
    const QString path = fileURL.toLocalFile();
    // This comes before any question, so a stored "never" ends the call silently for every kind of
    // file unless force is set.
    if (!force && defaults().boolForKey(QStringLiteral("neverOpenFileInFinder"))) return;
    QString application = MarkdownDocument::services()->defaultApplicationNameForFile(path);
    // The name goes into the question's title, which would otherwise read "Open x in ?" for a type
    // without a default application.
    if (application.isEmpty()) application = QStringLiteral("the file manager");
    QWidget* anchor = vtdocument::windowForSheetOf(document);

    if (const QString runs = runsWhenOpened(path); !runs.isEmpty()) {
        // Opening such a file runs it: always ask, naming the whole path, and never offer to
        // stop asking.
        VTAlertRequest alert;
        // Both values are filled in by one arg() call. With two chained calls, a path that itself
        // contains "%2" would have the application's name written into it.
        alert.messageText = QStringLiteral("Open %1 in %2?").arg(path, application);
        alert.informativeText = runs + QStringLiteral(" Open it only if you trust it.");
        alert.style = VTAlertRequest::Style::Warning;
        alert.buttons = {QStringLiteral("Open"), QStringLiteral("Cancel")};
        // Anything but the first button ends here, so closing the question counts as a refusal. No
        // setting is read or written in this branch.
        if (VTSharedAccessPrompter()->runAlert(alert, anchor) != kAlertFirstButtonReturn) return;
    } else if (!force && !defaults().boolForKey(QStringLiteral("openFileInFinderWithoutAsking"))) {
        VTAlertRequest alert;
        // The short file name is enough here, in contrast to the branch above, which shows the
        // full path.
        alert.messageText =
            QStringLiteral("Open %1 in %2?").arg(VTPath::lastPathComponent(path), application);
        alert.informativeText = QStringLiteral(
            "This target file is unrecognized, open it in the "
            "default application for this type of file?");
        alert.style = VTAlertRequest::Style::Warning;
        alert.buttons = {QStringLiteral("Open"), QStringLiteral("Cancel")};
        alert.suppressionButtonTitle = QStringLiteral("Do not ask again");
        bool suppressed = false;
        const int answer =
            VTSharedAccessPrompter()->runAlertWithSuppression(alert, anchor, &suppressed);
        if (answer == kAlertFirstButtonReturn) {
            // Stores the box as it stands, so an unticked box writes false. That changes nothing
            // in effect, because this branch is entered only while the setting reads false.
            defaults().setBool(suppressed, QStringLiteral("openFileInFinderWithoutAsking"));
        } else {
            // Only the Cancel button itself stores a "never". If the alert ends with some other
            // answer, the file stays closed and the setting stays as it was. With the box ticked,
            // "Open" means never ask again, while "Cancel" means never open again.
            if (answer == kAlertFirstButtonReturn + 1)
                defaults().setBool(suppressed, QStringLiteral("neverOpenFileInFinder"));
            return;
        }
    }
    MarkdownDocument::services()->openFileWithDefaultApplication(path);
}

// ---- The error page ----

void VTDocumentCommands::showErrorNib(MarkdownDocument& document, const QString& title,
                                      const QString& headline, const QString& subhead,
                                      const QString& subhead2, const QString& suggestion,
                                      const QString& suggestion2) {
    // While an error page is showing, later errors are dropped, so the first message stays in
    // view. The flag is set at once rather than when the page loads, so a second call made in
    // between is stopped too.
    if (document.flags().showingError()) return;
    document.flags().setShowingError(true);
    document.renderTexts().noteErrorPageOverPage();
    DDLogError(QStringLiteral("Loading failed"));
    document.stopSpinner();
    QString css;
    const QString cssFile = platform::ResourceLocator::resourcePath(QStringLiteral("errorstyle"),
                                                                    QStringLiteral("css"));
    QFile file(cssFile);
    // The style sheet is optional: if the resource isn't found or can't be read, css stays empty
    // and the page is still built and shown.
    if (!cssFile.isEmpty() && file.open(QIODevice::ReadOnly))
        css = QString::fromUtf8(file.readAll());
    const QString page = VTDocumentPageText::errorPageHTML(
        title, headline, subhead, subhead2, suggestion, suggestion2, css,
        defaults().boolForKey(QStringLiteral("inverseColors")));
    // The load is queued, and the document may be destroyed before its turn comes. The QPointer
    // then turns null and the block does nothing. The finished page is captured by value, so it
    // doesn't depend on this call's arguments.
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMainAsync([self, page] {
        if (self && !self->flags().isDeallocating()) self->loadHTMLInPreview(page, self->baseURL());
    });
    // Runs before the queued block when called on the main thread, so the document's text is
    // already empty by the time the error page is loaded.
    document.setText(QString());
    document.flags().setShouldReload(true);
}

// The message shown when a file could not be opened. A cause that openFailureOf can name gets its
// own page through the render calls; the general text below is for the case where it reports None.
void VTDocumentCommands::showFailedToOpenFilePage(MarkdownDocument& document) {
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMain([self] {
        if (!self) return;
        // A file that is gone or may not be read is said to be so.
        const QString path = self->originalFileLocation();
        if (VTDocumentPageText::openFailureOf(path) != VTDocumentPageText::OpenFailure::None) {
            VTDocumentRenderCalls::current().showOpenFailurePage(*self, path);
            return;
        }
        // These strings are written as HTML, with entities and emphasis in them, so text added
        // here has to be valid markup as well.
        showErrorNib(
            *self, QStringLiteral("Failed to open file"), QStringLiteral("Something's wrong"),
            QStringLiteral("I&#8217;m afraid I couldn&#8217;t find this file, or I&#8217;m unable "
                           "to figure out what it is."),
            QStringLiteral("I really tried&hellip;"),
            QStringLiteral("Vantry attempts to open a wide variety of plain text formats and "
                           "encodings, but this file wasn&#8217;t recognized (or was removed by "
                           "another application). If it does exist, this means it&#8217;s "
                           "probably not plain text, or the encoding on the file was unreadable "
                           "by Vantry."),
            QStringLiteral("If your file <em>is</em> plain text, please try re-saving it with "
                           "UTF-8 encoding. Contact support with details if you&#8217;re still "
                           "unable to open it."));
        // showErrorNib returns early if an error is already showing, without touching the spinner.
        // These two calls make sure the update is marked as over and the spinner stops in that
        // case too.
        self->setDocumentIsUpdating(false);
        self->stopSpinner();
    });
}

// ---- Services ----

VTDocumentUniqueID::VTDocumentUniqueID(const MarkdownDocument& document) : m_document(document) {}

VTDocumentUniqueID::~VTDocumentUniqueID() = default;

// Hands the document's component store a way to build the instance, so the cached ID belongs to
// one document. The instance keeps a reference to that document and must not outlive it.
VTDocumentUniqueID& VTDocumentUniqueID::of(const MarkdownDocument& document) {
    return componentsOf(document).obtain<VTDocumentUniqueID>(
        [&] { return std::make_unique<VTDocumentUniqueID>(document); });
}

// Joins the file's inode number to its name without extension and spaces: inode 1234 and "My
// Notes.md" give "1234MyNotes". Once made, the ID is kept, so renaming the file later doesn't
// change it for this object.
QString VTDocumentUniqueID::getUniqueDocID() {
    if (!m_uniqueDocID.isEmpty()) return m_uniqueDocID;
    QString path = m_document.origDoc();
    if (path.isEmpty()) path = m_document.filePath();
    if (path.isEmpty()) return QString();
    struct stat st {};
    // No path, or a path that can't be read, gives an empty string. Nothing is cached then, so a
    // later call tries again, for example after the document has been saved. stat follows symbolic
    // links: the number is the target's, while the name is the link's.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    QString name = VTPath::lastPathComponentWithoutExtension(path);
    name.remove(QLatin1Char(' '));
    m_uniqueDocID = QString::number(quint64(st.st_ino)) + name;
    return m_uniqueDocID;
}

// Returns true when the path can be read, or when it is already in the list of opened paths. The
// lock guards just the list and is released before access is requested, so other threads aren't
// held up meanwhile.
bool MarkdownDocument::openAccessFor(const QString& path) {
    VTIncludeState& includes = VTIncludeState::of(*this);
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        if (includes.m_openSecurityBookmarks.contains(path)) return true;
        // Entered before access is requested, so a nested call for the same path returns at once
        // instead of asking a second time. Each failure below has to take the entry out again.
        includes.m_openSecurityBookmarks.append(path);
    }
    if (!VTFileAccess::isAccessible(path)) {
        const QUrl handle = VASandboxFileAccess::sandboxFileHandle(
            path, false,
            QStringLiteral("Vantry cannot show changes to %1 without access to it.")
                .arg(VTPath::lastPathComponent(path)));
        VASandboxFileAccess::startAccessingSecurityScopedResource(handle);
        // The file is tested again rather than the handle, since what counts is whether the path
        // can now be read.
        if (!VTFileAccess::isAccessible(path)) {
            std::lock_guard<QRecursiveMutex> guard(m_lock);
            // Without this, the next call would find the path in the list and report access that
            // was never given.
            includes.m_openSecurityBookmarks.removeAll(path);
            return false;
        }
    }
    return true;
}
