#pragma once
// The "Ask About Document" panel: a tool window left of the document window with four preset
// requests and a question field. It sends the document's plain text to the service, streams the
// answer into the response area, shows it formatted (Discount, with raw HTML and images off,
// into a text document that loads no resources) or as Markdown source, and copies it.
//
// The document side (VTDocumentIntelligenceDocument) opens the panel and gives it text; the
// document keeps its controller as a child object from the first opening until the panel closes.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <functional>
#include <optional>

#include "app/analysis/VTDocumentIntelligenceService.h"

class MarkdownDocument;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;
class VTDocumentIntelligenceChromeView;
class VTDocumentIntelligenceRoundedBackgroundView;
class VTDocumentIntelligenceSendButton;

// A text document that never loads a resource (no image, style sheet or link target is
// fetched, remote or local); it counts the requests it refused.
class VTDocumentIntelligenceResponseDocument : public QTextDocument {
    Q_OBJECT
  public:
    using QTextDocument::QTextDocument;
    int refusedResourceRequests() const { return m_refused; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    int m_refused = 0;
};

class VTDocumentIntelligencePanelController : public QObject, public VTDocumentIntelligenceServiceDelegate {
    Q_OBJECT
  public:
    static constexpr int kPanelWidth = 360;
    static constexpr int kPanelHeight = 540;
    static constexpr int kMinimumWidth = 300;
    static constexpr int kMinimumHeight = 380;
    static constexpr int kToolbarHeight = 102;
    static constexpr int kComposerHeight = 116;
    static constexpr int kMinimumResponseHeight = 80;
    static constexpr int kRedrawDelayMs = 180;
    static constexpr int kWindowGap = 8;
    static constexpr const char* kShowMarkdownSourceKey = "documentIntelligenceShowMarkdownSource";

    explicit VTDocumentIntelligencePanelController(QObject* parent = nullptr);
    ~VTDocumentIntelligencePanelController() override;

    // Out of line: the header knows the document only by name.
    MarkdownDocument* targetDocument() const;
    void setTargetDocument(MarkdownDocument* document);

