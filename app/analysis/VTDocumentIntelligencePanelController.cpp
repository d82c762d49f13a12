/*
 * Runs a tool window in which the user asks the on-device model about a document, and ties that
 * window to the document. A button or the question field leads to runRequestKind(), which hands
 * the document's plain text to the service; the service reports back through the delegate methods,
 * which queue their work and drop it when m_requestSerial has moved on. The Markdown received is
 * kept in m_responseMarkdown, from which redraws and copies start. The controller is a child of
 * the document, found again by documentIntelligencePanel(), and closing the window deletes it.
 */
#include "app/analysis/VTDocumentIntelligencePanelController.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/analysis/VTDocumentIntelligenceAvailability.h"
#include "app/analysis/VTDocumentIntelligenceViews.h"
#include "app/document/MarkdownDocument.h"
#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/Metadata.h"
#include "app/processing/PlainText.h"
#include "app/processing/mmd/ConversionBudget.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/FixedPitchFont.h"

namespace {

QString localized(const char* key) {
    return VTDocumentIntelligenceLocalizedString(QString::fromUtf8(key));
}

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    // Sizes are pixels, like the rows in layoutPanelSubviews(): an 11 pixel caption goes into a
    // row 14 high.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor secondaryLabelColor() {
    QColor c = VTDocumentIntelligenceTextColor();
    c.setAlphaF(0.55f);
    return c;
}

// Places a child by a rectangle whose origin is the parent's lower left corner.
void place(QWidget* view, int parentHeight, int x, int y, int width, int height) {
    // Qt counts from the top, so the rectangle is turned over: in a parent 300 high, y 264 and
    // height 28 give a top of 300 - 264 - 28 = 8.
    view->setGeometry(x, parentHeight - y - height, width, height);
}

QString backgroundStyle(const QColor& color, int radius) {
    // Bare declarations without a selector; each caller wraps them in its own rule.
    return QStringLiteral("background-color: %1; border: none; border-radius: %2px;")
        .arg(VTDocumentIntelligencePalette::css(color))
        .arg(radius);
}

}  // namespace

// ---- Response document ----

QVariant VTDocumentIntelligenceResponseDocument::loadResource(int, const QUrl&) {
    // Takes the place of QTextDocument's own loading: a request for a picture or style sheet named
    // in a response is counted and answered with an invalid QVariant.
    ++m_refused;
    return QVariant();
}

// ---- Controller ----

VTDocumentIntelligencePanelController::VTDocumentIntelligencePanelController(QObject* parent)
    : QObject(parent) {
    m_service = new VTDocumentIntelligenceService(this);
    m_service->setDelegate(this);
    // Read before buildUI(), which checks the matching segment and makes the first drawing by it.
    m_showMarkdownSource =
        platform::UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(kShowMarkdownSourceKey));
    // Must exist before buildUI(), whose call to refreshResponseDisplay() stops it.
    m_pendingDisplayRefresh = new QTimer(this);
    m_pendingDisplayRefresh->setSingleShot(true);
    m_pendingDisplayRefresh->setInterval(kRedrawDelayMs);
    connect(m_pendingDisplayRefresh, &QTimer::timeout, this, [this] { refreshResponseDisplay(); });
    buildUI();
}

MarkdownDocument* VTDocumentIntelligencePanelController::targetDocument() const {
    return m_targetDocument.data();
}

void VTDocumentIntelligencePanelController::setTargetDocument(MarkdownDocument* document) {
    m_targetDocument = document;
}

VTDocumentIntelligencePanelController::~VTDocumentIntelligencePanelController() {
    // Cancelled and detached first, so that the service has no delegate to report to while this
    // object comes apart.
    m_service->cancel();
    m_service->setDelegate(nullptr);
    if (m_panel) {
        // The panel may already be gone with the document window that became its parent, hence the
        // test. The filter is taken off so that events sent during the deletion do not reach
        // eventFilter().
        m_panel->removeEventFilter(this);
        delete m_panel.data();
    }
}

