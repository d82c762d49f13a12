/*
 * Shows a document's statistics in a bottom drawer, a detailed sheet and a small floating panel,
 * and ties them to the word count button in the status bar. A click reaches statsButtonHandler,
 * which picks the view from the modifier keys; the sheet and the floating panel then refill
 * themselves on the statistics' signals. What the drawer shows is recorded in the statistics
 * object's statsShowing and readabilityShowing flags, which the show methods read to choose
 * between opening, swapping and closing. Opening and closing are posted to the event loop, while
 * swapping one text for the other happens at once. Part installers registered during static
 * initialisation build the set for a preview window.
 */
#include "app/analysis/VTStatisticsPanels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsStrings.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/analysis/VTRingProgressIndicator.h"
#include "app/preview/VTPreviewPane.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

class MarkdownDocument;

namespace {

// Height of the details view, which lies directly below the floating panel's kBaseHeight.
constexpr int kDetailsHeight = 96;
// Dynamic property that records which image the back button shows, since a QIcon cannot be asked
// what it depicts.
constexpr char kImageName[] = "vtImageName";

// Drawn here when the icon theme has no pencil or compose image.
QIcon paintedPencil() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(8, 24, 24, 8);
    p.drawLine(6, 26, 8, 24);
    // Painting ends before the pixmap is shared with the icon.
    p.end();
    QIcon icon(pm);
    icon.setIsMask(true);  // a template image: the style colours it
    return icon;
}

// Runs fn from the event loop, after the current handler has returned. Qt drops the call if
// context is destroyed first, but other objects that fn uses may vanish in between, so fn has to
// check them itself.
void post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

// ---- Detailed sheet ----

VTDetailedStatsSheet::VTDetailedStatsSheet(VTDocumentStatistics* statistics, QWidget* parent)
    : QDialog(parent), m_statistics(statistics) {
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout;
    // The property name serves as the label's object name and as its key in m_fields. refresh
    // fills rows by the same key, so a new row also needs an entry in the table there.
    auto add = [&](const QString& property, const QString& label) {
        auto* value = new QLabel(this);
        value->setObjectName(property);
        m_fields.insert(property, value);
        form->addRow(label, value);
        return value;
    };
    add("readabilityWords", tr("Words:"));
    add("readabilityCharacters", tr("Characters:"));
    add("readabilitySentences", tr("Sentences:"));
    add("readabilityParagraphs", tr("Paragraphs:"));
    add("readabilityReadingTime", tr("Reading time:"));
    m_readingEase = add("readabilityPrimaryIndexValue", VTStatisticsLocalizedString("stats.label.readingEase"));
    add("readabilitySecondaryIndexValue", VTStatisticsLocalizedString("stats.label.gradeLevel"));
    add("readabilityFogIndex", tr("Fog Index:"));
    add("readabilityAvgWords", tr("Words per sentence:"));
    add("readabilityAvgSyllables", tr("Syllables per word:"));
    add("readabilityComplexWords", tr("Complex words:"));
    add("readabilityLanguageCode", tr("Language:"));

    auto* wpmRow = new QWidget(this);
    auto* stack = new QGridLayout(wpmRow);
    stack->setContentsMargins(0, 0, 0, 0);
    m_wpm = new QLineEdit(wpmRow);
    m_wpm->setObjectName("wpmTextField");
    m_overlay = new QPushButton(wpmRow);
    m_overlay->setObjectName("wpmOverlayButton");
    m_overlay->setFlat(true);
    m_overlay->setStyleSheet("background: transparent; border: none;");
    // Field and button share one grid cell. The transparent button covers the locked field and
    // takes the click that a disabled line edit would not act on.
    stack->addWidget(m_wpm, 0, 0);
    stack->addWidget(m_overlay, 0, 0);
    form->addRow(tr("Words per minute:"), wpmRow);
    m_ring = new VTRingProgressIndicator(this);
    m_ring->setHidden(true);
    auto* close = new QPushButton(tr("Done"), this);
    // Hidden and not deleted, so detailedStatsWindow can hand out the same sheet again.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    layout->addWidget(close, 0, Qt::AlignRight);

    connect(m_overlay, &QPushButton::clicked, this, &VTDetailedStatsSheet::wpmTextFieldClicked);
    connect(m_wpm, &QLineEdit::editingFinished, this, &VTDetailedStatsSheet::wpmEditingFinished);
    if (statistics) {
        connect(statistics, &VTDocumentStatistics::displaysChanged, this, &VTDetailedStatsSheet::refresh);
        connect(statistics, &VTDocumentStatistics::derivedPropertiesDidChange, this,
                &VTDetailedStatsSheet::refresh);
    }
    // Fills the speed field and the rows right away, without waiting for the first signal from the
    // statistics.
    lockWordsPerMinute();
    refresh();
}

