/*
 * Keeps lists of folders the user has allowed, one interface for document scripts and one for
 * remote content, and provides the notice bars that ask for the permission. Both interfaces run
 * through the same helpers, which differ only in the settings key they are given. A bar is told
 * its folder by setHeldFolder, stores a yes through the function it was built with and then emits
 * allowed. VTNoticeBars stacks such bars and hides itself while all of them are hidden. Visibility
 * is tracked by each widget's own hidden flag, and shownChanged carries changes upwards.
 */
#include "app/preview/VTDocumentScripts.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

// The folder asked about by its real path where it exists, so that a link to it is the same
// folder.
QString normalFolder(const QString& folder) {
    // Relative paths are refused, since their meaning would change with the working directory. The
    // empty result makes isAllowedIn and allowIn return false.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    // canonicalFilePath is empty for a folder that does not exist; the cleaned path then stands
    // in, so such a folder can still be stored or revoked.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// A stored folder covers the real path it was stored as, and only while that path still leads
// to itself: a folder replaced by a link to another (or through a link put in its path) is
// another folder, and the allowance stays with the path it was given for.
bool covers(const QString& stored, const QString& wanted) {
    if (wanted.isEmpty() || !QDir::isAbsolutePath(stored)) return false;
    const QString path = QDir::cleanPath(stored);
    // Only the very folder matches, not its subfolders. If the stored "/home/u/docs" becomes a
    // link to "/srv/x", the wanted path is "/srv/x" and the comparison fails. The second test also
    // turns down a folder that is missing, as its canonical path is empty.
    return path == wanted && QFileInfo(path).canonicalFilePath() == path;
}

QStringList storedFolders(const char* key) {
    QStringList folders;
    // Entries that are not strings or not absolute paths are skipped here, so the next store with
    // this key writes the list without them.
    for (const QVariant& value : platform::UserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(key)))
        if (value.typeId() == QMetaType::QString && QDir::isAbsolutePath(value.toString()))
            folders << value.toString();
    return folders;
}

bool store(const char* key, const QStringList& folders) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // An empty list is handed over as an invalid QVariant rather than as a list with no entries.
    if (!d.setObject(folders.isEmpty() ? QVariant() : QVariant(folders), QString::fromLatin1(key)))
        return false;
    // The new value is already set at this point. False from here means that the settings were not
    // written out, not that the change was undone.
    if (d.synchronize()) return true;
    DDLogError(QStringLiteral("The folders allowed in %1 could not be saved").arg(QLatin1String(key)));
    return false;
}

bool isAllowedIn(const char* key, const QString& folder) {
    const QString wanted = normalFolder(folder);
    if (wanted.isEmpty()) return false;
    for (const QString& entry : storedFolders(key))
        if (covers(entry, wanted)) return true;
    return false;
}

bool allowIn(const char* key, const QString& folder) {
    const QString normal = normalFolder(folder);
    if (normal.isEmpty()) return false;
    // A folder already covered counts as success without a write, which also avoids adding it
    // again.
    if (isAllowedIn(key, normal)) return true;
    return store(key, storedFolders(key) << normal);
}

bool revokeIn(const char* key, const QString& folder) {
    const QString wanted = normalFolder(folder);
    QStringList folders = storedFolders(key);
    const qsizetype before = folders.size();
    // Revoking matches more loosely than covers does, so an entry that no longer grants anything
    // can still be removed. An entry goes if it equals the text given, if its cleaned path is the
    // wanted one, or if it leads there now. With a relative folder wanted is empty, and only the
    // exact text can match.
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const QString& entry) {
                                     return entry == folder || QDir::cleanPath(entry) == wanted ||
                                            (!wanted.isEmpty() && normalFolder(entry) == wanted);
                                 }),
                  folders.end());
    // Nothing to remove is a success, and the settings stay untouched.
    if (folders.size() == before) return true;
    return store(key, folders);
}

}  // namespace

namespace VTDocumentScripts {

// The key constant is looked up from inside this namespace, which lets these four functions have
// the same bodies as their namesakes in VTRemoteContent.
QStringList allowedFolders() { return storedFolders(kAllowedFoldersKey); }
bool isAllowed(const QString& folder) { return isAllowedIn(kAllowedFoldersKey, folder); }
bool allow(const QString& folder) { return allowIn(kAllowedFoldersKey, folder); }
bool revoke(const QString& folder) { return revokeIn(kAllowedFoldersKey, folder); }

}  // namespace VTDocumentScripts

namespace VTRemoteContent {

QStringList allowedFolders() { return storedFolders(kAllowedFoldersKey); }
bool isAllowed(const QString& folder) { return isAllowedIn(kAllowedFoldersKey, folder); }
bool allow(const QString& folder) { return allowIn(kAllowedFoldersKey, folder); }
bool revoke(const QString& folder) { return revokeIn(kAllowedFoldersKey, folder); }

}  // namespace VTRemoteContent