QPushButton* VTDocumentIntelligencePanelController::presetButton(
    const QString& title, void (VTDocumentIntelligencePanelController::*action)()) {
    // Needs m_toolbar, so buildUI() makes that first.
    auto* button = new QPushButton(title, m_toolbar);
    button->setFont(systemFont(12, QFont::Medium));
    // The colour chosen when the button is made stays.
    button->setStyleSheet(QStringLiteral("QPushButton { %1 color: %2; } QPushButton:disabled { color: %3; }")
                              .arg(backgroundStyle(VTDocumentIntelligencePalette::presetButtonBackground(), 8),
                                   VTDocumentIntelligencePalette::css(VTDocumentIntelligenceTextColor()),
                                   VTDocumentIntelligencePalette::css(secondaryLabelColor())));
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void VTDocumentIntelligencePanelController::buildUI() {
    // Starts without a parent; presentLeftOfWindow() later gives it the document window.
    auto* panel = new QWidget(nullptr, Qt::Tool);
    m_panel = panel;
    panel->setWindowTitle(localized("Ask About Document"));
    panel->resize(kPanelWidth, kPanelHeight);
    panel->setMinimumSize(kMinimumWidth, kMinimumHeight);
    panel->installEventFilter(this);

    m_root = new VTDocumentIntelligenceChromeView(panel);
    auto* fill = new QVBoxLayout(panel);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_root);
    // The callback is held by the view, so it checks that the controller still exists before using
    // it.
    QPointer<VTDocumentIntelligencePanelController> self(this);
    m_root->setOnEffectiveAppearanceChanged([self] {
        if (!self) return;
        self->applyPanelAppearance();
        self->refreshResponseDisplay();
    });
    m_root->installEventFilter(this);

    // The response area goes first, so that the bands lie above it.
    m_responseContainer = new QWidget(m_root);
    m_responseView = new QTextEdit(m_responseContainer);
    // A child of the view, so it is deleted with it; setDocument() alone takes no ownership.
    m_responseDocument = new VTDocumentIntelligenceResponseDocument(m_responseView);
    // The space around the text comes from applyTextInsets() alone.
    m_responseDocument->setDocumentMargin(0);
    m_responseView->setDocument(m_responseDocument);
    m_responseView->setReadOnly(true);
    m_responseView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_responseView->setFrameShape(QFrame::NoFrame);
    m_responseView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_responseView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_responseView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_copyButton = new QToolButton(m_responseContainer);
    m_copyButton->setToolTip(localized("Copy response"));
    m_copyButton->setAccessibleName(localized("Copy response"));
    m_copyButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setEnabled(false);
    connect(m_copyButton, &QToolButton::clicked, this, [this] { copyResponseToPasteboard(); });
    updateCopyResponseButtonImage();

    m_toolbar = new QWidget(m_root);
    m_toolbar->setAutoFillBackground(true);
    m_captionLabel = new QLabel(localized("Uses the on-device language model."), m_toolbar);
    m_captionLabel->setObjectName(QStringLiteral("caption"));
    m_captionLabel->setFont(systemFont(11));
    m_summarizeButton = presetButton(localized("Summarize Document"), &VTDocumentIntelligencePanelController::runSummarizeDocument);
    m_summarizeSelectionButton =
        presetButton(localized("Summarize Selection"), &VTDocumentIntelligencePanelController::runSummarizeSelection);
    m_outlineButton = presetButton(localized("Outline"), &VTDocumentIntelligencePanelController::runOutline);
    m_keyPointsButton = presetButton(localized("Key Points"), &VTDocumentIntelligencePanelController::runKeyPoints);

    m_composer = new QWidget(m_root);
    m_composer->setAutoFillBackground(true);
    m_statusLabel = new QLabel(QString(), m_composer);
    m_statusLabel->setFont(systemFont(11, QFont::Medium));
    m_capsule = new VTDocumentIntelligenceRoundedBackgroundView(m_composer);

    m_displayModeControl = new QWidget(m_composer);
    auto* segments = new QHBoxLayout(m_displayModeControl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_displayModeGroup = new QButtonGroup(m_displayModeControl);
    m_displayModeGroup->setExclusive(true);
    const QStringList labels{localized("Formatted"), localized("Markdown")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QToolButton(m_displayModeControl);
        segment->setText(labels.at(i));
        segment->setCheckable(true);
        segment->setFont(systemFont(11));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The ids 0 and 1 are what selectedDisplayMode() and selectDisplayMode() go by.
        m_displayModeGroup->addButton(segment, i);
        segments->addWidget(segment);
    }
    // setChecked() does not raise idClicked, so building the panel does not write the preference
    // back.
    m_displayModeGroup->button(m_showMarkdownSource ? 1 : 0)->setChecked(true);
    connect(m_displayModeGroup, &QButtonGroup::idClicked, this, [this](int) { displayModeChanged(); });

    m_questionField = new QLineEdit(m_capsule);
    m_questionField->setPlaceholderText(localized("What's on your mind?"));
    m_questionField->setFrame(false);
    m_questionField->setFont(systemFont(14));
    m_questionField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    connect(m_questionField, &QLineEdit::returnPressed, this, [this] { runAskQuestion(); });
    m_askButton = new VTDocumentIntelligenceSendButton(m_capsule);
    m_askButton->setToolTip(localized("Ask"));
    m_askButton->setAccessibleName(localized("Ask"));
    connect(m_askButton, &QAbstractButton::clicked, this, [this] { runAskQuestion(); });
    updateAskButtonSendImage();

    m_cancelButton = new QPushButton(localized("Cancel"), m_composer);
    m_cancelButton->setFlat(true);
    m_cancelButton->setFont(systemFont(11));
    m_cancelButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelRequest(); });

    m_responseContainer->lower();
    m_toolbar->raise();
    m_responseMarkdown = QString();
    applyPanelAppearance();
    refreshResponseDisplay();
    // Lays out with whatever size m_root has now; the Resize filter repeats it with each new size.
    layoutPanelSubviews();
}