// An unknown property gives an empty string, just like a row that has no text yet.
QString VTDetailedStatsSheet::fieldText(const QString& property) const {
    const QLabel* label = m_fields.value(property);
    return label ? label->text() : QString();
}

void VTDetailedStatsSheet::refresh() {
    VTDocumentStatistics* s = m_statistics.data();
    // Without statistics the rows keep what they last showed.
    if (!s) return;
    const QHash<QString, QString> values = {
        {"readabilityWords", s->readabilityWords()},
        {"readabilityCharacters", s->readabilityCharacters()},
        {"readabilitySentences", s->readabilitySentences()},
        {"readabilityParagraphs", s->readabilityParagraphs()},
        {"readabilityReadingTime", s->readabilityReadingTime()},
        {"readabilityPrimaryIndexValue", s->readabilityPrimaryIndexValue()},
        {"readabilitySecondaryIndexValue", s->readabilitySecondaryIndexValue()},
        {"readabilityFogIndex", s->readabilityFogIndex()},
        {"readabilityAvgWords", s->readabilityAvgWords()},
        {"readabilityAvgSyllables", s->readabilityAvgSyllables()},
        {"readabilityComplexWords", s->readabilityComplexWords()},
        {"readabilityLanguageCode", s->readabilityLanguageCode()}};
    for (auto it = values.begin(); it != values.end(); ++it)
        if (QLabel* label = m_fields.value(it.key())) label->setText(it.value());
    // Relies on the form being the first item in the sheet's layout; anything inserted before it
    // would leave the two index labels unchanged. These labels are renewed with the values because
    // their wording comes from the statistics too.
    if (auto* form = qobject_cast<QFormLayout*>(layout()->itemAt(0)->layout())) {
        // addRow with a string makes a QLabel, which is what permits the static cast.
        if (QWidget* l = form->labelForField(m_fields.value("readabilityPrimaryIndexValue")))
            static_cast<QLabel*>(l)->setText(s->readabilityPrimaryIndexLabel());
        if (QWidget* l = form->labelForField(m_fields.value("readabilitySecondaryIndexValue")))
            static_cast<QLabel*>(l)->setText(s->readabilitySecondaryIndexLabel());
    }
    m_readingEase->setToolTip(s->readabilityPrimaryIndexToolTip());
    m_fields.value("readabilitySecondaryIndexValue")->setToolTip(s->readabilitySecondaryIndexToolTip());
}

// Puts the stored reading speed back into the field, which also discards a rejected entry, and
// covers the field with the button again.
void VTDetailedStatsSheet::lockWordsPerMinute() {
    // The text is set before the field is disabled. Disabling can take the focus away and report
    // the end of editing while the field is still writable; wpmEditingFinished then finds the
    // stored number and saves nothing.
    m_wpm->setText(QString::number(
        platform::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("readingSpeed"))));
    m_wpm->setEnabled(false);
    m_wpm->setReadOnly(true);
    m_overlay->show();
    m_overlay->raise();
}

// The reverse of lockWordsPerMinute. The field is enabled before it is given the focus, because a
// disabled widget cannot take it.
void VTDetailedStatsSheet::wpmTextFieldClicked() {
    m_wpm->setEnabled(true);
    m_wpm->setReadOnly(false);
    m_wpm->setFrame(false);  // no focus ring
    m_wpm->setFocus();
    m_overlay->hide();
}

