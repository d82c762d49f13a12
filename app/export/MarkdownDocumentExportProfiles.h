#pragma once
// The document window's export commands: the save panels with their option accessory and
// profile row, the export palette, the save commands of every format (with and without a
// profile), the rich-text save commands, saving a clipboard preview, and the EPUB cover state.
//
// MarkdownDocument lives in app/document; its export commands live in one child object per
// document (forDocument), which also owns the prepared option views that move from accessory
// to accessory. Everything runs on the main thread. A panel whose document has gone does
// nothing on OK.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>

#include "app/epub_docx/VTCoverImageWell.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/VTExportSavePanel.h"
#include "app/navigation/ExportPalettePanelController.h"
#include "app/export/PDFExportWindowController.h"
#include "app/preview/VTStylePopupButton.h"

class MarkdownDocument;

class VTDocumentExportCommands : public QObject {
    Q_OBJECT
  public:
    // The commands of a document, made on first use (a child of the document).
    static VTDocumentExportCommands& forDocument(MarkdownDocument& document);
    static VTDocumentExportCommands* existingForDocument(const MarkdownDocument* document);
    ~VTDocumentExportCommands() override;

    // The menu, button and palette route: runs an export command by its action name
    // ("saveEPUB:" or "saveEPUB"); `argument` is the sender's tag or profile name. False when
    // the name is not one of these commands.
    static bool performCommand(MarkdownDocument& document, const QString& action,
                               const QVariant& argument = QVariant());
    static const QStringList& commandNames();

    MarkdownDocument* document() const;  // out of line: the header knows the document only by name

    // ---- Prepared option views (they belong to the document and move between accessories)
    QWidget* optionView(const QString& name) const;
    QWidget* coverGroup() const { return m_coverGroup; }
    VTStylePopupButton* outputStyleButton() const { return m_outputStyleButton; }
    QComboBox* wordStyleButton() const { return m_wordStyleButton; }
    QLineEdit* epubTitleField() const { return m_epubTitle; }
    QLineEdit* epubAuthorField() const { return m_epubAuthor; }
    QLineEdit* epubDateField() const { return m_epubDate; }
    VTCoverImageWell* coverImageWell() const { return m_coverWell; }
    QCheckBox* optionCheckBox(const QString& name) const;

    // ---- Save-panel accessory and profile row
    QWidget* populateSaveAccessoryWithArray(const QStringList& names);
    // The row's New button and its pop-up's "Add Profile...": a named profile of the current
    // settings, shown in the row.
    void newProfileFromSaveDialog(ExportProfileViewController* row);
    void manageProfilesFromSaveDialog();
    static VTExportSavePanel* findSavePanelForSender(QWidget* sender);
    static QComboBox* findProfilePopupInSavePanel(VTExportSavePanel* panel);
    // Asks for a profile name; nothing when cancelled or empty.
    std::optional<QString> showNewProfileDialog(QWidget* anchor);
    void showProfileSaveSuccess(const QString& name);
    // The "Bundle local assets" checkbox: stores its state and adjusts the panel's name and types.
    void toggleDeckAssetBundle(QAbstractButton* sender);
    ExportProfileManagementWindowController* profileManagementWindow() const { return m_profileWindow; }

    // ---- Export palette
    // The window's export toggle button and the pane of export buttons (a scroll area whose
    // widget holds one button per command, its "vtAction" property naming the command).
    void setExportPane(QAbstractButton* exportButton, QScrollArea* exportIcons);
    QAbstractButton* exportButton() const { return m_exportButton; }
    // The window's toggle button (object name "exportButton") and, behind it, the pane of one
    // button per export command; the button shows and hides the palette.
    QAbstractButton* makeWindowExportButton(QWidget* parent);
    QScrollArea* exportIcons() const { return m_exportIcons; }
    // The rest of the bottom area that showing the palette clears.
    struct BottomArea {
        QPointer<QAbstractButton> wordCountField;
        QPointer<QTabWidget> tabView;
        QPointer<QAbstractButton> keywordDrawerButton;
        QPointer<QWidget> tempKeywordsPanel;
        std::function<void()> clearStatisticsFlags;        // statsShowing, readabilityShowing
        std::function<void(int dy)> moveScrollContentOrigin;  // the preview's clip view
        std::function<void(bool open, int height)> openBottomDrawer;
    };
    BottomArea& bottomArea() { return m_bottom; }
    bool exporting() const { return m_exporting; }
    void showExportPalette();
    void hideExportPalette();
    void exportPaletteDidDismissByUser();
    VTExportOptionList exportPaletteOptions() const;
    ExportPalettePanelController* exportPanelController() const { return m_palette.get(); }
    // The keywords pane of the proofing tools.
    static void VTKeywordsPaneDisableFocusRings(QWidget* view);
    void openKeywordsDrawerLater();
    void closeKeywordsDrawerLater();