int VTDocumentIntelligencePanelController::selectedDisplayMode() const {
    return m_displayModeGroup->checkedId() == 1 ? 1 : 0;
}

void VTDocumentIntelligencePanelController::selectDisplayMode(int segment) {
    // click() rather than setChecked(), so that displayModeChanged() runs as it does for the user.
    // While a request is running the segments are disabled and click() does nothing. Any value but
    // 1 selects segment 0.
    if (QAbstractButton* button = m_displayModeGroup->button(segment == 1 ? 1 : 0)) button->click();
}

bool VTDocumentIntelligencePanelController::hasPendingDisplayRefresh() const {
    return m_pendingDisplayRefresh->isActive();
}

// ---- Appearance and layout ----

void VTDocumentIntelligencePanelController::applyPanelAppearance() {
    const QColor background = VTDocumentIntelligencePalette::panelBackground();
    const QColor text = VTDocumentIntelligenceTextColor();
    // The bands paint their own background, since the response area may reach behind them.
    for (QWidget* band : {m_toolbar, m_composer}) {
        QPalette palette = band->palette();
        palette.setColor(QPalette::Window, background);
        band->setPalette(palette);
    }
    m_root->update();
    QPalette responsePalette = m_responseView->palette();
    responsePalette.setColor(QPalette::Base, background);
    responsePalette.setColor(QPalette::Text, text);
    m_responseView->setPalette(responsePalette);
    m_responseView->viewport()->setAutoFillBackground(true);
    m_captionLabel->setStyleSheet(QStringLiteral("color: %1;").arg(VTDocumentIntelligencePalette::css(secondaryLabelColor())));
    m_statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(VTDocumentIntelligencePalette::css(secondaryLabelColor())));
    // Replaces the whole style set in buildUI(), so the transparent background and missing border
    // have to be repeated.
    m_questionField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                       .arg(VTDocumentIntelligencePalette::css(text)));
    updateAskButtonSendImage();
    m_askButton->update();
    m_capsule->update();
    updateCopyResponseButtonAppearance();
}

void VTDocumentIntelligencePanelController::layoutPanelSubviews() {
    // Rectangles given to place() are measured from the parent's lower left corner. A parent is
    // placed before a child that depends on its size, as m_capsule is before m_askButton.
    const int W = m_root->width();
    const int H = m_root->height();
    // Two equal columns: 12 at each side and 8 between make 32. For a width of 432 hw is 200, and
    // the second column starts at 220 and ends at 420.
    const int hw = (W - 32) / 2;
    place(m_composer, H, 0, 0, W, kComposerHeight);
    place(m_capsule, kComposerHeight, 12, 12, W - 24, 40);
    const int cw = m_capsule->width();
    const int ch = m_capsule->height();
    place(m_askButton, ch, cw - 36, (ch - 32) / 2, 32, 32);
    const int ax = m_askButton->x();
    // Starts at 16 and ends 6 short of the send button, but is at least 60 wide: with the button
    // at 300 it is 278 wide and ends at 294.
    place(m_questionField, ch, 16, 6, ax - 22 > 60 ? ax - 22 : 60, 28);
    place(m_displayModeControl, kComposerHeight, 12, 58, std::min(220, W - 24), 28);
    place(m_statusLabel, kComposerHeight, 12, 90, W - 88, 14);
    place(m_cancelButton, kComposerHeight, W - 68, 90, 56, 18);
    place(m_toolbar, H, 0, H - kToolbarHeight, W, kToolbarHeight);
    place(m_outlineButton, kToolbarHeight, 12, 12, hw, 26);
    place(m_keyPointsButton, kToolbarHeight, hw + 20, 12, hw, 26);
    place(m_summarizeButton, kToolbarHeight, 12, 44, hw, 26);
    place(m_summarizeSelectionButton, kToolbarHeight, hw + 20, 44, hw, 26);
    place(m_captionLabel, kToolbarHeight, 12, 76, W - 24, 14);
    // In a low window the minimum wins and the response area rises behind the toolbar, which
    // buildUI() raised above it.
    const int rh = H - 230 > kMinimumResponseHeight ? H - 230 : kMinimumResponseHeight;
    place(m_responseContainer, H, 12, kComposerHeight, W - 24, rh);
    m_responseView->setGeometry(0, 0, W - 24, rh);
    // The container is W - 24 wide, so the button's right edge at W - 32 and its top at 8 put it 8
    // in from the upper right corner.
    place(m_copyButton, rh, W - 60, rh - 36, 28, 28);
    m_copyButton->raise();
}

