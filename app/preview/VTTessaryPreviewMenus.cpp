/*
 * Fills the two rule submenus, adds the item that opens another view of the document, and works
 * out the text, place and icon of the status bar's override button. install() ties build() to the
 * menus' aboutToShow signals, so items are made afresh from the rules and the document's
 * VTTessaryViewOverrides instead of being kept in step. Choosing a rule or clicking the button
 * changes that override object, and build() and updateIndicator() read the checks and the button's
 * look back from it. Menus and button hold the document weakly, since it may go away before them.
 */
#include "app/preview/VTTessaryPreviewMenus.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <functional>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/ResourceLocator.h"

#ifdef VANTRY_HAVE_QTSVG
#include <QSvgRenderer>
#endif

namespace VTTessaryPreviewMenus {

namespace {

// The override texts live in the "Tips" table of our resources (strings/en/Tips.json); the
// English text stands in when no table has them.
QString tip(const char* key) {
    // Built once, on the first call. The %lu and %@ marks are plain text here;
    // overrideButtonTooltip() replaces them.
    static const QHash<QString, QString> english = {
        {"tip.tessaryOverrideAccessibility", "Custom rule overrides"},
        {"tip.tessaryOverrideClickEnable", "Click to apply the overrides again"},
        {"tip.tessaryOverrideClickSuspend", "Click to suspend the overrides"},
        {"tip.tessaryOverrideManual", "Rules enabled by hand: %lu"},
        {"tip.tessaryOverridePinned", "Pinned rule: %@"},
    };
    const QString name = QString::fromLatin1(key);
    const QString text = VTLocalizedTipString(name);
    // A lookup that hands the key back counts as missing. A key that is absent from the English
    // table too comes out as itself.
    return text == name ? english.value(name, name) : text;
}

QString ruleTitle(const VTDocumentViewEnvironment::TessaryRule& rule) {
    return rule.name.isEmpty() ? QStringLiteral("(Unnamed Rule)") : rule.name;
}

// An empty phase counts as Process and case is ignored: "", "process" and "PROCESSOR" pass,
// "Preprocess" does not.
bool isProcessPhase(const QString& phase) {
    return phase.isEmpty() || phase.compare(QLatin1String("Process"), Qt::CaseInsensitive) == 0 ||
           phase.compare(QLatin1String("Processor"), Qt::CaseInsensitive) == 0;
}

// The action name goes into the "vtAction" property, so an item can be found without relying on
// its title, as install() does for the rules-window item.
QAction* addItem(QMenu* menu, const QString& title, const char* action, bool enabled,
                 bool checked) {
    QAction* item = menu->addAction(title);
    item->setProperty("vtAction", QString::fromLatin1(action));
    item->setCheckable(true);
    item->setChecked(checked);
    item->setEnabled(enabled);
    return item;
}

}  // namespace

// Both menus are needed: if either is null, the other is left untouched. Without a document the
// rules are still listed, but disabled and unchecked.
void build(QMenu* enableMenu, QMenu* overrideMenu, MarkdownDocument* document,
           const QList<VTDocumentViewEnvironment::TessaryRule>& rules) {
    if (!enableMenu || !overrideMenu) return;
    // clear() deletes the old items the menus own, and their connections go with them because each
    // uses its item as context. So this must not run while one of these items is still delivering
    // its triggered signal.
    enableMenu->clear();
    overrideMenu->clear();
    // The handlers capture this weak pointer; once the document is gone they pass null, which the
    // three action functions ignore.
    QPointer<MarkdownDocument> doc(document);
    const bool hasDoc = document != nullptr;
    const QString pin = hasDoc ? VTTessaryViewOverrides::of(*document).pinnedTessaryRuleID() : QString();

    QAction* none = addItem(overrideMenu, QStringLiteral("None (automatic)"),
                            "vt_clearPinnedTessaryRule:", hasDoc, !hasDoc || pin.isEmpty());
    QObject::connect(none, &QAction::triggered, none, [doc] { clearPinnedRule(doc); });
    overrideMenu->addSeparator();

    int manualItems = 0, processItems = 0;
    for (const auto& rule : rules) {
        // An empty ID stands for "no pin", so a rule without an ID could not be told apart from
        // the automatic choice.
        if (!rule.enabled || rule.ruleID.isEmpty()) continue;
        const QString id = rule.ruleID;
        // This test and the phase test are independent: a rule with a manual criterion and the
        // Process phase gets an item in both menus.
        if (rule.manualCriterion) {
            QAction* item = addItem(enableMenu, ruleTitle(rule), "vt_toggleManualTessaryRuleFromMenu:",
                                    hasDoc, hasDoc && VTTessaryViewOverrides::of(*document).vt_isTessaryRuleManuallyEnabled(id));
            item->setData(id);
            QObject::connect(item, &QAction::triggered, item, [doc, id] { toggleManualRule(doc, id); });
            ++manualItems;
        }
        if (isProcessPhase(rule.phase)) {
            QAction* item = addItem(overrideMenu, ruleTitle(rule), "vt_setPinnedTessaryRuleFromMenu:",
                                    hasDoc, hasDoc && id == pin);
            item->setData(id);
            QObject::connect(item, &QAction::triggered, item, [doc, id] { setPinnedRule(doc, id); });
            ++processItems;
        }
    }
    if (manualItems == 0) enableMenu->addAction(QStringLiteral("No manual rules defined"))->setEnabled(false);
    // Counted rather than tested with isEmpty(), because this menu already holds the "None
    // (automatic)" item and a separator.
    if (processItems == 0)
        overrideMenu->addAction(QStringLiteral("No Process rules defined"))->setEnabled(false);
}

void build(QMenu* enableMenu, QMenu* overrideMenu, MarkdownDocument* document) {
    build(enableMenu, overrideMenu, document,
          VTDocumentViewCoordinator::environment()->tessaryRules());
}

void toggleManualRule(MarkdownDocument* document, const QString& ruleID) {
    if (document && !ruleID.isEmpty())
        VTTessaryViewOverrides::of(*document).vt_toggleTessaryRuleManuallyEnabled(ruleID);
}

void setPinnedRule(MarkdownDocument* document, const QString& ruleID) {
    if (!document) return;
    VTTessaryViewOverrides& overrides = VTTessaryViewOverrides::of(*document);
    // Choosing the pinned rule again unpins it: with "a" pinned, "a" stores an empty ID and "b"
    // moves the pin to "b".
    overrides.vt_setPinnedTessaryRuleID(ruleID == overrides.pinnedTessaryRuleID() ? QString() : ruleID);
}

void clearPinnedRule(MarkdownDocument* document) {
    if (document) VTTessaryViewOverrides::of(*document).vt_setPinnedTessaryRuleID(QString());
}

namespace {

// Titles are compared without their mnemonic marks, so "&File" matches "File". Entries of the bar
// that open no menu are passed over.
QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == title) return a->menu();
    return nullptr;
}