void VTDetailedStatsSheet::wpmEditingFinished() {
    // Return and loss of focus can both report the end of editing; a report that comes after the
    // field was locked ends here.
    if (m_wpm->isReadOnly()) return;
    bool ok = false;
    const int speed = m_wpm->text().trimmed().toInt(&ok);
    auto& d = platform::UserDefaults::standardUserDefaults();
    // Text that is no number, zero, a negative value or the unchanged speed stores nothing, and
    // the lock below restores the old number. With 200 stored, entering 250 saves it and schedules
    // the refresh.
    if (ok && speed > 0 && speed != d.integerForKey(QStringLiteral("readingSpeed"))) {
        d.setInteger(speed, QStringLiteral("readingSpeed"));
        if (m_statistics) m_statistics->scheduleReadingSpeedRefresh();
    }
    lockWordsPerMinute();
}

// ---- Mini window ----

VTMiniStatsPanel::VTMiniStatsPanel(VTDocumentStatistics* statistics, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_statistics(statistics) {
    setFixedWidth(240);
    auto* base = new QWidget(this);
    base->setFixedHeight(kBaseHeight);
    auto* baseLayout = new QVBoxLayout(base);
    auto* top = new QHBoxLayout;
    m_back = new QToolButton(base);
    m_back->setObjectName("miniStatsBackButton");
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_back->setProperty(kImageName, "left");
    m_title = new QLabel(base);
    m_detailsButton = new QToolButton(base);
    m_detailsButton->setObjectName("miniStatsDetailsButton");
    m_detailsButton->setText(tr("Details"));
    top->addWidget(m_back);
    top->addWidget(m_title, 1);
    top->addWidget(m_detailsButton);
    baseLayout->addLayout(top);
    m_counts = new QLabel(base);
    m_counts->setWordWrap(true);
    baseLayout->addWidget(m_counts, 1);
    m_ring = new VTRingProgressIndicator(base);
    m_ring->setHidden(true);
    baseLayout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_details = new QWidget(this);
    m_details->setObjectName("miniDetailedStatsView");
    m_details->setFixedHeight(kDetailsHeight);
    auto* detailsLayout = new QVBoxLayout(m_details);
    m_readability = new QLabel(m_details);
    m_readability->setWordWrap(true);
    detailsLayout->addWidget(m_readability);
    // Both views are placed by hand, the details directly under the base. Folding is therefore a
    // matter of the panel's height alone: at kBaseHeight the details are cut off, at kBaseHeight +
    // 96 they are in full view.
    base->move(0, 0);
    base->setFixedWidth(240);
    m_details->setGeometry(0, kBaseHeight, 240, kDetailsHeight);
    resize(240, kBaseHeight);
    connect(m_back, &QToolButton::clicked, this, &VTMiniStatsPanel::backClicked);
    connect(m_detailsButton, &QToolButton::clicked, this, &VTMiniStatsPanel::detailsClicked);
    if (statistics) {
        connect(statistics, &VTDocumentStatistics::displaysChanged, this, &VTMiniStatsPanel::refresh);
        connect(statistics, &VTDocumentStatistics::wordCountChanged, this, &VTMiniStatsPanel::refresh);
    }
    refresh();
}

void VTMiniStatsPanel::setDocumentTitle(const QString& title) {
    m_title->setText(title);
    setWindowTitle(title);
}

void VTMiniStatsPanel::refresh() {
    VTDocumentStatistics* s = m_statistics.data();
    if (!s) return;
    // A negative number stands for no count and goes in as an invalid QVariant, the same input
    // that gives the status bar button its first text.
    m_counts->setText(WordCountTransform().transformedValue(
                          s->wordCountNumber() < 0 ? QVariant() : QVariant(s->wordCountNumber())) +
                      QStringLiteral("\n") + s->textStatistics());
    m_readability->setText(s->readabilityPrimaryIndexLabel() + u' ' + s->readabilityPrimaryIndexValue() +
                           u'\n' + s->readabilitySecondaryIndexLabel() + u' ' +
                           s->readabilitySecondaryIndexValue() + u'\n' + s->readabilityReadingTime());
}

// ---- Panels ----

VTStatisticsPanels::VTStatisticsPanels(VTDocumentStatistics* statistics, QWidget* mainWindow)
    : QObject(mainWindow), m_statistics(statistics), m_mainWindow(mainWindow) {
    m_drawer = new VTDrawerView(mainWindow);
    m_drawer->setObjectName("statisticsDrawer");
    m_drawer->hide();
    if (statistics) statistics->setDrawerView(m_drawer);
    // Default way to open the drawer, for use without a window chrome. It spans the parent's width
    // and sits at its bottom edge: in a parent 600 high, a height of 100 puts the top at 500.
    // Closing also clears the text, so a later opening does not start with old content.
    m_openDrawer = [this](bool open, int height) {
        VTDrawerView* d = m_drawer.data();
        if (!d) return;
        if (open) {
            QWidget* w = d->parentWidget();
            const int width = w ? w->width() : d->width();
            const int bottom = w ? w->height() : height;
            d->setGeometry(0, bottom - height, width, height);
            d->show();
            d->raise();
        } else {
            d->setCustomText(QString());
            d->hide();
        }
    };
    m_openFile = [](const QString& path) { platform::Workspace::openFile(path); };
    // Ten checks a second, running between installMiniStatsOptionMonitor and
    // removeMiniStatsOptionMonitor; the button is touched when the modifiers differ from the last
    // check.
    m_modifierPoll.setInterval(100);
    connect(&m_modifierPoll, &QTimer::timeout, this, [this] {
        // Wayland has no monitor for other applications' key events: ask the keyboard.
        const Qt::KeyboardModifiers now = currentModifiers();
        if (now != m_lastPolled) {
            m_lastPolled = now;
            updateMiniStatsBackButtonImageForFlags(now);
        }
    });
    if (statistics)
        connect(statistics, &VTDocumentStatistics::analyzeReadabilityChanged, this, [this](bool on) {
            // Only an existing panel follows the setting; the signal does not create one.
            if (m_mini) showMiniStatsReadabilityDetails(on);
        });
}

VTStatisticsPanels::~VTStatisticsPanels() {
    removeMiniStatsOptionMonitor();
}

VTDrawerView* VTStatisticsPanels::drawerView() const { return m_drawer.data(); }

// m_modifiers, when set, answers in place of the keyboard. queryKeyboardModifiers asks the system
// for the present state and so does not depend on key events having reached this program.
Qt::KeyboardModifiers VTStatisticsPanels::currentModifiers() const {
    return m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
}

void VTStatisticsPanels::setWordCountFieldOff() {
    if (m_wordCountField && m_wordCountField->isCheckable()) m_wordCountField->setChecked(false);
}

// Closes the export and keyword panes before the drawer's content is shown. Each pane is
// recognised as open by its checked button, and the button is unchecked along with it.
void VTStatisticsPanels::closeOtherPanes() {
    if (m_exportButton && m_exportButton->isChecked()) {
        if (m_exportIcons) m_exportIcons->hide();
        m_exportButton->setChecked(false);
    }
    if (m_keywordButton && m_keywordButton->isChecked()) {
        // Out of the window, as the export pane takes it: its owner then knows it is closed.
        if (m_keywordPanel) {
            m_keywordPanel->hide();
            // Without a parent the panel is no longer deleted together with the window.
            m_keywordPanel->setParent(nullptr);
        }
        m_keywordButton->setChecked(false);
    }
}

// Alt with Control opens the detailed sheet, Alt without Control the readability text, and all
// else, Control alone included, the statistics. The combination is tested first because the plain
// Alt test would match it too.
void VTStatisticsPanels::statsButtonHandler(Qt::KeyboardModifiers modifiers) {
    const bool option = modifiers & Qt::AltModifier;
    if (option && (modifiers & Qt::ControlModifier)) showDetailedStats();
    else if (option) showReadability();
    else showStatistics();
    setWordCountFieldOff();
}

// Works as a toggle: when the statistics are showing, it posts the closing step; otherwise it
// makes sure there is a text and leaves opening or swapping to updateDrawerView.
void VTStatisticsPanels::showStatistics() {
    VTDocumentStatistics* s = m_statistics.data();
    if (!s) return;
    if (s->statsShowing()) {
        QPointer<VTStatisticsPanels> self(this);
        post(this, [self] {
            // The panels or the statistics may be gone by the time the event loop gets here.
            if (!self || !self->m_statistics) return;
            self->m_openDrawer(false, kDrawerHeight);
            self->setWordCountFieldOff();
            self->m_statistics->setStatsShowing(false);
            self->m_statistics->setReadabilityShowing(false);
            if (self->m_drawer) self->m_drawer->setCustomText(QString());
        });
        return;
    }
    // Counts the whole document only when there is no statistics text to reuse.
    if (s->textStatistics().isEmpty()) s->getStatisticsForString(s->documentText());
    updateDrawerView(kDrawerHeight);
}

// Handles three states. With the statistics already showing, it just renews the text; with
// readability showing, the drawer is open, so it swaps text and flags at once; with neither, it
// posts the step that opens the drawer.
void VTStatisticsPanels::updateDrawerView(int height) {
    VTDocumentStatistics* s = m_statistics.data();
    if (!s) return;
    if (m_drawer) m_drawer->setCustomText(s->textStatistics());
    closeOtherPanes();
    if (!s->statsShowing()) {
        if (s->readabilityShowing()) {
            s->setStatsShowing(true);
            s->setReadabilityShowing(false);
        } else {
            QPointer<VTStatisticsPanels> self(this);
            post(this, [self, height] {
                if (!self || !self->m_statistics) return;
                // An HTML document does not get the drawer opened, yet the flags still change, so
                // the next showStatistics takes its closing path.
                if (!self->m_statistics->isHTML()) self->m_openDrawer(true, height);
                self->m_statistics->setStatsShowing(true);
                self->m_statistics->setReadabilityShowing(false);
            });
        }
    }
    if (m_drawer) m_drawer->update();
}

// The counterpart of showStatistics for the readability text: it closes when that text is showing,
// swaps when the statistics are, and otherwise posts the opening. With readability analysis
// switched off it does nothing.
void VTStatisticsPanels::showReadability() {
    VTDocumentStatistics* s = m_statistics.data();
    if (!s || !s->mainStats()->threadSafeShouldAnalyzeReadability()) return;
    QPointer<VTStatisticsPanels> self(this);
    if (s->readabilityShowing()) {
        post(this, [self] {
            if (!self || !self->m_statistics) return;
            self->m_openDrawer(false, kDrawerHeight);
            self->setWordCountFieldOff();
            self->m_statistics->setStatsShowing(false);
            self->m_statistics->setReadabilityShowing(false);
        });
        return;
    }
    // The placeholder fills the drawer as long as there is no readability text.
    if (m_drawer)
        m_drawer->setCustomText(s->readabilityStats().isEmpty() ? QStringLiteral("Calculating...")
                                                                 : s->readabilityStats());
    closeOtherPanes();
    // The drawer is already open with the statistics, so changing the flags completes the swap.
    if (s->statsShowing()) {
        s->setStatsShowing(false);
        s->setReadabilityShowing(true);
    } else {
        post(this, [self] {
            if (!self || !self->m_statistics) return;
            if (!self->m_statistics->isHTML()) self->m_openDrawer(true, kDrawerHeight);
            self->m_statistics->setStatsShowing(false);
            self->m_statistics->setReadabilityShowing(true);
        });
    }
    if (m_drawer) m_drawer->update();
}

VTDetailedStatsSheet* VTStatisticsPanels::detailedStatsWindow() {
    if (!m_sheet) m_sheet = new VTDetailedStatsSheet(m_statistics.data(), m_mainWindow.data());
    return m_sheet.data();
}

// A second call while the sheet is visible closes it.
void VTStatisticsPanels::showDetailedStats() {
    VTDetailedStatsSheet* sheet = detailedStatsWindow();
    if (sheet->isVisible()) {
        closeDetailedStats();
        return;
    }
    // Locked anew at each opening, so a half-finished entry does not come back and a reading speed
    // changed elsewhere is picked up.
    sheet->lockWordsPerMinute();
    sheet->setWindowOpacity(1.0);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, Qt::white);
    sheet->setPalette(pal);
    sheet->setAutoFillBackground(true);
    QPalette easePal = sheet->readingEaseDisplay()->palette();
    easePal.setColor(QPalette::WindowText, sheet->palette().color(QPalette::Link));
    sheet->readingEaseDisplay()->setPalette(easePal);
    // Both rings go in with one call, so the floating panel's ring has to be named again here, or
    // null if that panel does not exist; miniStatsPanel does the same for the sheet's ring.
    if (m_statistics) m_statistics->setTargetRings(sheet->targetRing(), m_mini ? m_mini->targetRing() : nullptr);
    sheet->refresh();
    sheet->show();
}