void VTDocumentIntelligencePanelController::updateCopyResponseButtonAppearance() {
    m_copyButton->setStyleSheet(
        QStringLiteral("QToolButton { %1 }").arg(backgroundStyle(VTDocumentIntelligencePalette::copyButtonBackground(), 6)));
    updateCopyResponseButtonImage();
}

void VTDocumentIntelligencePanelController::updateCopyResponseButtonImage() {
    m_copyButton->setIcon(QIcon(QPixmap::fromImage(VTDocumentIntelligenceCopySymbol(26, secondaryLabelColor()))));
    m_copyButton->setIconSize(QSize(13, 13));
}

void VTDocumentIntelligencePanelController::updateAskButtonSendImage() {
    m_askButton->setText(QString());
    m_askButton->setImage(VTDocumentIntelligenceArrowSymbol(28));
}

void VTDocumentIntelligencePanelController::updateCopyResponseButtonState() {
    const bool hasText = !m_responseMarkdown.isEmpty();
    m_copyButton->setEnabled(hasText);
    if (!hasText)
        m_copyButton->setToolTip(localized("Copy response"));
    else
        m_copyButton->setToolTip(m_showMarkdownSource ? localized("Copy response as Markdown") : localized("Copy response as RTF"));
}

// ---- Response ----

void VTDocumentIntelligencePanelController::updateResponseWithMarkdown(const QString& markdown, bool immediate) {
    m_responseMarkdown = markdown;
    // Formatted text waits for the timer while a response streams in, as each drawing converts the
    // whole Markdown again. Source text and immediate updates are drawn at once, and the timer is
    // stopped so that they are not drawn twice.
    if (immediate || m_showMarkdownSource) {
        m_pendingDisplayRefresh->stop();
        refreshResponseDisplay();
    } else {
        scheduleResponseDisplayRefresh();
    }
}

void VTDocumentIntelligencePanelController::scheduleResponseDisplayRefresh() {
    m_pendingDisplayRefresh->start();  // a restart: only the last update of a burst redraws
}

void VTDocumentIntelligencePanelController::refreshResponseDisplay() {
    m_pendingDisplayRefresh->stop();
    const QString& m = m_responseMarkdown;
    if (!m.isEmpty()) {
        if (m_showMarkdownSource)
            showSource(m);
        else
            showFormatted(m);
    } else if (m_isRunning) {
        m_responseDocument->clear();
    } else {
        showPlaceholder();
    }
    updateCopyResponseButtonState();
    scrollResponseToBottom();
}

void VTDocumentIntelligencePanelController::applyTextInsets() {
    // clear() and setHtml() rebuild the root frame without these margins, so each show method
    // calls this last. The copy button covers the strip from 8 to 36 off the right edge; the right
    // margin of 36 keeps the text clear of it.
    QTextFrame* root = m_responseDocument->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setLeftMargin(36);
    format.setRightMargin(36);
    format.setTopMargin(10);
    format.setBottomMargin(10);
    root->setFrameFormat(format);
}

QString VTDocumentIntelligencePanelController::responseHTMLForMarkdown(const QString& markdown) {
    if (markdown.isEmpty()) return QString();
    // The second argument is tried as true, then as false when that gives nothing. If both fail
    // the result is empty and showFormatted() falls back to the plain Markdown.
    QString html = MultiMarkdown::convertWithDiscountWithoutHTML(markdown, true).value_or(QString());
    if (html.isEmpty()) html = MultiMarkdown::convertWithDiscountWithoutHTML(markdown, false).value_or(QString());
    return html;
}

QString VTDocumentIntelligencePanelController::responseCSSString() {
    QString family = QApplication::font().family();
    if (family.isEmpty()) family = QStringLiteral("-apple-system");
    // The name goes between single quotes in the style, which an apostrophe in it would end early.
    family.remove(u'\'');
    return QStringLiteral(
               "body { font-family: '%1', -apple-system, sans-serif; font-size: 16px; line-height: 1.55; "
               "color: %2; background: transparent; margin: 0; padding: 0; } h1, h2, h3, h4 { font-weight: "
               "600; margin: 0.65em 0 0.35em; line-height: 1.25; } h1 { font-size: 1.35em; } h2 { font-size: "
               "1.2em; } h3 { font-size: 1.08em; } p, ul, ol { margin: 0.45em 0; } ul, ol { padding-left: "
               "1.25em; } li { margin: 0.2em 0; } strong, b { font-weight: 600; } code { font-family: Menlo, "
               "monospace; font-size: 14px; background: rgba(127,127,127,0.12); padding: 0.1em 0.35em; "
               "border-radius: 4px; } pre { font-family: Menlo, monospace; font-size: 14px; background: "
               "rgba(127,127,127,0.1); padding: 10px; border-radius: 8px; white-space: pre-wrap; } blockquote "
               "{ margin: 0.5em 0; padding-left: 0.9em; border-left: 3px solid rgba(127,127,127,0.35); color: "
               "rgba(127,127,127,0.95); } a { color: #b85c28; text-decoration: none; }")
        .arg(family, VTDocumentIntelligencePalette::cssTextColor());
}

