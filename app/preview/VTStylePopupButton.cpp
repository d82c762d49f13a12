/*
 * Connects a menu of tagged actions to a button whose title follows the selection. User picks
 * arrive through the menu's triggered signal and selections from code through selectItem; both
 * update the title, but only the first emits chosen.
 */
#include "app/preview/VTStylePopupButton.h"

#include <QAction>
#include <QMenu>

VTStylePopupButton::VTStylePopupButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
}

void VTStylePopupButton::setStyleMenu(QMenu* menu) {
    // Setting the same menu again keeps the selection and avoids a second connection.
    if (m_menu == menu) return;
    QMenu* old = m_menu;
    m_menu = menu;
    m_selected = nullptr;
    if (menu) {
        // Passing the window flags keeps the menu a popup; setParent without them would make it an
        // embedded child widget.
        menu->setParent(this, menu->windowFlags());
        connect(menu, &QMenu::triggered, this, [this](QAction* item) {
            if (item->isSeparator()) return;
            // The manage-styles item is an action, not a selection.
            if (tagOf(item) >= 0) selectItem(item);
            Q_EMIT chosen(item);
        });
    }
    setMenu(menu);
    // Deleted only after the button has switched to the new menu.
    if (old) old->deleteLater();
    updateTitle();
}

QList<QAction*> VTStylePopupButton::items() const {
    return m_menu ? m_menu->actions() : QList<QAction*>();
}

qint64 VTStylePopupButton::tagOf(const QAction* item) {
    if (!item) return -1;
    const QVariant tag = item->property("tag");
    // An item without the property counts as tag 0; separators are therefore skipped in
    // indexOfItemWithTag, where they would match 0.
    return tag.isValid() ? tag.toLongLong() : 0;
}

qint64 VTStylePopupButton::selectedTag() const {
    return m_selected ? tagOf(m_selected) : -1;
}

void VTStylePopupButton::selectItem(QAction* item) {
    m_selected = item;
    updateTitle();
}

qsizetype VTStylePopupButton::indexOfItemWithTag(qint64 tag) const {
    const QList<QAction*> list = items();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list[i]->isSeparator() && tagOf(list[i]) == tag) return i;
    return -1;
}

bool VTStylePopupButton::selectItemWithTag(qint64 tag) {
    const qsizetype index = indexOfItemWithTag(tag);
    if (index < 0) return false;
    selectItem(items().at(index));
    return true;
}

void VTStylePopupButton::selectItemAtIndex(qsizetype index) {
    const QList<QAction*> list = items();
    if (index >= 0 && index < list.size()) selectItem(list.at(index));
}

QAction* VTStylePopupButton::itemWithRepresentedObject(const QString& identifier) const {
    for (QAction* item : items()) {
        const QVariant data = item->data();
        // The type check keeps an item without data from matching an empty identifier.
        if (data.typeId() == QMetaType::QString && data.toString() == identifier) return item;
    }
    return nullptr;
}

void VTStylePopupButton::updateTitle() {
    setText(m_selected ? m_selected->text() : QString());
}