    // ---- Save commands with profiles
    void saveMarkdownWithProfile();
    void saveContinuousPDFWithProfile();
    void savePaginatedPDFWithProfile();
    void saveTextBundleWithProfile();
    void saveOPMLWithProfile();
    void saveRTFWithProfile();
    void saveRTFDWithProfile(const QString& profile = QString());
    void saveODTWithProfile();
    void saveDOCXWithProfile();
    void saveEPUBWithProfile();
    void saveHTMLWithProfile();
    PDFExportWindowController* pdfExportWindow() const { return m_pdfWindow; }

    // ---- The format save commands
    void saveMarkdown();
    void saveTextBundle();
    void compressTextBundleToggled(QAbstractButton* sender);
    void saveRTFD() { saveRTFDWithProfile(); }
    void saveODT() { saveODTWithProfile(); }
    void saveEPUB();
    void saveDOCX();
    void saveHTML();
    void saveOPML();
    // Saves a clipboard or transient preview to a file (application-modal); true when saved.
    bool saveClipboard();
    void saveClipboardPreviewToFile();
    bool includeHighlightsInTextBundleExport() const { return m_includeHighlights; }
    // How many reading highlights the preview holds (the reading modes install theirs;
    // default: none).
    static std::function<int(MarkdownDocument&)>& readingHighlightCounter();

    // ---- Rich-text save commands
    void saveRTF();
    void saveDocHack();
    // Tags 10-14: "rtfd", "doc", "docx", "odt", "rtf".
    void saveRTFHack(int tag);
    static QString richTextFormatForTag(int tag);

    // ---- EPUB cover state
    QString coverImagePath() const { return m_coverImagePath; }
    void setCoverImagePath(const QString& path);
    std::optional<QVariantMap> savedEPUBCoverState() const;
    void persistEPUBCoverState(const QVariantMap& design);
    void showEPUBCoverBuilder();
    void updateDefaultCoverImage();
    static bool coverPathIsGeneratedDesign(const QString& path);
    bool applySavedEPUBCoverRendering();
    void epubMetadataDidChange(QObject* field);
    // The URL the document's state is stored under (the TextBundle folder for a TextBundle).
    QUrl documentStateURLForPersistence() const;
    // Whether the default cover was last drawn into the well (no cover file).
    bool showsDefaultCover() const { return m_showsDefaultCover; }
    int defaultCoverDrawCount() const { return m_defaultCoverDraws; }

    // The save panel open for this document, or null.
    VTExportSavePanel* currentSavePanel() const { return m_panel; }

  private:
    explicit VTDocumentExportCommands(MarkdownDocument& document);
    struct PanelSpec;
    void buildOptionViews();
    QWidget* buildProfileRow();
    QWidget* buildBundleAssetsCheckBox();
    void reclaimOptionViews();
    // Opens the panel as a sheet; `onOK` runs with the document and the chosen URL while the
    // document exists; `always` runs after either answer.
    VTExportSavePanel* beginPanel(const PanelSpec& spec, std::function<void(MarkdownDocument&, const QUrl&)> onOK,
                                  std::function<void()> always = nullptr);
    void showFailure(const QString& message, const QString& description, const QString& fallback);
    void reveal(const QString& path);
    void hidePaletteIfShown();
    QString startingFolder() const;
    QString sanitisedNoteTitle() const;
    QString baseName() const;
    void prepareOutputStyleControl();
    void prepareEPUBPanel(const QString& defaultName);
    void observeEPUBFields();
    QString authorDefault() const;
    QString coverTitleText() const;
    QString coverAuthorText() const;
    void writeEPUBFieldsToMetadata();
    void mirrorCoverIntoMetadata(const QString& path);
    QString criticModeForScript() const;
    QByteArray previewArchive(const QString& format, bool docForm);

    QPointer<MarkdownDocument> m_document;
    std::unique_ptr<QWidget> m_holder;  // keeps the option views while no accessory shows them
    QList<QPair<QString, QPointer<QWidget>>> m_optionViews;
    QPointer<QWidget> m_coverGroup;
    QPointer<VTStylePopupButton> m_outputStyleButton;
    QPointer<QComboBox> m_wordStyleButton;
    QPointer<QLineEdit> m_epubTitle, m_epubAuthor, m_epubDate;
    QPointer<VTCoverImageWell> m_coverWell;
    QPointer<VTExportSavePanel> m_panel;
    QPointer<ExportProfileManagementWindowController> m_profileWindow;
    QPointer<PDFExportWindowController> m_pdfWindow;
    std::unique_ptr<ExportPalettePanelController> m_palette;
    std::unique_ptr<QScrollArea> m_ownIcons;
    QPointer<QAbstractButton> m_exportButton;
    QPointer<QScrollArea> m_exportIcons;
    BottomArea m_bottom;
    bool m_exporting = false;
    bool m_includeHighlights = false;
    bool m_epubFieldsObserved = false;
    bool m_showsDefaultCover = false;
    int m_defaultCoverDraws = 0;
    QString m_coverImagePath;
    // The file the cover above was chosen for: a window that now shows another file starts
    // that file's book without it.
    QString m_coverDocumentPath;
    void forgetCoverOfAnotherFile();
    // The name a save panel proposes in `folder`, never the document's own file there.
    QString nameBesideTheSource(const QString& folder, const QString& name) const;
};
