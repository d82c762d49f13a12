#include "app/analysis/WordRepetitionPanelController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/document/JSStringEscaping.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/KeyEventTarget.h"
#include "platform/ui/ScreenFit.h"

namespace {
using platform::defaults;
}  // namespace

WordRepetitionPanelController::WordRepetitionPanelController() {
    buildUI();
}

WordRepetitionPanelController::~WordRepetitionPanelController() {
    removeMonitor();
    delete m_panel.data();
}

void WordRepetitionPanelController::buildUI() {
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    m_panel = panel;
    panel->setWindowTitle(QStringLiteral("Word Repetition"));
    panel->resize(260, 420);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_table = new QTableWidget(panel);
    m_table->setColumnCount(3);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setColumnWidth(0, 28);
    m_table->setColumnWidth(2, 60);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setObjectName(QStringLiteral("wordRepetitionTable"));
    // Focus by click only: activating the panel must not select (and highlight) a row.
    m_table->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_table, 1);

    m_menu = new QMenu(QStringLiteral("Word Menu"), m_table);
    QAction* ignore = m_menu->addAction(QStringLiteral("Ignore Globally"));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    auto clicked = std::make_shared<int>(-1);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this, clicked](const QPoint& p) {
        *clicked = m_table->rowAt(p.y());
        m_menu->popup(m_table->viewport()->mapToGlobal(p));
    });
    connect(ignore, &QAction::triggered, this, [this, clicked] {
        const int row = *clicked;
        *clicked = -1;
        ignoreGlobally(row);
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_reloading) return;
        const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
        selectRow(ranges.isEmpty() ? -1 : ranges.first().topRow());
    });

    auto* bar = new QWidget(panel);
    bar->setFixedHeight(32);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 4, 10, 4);
    m_label = new QLabel(QStringLiteral("Minimum repeats to show:"), bar);
    m_label->setFixedSize(180, 20);
    m_popup = new QComboBox(bar);
    m_popup->addItems({"2", "3", "4", "5"});
    m_popup->setFixedSize(60, 24);
    const QVariant stored = defaults().objectForKey(QStringLiteral("minimumRepeats"));
    const qint64 minimum = stored.isValid() ? defaults().integerForKey(QStringLiteral("minimumRepeats")) : 3;
    m_popup->setCurrentText(minimum >= 2 && minimum <= 5 ? QString::number(minimum) : QStringLiteral("2"));
    connect(m_popup, &QComboBox::textActivated, this,
            [this](const QString& title) { handleMinimumRepeatsChanged(title); });
    barLayout->addWidget(m_label);
    barLayout->addWidget(m_popup);
    barLayout->addStretch();
    layout->addWidget(bar);
}

QWidget* WordRepetitionPanelController::panel() const {
    return m_panel;
}

int WordRepetitionPanelController::numberOfRows() const {
    return int(m_active.size() + m_global.size() + (m_global.isEmpty() ? 0 : 1));
}

bool WordRepetitionPanelController::isHeaderRow(int row) const {
    return !m_global.isEmpty() && row == m_active.size();
}

void WordRepetitionPanelController::setRepeatedWordItems(const QList<VTRepeatedWordItem>& active,
                                                         const QList<VTRepeatedWordItem>& global) {
    m_active = active;
    m_global = global;
    reloadTable();
}

void WordRepetitionPanelController::reloadTable() {
    m_reloading = true;
    m_table->clearSpans();
    m_table->clearContents();
    m_table->setRowCount(numberOfRows());
    const int a = int(m_active.size());
    for (int row = 0; row < numberOfRows(); ++row) {
        if (isHeaderRow(row)) {
            auto* header = new QLabel(QStringLiteral("Globally Ignored Words"));
            header->setObjectName(QStringLiteral("headerCell"));
            QFont bold = header->font();
            bold.setBold(true);
            bold.setPixelSize(12);
            header->setFont(bold);
            header->setEnabled(false);
            m_table->setSpan(row, 0, 1, 3);
            m_table->setCellWidget(row, 0, header);
            continue;
        }
        const bool active = row < a;
        const VTRepeatedWordItem& item = active ? m_active[row] : m_global[row - a - 1];
        auto* check = new QCheckBox;
        check->setObjectName(QStringLiteral("ignoredCheck"));
        check->setProperty("tag", row);
        check->setChecked(active && !item.ignored);
        connect(check, &QCheckBox::clicked, this, [this, row](bool ticked) { handleCheckbox(row, ticked); });
        m_table->setCellWidget(row, 0, check);
        auto* word = new QTableWidgetItem(item.stem);
        m_table->setItem(row, 1, word);
        auto* count = new QTableWidgetItem(active ? QString::number(item.count) : QString());
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 2, count);
    }
    m_reloading = false;
}

