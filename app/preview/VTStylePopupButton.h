#pragma once
// A pop-up button over a menu of style items: it shows the selected item's title, and a
// user's pick selects the item and then reports it (chosen). Selecting from code reports
// nothing. Items carry their list index as the property "tag" and their identifier as data.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

class VTStylePopupButton : public QToolButton {
    Q_OBJECT
  public:
    explicit VTStylePopupButton(QWidget* parent = nullptr);

    // Takes ownership of the menu (the earlier one is deleted); the selection is cleared.
    void setStyleMenu(QMenu* menu);
    QMenu* styleMenu() const { return m_menu; }
    QList<QAction*> items() const;
    QAction* selectedItem() const { return m_selected; }
    // The selected item's tag; -1 without a selection.
    qint64 selectedTag() const;
    void selectItem(QAction* item);
    // False when no item has the tag.
    bool selectItemWithTag(qint64 tag);
    qsizetype indexOfItemWithTag(qint64 tag) const;
    void selectItemAtIndex(qsizetype index);
    QAction* itemWithRepresentedObject(const QString& identifier) const;

    static qint64 tagOf(const QAction* item);

  Q_SIGNALS:
    void chosen(QAction* item);

  private:
    void updateTitle();
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_selected;
};
