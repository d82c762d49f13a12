#include "app/preview/VTDocumentScripts.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace VTDocumentScripts {

namespace {

// A folder by its real path where it exists, so that a link to it is the same folder.
QString normalFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

bool store(const QStringList& folders) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    if (!d.setObject(folders.isEmpty() ? QVariant() : QVariant(folders), QString::fromLatin1(kAllowedFoldersKey)))
        return false;
    if (d.synchronize()) return true;
    DDLogError(QStringLiteral("The folders whose documents may run scripts could not be saved"));
    return false;
}

}  // namespace

QStringList allowedFolders() {
    QStringList folders;
    for (const QVariant& value :
         platform::UserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(kAllowedFoldersKey)))
        if (value.typeId() == QMetaType::QString && QDir::isAbsolutePath(value.toString()))
            folders << value.toString();
    return folders;
}

bool isAllowed(const QString& folder) {
    const QString wanted = normalFolder(folder);
    if (wanted.isEmpty()) return false;
    for (const QString& entry : allowedFolders())
        if (normalFolder(entry) == wanted) return true;
    return false;
}

bool allow(const QString& folder) {
    const QString normal = normalFolder(folder);
    if (normal.isEmpty()) return false;
    QStringList folders = allowedFolders();
    if (isAllowed(normal)) return true;
    folders << normal;
    return store(folders);
}

bool revoke(const QString& folder) {
    const QString wanted = normalFolder(folder);
    QStringList folders = allowedFolders();
    const qsizetype before = folders.size();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const QString& entry) {
                                     return entry == folder || (!wanted.isEmpty() && normalFolder(entry) == wanted);
                                 }),
                  folders.end());
    if (folders.size() == before) return true;
    return store(folders);
}

}  // namespace VTDocumentScripts

VTDocumentScriptsBar::VTDocumentScriptsBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("VTDocumentScriptsBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 1);
    m_allow = new QPushButton(QStringLiteral("Allow Scripts in This Folder"), this);
    m_allow->setObjectName(QStringLiteral("allowDocumentScripts"));
    layout->addWidget(m_allow);
    m_dismiss = new QPushButton(QStringLiteral("Not Now"), this);
    m_dismiss->setObjectName(QStringLiteral("dismissDocumentScripts"));
    layout->addWidget(m_dismiss);
    connect(m_allow, &QPushButton::clicked, this, &VTDocumentScriptsBar::allowScripts);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT shownChanged();
    });
    hide();
}

void VTDocumentScriptsBar::setHeldFolder(const QString& folder) {
    const bool wasShown = !isHidden();
    if (folder != m_folder || folder.isEmpty()) {
        m_folder = folder;
        m_allow->show();
        m_text->setText(QStringLiteral("This document runs scripts from the folder \u201c%1\u201d. They do not run "
                                       "until you allow scripts for that folder.")
                            .arg(QDir::toNativeSeparators(folder)));
        setHidden(folder.isEmpty());
    }
    if (wasShown != !isHidden()) Q_EMIT shownChanged();
}

void VTDocumentScriptsBar::allowScripts() {
    const QString folder = m_folder;
    if (folder.isEmpty()) return;
    if (!VTDocumentScripts::allow(folder)) {
        // Said in the bar, which stays: the answer counts, but may not outlive this session.
        DDLogError(QStringLiteral("Scripts are allowed for %1, but the settings could not be saved").arg(folder));
        m_text->setText(QStringLiteral("Scripts are allowed for \u201c%1\u201d, but the settings could not be saved: "
                                       "Vantry may ask again next time.")
                            .arg(QDir::toNativeSeparators(folder)));
        m_allow->hide();
    } else {
        hide();
        Q_EMIT shownChanged();
    }
    Q_EMIT allowed(folder);
}
