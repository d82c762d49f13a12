/*
 * Shows one settings section as a scrolling column of titled cards and keeps their rows in step
 * with the defaults store. Showing a section discards the previous cards, builds new ones from the
 * catalogue data and scrolls to the top. The first section shown also installs an observer, after
 * which any change to the defaults refreshes the rows from pane to card to row. Revealing a
 * setting works on the cards now in place, so its section has to be shown first.
 */
#include "app/settings/VTSettingsDetailViewController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/settings/VTSettingsHelpButtonView.h"
#include "app/settings/VTSettingsSearch.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {
QFont semibold(const QFont& base, qreal size) {
    QFont f = base;
    f.setPointSizeF(size);
    f.setWeight(QFont::DemiBold);
    return f;
}
}  // namespace

// ---- Card

VTSettingsSubsectionView::VTSettingsSubsectionView(const QString& sectionID, const VTSettingsSubsection& subsection,
                                                   QWidget* parent)
    : QWidget(parent),
      m_sectionID(sectionID),
      m_subsection(subsection),
      m_titleLabel(new QLabel(this)),
      m_cardView(new QFrame(this)) {
    // Both ids go into the name, so subsections with the same id in different sections stay
    // distinguishable.
    setObjectName(QStringLiteral("VTSettings.subsection.") + sectionID + u'.' + subsection.id);
    m_titleLabel->setText(VTLocalizedSettingsString(subsection.titleKey));
    // A QLabel otherwise guesses the format and would render text that looks like markup as rich
    // text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(semibold(font(), 13));
    QPalette secondary = m_titleLabel->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_titleLabel->setPalette(secondary);

    // Has to match the selector in the style sheet below. The id selector confines the border and
    // background to the panel; a plain rule would also reach the frames and labels inside it.
    m_cardView->setObjectName(QStringLiteral("VTSettingsCardPanel"));
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.35f);
    const QColor border = palette().color(QPalette::Mid);
    m_cardView->setStyleSheet(QStringLiteral("#VTSettingsCardPanel { border: 1px solid %1; border-radius: 8px; "
                                             "background-color: rgba(%2, %3, %4, %5); }")
                                  .arg(border.name())
                                  .arg(background.red())
                                  .arg(background.green())
                                  .arg(background.blue())
                                  .arg(background.alphaF()));
    auto* rows = new QVBoxLayout(m_cardView);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    const QList<VTSettingItem>& items = subsection.items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* row = new VTSettingsRowView(items[i], sectionID, subsection.id, m_cardView);
        // The row calls back into this card. It is a child of the card's panel, so it does not
        // outlive its delegate.
        row->delegate = this;
        m_rowViews << row;
        rows->addWidget(row);
        // Lines are placed only between two rows, so the last row never has one below it.
        if (i + 1 < items.size() && wantsSeparator(items[i], items[i + 1])) {
            const int inset = separatorInset(items[i + 1]);
            // The line sits in a holder because the left inset is a layout margin, which the line
            // cannot have by itself in the rows' layout.
            auto* holder = new QWidget(m_cardView);
            auto* line = new QFrame(holder);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(inset, 0, 0, 0);
            h->addWidget(line);
            rows->addWidget(holder);
            // The index is that of the row above the line: a line between rows 0 and 1 is recorded
            // as 0.
            m_separators << Separator{int(i), inset, holder};
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(4, 0, 4, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(m_titleLabel);
    // Only a subsection with a help target gets a button.
    if (const auto target = settingsHelpTarget(sectionID, subsection.id)) {
        m_helpButton = new VTSettingsHelpButtonView(*target, this);
        titleRow->addWidget(m_helpButton, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    layout->addWidget(m_cardView);
}

// The first matching rule decides, so the order of the tests matters. Headers are settled before
// notes, and notes before indentation.
bool VTSettingsSubsectionView::wantsSeparator(const VTSettingItem& item, const VTSettingItem& next) {
    const auto type = item.kind.type;
    const auto nextType = next.kind.type;
    // Comes first so that a header stays joined to what follows, even when that is an app header.
    if (type == VTSettingKind::groupHeader) return false;
    if (nextType == VTSettingKind::groupHeader) return next.kind.headerStyle == VTSettingsGroupHeaderStyle::app;
    if (type == VTSettingKind::inlineNote || nextType == VTSettingKind::inlineNote) return false;
    // This and the next test keep dependent rows attached to their parent. Going from indent 0 to
    // 1, 1 to 1 or 2 to 1 draws no line; 0 to 0 and 1 to 0 do.
    if (item.indentLevel < next.indentLevel) return false;
    if (item.indentLevel > 0 && next.indentLevel > 0) return false;
    return true;
}

// Gives the first match, or null for an unknown id, in which case revealSetting falls back to the
// whole card.
VTSettingsRowView* VTSettingsSubsectionView::rowViewForSettingID(const QString& settingID) const {
    for (VTSettingsRowView* row : m_rowViews)
        if (row->item().id == settingID) return row;
    return nullptr;
}

void VTSettingsSubsectionView::refreshRows() {
    for (VTSettingsRowView* row : m_rowViews) row->refresh();
}

// ---- Pane

VTSettingsDetailViewController::VTSettingsDetailViewController(QWidget* parent)
    : QWidget(parent),
      m_scrollView(new QScrollArea(this)),
      m_documentView(new QWidget),
      m_titleLabel(new QLabel) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_scrollView->setObjectName(QStringLiteral("VTSettings.detail"));
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // Lets the document follow the width of the viewport, which matters because the horizontal
    // scroll bar is switched off.
    m_scrollView->setWidgetResizable(true);
    m_titleLabel->setFont(semibold(font(), 22));
    m_titleLabel->setTextFormat(Qt::PlainText);

    auto* document = new QVBoxLayout(m_documentView);
    document->setContentsMargins(28, 24, 28, 80);
    document->setSpacing(20);
    m_titleRow = new QWidget(m_documentView);
    auto* titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch(1);
    document->addWidget(m_titleRow);
    // The cards have a layout of their own, so showSection can replace them without disturbing the
    // title row or the stretch below.
    m_stackView = new QVBoxLayout;
    m_stackView->setSpacing(24);
    document->addLayout(m_stackView);
    // Takes up spare height, so a short section stays at the top instead of spreading out.
    document->addStretch(1);
    // The scroll area takes ownership of the document, which was created without a parent.
    m_scrollView->setWidget(m_documentView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);
}

VTSettingsDetailViewController::~VTSettingsDetailViewController() {
    if (m_defaultsObserver) platform::NotificationCenter::defaultCenter().removeObserver(m_defaultsObserver);
}

void VTSettingsDetailViewController::showSection(const VTSettingsSection& section) {
    m_section = section;
    m_titleLabel->setText(VTLocalizedSettingsString(section.titleKey));
    // Deleted at once, which also removes it from the title row's layout. The pointer is cleared
    // because the next section may have no help page.
    delete m_sectionHelpButton;
    m_sectionHelpButton = nullptr;
    if (const auto page = settingsSectionHelpPages().constFind(section.id); page != settingsSectionHelpPages().cend()) {
        m_sectionHelpButton = new VTSettingsHelpButtonView(*page, m_titleRow);
        // Position 1 lies between the title at 0 and the stretch that pushes both to the left.
        static_cast<QHBoxLayout*>(m_titleRow->layout())->insertWidget(1, m_sectionHelpButton, 0, Qt::AlignVCenter);
        m_sectionHelpButton->show();
    }
    // The old cards go entirely, their rows and any focus ring with them.
    for (VTSettingsSubsectionView* card : m_subsectionViews) {
        // Deletion waits for the event loop, so the old card is first taken out of the layout and
        // hidden; otherwise it could still be seen among the new cards.
        m_stackView->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    // From here on, refreshing and revealing no longer reach the cards that await deletion.
    m_subsectionViews.clear();
    for (const VTSettingsSubsection& subsection : section.subsections) {
        auto* card = new VTSettingsSubsectionView(section.id, subsection, m_documentView);
        m_subsectionViews << card;
        m_stackView->addWidget(card);
        card->show();  // at once, so that the pane can be laid out and scrolled in this turn
    }
    // Installed once and kept across sections; it needs no update because the refresh walks
    // whichever cards are current.
    if (!m_defaultsObserver) installDefaultsObserver();
    refreshAllRows();
    // The layout is brought up to date now, not on a later event, so positions are valid if
    // revealSetting is called straight afterwards.
    m_documentView->layout()->activate();
    m_documentView->adjustSize();
    m_scrollView->verticalScrollBar()->setValue(0);
}

void VTSettingsDetailViewController::installDefaultsObserver() {
    // The guarded pointer turns null when the pane is destroyed, so a late notification does
    // nothing. The destructor removes the observer as well.
    QPointer<VTSettingsDetailViewController> self(this);
    m_defaultsObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification), [self](const platform::Notification&) {
            if (self) self->refreshAllRows();
        });
}

// Does not look at which key changed, so a store made by one row refreshes that row along with the
// others.
void VTSettingsDetailViewController::refreshAllRows() {
    for (VTSettingsSubsectionView* card : m_subsectionViews) card->refreshRows();
}

// The rectangle is in document coordinates, the same scale as the scroll bar's value. One already
// in view causes no movement.
void VTSettingsDetailViewController::scrollRectToVisible(const QRect& rect) {
    m_lastRevealed = rect;
    QScrollBar* bar = m_scrollView->verticalScrollBar();
    const int viewport = m_scrollView->viewport()->height();
    const int top = bar->value();
    if (rect.top() < top)
        bar->setValue(rect.top());
    else if (rect.bottom() > top + viewport)
        bar->setValue(std::min(rect.top(), rect.bottom() - viewport + 1));
}

void VTSettingsDetailViewController::revealSetting(const std::optional<QString>& subsectionID,
                                                   const std::optional<QString>& settingID, bool highlight) {
    // Cleared before the early returns, so a reveal that draws no ring does not leave the previous
    // one recorded.
    m_lastRing = nullptr;
    if (!m_section) return;
    if (!subsectionID && !settingID) {
        m_scrollView->verticalScrollBar()->setValue(0);
        return;
    }
    QString cardID;
    if (subsectionID) {
        cardID = *subsectionID;
    } else {
        // With a setting but no subsection given, only the first card is searched.
        if (m_section->subsections.isEmpty()) return;
        cardID = m_section->subsections.first().id;
    }
    VTSettingsSubsectionView* card = nullptr;
    for (VTSettingsSubsectionView* c : m_subsectionViews)
        if (c->subsection().id == cardID) {
            card = c;
            break;
        }
    // An unknown subsection leaves the scroll position as it was.
    if (!card) return;
    VTSettingsRowView* row = settingID ? card->rowViewForSettingID(*settingID) : nullptr;
    // Prefers the row's control, then the row itself, then the card when no row was asked for or
    // found.
    QWidget* target = row ? (row->controlView() ? row->controlView() : row) : card;
    // Cards added a moment ago may not have their final geometry yet, and mapTo would then give
    // stale positions.
    m_documentView->layout()->activate();
    QRect rect(target->mapTo(m_documentView, QPoint(0, 0)), target->size());
    // Brings some of what follows a small control into view too: one at 500 with height 24 is
    // treated as 500 to 619. In a 400-high viewport at the top, that scrolls to 220.
    if (rect.height() < 120) rect.setHeight(120);
    scrollRectToVisible(rect);
    if (highlight && row && target->parentWidget()) {
        // The ring is a sibling of the target, so the target's geometry already fits its
        // coordinates; it extends 4 pixels on each side. Being a child of the same parent, it goes
        // when the card is deleted.
        auto* ring = new VTSettingsFocusRingView(target->geometry().adjusted(-4, -4, 4, 4), target->parentWidget());
        ring->flash();
        m_lastRing = ring;
    }
}
