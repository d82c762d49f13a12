/*
 * Shows the allowed folders in a single dialog and revokes the selected ones. The settings behind
 * VTDocumentScripts hold the truth: the list widget is only a copy, rebuilt by reload after each
 * removal and each time the dialog is presented. Rows carry the stored folder string beside the
 * displayed one, and that string is what removal passes back.
 */
#include "app/settings/VTDocumentScriptsList.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/preview/VTDocumentScripts.h"

VTDocumentScriptsList* VTDocumentScriptsList::present(QWidget* parent) {
    static QPointer<VTDocumentScriptsList> shown;
    // WA_DeleteOnClose destroys the dialog on closing, which clears the QPointer, so the next call
    // builds a new one. While a dialog is still open, the parent passed in is ignored.
    if (!shown) {
        shown = new VTDocumentScriptsList(parent);
        shown->setAttribute(Qt::WA_DeleteOnClose);
    }
    shown->reload();
    shown->show();
    shown->raise();
    shown->activateWindow();
    return shown;
}

VTDocumentScriptsList::VTDocumentScriptsList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VTDocumentScriptsList"));
    setWindowTitle(QStringLiteral("Document Scripts"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Documents in these folders may run their own scripts in the preview. "
                                            "Even then they reach no server and no file outside their folders."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("documentScriptFolders"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list, 1);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_remove = buttons->addButton(QStringLiteral("Remove"), QDialogButtonBox::ActionRole);
    m_remove->setObjectName(QStringLiteral("removeDocumentScriptFolder"));
    layout->addWidget(buttons);
    // The Close button has the reject role, so its click arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_remove, &QPushButton::clicked, this, &VTDocumentScriptsList::removeSelected);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_list->selectedItems().isEmpty()); });
    resize(520, 320);
    // Has to follow the creation of m_list and m_remove, since reload uses both.
    reload();
}

void VTDocumentScriptsList::reload() {
    m_list->clear();
    for (const QString& folder : VTDocumentScripts::allowedFolders()) {
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(folder), m_list);
        // The visible text may have its separators changed for the platform, so the folder is kept
        // unaltered for revoke.
        item->setData(Qt::UserRole, folder);
    }
    // A fresh list has no selection; the itemSelectionChanged handler enables the button again.
    m_remove->setEnabled(false);
}

void VTDocumentScriptsList::removeSelected() {
    QStringList failed;
    for (const QListWidgetItem* item : m_list->selectedItems()) {
        const QString folder = item->data(Qt::UserRole).toString();
        // A failure doesn't stop the loop: the remaining folders are still tried, and the failed
        // ones are named together.
        if (!VTDocumentScripts::revoke(folder)) failed << folder;
    }
    // Only after the loop, because reload deletes the items the loop reads.
    reload();
    // The list shows what holds now; a write that failed is said here.
    m_status->setVisible(!failed.isEmpty());
    if (!failed.isEmpty())
        m_status->setText(QStringLiteral("The settings could not be saved: the change holds until Vantry quits (%1).")
                              .arg(failed.join(QStringLiteral(", "))));
}