void VTStatisticsPanels::closeDetailedStats() {
    if (m_sheet) m_sheet->hide();
    // Hands the keyboard focus back to the main window after the sheet is gone.
    if (m_mainWindow) m_mainWindow->setFocus();
}

VTMiniStatsPanel* VTStatisticsPanels::miniStatsPanel() {
    if (!m_mini) {
        m_mini = new VTMiniStatsPanel(m_statistics.data(), m_mainWindow.data());
        // Connected at creation, so each button has one connection however often the panel is
        // shown. The modifiers are read at the click, not when the connection is made.
        connect(m_mini, &VTMiniStatsPanel::backClicked, this,
                [this] { openMainDocumentFromMiniStats(currentModifiers()); });
        connect(m_mini, &VTMiniStatsPanel::detailsClicked, this, &VTStatisticsPanels::toggleMiniStatsDetails);
        if (m_statistics)
            m_statistics->setTargetRings(m_sheet ? m_sheet->targetRing() : nullptr, m_mini->targetRing());
    }
    return m_mini.data();
}

// Toggles the floating panel. Showing it starts the modifier monitor and hiding it here stops the
// monitor and resets the back button to its arrow; both ways end with the details folded.
void VTStatisticsPanels::showMiniDetails() {
    VTMiniStatsPanel* panel = miniStatsPanel();
    if (panel->isVisible()) {
        panel->hide();
        removeMiniStatsOptionMonitor();
        updateMiniStatsBackButtonImageForFlags(Qt::NoModifier);
    } else {
        // The panel first gets its full height, kBaseHeight + 96 with the details view present.
        // The call at the end then posts the step that folds it to kBaseHeight.
        const int d = panel->detailsView() ? panel->detailsView()->height() : 0;
        const QRect frame = panel->geometry();
        panel->setGeometry(frame.x(), frame.y(), frame.width(), VTMiniStatsPanel::kBaseHeight + d);
        QString title;
        if (m_statistics) {
            // The metadata title wins; a missing or empty one falls back to the note's title.
            title = m_statistics->metadataValue(QStringLiteral("title")).value_or(QString());
            if (title.isEmpty()) title = m_statistics->noteTitle();
        }
        panel->setDocumentTitle(title);
        panel->show();
        panel->raise();
        installMiniStatsOptionMonitor();
        // Alt may be held down already when the panel opens, and no key event would report that.
        updateMiniStatsBackButtonImageForFlags(currentModifiers());
    }
    showMiniStatsReadabilityDetails(false);
}