VTFolderAllowanceBar::VTFolderAllowanceBar(Texts texts, bool (*store)(const QString&), QWidget* parent)
    : QFrame(parent), m_texts(std::move(texts)), m_store(store) {
    setObjectName(m_texts.objectName);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 1);
    m_allow = new QPushButton(m_texts.button, this);
    m_allow->setObjectName(m_texts.allowName);
    layout->addWidget(m_allow);
    m_dismiss = new QPushButton(QStringLiteral("Not Now"), this);
    m_dismiss->setObjectName(m_texts.dismissName);
    layout->addWidget(m_dismiss);
    connect(m_allow, &QPushButton::clicked, this, &VTFolderAllowanceBar::allowFolder);
    // m_folder is kept on dismissal, so setHeldFolder with the same folder does not bring the bar
    // back.
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT shownChanged();
    });
    hide();
}

void VTFolderAllowanceBar::setHeldFolder(const QString& folder) {
    // isHidden is the bar's own flag. isVisible would be false whenever the surrounding
    // VTNoticeBars is hidden, and changes would be missed.
    const bool wasShown = !isHidden();
    // A repeated report of the same folder changes nothing, so a dismissed bar stays away and a
    // message about a failed save stays readable. An empty folder hides the bar and clears
    // m_folder, after which the same folder can be asked about again.
    if (folder != m_folder || folder.isEmpty()) {
        m_folder = folder;
        // A failed save hides this button, so it has to return for the next question.
        m_allow->show();
        m_text->setText(m_texts.held.arg(QDir::toNativeSeparators(folder)));
        setHidden(folder.isEmpty());
    }
    if (wasShown != !isHidden()) Q_EMIT shownChanged();
}

void VTFolderAllowanceBar::allowFolder() {
    // A copy, because a slot on shownChanged may call setHeldFolder and change m_folder before
    // allowed is emitted.
    const QString folder = m_folder;
    if (folder.isEmpty() || !m_store) return;
    if (!m_store(folder)) {
        // Said in the bar, which stays: the answer counts, but may not outlive this session.
        DDLogError(QStringLiteral("%1 allowed for %2, but the settings could not be saved").arg(m_texts.objectName, folder));
        m_text->setText(m_texts.notStored.arg(QDir::toNativeSeparators(folder)));
        m_allow->hide();
    } else {
        hide();
        Q_EMIT shownChanged();
    }
    // Emitted after a failed save as well, so listeners act on the answer in both cases.
    Q_EMIT allowed(folder);
}

// Both long texts contain one %1, which the base class fills with the folder in native separators.
// The second appears when VTDocumentScripts::allow returns false.
VTDocumentScriptsBar::VTDocumentScriptsBar(QWidget* parent)
    : VTFolderAllowanceBar({QStringLiteral("VTDocumentScriptsBar"), QStringLiteral("allowDocumentScripts"),
                            QStringLiteral("dismissDocumentScripts"), QStringLiteral("Allow Scripts in This Folder"),
                            QStringLiteral("This document runs scripts from the folder \u201c%1\u201d. They do not run "
                                           "until you allow scripts for that folder."),
                            QStringLiteral("Scripts are allowed for \u201c%1\u201d, but the settings could not be saved: "
                                           "Vantry may ask again next time.")},
                           &VTDocumentScripts::allow, parent) {}

// Differs from the scripts bar just in its texts and in storing the answer through
// VTRemoteContent::allow.
VTRemoteContentBar::VTRemoteContentBar(QWidget* parent)
    : VTFolderAllowanceBar({QStringLiteral("VTRemoteContentBar"), QStringLiteral("allowRemoteContent"),
                            QStringLiteral("dismissRemoteContent"), QStringLiteral("Allow Remote Content"),
                            QStringLiteral("This document shows the text of other files, so its pictures and styles from "
                                           "the web were not loaded: a web server could learn that text from what is "
                                           "asked for. Allow remote content for the documents of the folder \u201c%1\u201d?"),
                            QStringLiteral("Remote content is allowed for \u201c%1\u201d, but the settings could not be "
                                           "saved: Vantry may ask again next time.")},
                           &VTRemoteContent::allow, parent) {}

VTNoticeBars::VTNoticeBars(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VTNoticeBars"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Starts hidden and takes no room until a bar reports that it is shown.
    hide();
}

void VTNoticeBars::addBar(VTFolderAllowanceBar* bar) {
    // The cast relies on the constructor having installed a QVBoxLayout. Adding the bar also makes
    // it a child of this widget, which then owns it and finds it in the search below.
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
    // Hidden before the connection is made, so adding a bar sends no signal.
    bar->hide();
    connect(bar, &VTFolderAllowanceBar::shownChanged, this, [this] {
        bool any = false;
        // The children are searched afresh on each signal, so there is no list to maintain when a
        // bar is deleted. The test must be isHidden: inside a hidden container isVisible is false
        // for every bar, and the container would never open.
        for (auto* child : findChildren<VTFolderAllowanceBar*>(QString(), Qt::FindDirectChildrenOnly))
            any = any || !child->isHidden();
        // Applies the pending layout at once, before listeners hear of the change.
        layout()->activate();
        setHidden(!any);
        Q_EMIT shownChanged();
    });
}