QAction* itemAfter(QMenu* menu, const std::function<bool(QAction*)>& match) {
    const QList<QAction*> items = menu->actions();
    // The first match decides. Null comes back both when nothing matches and when the match is the
    // last item; Qt's insert calls take a null position as "append".
    for (int i = 0; i < items.size(); ++i)
        if (match(items[i])) return i + 1 < items.size() ? items[i + 1] : nullptr;
    return nullptr;
}

}  // namespace

Installed install(QMenuBar* menuBar, MarkdownDocument* document) {
    Installed out;
    if (!menuBar) return out;
    QPointer<MarkdownDocument> doc(document);
    // Without a "Preview" menu both submenu pointers stay null, so callers must test them before
    // use.
    if (QMenu* preview = menuTitled(menuBar, QStringLiteral("Preview"))) {
        QAction* before = itemAfter(preview, [](QAction* a) {
            return a->property("vtAction").toString() == QLatin1String("openTessaryWindow:");
        });
        const QString enableTitle = VTPreviewContextMenuLocalizedString(QStringLiteral("menu.enableCustomRule"));
        const QString overrideTitle =
            VTPreviewContextMenuLocalizedString(QStringLiteral("menu.customRuleOverride"));
        out.enableMenu = new QMenu(enableTitle, preview);
        out.overrideMenu = new QMenu(overrideTitle, preview);
        out.enableMenu->menuAction()->setProperty("tag", kEnableMenuTag);
        out.overrideMenu->menuAction()->setProperty("tag", kOverrideMenuTag);
        // Both go in before the same item, which keeps their order: rules window, enable menu,
        // override menu, then whatever followed.
        preview->insertMenu(before, out.enableMenu);
        preview->insertMenu(before, out.overrideMenu);
        QMenu* enable = out.enableMenu;
        QMenu* override = out.overrideMenu;
        const auto rebuild = [enable, override, doc] { build(enable, override, doc); };
        // Connected to the parent menu as well, so checks and enabled states are already right
        // when the "Preview" menu opens.
        QObject::connect(preview, &QMenu::aboutToShow, enable, rebuild);
        QObject::connect(enable, &QMenu::aboutToShow, enable, rebuild);
        QObject::connect(override, &QMenu::aboutToShow, override, rebuild);
        // A first fill, so the submenus have their items before any menu has been opened.
        rebuild();
    }
    QMenu* file = menuTitled(menuBar, QStringLiteral("File"));
    if (!file) {
        file = new QMenu(QStringLiteral("File"), menuBar);
        // value(0) gives null for an empty bar, and the new menu is then simply appended.
        menuBar->insertMenu(menuBar->actions().value(0), file);
    }
    QAction* before = itemAfter(file, [](QAction* a) {
        return a->text().remove(QLatin1Char('&')) == QStringLiteral("Open…");
    });
    out.newViewItem = new QAction(
        VTPreviewContextMenuLocalizedString(QStringLiteral("menu.newViewIntoCurrentFile")), file);
    out.newViewItem->setProperty("tag", kNewViewTag);
    out.newViewItem->setProperty("vtAction", QStringLiteral("openAlternateView:"));
    out.newViewItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QObject::connect(out.newViewItem, &QAction::triggered, out.newViewItem, [doc] {
        // The item stays in the menu after the document has gone; choosing it then does nothing.
        if (doc) VTDocumentViews::of(*doc).openAlternateView();
    });
    file->insertAction(before, out.newViewItem);
    return out;
}