// Folds or unfolds the details through the panel's height. Unfolding acts only from exactly
// kBaseHeight and folding only from above it, so a repeated call keeps the height it finds.
// Without a panel the posted step does nothing.
void VTStatisticsPanels::showMiniStatsReadabilityDetails(bool show) {
    VTMiniStatsPanel* panel = m_mini.data();
    QRect frame = panel ? panel->geometry() : QRect();
    const int d = panel && panel->detailsView() ? panel->detailsView()->height() : 0;
    // The top edge stays where it is: the panel grows and shrinks at the bottom.
    if (show && frame.height() == VTMiniStatsPanel::kBaseHeight)
        frame.setHeight(VTMiniStatsPanel::kBaseHeight + d);
    else if (!show && frame.height() > VTMiniStatsPanel::kBaseHeight)
        frame.setHeight(VTMiniStatsPanel::kBaseHeight);
    QPointer<VTMiniStatsPanel> target(panel);
    post(this, [target, frame] {
        if (target) target->setGeometry(frame);
    });
}

void VTStatisticsPanels::toggleMiniStatsDetails() {
    VTMiniStatsPanel* panel = m_mini.data();
    if (!panel) return;
    const bool readability = m_statistics && m_statistics->mainStats()->threadSafeShouldAnalyzeReadability();
    // The height tells the state: at kBaseHeight or below the details are folded and a click
    // unfolds them. With readability analysis off the result is false, so a click can only fold.
    showMiniStatsReadabilityDetails(readability && panel->height() <= VTMiniStatsPanel::kBaseHeight);
}

