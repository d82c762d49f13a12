/*
 * Shows the catalogue's sections, or the hits of a search, in one list and reports the user's
 * choice to the delegate. Typing runs updateSearch, which sets the mode, fetches the results and
 * has reloadTable build the rows anew. A row carries no id of its own: selectionDidChange reads
 * its number as an index into the catalogue or into m_searchResults, so the rows must stay in the
 * order of the list they came from. m_reloading is set while code changes the list, which keeps
 * those changes from reaching the delegate as choices.
 */
#include "app/settings/VTSettingsSidebarViewController.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QResizeEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#ifdef VANTRY_HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include "app/settings/VTSettingsSearch.h"
#include "platform/core/ResourceLocator.h"

namespace {
// The bundled picture of a symbol (a Lucide icon), drawn in the window's text colour: a desktop
// without an icon theme still shows every section's icon.
QIcon bundledIcon(const QString& name) {
#ifdef VANTRY_HAVE_QTSVG
    // Reads the symbol's SVG and answers a null icon when the file cannot be opened or parsed.
    QFile file(platform::ResourceLocator::resourcePath(name, QStringLiteral("svg"), QStringLiteral("lucide/icons")));
    if (!file.open(QIODevice::ReadOnly)) return QIcon();
    QByteArray svg = file.readAll();
    // The colour is written into the SVG text before it is parsed, as "#rrggbb". It is the
    // palette's colour at this moment; a picture already drawn keeps it.
    svg.replace("currentColor", QApplication::palette().color(QPalette::WindowText).name().toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return QIcon();
    QIcon icon;
    // 18 is the size the cells ask for, and 36 is its double for screens with two pixels per
    // point.
    for (const int size : {18, 36}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting must be finished before the pixmap is handed to the icon, which keeps its own
        // copy.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
#else
    (void)name;
    // Without the SVG module nothing can be drawn, so the result is the same null icon as for an
    // unreadable file.
    return QIcon();
#endif
}

// The desktop theme's nearest icon for a symbol name of the catalogue, else the bundled one.
QIcon iconForSymbol(const QString& symbol) {
    // Two names for one symbol: the one asked of the desktop theme and the file name of the
    // bundled picture.
    struct Names {
        const char* theme;
        const char* bundled;
    };
    static const QHash<QString, Names> names = {
        {QStringLiteral("folder"), {"folder", "folder"}},
        {QStringLiteral("text.alignleft"), {"format-justify-left", "align-left"}},
        {QStringLiteral("slider.horizontal.3"), {"preferences-other", "sliders-horizontal"}},
        {QStringLiteral("gearshape"), {"preferences-system", "settings"}},
        {QStringLiteral("eye"), {"document-preview", "eye"}},
        {QStringLiteral("paintbrush"), {"preferences-desktop-theme", "paintbrush"}},
        {QStringLiteral("cpu"), {"system-run", "cpu"}},
        {QStringLiteral("app.badge"), {"applications-other", "app-window"}},
        {QStringLiteral("checkmark.seal"), {"tools-check-spelling", "badge-check"}},
        {QStringLiteral("square.and.arrow.up"), {"document-export", "share"}},
    };
    const auto it = names.constFind(symbol);
    // A symbol missing from the table is tried as a theme name itself. If the theme lacks it too,
    // the null icon is returned, as there is no bundled name to fall back on.
    const QIcon themed = QIcon::fromTheme(it == names.constEnd() ? symbol : QString::fromLatin1(it->theme));
    if (!themed.isNull()) return themed;
    return it == names.constEnd() ? themed : bundledIcon(QString::fromLatin1(it->bundled));
}
}  // namespace

// Builds the search field above the list, connects both and fills the list with the sections. The
// first fill uses whatever width the widget has before it is laid out; resizeEvent then corrects
// the row sizes.
VTSettingsSidebarViewController::VTSettingsSidebarViewController(QWidget* parent)
    : QWidget(parent), m_searchField(new QLineEdit(this)), m_tableView(new QListWidget(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_searchField->setPlaceholderText(VTLocalizedSettingsString(QStringLiteral("search.placeholder")));
    m_searchField->setObjectName(QStringLiteral("VTSettings.sidebar.search"));
    m_searchField->setClearButtonEnabled(true);
    m_tableView->setObjectName(QStringLiteral("VTSettings.sidebar.sections"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The list paints no background of its own, so the sidebar's shows through.
    m_tableView->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(m_searchField);
    layout->addLayout(searchRow);
    layout->addWidget(m_tableView, 1);
    connect(m_searchField, &QLineEdit::textChanged, this, &VTSettingsSidebarViewController::updateSearch);
    connect(m_tableView, &QListWidget::itemSelectionChanged, this, &VTSettingsSidebarViewController::selectionDidChange);
    reloadTable();
}

// Gives each row the new width and the height of the current mode: a sidebar 220 wide gets rows of
// 216 by 30, or by 44 during a search. Only the size hints change here; the texts stay as makeCell
// cut them.
void VTSettingsSidebarViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The only column is 4 narrower than the sidebar (never below 0).
    const int width = std::max(0, event->size().width() - 4);
    for (int i = 0; i < m_tableView->count(); ++i)
        m_tableView->item(i)->setSizeHint(QSize(width, rowHeight()));
}

// The names returned are keys of the table in iconForSymbol, so a changed name needs its entry
// there as well.
QString VTSettingsSidebarViewController::symbolForResultKind(VTSettingsSearchResultKind kind) {
    switch (kind) {
    case VTSettingsSearchResultKind::section: return QStringLiteral("folder");
    case VTSettingsSearchResultKind::subsection: return QStringLiteral("text.alignleft");
    case VTSettingsSearchResultKind::setting: return QStringLiteral("slider.horizontal.3");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {};
}

// Builds one row: the icon on the left, the title over an optional subtitle. The cell has no
// parent yet; reloadTable passes it to setItemWidget, which makes the list its owner.
QWidget* VTSettingsSidebarViewController::makeCell(const QString& title, const QString& subtitle, const QString& symbol) {
    auto* cell = new QWidget;
    cell->setProperty("reuseIdentifier", QStringLiteral("SidebarCell"));
    auto* icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(18, 18);
    icon->setPixmap(iconForSymbol(symbol).pixmap(18, 18));
    icon->setProperty("symbolName", symbol);
    auto* titleLabel = new QLabel(cell);
    titleLabel->setObjectName(QStringLiteral("title"));
    // Plain text keeps a title containing "<" or "&" from being read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    // An ignored width lets the label shrink below its text, so a long title cannot widen the row.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* subtitleLabel = new QLabel(cell);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = subtitleLabel->font();
    // Two points smaller than the normal font but at least 7: 10 becomes 8, while 8 would give 6
    // and is held at 7. A font sized in pixels reports -1 here and also ends at 7, which keeps the
    // size valid.
    small.setPointSizeF(std::max<qreal>(small.pointSizeF() - 2, 7));
    subtitleLabel->setFont(small);
    QPalette secondary = subtitleLabel->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    subtitleLabel->setPalette(secondary);
    // Cut at the tail on one line.
    const int textWidth = std::max(20, width() - 4 - 16 - 18 - 8);
    // The width subtracts 4 for the narrower column, 16 for the two side margins, 18 for the icon
    // and 8 for the gap: a sidebar 240 wide leaves 194 for text. The floor of 20 applies below a
    // width of 66.
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, textWidth));
    // The label holds the shortened text, so the whole title is kept as a property.
    titleLabel->setProperty("fullText", title);
    subtitleLabel->setText(subtitleLabel->fontMetrics().elidedText(subtitle, Qt::ElideRight, textWidth));
    subtitleLabel->setProperty("fullText", subtitle);
    // Section rows pass no subtitle; hiding the label lets the title take the middle of the row.
    subtitleLabel->setVisible(!subtitle.isEmpty());
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(titleLabel);
    text->addWidget(subtitleLabel);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    return cell;
}

// Throws all rows away and builds them again for the current mode. No row is selected afterwards
// by this method; updateSearch takes care of that when the sections return.
void VTSettingsSidebarViewController::reloadTable() {
    // Clearing a list that has a selection signals a change, which selectionDidChange would
    // otherwise treat as the user's choice.
    m_reloading = true;
    m_tableView->clear();
    const int width = std::max(0, this->width() - 4);
    if (m_mode == Mode::sections) {
        for (const VTSettingsSection& section : settingsCatalog()) {
            // Created with the list as parent, the item appends itself, so row numbers follow the
            // catalogue.
            auto* item = new QListWidgetItem(m_tableView);
            item->setSizeHint(QSize(width, 30));
            QWidget* cell = makeCell(VTLocalizedSettingsString(section.titleKey), QString(), section.symbolName);
            cell->setObjectName(QStringLiteral("VTSettings.section.") + section.id);
            cell->setAccessibleName(VTLocalizedSettingsString(section.titleKey));
            m_tableView->setItemWidget(item, cell);
        }
    } else {
        for (const VTSettingsSearchResult& result : m_searchResults) {
            auto* item = new QListWidgetItem(m_tableView);
            item->setSizeHint(QSize(width, 44));
            QWidget* cell = makeCell(result.title, result.subtitle, symbolForResultKind(result.kind));
            // The tooltip carries the uncut path, since the label may show it shortened.
            cell->setToolTip(result.subtitle);
            cell->setAccessibleName(result.title);
            m_tableView->setItemWidget(item, cell);
        }
    }
    m_reloading = false;
}

// Runs at each change of the field's text. Spaces alone count as blank and keep the sections on
// show.
void VTSettingsSidebarViewController::updateSearch() {
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty()) {
        m_mode = Mode::sections;
        m_searchResults.clear();
    } else {
        m_mode = Mode::searchResults;
        m_searchResults = searchSettings(text);
    }
    reloadTable();
    // Back on the sections, the shown section is selected again.
    if (m_mode == Mode::sections && m_selectedSectionID) selectSectionID(*m_selectedSectionID);
}

// Turns a selected row into a call to the delegate. A search hit does not change
// m_selectedSectionID here; that happens when selectSectionID is called or a section row is
// chosen.
void VTSettingsSidebarViewController::selectionDidChange() {
    if (m_reloading) return;
    const int row = m_tableView->currentRow();
    // The signal also comes when a selection is removed, and the current row can outlive it, so
    // both are checked.
    if (row < 0 || m_tableView->selectedItems().isEmpty()) return;
    if (m_mode == Mode::searchResults) {
        if (row < m_searchResults.size() && delegate) delegate->sidebarDidSelectSearchResult(m_searchResults[row]);
        return;
    }
    const QList<VTSettingsSection>& sections = settingsCatalog();
    if (row >= sections.size()) return;
    // Stored before the delegate is called, so selectedSectionID() already gives the new section
    // during that call.
    m_selectedSectionID = sections[row].id;
    if (delegate) delegate->sidebarDidSelectSection(sections[row].id);
}

// Marks a section as shown without telling the delegate, so the delegate may call it while
// handling a choice. During a search the id is just remembered, as the rows are hits and not
// sections; updateSearch selects it once the field is blank. An id the catalogue lacks is
// remembered too and leaves the list's selection alone.
void VTSettingsSidebarViewController::selectSectionID(const QString& sectionID) {
    m_selectedSectionID = sectionID;
    if (m_mode == Mode::searchResults) return;
    const QList<VTSettingsSection>& sections = settingsCatalog();
    for (int i = 0; i < sections.size(); ++i)
        if (sections[i].id == sectionID) {
            m_reloading = true;
            m_tableView->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            m_reloading = false;
            return;
        }
}