QByteArray VTDocumentIntelligencePanelController::responseRTFForMarkdown(const QString& markdown) {
    if (markdown.isEmpty()) return QByteArray();
    try {
        return mmd::markdown_to_string(markdown.toUtf8(),
                                       mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_FILTER_HTML,
                                       mmd::RTF_FORMAT);
    } catch (const mmd::ConversionBudgetExceeded& e) {
        // Going over the budget is not shown to the user as a failure: the empty result makes
        // copyResponseToPasteboard() copy the Markdown as text.
        DDLogWarn(QStringLiteral("Answer not converted to rich text: %1").arg(QString::fromUtf8(e.what())));
        return QByteArray();
    }
}

void VTDocumentIntelligencePanelController::showFormatted(const QString& markdown) {
    // arg() with two arguments fills both places in one pass, so a "%1" or "%2" inside the
    // inserted texts is left as it is.
    const QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"><style>%1</style></head><body>%2</body></html>")
                             .arg(responseCSSString(), responseHTMLForMarkdown(markdown));
    m_responseDocument->setHtml(page);
    const QColor text = VTDocumentIntelligenceTextColor();
    // Markdown that leaves nothing visible after conversion is shown as it came instead of as an
    // empty area.
    if (!m_responseDocument->isEmpty() && !m_responseDocument->toPlainText().trimmed().isEmpty()) {
        QTextCursor cursor(m_responseDocument);
        cursor.select(QTextCursor::Document);
        QTextCharFormat character;
        character.setForeground(text);
        // Merging changes only the properties set here: each character gets the text colour and
        // keeps the font and weight from the page.
        cursor.mergeCharFormat(character);
        QTextBlockFormat block;
        block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        block.setBottomMargin(6);
        cursor.mergeBlockFormat(block);
    } else {
        m_responseDocument->clear();
        m_responseDocument->setDefaultFont(systemFont(16));
        QTextCursor cursor(m_responseDocument);
        QTextCharFormat character;
        character.setForeground(text);
        character.setFont(systemFont(16));
        cursor.insertText(markdown, character);
    }
    applyTextInsets();
}

void VTDocumentIntelligencePanelController::showSource(const QString& markdown) {
    m_responseDocument->clear();
    QFont mono = platform::fixedPitchFont();
    mono.setPixelSize(13);
    QTextCursor cursor(m_responseDocument);
    QTextCharFormat character;
    character.setFont(mono);
    character.setForeground(VTDocumentIntelligenceTextColor());
    cursor.insertText(markdown, character);
    applyTextInsets();
}

void VTDocumentIntelligencePanelController::showPlaceholder() {
    m_responseDocument->clear();
    QTextCursor cursor(m_responseDocument);
    QTextCharFormat character;
    character.setFont(systemFont(16));
    character.setForeground(secondaryLabelColor());
    // This text is only in the view: m_responseMarkdown stays empty, so the copy button stays
    // disabled.
    cursor.insertText(localized("Summaries and answers appear here, just above your question."), character);
    applyTextInsets();
}

void VTDocumentIntelligencePanelController::scrollResponseToBottom() {
    if (!m_responseView) return;
    if (m_responseDocument->isEmpty()) return;
    // Redraws and resizes end here, so a reader who scrolled up is taken back to the end, and
    // moving the cursor drops a selection.
    m_responseView->moveCursor(QTextCursor::End);
    m_responseView->ensureCursorVisible();
    if (QScrollBar* bar = m_responseView->verticalScrollBar()) bar->setValue(bar->maximum());
}

// ---- Requests ----

QString VTDocumentIntelligencePanelController::documentPlainText() const {
    if (!m_targetDocument) return QString();
    return VTDocumentIntelligenceDocument::plainTextForDocumentIntelligence(*m_targetDocument);
}

std::optional<QString> VTDocumentIntelligencePanelController::selectionPlainText() const {
    if (!m_targetDocument) return std::nullopt;
    return VTDocumentIntelligenceDocument::selectedPlainTextForDocumentIntelligence(*m_targetDocument);
}

void VTDocumentIntelligencePanelController::runSummarizeDocument() {
    runRequestKind(VTDocumentIntelligenceRequestKind::summarizeDocument, std::nullopt);
}