// m_monitorInstalled makes repeated calls harmless, as it does in removeMiniStatsOptionMonitor:
// the filter and the timer are switched on and off together.
void VTStatisticsPanels::installMiniStatsOptionMonitor() {
    if (m_monitorInstalled) return;
    // On the application object the filter sees key events for every widget in this program, so
    // the button reacts at once there; the timer covers keys pressed while another program has the
    // focus.
    qApp->installEventFilter(this);
    // Starting from the present state keeps the first tick from treating a key already held as a
    // change.
    m_lastPolled = currentModifiers();
    m_modifierPoll.start();
    m_monitorInstalled = true;
}

void VTStatisticsPanels::removeMiniStatsOptionMonitor() {
    if (!m_monitorInstalled) return;
    qApp->removeEventFilter(this);
    m_modifierPoll.stop();
    m_monitorInstalled = false;
}

bool VTStatisticsPanels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control ||
            key->key() == Qt::Key_Shift || key->key() == Qt::Key_Meta) {
            // The event carries the modifiers before the change; the keyboard knows after it.
            Qt::KeyboardModifiers flags = key->modifiers();
            // For Alt itself the flag is set on press and cleared on release. The other modifier
            // keys need no such correction, because the back button's image depends on Alt alone.
            if (key->key() == Qt::Key_Alt)
                flags.setFlag(Qt::AltModifier, event->type() == QEvent::KeyPress);
            updateMiniStatsBackButtonImageForFlags(flags);
        }
    }
    return QObject::eventFilter(watched, event);  // passed on
}

