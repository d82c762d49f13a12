#pragma once
// The paginated PDF export window: page size (with a custom width × height and the page setup's
// size), orientation, margins, title, header and footer logo and font, the print font-size
// override, the CriticMarkup view, export profiles, and a live preview of the generated PDF.
// Layout changes regenerate the preview at once; other changes show the refresh button. Save
// writes the PDF through the generator's cache, Print prints the previewed pages, and closing
// posts "PDFExportCancelled" with the document.
//
// Every preview request carries a token: a result whose token is no longer current is dropped,
// so only the newest layout reaches the view. Main thread only.
#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/pdf/PageSize.h"
#include "app/pdf/VTPDFExportProgressStatus.h"

class MarkdownDocument;
class HTMLToPDFGenerator;
class ExportProfileViewController;
class VTRingProgressIndicator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QSlider;
class QToolButton;

class PDFExportWindowController : public QWidget {
    Q_OBJECT
  public:
    PDFExportWindowController(const QString& html, const QString& defaultTitle, MarkdownDocument* document,
                              QWidget* parent = nullptr);
    PDFExportWindowController(const QString& html, const QString& defaultTitle, QWidget* parent = nullptr)
        : PDFExportWindowController(html, defaultTitle, nullptr, parent) {}
    ~PDFExportWindowController() override;

    // The open export window of a document (the document's pdfExportWindow), or null.
    static PDFExportWindowController* windowForDocument(const MarkdownDocument* document);
    // Its title field's text while it is open: the page information's title.
    static QString titleFieldTextForDocument(const MarkdownDocument* document);

    // The save panel: answers the chosen path, empty when cancelled. Null restores the file
    // dialog.
    using SavePanelRunner = std::function<QString(QWidget* parent, const QString& proposedName)>;
    static void setSavePanelRunner(SavePanelRunner runner);

    // The profile to make current again when the window closes (a print or export run with a
    // profile of its own); empty for none.
    void setProfileToRestoreOnClose(const QString& name) { m_profileToRestore = name; }

    // Geometry of the next generation.
    QSizeF effectivePageSize();
    VTPDFMargins currentMargins() const;

    // Preview, save, print, close.
    void updatePreview();
    void refreshButtonClicked();
    void saveButtonClicked();
    // Where the Save dialog opens: the folder saved into last, else the document's own folder,
    // else the home folder (as the other exports' panels).
    QString saveStartFolder() const;
    void printButtonClicked();
    void closeButtonClicked() { closeWindow(); }
    void closeWindow() { close(); }
    void checkForChanges();
    void saveMarginPreferences();
    void showRefreshButton();
    void hideRefreshButton();

    // Controls.
    void pageSizePopupChanged();
    void usePageSetupSizeClicked();
    void customPageSizeFieldDidEndEditing();
    void orientationChanged(int segment);
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomSliderChanged(int position);
    void setZoomScale(double scale);
    void togglePrefsDirty();
    void criticExportTypeChanged();
    void openExportPreferences();
    void selectLogo();
    void removeLogo();
    void loadLogoFromPreferences();
    // Stores the logo file's bytes (an unreadable file removes the logo).
    void setLogoFromFile(const QString& path);
    void setExportPrintFontSizeOverrideControlsHidden(bool hidden);
    void applyExportPrintFontSizeOverrideHidden(bool hidden, QWidget* view);
    void reloadPageSizeControlsFromDefaults();

    // Progress display.
    void showProgressIndicator();
    void hideProgressIndicator();
    void updateProgressIndicator(qint64 current, qint64 total);
    void createProgressOverlay();
    void layoutProgressElements();
    void resetExportProgressTracking();
    void updateExportProgressHintWithLayoutPage(qint64 page, qint64 estimate, qint64 finalizeStep);
    void scheduleExportProgressQuoteRotation();
    void scheduleExportProgressQuoteAdvance();
    void showNextExportProgressQuote();
    void stopExportProgressQuoteRotation();