// Up to three lines, where the first two appear only if they apply. With "Draft" pinned, two rules
// enabled by hand and nothing suspended, the English text reads "Pinned rule: Draft", "Rules
// enabled by hand: 2", "Click to suspend the overrides".
QString overrideButtonTooltip(MarkdownDocument* document) {
    if (!document) return QString();
    QStringList lines;
    const QString pinned = VTTessaryViewOverrides::of(*document).vt_pinnedTessaryRuleName();
    if (!pinned.isEmpty())
        lines << tip("tip.tessaryOverridePinned")
                     .replace(QLatin1String("%@"), pinned);
    const qsizetype manual = VTTessaryViewOverrides::of(*document).manuallyEnabledTessaryRuleIDs().size();
    if (manual > 0)
        lines << tip("tip.tessaryOverrideManual")
                     .replace(QLatin1String("%lu"), QString::number(manual));
    lines << tip(VTTessaryViewOverrides::of(*document).tessaryOverridesSuspended() ? "tip.tessaryOverrideClickEnable"
                                                       : "tip.tessaryOverrideClickSuspend");
    return lines.join(QLatin1Char('\n'));
}

QString tipText(const char* key) {
    return tip(key);
}

QRect overrideButtonFrame(const QRect& anchor) {
    // For an anchor at x 200, y 4 and height 24 this gives x 174 and y 6: the button ends at 194,
    // 6 short of the anchor, and its middle is at 16 like the anchor's.
    return QRect(anchor.x() - 6 - 20, anchor.y() + anchor.height() / 2 - 10, 20, 20);
}

QIcon branchIcon(const QColor& colour, bool filled) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Stays false when the build has no QtSvg, the file cannot be opened or the SVG does not
    // parse; each of these leads to the drawing by hand.
    bool drawn = false;
#ifdef VANTRY_HAVE_QTSVG
    QFile file(platform::ResourceLocator::resourcePath(QStringLiteral("git-branch"), QStringLiteral("svg"),
                                                      QStringLiteral("lucide/icons")));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        // The colour is put into the SVG text before parsing. name() gives "#rrggbb", so any alpha
        // of the colour is dropped.
        svg.replace("currentColor", colour.name().toLatin1());
        if (filled) svg.replace("<circle ", QByteArray("<circle fill=\"") + colour.name().toLatin1() + "\" ");
        QSvgRenderer renderer(svg);
        if (renderer.isValid()) {
            renderer.render(&p, QRectF(4, 4, 32, 32));
            drawn = true;
        }
    }