    // ---- Views (for the document and tests) ----
    QWidget* panel() const { return m_panel.data(); }
    VTDocumentIntelligenceChromeView* panelContentView() const { return m_root; }
    QWidget* toolbarView() const { return m_toolbar; }
    QWidget* composerView() const { return m_composer; }
    VTDocumentIntelligenceRoundedBackgroundView* composerInputBackground() const { return m_capsule; }
    QWidget* responseContainerView() const { return m_responseContainer; }
    QTextEdit* responseScrollView() const { return m_responseView; }  // the text view scrolls itself
    QTextEdit* responseView() const { return m_responseView; }
    QToolButton* responseCopyButton() const { return m_copyButton; }
    QLineEdit* questionField() const { return m_questionField; }
    QLabel* statusLabel() const { return m_statusLabel; }
    VTDocumentIntelligenceSendButton* askButton() const { return m_askButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* summarizeButton() const { return m_summarizeButton; }
    QPushButton* summarizeSelectionButton() const { return m_summarizeSelectionButton; }
    QPushButton* outlineButton() const { return m_outlineButton; }
    QPushButton* keyPointsButton() const { return m_keyPointsButton; }
    QWidget* displayModeControl() const { return m_displayModeControl; }
    // The selected segment: 0 formatted, 1 Markdown.
    int selectedDisplayMode() const;
    void selectDisplayMode(int segment);  // as the user's click does
    VTDocumentIntelligenceService* service() const { return m_service; }

    QString responseMarkdown() const { return m_responseMarkdown; }
    void setResponseMarkdown(const QString& markdown) { m_responseMarkdown = markdown; }
    bool showMarkdownSource() const { return m_showMarkdownSource; }
    bool isRunning() const { return m_isRunning; }
    bool hasPendingDisplayRefresh() const;

    // ---- Text of the target document (overridable for tests) ----
    virtual QString documentPlainText() const;
    virtual std::optional<QString> selectionPlainText() const;

    // ---- Actions ----
    void runSummarizeDocument();
    void runSummarizeSelection();
    void runOutline();
    void runKeyPoints();
    void runAskQuestion();
    void runRequestKind(VTDocumentIntelligenceRequestKind kind, const std::optional<QString>& question);
    void cancelRequest();
    void copyResponseToPasteboard();
    void displayModeChanged();

    void setControlsEnabled(bool enabled);
    void updateResponseWithMarkdown(const QString& markdown, bool immediate);
    void scheduleResponseDisplayRefresh();
    void refreshResponseDisplay();
    void applyPanelAppearance();
    void layoutPanelSubviews();
    void scrollResponseToBottom();
    void updateCopyResponseButtonState();
    void presentLeftOfWindow(QWidget* documentWindow);
    void dismiss();

    // The formatted response's HTML fragment ("" for none): Discount with GitHub rules, then
    // plain Discount when that gives nothing.
    static QString responseHTMLForMarkdown(const QString& markdown);
    static QString responseCSSString();
    // The response's RTF, from the MultiMarkdown layer.
    static QByteArray responseRTFForMarkdown(const QString& markdown);

    // ---- Service delegate (each applied later, in order, on the main thread) ----
    void documentIntelligenceDidUpdateStatus(const QString& status) override;
    void documentIntelligenceDidUpdatePartialResponse(const QString& wholeResponse) override;
    void documentIntelligenceDidFinishWithResponse(const QString& response) override;
    void documentIntelligenceDidFailWithMessage(const QString& message) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUI();
    void windowWillClose();
    void updateCopyResponseButtonAppearance();
    void updateCopyResponseButtonImage();
    void updateAskButtonSendImage();
    QPushButton* presetButton(const QString& title, void (VTDocumentIntelligencePanelController::*action)());
    void showFormatted(const QString& markdown);
    void showSource(const QString& markdown);
    void showPlaceholder();
    void applyTextInsets();

    QPointer<MarkdownDocument> m_targetDocument;
    QPointer<QWidget> m_panel;
    VTDocumentIntelligenceChromeView* m_root = nullptr;
    QWidget* m_toolbar = nullptr;
    QWidget* m_composer = nullptr;
    VTDocumentIntelligenceRoundedBackgroundView* m_capsule = nullptr;
    QWidget* m_responseContainer = nullptr;
    QTextEdit* m_responseView = nullptr;
    VTDocumentIntelligenceResponseDocument* m_responseDocument = nullptr;
    QToolButton* m_copyButton = nullptr;
    QLineEdit* m_questionField = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_captionLabel = nullptr;
    VTDocumentIntelligenceSendButton* m_askButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_summarizeButton = nullptr;
    QPushButton* m_summarizeSelectionButton = nullptr;
    QPushButton* m_outlineButton = nullptr;
    QPushButton* m_keyPointsButton = nullptr;
    QWidget* m_displayModeControl = nullptr;
    QButtonGroup* m_displayModeGroup = nullptr;
    VTDocumentIntelligenceService* m_service = nullptr;
    QTimer* m_pendingDisplayRefresh = nullptr;
    QString m_responseMarkdown;
    bool m_showMarkdownSource = false;
    bool m_isRunning = false;
    bool m_closing = false;
    quint64 m_requestSerial = 0;  // moves on with every request the panel starts or cancels
};

// What the document does for the panel.
namespace VTDocumentIntelligenceDocument {
// The source without HTML comments, front matter, MultiMarkdown metadata and Markdown markup.
QString plainTextForDocumentIntelligence(const MarkdownDocument& document);
// The text selected in the preview as the page last pushed it (trimmed); none for an HTML
// document or an empty selection.
std::optional<QString> selectedPlainTextForDocumentIntelligence(const MarkdownDocument& document);
// Opens the panel (or shows the unavailability alert), as the menu command does.
void showDocumentIntelligencePanel(MarkdownDocument& document);
// The document's controller, or null.
VTDocumentIntelligencePanelController* documentIntelligencePanel(const MarkdownDocument& document);
void documentIntelligencePanelDidClose(MarkdownDocument& document);
// The window command of the document ("showDocumentIntelligencePanel"); false for others.
bool performCommand(MarkdownDocument& document, const QString& command);
// The alert shown when the model cannot be used (title, text). Replaceable for tests.
using AlertPresenter = std::function<void(const QString& title, const QString& text)>;
void setAlertPresenterForTesting(AlertPresenter presenter);
// The HTML comments "<!--...-->" (two or more dashes at each end) taken out.
QString removeHTMLComments(const QString& text);
}  // namespace VTDocumentIntelligenceDocument