    // State, for the window's neighbours and tests.
    HTMLToPDFGenerator* pdfGenerator() const { return m_generator; }
    MarkdownDocument* document() const;  // out of line: the header knows the document only by name
    QString htmlSource() const { return m_htmlSource; }
    QString defaultTitle() const { return m_defaultTitle; }
    quint64 previewGenerationToken() const { return m_previewGenerationToken; }
    bool isPDFGenerationRunning() const { return m_isPDFGenerationRunning; }
    bool isSaving() const { return m_saving; }
    QPdfDocument* previewDocument() const { return m_previewDocument; }
    qint64 exportProgressHintTier() const { return m_hint.tier(); }
    bool exportProgressQuoteModeActive() const { return m_quoteMode; }

    QComboBox* pageSizePopup = nullptr;
    QToolButton* portraitButton = nullptr;
    QToolButton* landscapeButton = nullptr;
    QLineEdit* titleField = nullptr;
    QLineEdit* marginTopField = nullptr;
    QLineEdit* marginBottomField = nullptr;
    QLineEdit* marginLeftField = nullptr;
    QLineEdit* marginRightField = nullptr;
    QWidget* customPageSizeContainer = nullptr;
    QLineEdit* customPageWidthField = nullptr;
    QLineEdit* customPageHeightField = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPdfView* previewView = nullptr;
    QLabel* pageCountLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QSlider* zoomSlider = nullptr;
    ExportProfileViewController* profileControls = nullptr;
    QComboBox* profilePopupButton = nullptr;  // the profile controls' own
    QPushButton* profileSaveButton = nullptr;
    QWidget* criticExportContainer = nullptr;
    QComboBox* criticExportTypePopup = nullptr;
    QLabel* logoImageView = nullptr;
    QPushButton* selectLogoButton = nullptr;
    QPushButton* removeLogoButton = nullptr;
    QComboBox* fontsMenuButton = nullptr;
    QCheckBox* fontSizeOverrideCheckbox = nullptr;
    QCheckBox* readingHighlightsCheckbox = nullptr;
    QWidget* progressOverlay = nullptr;
    VTRingProgressIndicator* progressIndicator = nullptr;
    QLabel* progressLabel = nullptr;
    QLabel* progressHintLabel = nullptr;

  Q_SIGNALS:
    // A preview result was shown (or failed) for the current token.
    void previewFinished(bool ok);
    void saveFinished(bool ok);
    // A progress report reached the overlay, with the status line it shows.
    void progressShown(qint64 current, qint64 total, const QString& label);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildWindow();
    void windowDidLoad();
    void showPreviewResult(quint64 token, const QByteArray& pdf, const QString& errorText);
    void previewFailed(const QString& log);
    void saveCustomPageSizePreferences();
    void updateCustomPageSizeVisibility();
    void selectPageSizeName(const QString& name, bool fallBackToA4);
    double fitScale() const;
    void finishSave(bool ok, const QString& errorText, const QString& path);
    void windowWillClose();
    void alert(const QString& message, const QString& informative);

    QString m_htmlSource;
    QString m_defaultTitle;
    QPointer<MarkdownDocument> m_document;
    HTMLToPDFGenerator* m_generator = nullptr;
    quint64 m_previewGenerationToken = 0;
    bool m_isPDFGenerationRunning = false;
    bool m_saving = false;
    bool m_restartPreviewAfterSave = false;
    bool m_closed = false;
    bool m_closedDuringSave = false;
    QString m_profileToRestore;

    double m_originalMargins[4] = {0, 0, 0, 0};  // top, bottom, left, right
    bool m_marginEdited[4] = {false, false, false, false};
    double m_originalCustomWidth = 8.5, m_originalCustomHeight = 11;
    QString m_lastPageSizeTitle;

    QPdfDocument* m_previewDocument = nullptr;
    std::unique_ptr<QTemporaryFile> m_previewFile;
    std::vector<quint64> m_notificationTokens;
    QMetaObject::Connection m_dirtyConnection;

    // Progress.
    bool m_isShowingIndeterminateProgress = false;
    QElapsedTimer m_exportProgressStart;
    VTExportProgressHintTracker m_hint;
    bool m_quoteMode = false;
    std::unique_ptr<VTExportWaitQuoteSession> m_quoteSession;
    QTimer m_quoteStartTimer;
    QTimer m_quoteAdvanceTimer;
    QTimer m_showRetryTimer;
};