void VTDocumentIntelligencePanelController::runSummarizeSelection() {
    // Tested here because runRequestKind() itself only requires document text and would start
    // without a selection.
    const std::optional<QString> selection = selectionPlainText();
    if (!selection || selection->isEmpty()) {
        m_statusLabel->setText(localized("Select text in the preview first."));
        return;
    }
    runRequestKind(VTDocumentIntelligenceRequestKind::summarizeSelection, std::nullopt);
}

void VTDocumentIntelligencePanelController::runOutline() {
    runRequestKind(VTDocumentIntelligenceRequestKind::outline, std::nullopt);
}

void VTDocumentIntelligencePanelController::runKeyPoints() {
    runRequestKind(VTDocumentIntelligenceRequestKind::keyPoints, std::nullopt);
}

void VTDocumentIntelligencePanelController::runAskQuestion() {
    runRequestKind(VTDocumentIntelligenceRequestKind::askQuestion, m_questionField->text());
}

void VTDocumentIntelligencePanelController::runRequestKind(VTDocumentIntelligenceRequestKind kind,
                                                           const std::optional<QString>& question) {
    // Stops before anything changes: with no document, or no text left after cleaning, the last
    // response and the serial stay as they are.
    const QString text = documentPlainText();
    if (text.isEmpty()) {
        m_statusLabel->setText(localized("No document text to analyze."));
        return;
    }
    // Moved on before the service starts. Reports read the serial when they arrive, so those of
    // this run carry the new number, while those still queued from the last run carry the old one
    // and are dropped.
    ++m_requestSerial;
    updateResponseWithMarkdown(QString(), true);
    setControlsEnabled(false);
    m_statusLabel->setText(localized("Starting…"));
    // The selection goes along with every kind of request; the question is set only by
    // runAskQuestion(), which passes the field as typed, even when empty.
    m_service->runWithKind(int(kind), text, selectionPlainText(), question);
}

void VTDocumentIntelligencePanelController::cancelRequest() {
    // cancel() comes before the new serial, so a report made during that call still carries the
    // old number and cannot replace the status set below. The part of the answer already received
    // stays on show.
    m_service->cancel();
    ++m_requestSerial;
    setControlsEnabled(true);
    m_statusLabel->setText(localized("Cancelled."));
}

void VTDocumentIntelligencePanelController::setControlsEnabled(bool enabled) {
    // The running state and the controls change together; Cancel is enabled exactly when the
    // others are not.
    m_isRunning = !enabled;
    for (QWidget* control : {static_cast<QWidget*>(m_questionField), static_cast<QWidget*>(m_askButton),
                             static_cast<QWidget*>(m_summarizeButton), static_cast<QWidget*>(m_summarizeSelectionButton),
                             static_cast<QWidget*>(m_outlineButton), static_cast<QWidget*>(m_keyPointsButton),
                             m_displayModeControl})
        control->setEnabled(enabled);
    m_cancelButton->setEnabled(!enabled);
}

void VTDocumentIntelligencePanelController::displayModeChanged() {
    // Saved as the user's preference, which the next panel reads when it is built. The response is
    // redrawn from the kept Markdown, with no new request.
    m_showMarkdownSource = selectedDisplayMode() == 1;
    platform::UserDefaults::standardUserDefaults().setBool(m_showMarkdownSource,
                                                           QString::fromLatin1(kShowMarkdownSourceKey));
    updateCopyResponseButtonState();
    refreshResponseDisplay();
}

void VTDocumentIntelligencePanelController::copyResponseToPasteboard() {
    if (m_responseMarkdown.isEmpty()) return;
    auto& pasteboard = platform::GeneralPasteboard::shared();
    pasteboard.clearContents();
    if (m_showMarkdownSource) {
        pasteboard.setString(m_responseMarkdown);
        m_statusLabel->setText(localized("Copied Markdown."));
        return;
    }
    // When no rich text can be made, the Markdown goes out as plain text and the status does not
    // speak of RTF.
    const QByteArray rtf = responseRTFForMarkdown(m_responseMarkdown);
    if (rtf.isEmpty()) {
        pasteboard.setString(m_responseMarkdown);
        m_statusLabel->setText(localized("Copied response."));
        return;
    }
    platform::GeneralPasteboard::Contents contents;
    contents.rtf = rtf;
    contents.html = responseHTMLForMarkdown(m_responseMarkdown);
    // The text form is what the view shows; the Markdown steps in if that is empty.
    contents.text = m_responseDocument->toPlainText();
    if (contents.text.isEmpty()) contents.text = m_responseMarkdown;
    pasteboard.setContents(contents);
    m_statusLabel->setText(localized("Copied RTF."));
}

// ---- Service delegate ----