#endif
    if (!drawn) {
        // The same shape drawn by hand when the icon file cannot be read.
        p.scale(40.0 / 24.0, 40.0 / 24.0);
        // After the scaling, coordinates are on a 24 x 24 grid: the point (18, 6) lands at (30,
        // 10) of the 40 pixel image.
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
        p.drawEllipse(QPointF(18, 6), 3, 3);
        p.drawEllipse(QPointF(6, 18), 3, 3);
        QPainterPath path(QPointF(15, 6));
        path.cubicTo(QPointF(10, 6), QPointF(6, 10), QPointF(6, 15));
        // Only the two circles may be filled; with the brush left on, the open curve would be
        // filled as an area.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.drawLine(QPointF(6, 15), QPointF(6, 3));
    }
    // Painting has to be finished before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace VTTessaryPreviewMenus

// ---- Button ----

VTTessaryOverrideButton::VTTessaryOverrideButton(MarkdownDocument* document, QStatusBar* statusBar)
    : QToolButton(statusBar), m_document(document), m_statusBar(statusBar) {
    setObjectName(QStringLiteral("tessaryOverrideButton"));
    setCheckable(true);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    setAccessibleName(VTTessaryPreviewMenus::tipText("tip.tessaryOverrideAccessibility"));
    // updateIndicator() casts graphicsEffect() to this type without a check, so the effect must
    // not be replaced by another kind.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    // Stays out of sight until updateIndicator() finds overrides that are configured.
    hide();
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_document) VTTessaryViewOverrides::of(*m_document).vt_toggleTessaryOverridesSuspended(this);
    });
}

QWidget* VTTessaryOverrideButton::layoutAnchor() const {
    if (!m_statusBar) return nullptr;
    QWidget* best = nullptr;
    for (QObject* child : m_statusBar->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // isHidden() is true only for a widget hidden itself, so an anchor is found even while the
        // window is not yet shown.
        if (!w || w == this || w->isHidden()) continue;
        const bool named = w->objectName() == QLatin1String("tocButton") ||
                           w->objectName() == QLatin1String("keywordDrawerButton") ||
                           w->objectName() == QLatin1String("exportButton");
        const bool popup = qobject_cast<QComboBox*>(w) || qobject_cast<VTStylePopupButton*>(w) ||
                           (qobject_cast<QPushButton*>(w) && static_cast<QPushButton*>(w)->menu());
        if (!named && !popup) continue;
        // Compares x positions, so the result depends on the status bar having laid out its
        // children.
        if (!best || w->x() < best->x()) best = w;
    }
    return best;
}

void VTTessaryOverrideButton::layoutInStatusBar() {
    QWidget* anchor = layoutAnchor();
    // With nothing to stand beside, the button keeps its last geometry.
    if (!anchor) return;
    setGeometry(VTTessaryPreviewMenus::overrideButtonFrame(anchor->geometry()));
    raise();
}

void VTTessaryOverrideButton::updateIndicator() {
    MarkdownDocument* doc = m_document;
    if (!doc || !VTTessaryViewOverrides::of(*doc).vt_hasConfiguredTessaryOverrides() || doc->isHTML()) {
        hide();
        return;
    }
    show();
    layoutInStatusBar();
    const bool active = VTTessaryViewOverrides::of(*doc).vt_areTessaryOverridesActive();
    // Active overrides take the highlight colour, suspended ones the disabled text colour, which
    // is also what opacity and check state express below.
    m_tint = active ? palette().color(QPalette::Highlight)
                    : palette().color(QPalette::Disabled, QPalette::WindowText);
    QIcon icon;
    icon.addPixmap(VTTessaryPreviewMenus::branchIcon(m_tint, false).pixmap(40, 40), QIcon::Normal,
                   QIcon::Off);
    // The filled image belongs to the On state, so setChecked() alone selects between the two.
    icon.addPixmap(VTTessaryPreviewMenus::branchIcon(m_tint, true).pixmap(40, 40), QIcon::Normal,
                   QIcon::On);
    setIcon(icon);
    // A click has already flipped the check mark by itself; setting it from the overrides brings
    // it back in line with them.
    setChecked(active);
    m_opacity = active ? 1.0 : kSuspendedOpacity;
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(m_opacity);
    setToolTip(VTTessaryPreviewMenus::overrideButtonTooltip(doc));
    update();
}
