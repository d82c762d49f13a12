#pragma once
// Whether the scripts a document names (files of its folder) run in its preview: only once the
// user allowed them for that folder, from the bar the preview window shows (VTDocumentScriptsBar);
// the answer is kept per folder in the settings and can be taken back in Settings. Vantry's own
// page script, MathJax, KaTeX, Mermaid and highlighting do not depend on it.
#include <QFrame>
#include <QString>
#include <QStringList>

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

// The bar over a preview whose document names scripts it may not run yet: names the folder
// and offers to allow its scripts. Not a dialog: the page shows meanwhile, without them.
class VTDocumentScriptsBar : public QFrame {
    Q_OBJECT
  public:
    explicit VTDocumentScriptsBar(QWidget* parent = nullptr);
    // Shows the bar for the folder whose scripts were held back; an empty folder hides it.
    void setHeldFolder(const QString& folder);
    QString heldFolder() const { return m_folder; }
    QPushButton* allowButton() const { return m_allow; }

  Q_SIGNALS:
    // The user allowed the folder's scripts (already stored).
    void allowed(const QString& folder);
    void shownChanged();

  private:
    void allowScripts();
    QString m_folder;
    QLabel* m_text = nullptr;
    QPushButton* m_allow = nullptr;
    QPushButton* m_dismiss = nullptr;
};
