#pragma once
// Whether the scripts a document names (files of its folder) run in its preview: only once the
// user allowed them for that folder, from the bar the preview window shows (VTDocumentScriptsBar);
// the answer is kept per folder in the settings and can be taken back in Settings. Vantry's own
// page script, MathJax, KaTeX, Mermaid and highlighting do not depend on it.
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace VTDocumentScripts {

// The settings key: an array of folder paths.
inline constexpr const char* kAllowedFoldersKey = "documentScriptFolders";

// The folders whose documents' scripts run, as stored.
QStringList allowedFolders();
bool isAllowed(const QString& folder);
// Adds or removes the folder; false when the settings could not be written (the change then
// holds until Vantry quits).
bool allow(const QString& folder);
bool revoke(const QString& folder);

}  // namespace VTDocumentScripts

// Whether the pages of a folder's documents that hold another file's text (an include, a
// transclusion, a table or code from a file, an index) may load pictures, styles, fonts and
// media from the web: only once the user allowed it for that folder, from the bar the preview
// window shows (VTRemoteContentBar). A page that holds only its own text needs no allowance.
namespace VTRemoteContent {

inline constexpr const char* kAllowedFoldersKey = "documentRemoteContentFolders";

QStringList allowedFolders();
bool isAllowed(const QString& folder);
bool allow(const QString& folder);
bool revoke(const QString& folder);

}  // namespace VTRemoteContent

// A bar over a preview naming a folder and offering to allow something for it. Not a dialog:
// the page shows meanwhile, without it. Outside the page, so no script of the page clicks it.
class VTFolderAllowanceBar : public QFrame {
    Q_OBJECT
  public:
    // Shows the bar for the folder held back; an empty folder hides it.
    void setHeldFolder(const QString& folder);
    QString heldFolder() const { return m_folder; }
    QPushButton* allowButton() const { return m_allow; }

  Q_SIGNALS:
    // The user allowed it for the folder (already stored).
    void allowed(const QString& folder);
    void shownChanged();

  protected:
    struct Texts {
        QString objectName, allowName, dismissName, button;
        QString held;        // "%1": the folder
        QString notStored;   // "%1": the folder
    };
    VTFolderAllowanceBar(Texts texts, bool (*store)(const QString& folder), QWidget* parent);

  private:
    void allowFolder();
    Texts m_texts;
    bool (*m_store)(const QString&) = nullptr;
    QString m_folder;
    QLabel* m_text = nullptr;
    QPushButton* m_allow = nullptr;
    QPushButton* m_dismiss = nullptr;
};

// The bar over a preview whose document names scripts it may not run yet: names the folder
// and offers to allow its scripts.
class VTDocumentScriptsBar : public VTFolderAllowanceBar {
    Q_OBJECT
  public:
    explicit VTDocumentScriptsBar(QWidget* parent = nullptr);
};

// The bar over a preview whose page holds another file's text and asked for something from
// the web: names the folder and offers to allow remote content for its documents.
class VTRemoteContentBar : public VTFolderAllowanceBar {
    Q_OBJECT
  public:
    explicit VTRemoteContentBar(QWidget* parent = nullptr);
};

// The bars over a preview, one above the other; shown while one of them is.
class VTNoticeBars : public QWidget {
    Q_OBJECT
  public:
    explicit VTNoticeBars(QWidget* parent = nullptr);
    void addBar(VTFolderAllowanceBar* bar);

  Q_SIGNALS:
    void shownChanged();
};