// Searches depth first by the object name given in the VTMiniStatsPanel constructor, so the button
// is found however deeply it is nested; renaming it there would end in null here.
QToolButton* VTStatisticsPanels::findMiniStatsBackButtonInView(QWidget* view) {
    if (!view) return nullptr;
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        if (auto* b = qobject_cast<QToolButton*>(w); b && b->objectName() == QLatin1String("miniStatsBackButton"))
            return b;
        if (QToolButton* found = findMiniStatsBackButtonInView(w)) return found;
    }
    return nullptr;
}

// Gives null when there is no floating panel and does not create one.
QToolButton* VTStatisticsPanels::miniStatsBackButton() {
    return m_mini ? findMiniStatsBackButtonInView(m_mini.data()) : nullptr;
}

// The image announces what a click will do: openMainDocumentFromMiniStats tests the same Alt flag,
// so the two conditions must stay alike.
void VTStatisticsPanels::updateMiniStatsBackButtonImageForFlags(Qt::KeyboardModifiers modifiers) {
    QToolButton* back = miniStatsBackButton();
    if (!back) return;
    if (modifiers & Qt::AltModifier) {
        // Tries two theme names in turn and paints a pencil when the theme has neither, so the
        // button does not go blank.
        QIcon icon = QIcon::fromTheme(QStringLiteral("document-edit"));
        if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("mail-message-new"));
        if (icon.isNull()) icon = paintedPencil();
        back->setIcon(icon);
        back->setProperty(kImageName, "pencil");
    } else {
        back->setIcon(back->style()->standardIcon(QStyle::SP_ArrowLeft));
        back->setProperty(kImageName, "left");
    }
}

