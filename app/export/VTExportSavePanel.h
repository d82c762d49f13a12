#pragma once
// The save panel of the document window's export commands: a dialog holding the toolkit's own
// (non-native) file dialog as a widget, with the export's option accessory below it. It opens
// window-modal over the document window (or application-modal), and reports once through its
// completion. Type identifiers become name filters ("com.adobe.pdf" -> "PDF (*.pdf)").
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QFileDialog;
class QVBoxLayout;

// The name filter of a type identifier ("public.html" -> "HTML (*.html *.htm)"); empty for an
// unknown identifier.
QString VTNameFilterForContentType(const QString& typeIdentifier);
// The extensions of a type identifier ("com.apple.rtfd" -> {"rtfd"}); empty when unknown.
QStringList VTExtensionsForContentType(const QString& typeIdentifier);
// The type identifier this system knows for an extension, or empty ("md" -> "net.daringfireball.markdown").
QString VTContentTypeForExtension(const QString& extension);

class VTExportSavePanel : public QDialog {
    Q_OBJECT
  public:
    explicit VTExportSavePanel(QWidget* parent = nullptr);
    ~VTExportSavePanel() override;

    void setTitle(const QString& title);
    QString title() const { return windowTitle(); }
    void setNameFieldStringValue(const QString& name);
    QString nameFieldStringValue() const;
    void setDirectoryPath(const QString& path);
    QString directoryPath() const;
    // Type identifiers; unknown ones are dropped.
    void setAllowedContentTypes(const QStringList& typeIdentifiers);
    // Bare extensions ("opml").
    void setAllowedFileTypes(const QStringList& extensions);
    QStringList allowedFileTypes() const { return m_extensions; }
    QStringList nameFilters() const { return m_filters; }
    void setAllowsOtherFileTypes(bool allowed);
    void setCanCreateDirectories(bool allowed);
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return m_accessory; }
    QFileDialog* fileDialog() const { return m_files; }

    // The chosen file once the panel ended with OK (the allowed extension added when the name
    // has none of them and no other types are allowed).
    QUrl URL() const { return m_url; }

    // Window-modal over `window` (application-modal without one); the completion runs once with
    // whether the user confirmed.
    void beginSheet(QWidget* window, std::function<void(bool ok)> completion);
    // Application-modal; answers whether the user confirmed.
    bool runModal();

    // Ends the panel as if the user had chosen that file and pressed Save.
    void chooseURL(const QUrl& url);
    // Ends it as if the user had pressed Cancel.
    void cancelPanel();

    // The panels open now, oldest first.
    static QList<VTExportSavePanel*> openPanels();

    // The folder the last confirmed panel saved into, while it exists; "" otherwise. A panel
    // opens there unless told otherwise.
    static QString lastFolder();
    static constexpr const char* kLastFolderKey = "exportSavePanelLastFolder";

  private:
    void finishWith(bool ok);
    QUrl urlForPath(const QString& path) const;
    void applyFilters();

    QFileDialog* m_files = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_accessory;
    QStringList m_extensions;
    QStringList m_filters;
    bool m_allowsOther = false;
    bool m_finished = false;
    QUrl m_url;
    std::function<void(bool)> m_completion;
};