void WordRepetitionPanelController::presentLeftOfWindow(QWidget* window) {
    if (!window || !m_panel) return;
    m_panel->show();  // shown first, so that its frame is known
    // Left of the window, 8 points away, as long as the screen has room there; else at its right.
    m_panel->move(platform::frameBesideWindow(window->frameGeometry(), m_panel->frameGeometry().size(), 8,
                                              platform::availableAreaOf(window))
                      .topLeft());
    m_panel->raise();
    m_panel->activateWindow();
    if (!m_monitorInstalled) {
        qApp->installEventFilter(this);
        m_monitorInstalled = true;
    }
}

void WordRepetitionPanelController::dismiss() {
    if (m_panel) m_panel->hide();
    removeMonitor();
}

void WordRepetitionPanelController::removeMonitor() {
    if (m_monitorInstalled && qApp) qApp->removeEventFilter(this);
    m_monitorInstalled = false;
}

bool WordRepetitionPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_panel && m_panel->isActiveWindow() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Only the panel's own windows and widgets: one event, one deselect.
        QWidget* widget = platform::keyEventTarget(watched);
        if (widget && widget->window() == m_panel) {
            sendDeselectToDocument();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WordRepetitionPanelController::selectRow(int row) {
    if (row < 0 || isHeaderRow(row) || row >= m_active.size())
        sendDeselectToDocument();
    else
        sendHighlightStemToDocument(m_active[row].stem);
}

void WordRepetitionPanelController::sendHighlightStemToDocument(const QString& stem) {
    if (!m_hasTarget || stem.isEmpty() || !m_target.runScript) return;
    // A JavaScript string literal: quotes, backslashes and line breaks cannot leave it.
    m_target.runScript(QStringLiteral("Vantry.wordRepetition.highlightWord(%1)")
                           .arg(VTNSString::jsonStringLiteral(stem)));
}

void WordRepetitionPanelController::sendDeselectToDocument() {
    if (m_hasTarget && m_target.runScript)
        m_target.runScript(QStringLiteral("Vantry.wordRepetition.deselect()"));
}

void WordRepetitionPanelController::handleCheckbox(int row, bool ticked) {
    if (isHeaderRow(row) || row < 0) return;
    const int a = int(m_active.size());
    if (row < a) {
        VTRepeatedWordItem& item = m_active[row];
        if (!m_hasTarget || item.stem.isEmpty()) return;
        item.ignored = !ticked;
        const auto& call = ticked ? m_target.removeTemporaryIgnoreWord : m_target.addTemporaryIgnoreWord;
        if (call) call(item.stem);
        return;
    }
    const int index = row - a - 1;
    if (index < 0 || index >= m_global.size() || !ticked || !m_hasTarget) return;
    if (m_target.removeIgnoreWord) m_target.removeIgnoreWord(m_global[index].stem);
}

void WordRepetitionPanelController::toggleIgnoreForStemAtRow(int row) {
    if (row < 0 || row >= m_active.size() || !m_hasTarget) return;
    VTRepeatedWordItem& item = m_active[row];
    if (item.stem.isEmpty()) return;
    const bool wasIgnored = item.ignored;
    item.ignored = !wasIgnored;
    const auto& call = wasIgnored ? m_target.removeTemporaryIgnoreWord : m_target.addTemporaryIgnoreWord;
    if (call) call(item.stem);
}

void WordRepetitionPanelController::ignoreGlobally(int clickedRow) {
    int row = clickedRow;
    if (row < 0) {
        const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
        row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    }
    if (row < 0 || row >= m_active.size()) return;
    const VTRepeatedWordItem item = m_active[row];
    if (m_hasTarget && !item.stem.isEmpty() && m_target.addIgnoreWord) m_target.addIgnoreWord(item.stem);
    m_active.removeAt(row);
    m_global.append({item.stem, 0, true});
    reloadTable();
}

void WordRepetitionPanelController::handleMinimumRepeatsChanged(const QString& title) {
    bool ok = false;
    const int value = title.toInt(&ok);
    if (!ok || value < 2 || value > 5) return;
    defaults().setInteger(value, QStringLiteral("minimumRepeats"));
    defaults().synchronize();
    if (!m_hasTarget) return;
    if (m_target.startSpinner) m_target.startSpinner();
    if (m_target.setFirstLoad) m_target.setFirstLoad();
    if (m_target.refreshPreview) {
        QPointer<WordRepetitionPanelController> self(this);
        QTimer::singleShot(500, this, [self] {
            if (self && self->m_hasTarget && self->m_target.refreshPreview) self->m_target.refreshPreview();
        });
    }
    if (m_target.updateWordRepetitionPanelData) m_target.updateWordRepetitionPanelData();
}