// Each report is applied later, in order; a report queued before the user cancelled or started
// another request is dropped (the serial moved on).
void VTDocumentIntelligencePanelController::documentIntelligenceDidUpdateStatus(const QString& status) {
    // Say the serial is 4 when this report arrives and the user cancels before it is applied: the
    // serial is then 5 and the status is left alone. With this as the context object, Qt also
    // drops the call when the controller is destroyed first.
    const quint64 serial = m_requestSerial;
    QMetaObject::invokeMethod(this, [this, serial, status] {
        if (serial == m_requestSerial) m_statusLabel->setText(status);
    }, Qt::QueuedConnection);
}

void VTDocumentIntelligencePanelController::documentIntelligenceDidUpdatePartialResponse(const QString& wholeResponse) {
    const quint64 serial = m_requestSerial;
    QMetaObject::invokeMethod(this, [this, serial, wholeResponse] {
        // Each report brings the whole response so far and replaces the last; false lets a burst
        // of them wait for the timer.
        if (serial == m_requestSerial) updateResponseWithMarkdown(wholeResponse, false);
    }, Qt::QueuedConnection);
}

void VTDocumentIntelligencePanelController::documentIntelligenceDidFinishWithResponse(const QString& response) {
    const quint64 serial = m_requestSerial;
    QMetaObject::invokeMethod(this, [this, serial, response] {
        if (serial != m_requestSerial) return;
        // An empty final response keeps the partial text already received.
        if (!response.isEmpty()) updateResponseWithMarkdown(response, true);
        m_statusLabel->setText(localized("Done."));
        setControlsEnabled(true);
        // Comes after the controls are enabled again, since a disabled field cannot take the
        // focus.
        m_questionField->setFocus();
    }, Qt::QueuedConnection);
}

void VTDocumentIntelligencePanelController::documentIntelligenceDidFailWithMessage(const QString& message) {
    const quint64 serial = m_requestSerial;
    QMetaObject::invokeMethod(this, [this, serial, message] {
        if (serial != m_requestSerial) return;
        // What had arrived of the answer stays on show beside the message.
        m_statusLabel->setText(message);
        setControlsEnabled(true);
        m_questionField->setFocus();
    }, Qt::QueuedConnection);
}

// ---- Showing and closing ----

void VTDocumentIntelligencePanelController::presentLeftOfWindow(QWidget* documentWindow) {
    if (!m_panel || !documentWindow) return;
    QWidget* panel = m_panel.data();
    if (panel->parentWidget() != documentWindow) {
        // setParent() hides the panel as it moves it, so the size is kept across the change and
        // show() has to follow.
        const QSize size = panel->size();
        panel->setParent(documentWindow, Qt::Tool);  // stays above its document window
        panel->resize(size);
    }
    panel->show();  // shown first, so that its frame is known
    const QRect window = documentWindow->frameGeometry();
    // The frame's width, borders included, is used so that the panel's right edge stops kWindowGap
    // short of the document window.
    panel->move(window.x() - panel->frameGeometry().width() - kWindowGap, window.y());
    panel->raise();
    panel->activateWindow();
    applyPanelAppearance();
    layoutPanelSubviews();
    m_questionField->setFocus();
}

void VTDocumentIntelligencePanelController::dismiss() {
    // The panel is hidden and freed from the document window but not deleted, so
    // presentLeftOfWindow() can show it again. Hiding sends no Close event, so windowWillClose()
    // does not run.
    m_service->cancel();
    ++m_requestSerial;
    m_pendingDisplayRefresh->stop();
    if (m_panel && m_panel->parentWidget()) {
        m_panel->hide();
        m_panel->setParent(nullptr, Qt::Tool);
    }
}

void VTDocumentIntelligencePanelController::windowWillClose() {
    m_service->cancel();
    m_pendingDisplayRefresh->stop();
    // Sets the controller up for deletion, which takes the panel with it; dismiss() by contrast
    // keeps both.
    if (MarkdownDocument* document = m_targetDocument.data())
        VTDocumentIntelligenceDocument::documentIntelligencePanelDidClose(*document);
}

bool VTDocumentIntelligencePanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_root && event->type() == QEvent::Resize) {
        // Layout comes first, because the scroll range follows from the new size of the view.
        layoutPanelSubviews();
        scrollResponseToBottom();
    } else if (watched == m_panel && event->type() == QEvent::Close && !m_closing) {
        // A second Close before the next Show is let pass, so that the closing work is done once.
        m_closing = true;
        windowWillClose();
    } else if (watched == m_panel && event->type() == QEvent::Show) {
        m_closing = false;
    }
    // Events are only watched, not taken: both widgets still handle them.
    return QObject::eventFilter(watched, event);
}

// ---- The document's side ----