QString VTStatisticsPanels::miniStatsBackButtonImageName() {
    QToolButton* back = miniStatsBackButton();
    return back ? back->property(kImageName).toString() : QString();
}

// With Alt the source file is opened, and an empty path means that nothing happens, not even
// raising the window. Without Alt the main window is shown first and then raised and activated.
void VTStatisticsPanels::openMainDocumentFromMiniStats(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::AltModifier) {
        if (!m_sourcePath.isEmpty() && m_openFile) m_openFile(m_sourcePath);
        return;
    }
    if (QWidget* w = m_mainWindow.data()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

// Finds the panels because their constructor makes the window their QObject parent. Only direct
// children are searched, so panels belonging to a window nested inside this one are not returned.
VTStatisticsPanels* VTStatisticsPanels::forWindow(QWidget* window) {
    return window ? window->findChild<VTStatisticsPanels*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

namespace {

// Every preview window gets the statistics drawer and the word count at the status bar's
// leading edge, from the program's start.
const bool g_statisticsInWindowChrome = [] {
    // The lambda is registered while the constant is being initialised; the bool merely gives that
    // initialisation something to store. The work inside happens later, when the installer is run
    // with a chrome.
    VTWindowChrome::addPartInstaller(VTWindowChrome::kDrawerRank, [](VTWindowChrome& chrome) {
        MarkdownDocument* doc = chrome.document();
        VTPreviewWindow* window = chrome.window();
        // A chrome without a document or a window gets neither the drawer nor the word count
        // button.
        if (!doc || !window) return;
        QStatusBar* bar = window->statusBar();
        VTDocumentStatistics* stats = VTDocumentStatistics::forDocument(doc);
        // The window owns the panels as their parent and deletes them with itself.
        auto* panels = new VTStatisticsPanels(stats, window);
        auto* wordCount = new QToolButton(bar);
        wordCount->setObjectName(QStringLiteral("wordCountField"));
        wordCount->setAutoRaise(true);
        wordCount->setText(WordCountTransform().transformedValue(QVariant()));
        panels->setWordCountField(wordCount);
        // The panels belong to the window and not to the chrome, so their opener holds a guarded
        // pointer and does nothing once the chrome is gone.
        QPointer<VTWindowChrome> self(&chrome);
        // From here on, requests to open or close go to the chrome's bottom drawer, and the panels
        // no longer place the drawer themselves.
        panels->setDrawerOpener([self](bool open, int height) {
            if (self) self->openBottomDrawer(open, height);
        });
        if (VTDrawerView* drawer = panels->drawerView()) chrome.pane()->setDrawer(drawer);
        // A closed drawer forgets the text it showed.
        QObject::connect(&chrome, &VTWindowChrome::bottomDrawerWillClose, &chrome, [self] {
            // The pane may hold another kind of drawer at that moment; the cast then gives null
            // and that view is left alone.
            if (auto* view = self ? qobject_cast<VTDrawerView*>(self->pane()->drawer()) : nullptr)
                view->setCustomText(QString());
        });
        QPointer<QToolButton> field(wordCount);
        if (stats)
            QObject::connect(stats, &VTDocumentStatistics::wordCountChanged, wordCount,
                             [field](const QString& text, qint64 number) {
                                 if (field) field->setText(WordCountTransform().transformedValue(text, number));
                             });
        QPointer<VTStatisticsPanels> weak(panels);
        QObject::connect(wordCount, &QToolButton::clicked, &chrome, [weak] {
            // The modifiers held during the click choose between the statistics, the readability
            // text and the detailed sheet.
            if (weak) weak->statsButtonHandler(QGuiApplication::keyboardModifiers());
        });
        chrome.setWordCountField(wordCount);
    });
    return true;
}();

}  // namespace
