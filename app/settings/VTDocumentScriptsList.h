#pragma once
// Settings' list of the folders whose documents may run their own scripts in the preview
// (allowed from the preview's bar, VTDocumentScriptsBar): each can be taken off the list.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class VTDocumentScriptsList : public QDialog {
    Q_OBJECT
  public:
    // The one list window, shown and raised (made on first use).
    static VTDocumentScriptsList* present(QWidget* parent);
    explicit VTDocumentScriptsList(QWidget* parent = nullptr);

    QListWidget* folderList() const { return m_list; }
    QPushButton* removeButton() const { return m_remove; }
    // Reads the list again from the settings.
    void reload();

  private:
    void removeSelected();
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_status = nullptr;
};