namespace VTDocumentIntelligenceDocument {

namespace {

AlertPresenter& alertPresenter() {
    // Empty until one is set; while it is empty, showDocumentIntelligencePanel() uses a message
    // box.
    static AlertPresenter presenter;
    return presenter;
}

}  // namespace

QString removeHTMLComments(const QString& text) {
    static const QString open = QStringLiteral("<!--");
    static const QString close = QStringLiteral("-->");
    qsizetype start = text.indexOf(open);
    if (start < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (start >= 0) {
        // The closing dashes begin after the opening two.
        const qsizetype end = text.indexOf(close, start + 4);
        // A comment that is not closed stays in the text with all that follows it.
        if (end < 0) break;
        // With a comment at units 1 to 8, start is 1 and its closing mark is at 6: unit 0 is
        // copied and from becomes 9, where the next search begins.
        out += QStringView(text).mid(from, start - from);
        from = end + close.size();
        start = text.indexOf(open, from);
    }
    out += QStringView(text).mid(from);
    return out;
}

QString plainTextForDocumentIntelligence(const MarkdownDocument& document) {
    const QString source = document.text();
    if (source.isEmpty()) return QString();
    // Callers test the cleaned text, not the source, for being empty, so a document with nothing
    // but what is removed here counts as having no text.
    QString text = removeHTMLComments(source);
    text = MultiMarkdown::stripYAMLAndPandoc(text);
    text = MultiMarkdown::stripMMDHeaders(text, false);
    return MultiMarkdown::stripMarkdown(text);
}

std::optional<QString> selectedPlainTextForDocumentIntelligence(const MarkdownDocument& document) {
    // No value means there is nothing to summarize: an HTML document, no preview window or bridge,
    // a page state that is not valid, or a selection of white space only. A value returned is not
    // empty.
    if (document.isHTML()) return std::nullopt;
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    if (!window || !window->bridge()) return std::nullopt;
    const VTPageState state = window->bridge()->pageState();
    if (!state.valid) return std::nullopt;
    const QString selection = state.selection.trimmed();
    if (selection.isEmpty()) return std::nullopt;
    return selection;
}

VTDocumentIntelligencePanelController* documentIntelligencePanel(const MarkdownDocument& document) {
    // The parent link is how the panel is found again, so a document has one at most as long as
    // controllers are made through showDocumentIntelligencePanel().
    return document.findChild<VTDocumentIntelligencePanelController*>(QString(), Qt::FindDirectChildrenOnly);
}

void documentIntelligencePanelDidClose(MarkdownDocument& document) {
    if (VTDocumentIntelligencePanelController* controller = documentIntelligencePanel(document)) {
        // Unlinked at once, so that opening the panel again before the deletion does not find the
        // old controller. Deletion has to wait because this can run inside the controller's own
        // eventFilter().
        controller->setParent(nullptr);  // no longer the document's
        controller->deleteLater();
    }
}

void setAlertPresenterForTesting(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

void showDocumentIntelligencePanel(MarkdownDocument& document) {
    // Two different answers: with no eligible model nothing happens; with one that cannot be used
    // yet, the user is told why.
    if (!VTDocumentIntelligenceAvailability::isMenuVisible()) return;
    if (!VTDocumentIntelligenceAvailability::isFeatureVisible()) {
        const QString title = QStringLiteral("On-Device Language Model Unavailable");
        QString text = VTDocumentIntelligenceAvailability::unavailabilityMessage().value_or(QString());
        if (text.isEmpty()) text = QStringLiteral("The on-device language model is not ready on this computer yet.");
        if (alertPresenter()) {
            alertPresenter()(title, text);
        } else {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
            platform::showAsPlainText(box);
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        }
        return;
    }
    if (document.isHTML() || plainTextForDocumentIntelligence(document).isEmpty()) return;
    VTDocumentIntelligencePanelController* controller = documentIntelligencePanel(document);
    if (!controller) {
        // Owned by the document. If no preview window is found below, the controller stays and is
        // used at the next call.
        controller = new VTDocumentIntelligencePanelController(&document);
        controller->setTargetDocument(&document);
    }
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    if (!window) return;
    controller->presentLeftOfWindow(window);
}

bool performCommand(MarkdownDocument& document, const QString& command) {
    // True means the command was recognised, not that a panel opened.
    if (command != u"showDocumentIntelligencePanel") return false;
    showDocumentIntelligencePanel(document);
    return true;
}

}  // namespace VTDocumentIntelligenceDocument

namespace {

// The window's menus show the Document Intelligence item by the feature's availability and the
// document's text, from the program's start.
const bool g_intelligenceReportedToMenus = [] {
    // The variable exists so that its initialiser registers this reporter during static
    // initialisation.
    VTMenuValidation::addStateReporter([](MarkdownDocument& document, VTMenuValidation::State& s) {
        s.intelligenceMenuVisible = VTDocumentIntelligenceAvailability::isMenuVisible();
        // The plain text is only made when the item can show at all.
        s.hasIntelligenceText =
            s.intelligenceMenuVisible &&
            !VTDocumentIntelligenceDocument::plainTextForDocumentIntelligence(document).isEmpty();
    });
    return true;
}();

}  // namespace
