/*
 * Builds a toolbar-driven preferences window lazily and swaps pane widgets in and out of one
 * content widget. showWindow() asks setupToolbar() for panes, which arrive through addView(), then
 * hands the chosen one to displayViewForIdentifier(), the route toolbar clicks and previous/next
 * switching also take. That method records the pane, detaches the old one and sets the window's
 * size at once, by animation or by cross-fade, with m_viewAnimation holding the running animation
 * so that the next switch can stop it. Notification observers registered with the window keep the
 * export-profile buttons current.
 */
#include "app/settings/DBPrefsWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTSharedViews.h"
#include "app/export/ExportProfileManager.h"
#include "app/navigation/VTHelpController.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/styles/VTStyleManagerViews.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {
using platform::defaults;

// A function-local static is built on first use, so a presenter can be set before any window
// exists, and one presenter serves the whole process.
std::function<void(QObject*, const QRect&)>& helpPresenter() {
    static std::function<void(QObject*, const QRect&)> presenter;
    return presenter;
}

ExportProfileManager& profiles() {
    return ExportProfileManager::sharedManager();
}

// A pane's toolbar image: the desktop theme's icon for the pane, when the theme has one.
QIcon paneIcon(const QString& identifier) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("General"), QStringLiteral("preferences-system")},
        {QStringLiteral("Preview"), QStringLiteral("document-preview")},
        {QStringLiteral("Style"), QStringLiteral("preferences-desktop-theme")},
        {QStringLiteral("Processor"), QStringLiteral("applications-system")},
        {QStringLiteral("Apps"), QStringLiteral("applications-other")},
        {QStringLiteral("Proofing"), QStringLiteral("tools-check-spelling")},
        {QStringLiteral("Export"), QStringLiteral("document-export")},
        {QStringLiteral("Advanced"), QStringLiteral("preferences-other")}};
    // An identifier missing from the table is tried as a theme icon name itself. If the theme
    // lacks the icon, the result is a null QIcon and the item shows its text only.
    return QIcon::fromTheme(names.value(identifier, identifier));
}

// Reads the pane index a sender carries: its "tag" property wins, and an action's data is used
// only when that property is absent. 0 doubles as "no tag", so showWindow() cannot tell a tag of 0
// from a missing one and goes to the stored pane for both.
int senderTag(QObject* sender) {
    if (!sender) return 0;
    const QVariant tag = sender->property("tag");
    if (tag.isValid()) return tag.toInt();
    if (auto* action = qobject_cast<QAction*>(sender)) return action->data().toInt();
    return 0;
}
}  // namespace

DBPrefsWindowController::DBPrefsWindowController() : QObject(nullptr) {}

// Both observers capture this, so they have to be removed before the object goes; a token of 0
// means none was registered. Deleting the window also deletes its toolbar, popover and the panes
// currently parented inside it.
DBPrefsWindowController::~DBPrefsWindowController() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (m_profileObserver) center.removeObserver(m_profileObserver);
    if (m_defaultsObserver) center.removeObserver(m_defaultsObserver);
    delete m_window;
}

// ---- The window

AppPrefsDelegate* DBPrefsWindowController::window() {
    if (!m_window) windowDidLoad();
    return m_window;
}

// Runs once, from window(). m_window is assigned first, so code called from here that asks for
// window() gets the new one instead of starting a second build. An override has to call this
// version, since other methods rely on the content widget and popover it creates.
void DBPrefsWindowController::windowDidLoad() {
    m_window = new AppPrefsDelegate(this);
    m_window->setObjectName(QStringLiteral("VantryPreferences"));
    m_window->resize(1000, 1000);
    m_contentSubview = new QWidget;
    m_contentSubview->setObjectName(QStringLiteral("contentSubview"));
    m_window->setCentralWidget(m_contentSubview);

    // The explanatory popover: a small frame beside the button that asked for it.
    m_popover = new QFrame(m_window, Qt::Popup | Qt::FramelessWindowHint);
    m_popover->setObjectName(QStringLiteral("popoverController"));
    m_popover->setAttribute(Qt::WA_NoMouseReplay);  // the closing click does not reopen it
    m_popover->setFrameShape(QFrame::Box);
    m_popover->setLineWidth(1);
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(10, 8, 10, 8);
    m_viewController = new PopoverViewController(m_popover);
    m_viewController->popoverText()->setMaximumWidth(280);
    layout->addWidget(m_viewController);

    setupExportProfileUI();
    // The frame is remembered under "NSWindow Frame VantryPreferences"; the size follows the
    // pane, so only the position is used again.
    const QStringList saved = defaults().stringForKey(QString::fromLatin1(kFrameKey)).split(u' ');
    // Both flags stay false unless the saved text has four fields with integer x and y: "12 34 800
    // 600" moves the window to 12, 34. Under Wayland a client cannot place its own top-level
    // window, so the move is skipped there.
    bool okX = false, okY = false;
    if (saved.size() == 4) {
        const int x = saved[0].toInt(&okX), y = saved[1].toInt(&okY);
        if (okX && okY && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) m_window->move(x, y);
    }
    // Centring waits for showWindow(), because the window gets its real size only when the first
    // pane is displayed.
    if (!(okX && okY)) m_window->setProperty("vtCentreOnShow", true);
}

void DBPrefsWindowController::showWindow(QObject* sender) {
    AppPrefsDelegate* win = window();
    // Clearing these drops only the references to the panes; the widgets themselves are not
    // deleted, so setupToolbar() may add the same ones again.
    m_toolbarIdentifiers.clear();
    m_toolbarViews.clear();
    // Deferred deletion keeps an old item alive until control returns to the event loop, so this
    // method can run from inside that item's own triggered signal.
    for (QAction* item : std::as_const(m_toolbarItems)) item->deleteLater();
    m_toolbarItems.clear();
    setupToolbar();
    Q_ASSERT_X(!m_toolbarIdentifiers.isEmpty(), "showWindow", "No items were added to the toolbar in -setupToolbar.");
    // Where assertions are compiled out, an empty pane list ends here and the window is not shown.
    if (m_toolbarIdentifiers.isEmpty()) return;

    if (!m_toolbar) {
        m_toolbar = new QToolBar(win);
        m_toolbar->setObjectName(QStringLiteral("DBPreferencesToolbar"));
        m_toolbar->setMovable(false);
        m_toolbar->setFloatable(false);
        m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
        // Together with the blocked context menu this keeps the user from hiding the toolbar,
        // which is the only row of pane buttons.
        m_toolbar->toggleViewAction()->setEnabled(false);
        m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        win->addToolBar(Qt::TopToolBarArea, m_toolbar);
    }
    m_toolbar->clear();
    // The old items are still alive at this point, so a reused group could go on reporting one of
    // them as checked. A fresh group has no checked item until one is set below.
    delete m_toolbarGroup;
    m_toolbarGroup = new QActionGroup(m_toolbar);
    m_toolbarGroup->setExclusive(true);
    for (const QString& identifier : std::as_const(m_toolbarIdentifiers)) {
        QAction* item = m_toolbarItems.value(identifier);
        m_toolbarGroup->addAction(item);
        m_toolbar->addAction(item);
        if (QWidget* button = m_toolbar->widgetForAction(item)) {
            button->setObjectName(QStringLiteral("toolbar.") + identifier);
            button->setAccessibleName(item->text());
        }
    }

    // The items are new: the pane still shown keeps its item selected.
    for (QWidget* pane : m_contentSubview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!pane->isHidden())
            for (auto it = m_toolbarViews.cbegin(); it != m_toolbarViews.cend(); ++it)
                if (it.value() == pane)
                    if (QAction* item = m_toolbarItems.value(it.key())) item->setChecked(true);

    // The tag is a position in the order the panes were added: with 8 panes, tag 3 opens the
    // fourth. Tag 0 falls back to "lastPrefsView", and a result outside 0 to 7 opens the first.
    int index = senderTag(sender);
    if (index == 0) index = int(defaults().integerForKey(QStringLiteral("lastPrefsView")));
    if (index < 0 || index >= m_toolbarIdentifiers.size()) index = 0;
    displayViewForIdentifier(m_toolbarIdentifiers.at(index), false);
    // Has to follow displayViewForIdentifier(): without animation the window already has its final
    // size, so width() and height() are right. On a 1920 by 1040 area at the origin, whose centre
    // is 959, 519, a 600 by 400 window goes to 659, 319.
    if (win->property("vtCentreOnShow").toBool()) {
        // Cleared at once, so that later calls leave the window where the user put it.
        win->setProperty("vtCentreOnShow", false);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            win->move(area.center() - QPoint(win->width() / 2, win->height() / 2));
        }
    }
    win->show();
    win->raise();
    win->activateWindow();
}

void DBPrefsWindowController::storeWindowState(const QVariant& value, const QString& key) {
    defaults().setObject(value, key);
}

void DBPrefsWindowController::saveWindowFrame() {
    if (!m_window) return;
    const QRect g = m_window->geometry();
    // Only x and y are read back, but windowDidLoad() rejects text without exactly four fields, so
    // the width and height must stay in the format.
    storeWindowState(QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()),
                     QString::fromLatin1(kFrameKey));
}

void DBPrefsWindowController::close() {
    if (m_window) m_window->close();
}

// ---- Panes

void DBPrefsWindowController::addView(QWidget* view, const QString& identifier, const QString& label,
                                      const QIcon& image) {
    Q_ASSERT_X(view, "addView", "Attempted to add a nil view when calling -addView:identifier:label:image:.");
    if (!view) {
        DDLogError(QStringLiteral("Attempted to add a nil view when calling -addView:identifier:label:image:."));
        return;
    }
    // The list gives the toolbar order and the index used by tags and "lastPrefsView"; the two
    // hashes are looked up by identifier. Identifiers must be distinct: a repeat would add a
    // second list entry but replace the hash entries.
    m_toolbarIdentifiers.append(identifier);
    m_toolbarViews.insert(identifier, view);
    auto* item = new QAction(image, label, this);
    // The object name carries the identifier; selectedIdentifier() and
    // toggleActivePreferenceView() read it back from there.
    item->setObjectName(identifier);
    item->setCheckable(true);
    // triggered comes from user activation and not from setChecked(), so checking an item in
    // displayViewForIdentifier() does not call back into it.
    connect(item, &QAction::triggered, this, [this, item] { toggleActivePreferenceView(item); });
    m_toolbarItems.insert(identifier, item);
}

void DBPrefsWindowController::addView(QWidget* view, const QString& identifier, const QString& label) {
    addView(view, identifier, label, paneIcon(identifier));
}

// The label doubles as the identifier, and so also as the key for the icon lookup.
void DBPrefsWindowController::addView(QWidget* view, const QString& label) {
    addView(view, label, label);
}

// The group does not exist before the first showWindow(), which also yields an empty string.
QString DBPrefsWindowController::selectedIdentifier() const {
    if (!m_toolbarGroup) return {};
    QAction* checked = m_toolbarGroup->checkedAction();
    return checked ? checked->objectName() : QString();
}

void DBPrefsWindowController::toggleActivePreferenceView(QAction* item) {
    if (item) displayViewForIdentifier(item->objectName(), true);
}

// Swaps the pane in the content widget, then updates the window size, the title and the checked
// item. An unknown identifier, a pane that has been destroyed (its QPointer is null) or a window
// not yet built makes this do nothing, not even store the index.
void DBPrefsWindowController::displayViewForIdentifier(const QString& identifier, bool animate) {
    QWidget* view = identifier.isEmpty() ? nullptr : m_toolbarViews.value(identifier).data();
    if (!view || !m_contentSubview) return;
    storeWindowState(qint64(m_toolbarIdentifiers.indexOf(identifier)), QStringLiteral("lastPrefsView"));

    // Keep the front-most pane as the one to leave; drop any other (a cross-fade cut short).
    QWidget* previous = nullptr;
    // Direct children only, so that widgets nested inside a pane are not taken for panes.
    const QList<QWidget*> panes = m_contentSubview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* pane : panes) {
        // isHidden() reflects an explicit hide, unlike isVisible(), which is also false while the
        // window is off screen. A pane shown in a closed window therefore still counts as the
        // current one.
        if (pane->isHidden() && pane != view) continue;
        // Say a fade from A to B is cut short by a request for C: A is met first and becomes
        // previous, then meeting B drops A and leaves B as the pane to fade out.
        if (previous && previous != view) {
            previous->hide();
            previous->setParent(nullptr);
        }
        previous = pane;
    }
    // The title and checked item are left as they are on this path, which is why showWindow()
    // checks the new item of the pane still shown.
    if (view == previous) return;

    // Stopping an animation before its end does not emit finished, so animationDidEnd() is not
    // called for it; the loop above does the clean-up of surplus panes instead.
    if (m_viewAnimation) m_viewAnimation->stop();
    // Changing the parent hides a widget, so show() has to come after this.
    view->setParent(m_contentSubview);
    // Each dimension is the larger of hint and minimum: a 400 by 300 hint with a 500 by 200
    // minimum gives 500 by 300. This must precede frameForView(), which works from the pane's
    // actual size.
    view->resize(view->sizeHint().expandedTo(view->minimumSize()));
    view->move(0, 0);
    view->show();
    view->setFocus(Qt::OtherFocusReason);
    // The first pane has nothing to fade from, so it takes the plain path even with cross-fading
    // on.
    if (animate && m_crossFade && previous) {
        crossFadeView(previous, view);
    } else {
        if (previous) {
            previous->hide();
            // Without a parent the old pane is no longer found among the children of the content
            // widget, yet it stays alive and reachable through m_toolbarViews for the next switch.
            previous->setParent(nullptr);
        }
        // An interrupted cross-fade can leave an opacity effect on the pane, which would keep it
        // partly transparent; passing null removes and deletes it.
        view->setGraphicsEffect(nullptr);
        resizeWindowTo(frameForView(view), animate);
    }
    if (QAction* item = m_toolbarItems.value(identifier)) {
        m_window->setWindowTitle(item->text());
        // The group is exclusive, so this also unchecks the previous item. It is needed for
        // switches that did not start with a click on the toolbar.
        item->setChecked(true);
    }
}

// A 600 by 400 pane under a toolbar 60 high gives 600 by 460. The toolbar's size hint is used, so
// the result does not depend on the toolbar having been laid out, and a hidden toolbar adds
// nothing.
QRect DBPrefsWindowController::frameForView(QWidget* view) const {
    if (!m_window) return {};
    const QRect frame = m_window->geometry();
    const int toolbarHeight = m_toolbar && !m_toolbar->isHidden() ? m_toolbar->sizeHint().height() : 0;
    const QSize pane = view ? view->size() : QSize();
    // The top edge stays where it is.
    return {frame.topLeft(), QSize(pane.width(), toolbarHeight + pane.height())};
}

// Only the size of the frame is applied. The size is fixed each time, so the user cannot resize
// the window away from its pane.
void DBPrefsWindowController::resizeWindowTo(const QRect& frame, bool animate) {
    if (!animate) {
        m_window->setFixedSize(frame.size());
        return;
    }
    auto* resize = new QVariantAnimation(this);
    resize->setDuration(200);
    resize->setEasingCurve(QEasingCurve::InOutQuad);
    resize->setStartValue(m_window->size());
    resize->setEndValue(frame.size());
    QPointer<AppPrefsDelegate> win = m_window;
    // Each step sets a new fixed size, because the earlier one holds minimum and maximum equal and
    // a plain resize() would be clamped to it.
    connect(resize, &QVariantAnimation::valueChanged, this, [win](const QVariant& size) {
        if (win) win->setFixedSize(size.toSize());
    });
    m_viewAnimation = resize;
    // The animation deletes itself when it stops; m_viewAnimation is a QPointer and then becomes
    // null, so later checks of it stay valid.
    resize->start(QAbstractAnimation::DeleteWhenStopped);
}

int DBPrefsWindowController::crossFadeDurationMs(Qt::KeyboardModifiers held) const {
    return m_shiftSlowsAnimation && (held & Qt::ShiftModifier) ? 1250 : 250;
}

// Runs two opacity animations and a window resize in one group with a shared duration, so that
// they end together. newView must already be parented, sized and shown, as
// displayViewForIdentifier() leaves it.
void DBPrefsWindowController::crossFadeView(QWidget* oldView, QWidget* newView) {
    if (m_viewAnimation) m_viewAnimation->stop();
    // Asks for the keys held at this moment, not those recorded with the last event received.
    const int duration = crossFadeDurationMs(QGuiApplication::queryKeyboardModifiers());
    auto* group = new QParallelAnimationGroup(this);
    const auto fade = [group, duration](QWidget* view, double from, double to) {
        // The view takes ownership of the effect and deletes the one it had, so a pane caught in
        // an earlier fade starts again from the given opacity.
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(from);
        view->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", group);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    };
    fade(oldView, 1, 0);
    fade(newView, 0, 1);
    auto* resize = new QVariantAnimation(group);
    resize->setDuration(duration);
    resize->setEasingCurve(QEasingCurve::InOutQuad);
    resize->setStartValue(m_window->size());
    resize->setEndValue(frameForView(newView).size());
    QPointer<AppPrefsDelegate> win = m_window;
    connect(resize, &QVariantAnimation::valueChanged, this, [win](const QVariant& size) {
        if (win) win->setFixedSize(size.toSize());
    });
    group->addAnimation(resize);
    // Emitted only when the group runs to its end, which is when the old pane can be taken out.
    connect(group, &QAbstractAnimation::finished, this, &DBPrefsWindowController::animationDidEnd);
    m_viewAnimation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Keeps the front pane and detaches the rest after a completed cross-fade. Children are listed in
// stacking order with new ones last, so the pane just parented is the last one not hidden.
void DBPrefsWindowController::animationDidEnd() {
    if (!m_contentSubview) return;
    const QList<QWidget*> panes = m_contentSubview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QWidget* front = nullptr;
    for (QWidget* pane : panes)
        if (!pane->isHidden()) front = pane;
    for (QWidget* pane : panes)
        if (pane != front) {
            pane->hide();
            pane->setParent(nullptr);
            // The outgoing pane ended at opacity 0; without its effect it can be painted normally
            // when it is shown again.
            pane->setGraphicsEffect(nullptr);
        }
    if (front) front->setGraphicsEffect(nullptr);
    m_window->setFocus(Qt::OtherFocusReason);
}

void DBPrefsWindowController::switchToPreviousPane() {
    if (m_toolbarIdentifiers.isEmpty() || !m_toolbar) return;
    const int index = m_toolbarIdentifiers.indexOf(selectedIdentifier());
    // Wraps backwards: with 4 panes, index 2 goes to 1 and index 0 to 3. No selection (-1) is
    // treated like the first pane and also goes to 3.
    const int target = index <= 0 ? int(m_toolbarIdentifiers.size()) - 1 : index - 1;
    displayViewForIdentifier(m_toolbarIdentifiers.at(target), true);
}

void DBPrefsWindowController::switchToNextPane() {
    if (m_toolbarIdentifiers.isEmpty() || !m_toolbar) return;
    const int index = m_toolbarIdentifiers.indexOf(selectedIdentifier());
    // No selection counts as the first pane here too, so the second is the target. Past the end it
    // wraps to 0, which also covers a window with a single pane.
    int target = index < 0 ? 1 : index + 1;
    if (target >= m_toolbarIdentifiers.size()) target = 0;
    displayViewForIdentifier(m_toolbarIdentifiers.at(target), true);
}

QString DBPrefsWindowController::identifierForString(const QString& name) const {
    return identifierForString(name, m_toolbarIdentifiers);
}

QString DBPrefsWindowController::identifierForString(const QString& name, const QStringList& identifiers) {
    // Only a null name is turned away here; an empty one that is not null goes on and matches the
    // first identifier.
    if (name.isNull()) return {};
    const auto normalise = [](const QString& text) { return text.toLower().remove(u'-'); };
    const QString wanted = normalise(name);
    // Anchored at both ends; "*" and "?" are wildcards.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(wanted),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString& identifier : identifiers) {
        QString candidate = normalise(identifier);
        // Cutting the identifier makes a short name work as a prefix: "pro" compares with "pro"
        // from Processor. Proofing would match as well, so the order of the list decides.
        // Wildcards count towards the length: "pr*" is tested against "pre" from Preview.
        if (wanted.size() < candidate.size()) candidate.truncate(wanted.size());
        if (pattern.isValid() && pattern.match(candidate).hasMatch()) return identifier;
    }
    return {};
}

int DBPrefsWindowController::toolbarIdentifierNamed(const QString& identifier) const {
    const int index = int(m_toolbarIdentifiers.indexOf(identifier));
    return index < 0 ? 0 : index;
}

void DBPrefsWindowController::selectStyleAtIndex(int row) {
    const QString identifier = selectedIdentifier();
    QWidget* pane = m_toolbarViews.value(identifier);
    if (!pane) return;
    // The search is recursive, so the table may sit at any depth in the pane. Panes without one,
    // and rows outside the model, are ignored.
    auto* table = pane->findChild<VTStyleManagerTableView*>();
    if (!table || !table->model() || row < 0 || row >= table->model()->rowCount()) return;
    table->selectRow(row);
    table->scrollTo(table->model()->index(row, 0));
}

// ---- Popover and help

QString DBPrefsWindowController::popoverTextForIdentifier(const QString& identifier, const QString& toolTip) {
    // The object name of the button selects one of three fixed texts; any other button shows its
    // own tooltip.
    if (identifier == QLatin1String("codeblockwarning"))
        return QStringLiteral("Enabling this option may increase processing time on documents with multiple code blocks");
    if (identifier == QLatin1String("customprocessorwarning"))
        return QStringLiteral("Once enabled, your custom processor can be toggled per-file in the gear menu");
    if (identifier == QLatin1String("pagebreakwarning"))
        return QStringLiteral(
            "Replacing horizontal rules with page breaks will automatically force footnotes onto a new page");
    return toolTip;
}

void DBPrefsWindowController::togglePopover(QWidget* sender) {
    if (!sender) return;
    // Called for its side effect: the popover and its view controller exist only once the window
    // has been built.
    window();
    m_viewController->setTextColor(QColor::fromRgbF(0.917f, 0.908f, 0.84f));
    // An open popover is closed whichever button asked, and its text is not switched to the new
    // sender's.
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_viewController->setTextContent(popoverTextForIdentifier(sender->objectName(), sender->toolTip()));
    QPalette colours = m_popover->palette();
    colours.setColor(QPalette::Window, QColor::fromRgbF(0.205f, 0.205f, 0.205f));
    // The plain box line of the frame is drawn in WindowText; the colour of the text is given to
    // the view controller separately.
    colours.setColor(QPalette::WindowText, QColor::fromRgbF(0.144f, 0.144f, 0.144f));
    m_popover->setPalette(colours);
    m_popover->setAutoFillBackground(true);
    // The new text changes the height, which the vertical centring below needs.
    m_popover->adjustSize();
    // To the right of the sender, centred on it vertically.
    const QPoint anchor = sender->mapToGlobal(QPoint(sender->width() + 6, sender->height() / 2));
    // A 20 by 20 button at 100, 200 on screen gives the anchor 126, 210; a popover 60 high then
    // has its top left at 126, 180.
    m_popover->move(anchor.x(), anchor.y() - m_popover->height() / 2);
    m_popover->show();
}

// Replaces the presenter for the whole process; an empty function brings the help window back.
void DBPrefsWindowController::setHelpPresenter(std::function<void(QObject*, const QRect&)> presenter) {
    helpPresenter() = std::move(presenter);
}

void DBPrefsWindowController::goToHelp(QObject* sender) {
    // Reads m_window directly, so asking for help does not build the preferences window. The
    // rectangle is then null, and the help window is shown without being placed beside anything.
    const QRect frame = m_window ? m_window->frameGeometry() : QRect();
    if (const auto& presenter = helpPresenter()) {
        presenter(sender, frame);
        return;
    }
    VTHelpController* help = VTHelpController::sharedHelpController();
    help->showWindow(sender);
    if (!frame.isNull()) help->positionWindowRelativeToFrame(frame);
}

// ---- Export profiles

QWidget* DBPrefsWindowController::makeExportProfileControls(QWidget* parent) {
    // The shared profile pop-up and its Save button, then this window's New… and Manage…, both
    // through the profile window (New… opens it on a new profile, as "Add Profile..." does).
    auto* controls = new ExportProfileViewController(parent);
    controls->saveAsButton->hide();
    controls->profilePopupButton->setObjectName(QStringLiteral("exportProfilePopup"));
    controls->profilePopupButton->setMinimumWidth(180);
    controls->saveButton->setObjectName(QStringLiteral("saveProfileButton"));
    auto* add = new QPushButton(QStringLiteral("New…"), controls);
    add->setObjectName(QStringLiteral("addProfileButton"));
    auto* manage = new QPushButton(QStringLiteral("Manage…"), controls);
    manage->setObjectName(QStringLiteral("manageProfilesButton"));
    // New… goes in straight after the first item and Manage… at the end. Taking the stretch off
    // the first item and adding one last keeps the whole row together at the left.
    if (auto* row = qobject_cast<QHBoxLayout*>(controls->layout())) {
        row->setStretch(0, 0);
        row->insertWidget(1, add);
        row->addWidget(manage);
        row->addStretch();
    }
    controls->addProfileCommand = [this] { addProfileClicked(); };
    controls->manageProfilesCommand = [this] { manageProfilesClicked(); };
    // These are QPointers, and the controls belong to the parent pane: when it is destroyed they
    // become null and the update methods skip them. A second call makes the newer controls the
    // tracked ones.
    m_profileControls = controls;
    m_exportProfilePopup = controls->profilePopupButton;
    m_addProfileButton = add;
    m_saveProfileButton = controls->saveButton;
    connect(add, &QPushButton::clicked, this, &DBPrefsWindowController::addProfileClicked);
    connect(manage, &QPushButton::clicked, this, &DBPrefsWindowController::manageProfilesClicked);
    updateButtonStates();
    return controls;
}

void DBPrefsWindowController::setupExportProfileUI() {
    if (!m_exportProfileUISetUp) {
        // Set before the work below, so a nested call cannot register the observers twice. The
        // refresh at the end of the method still runs on each call.
        m_exportProfileUISetUp = true;
        // The bridge's one-time preparation: the "Default" profile exists and the current one
        // is loaded.
        VTSettingsPreferencesBridge::shared().prepareExportProfilesIfNeeded();
        auto& center = platform::NotificationCenter::defaultCenter();
        m_profileObserver = center.addObserver(QString::fromLatin1(ExportProfileManager::kDidChangeNotification),
                                               [this](const platform::Notification&) { profileDidChange(); });
        m_defaultsObserver = center.addObserver(QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
                                                [this](const platform::Notification&) { preferencesDidChange(); });
    }
    if (m_profileControls) m_profileControls->refreshProfileList();
    updateButtonStates();
}

void DBPrefsWindowController::manageProfilesClicked() {
    // The hook is an optional std::function; false opens the profile window as it is, while
    // addProfileClicked() passes true to start on a new profile.
    if (const auto& show = VTSettingsEnv().showExportProfileManagementWindow)
        show(false);
    else
        DDLogInfo(QStringLiteral("[Settings] The export profile window is not available in this build"));
}

void DBPrefsWindowController::addProfileClicked() {
    if (const auto& show = VTSettingsEnv().showExportProfileManagementWindow)
        show(true);
    else
        DDLogInfo(QStringLiteral("[Settings] The export profile window is not available in this build"));
}

// Passes a profile change on as a defaults change, so that code watching only the defaults
// refreshes too. This object observes that notification as well, but preferencesDidChange() posts
// nothing, so the two do not call each other in a loop.
void DBPrefsWindowController::profileDidChange() {
    updateButtonStates();
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(platform::kUserDefaultsDidChangeNotification));
}

void DBPrefsWindowController::profileManagementWindowDidUpdateProfiles() {
    if (m_profileControls) m_profileControls->refreshProfileList();
    updateButtonStates();
}

void DBPrefsWindowController::profileManagementWindowDidCreateProfile(const QString& name) {
    if (!m_profileControls) return;
    m_profileControls->refreshProfileList();
    // The refreshed pop-up serves as the check that the profile exists; a name it does not list is
    // not activated.
    if (m_exportProfilePopup->findText(name) < 0) return;
    profiles().activateProfileWithName(name);
    // Posted after activation, so that observers reading the current profile find the new one.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(ExportProfileManager::kDidChangeNotification));
    // Tested again because a handler of the notification may have destroyed the controls.
    if (m_profileControls) m_profileControls->selectProfile(name);
    updateButtonStates();
}

// The notification can be posted from another thread, while widgets may be touched only on the
// main one, so the update is queued there when needed.
void DBPrefsWindowController::preferencesDidChange() {
    if (platform::isMainThread())
        updateButtonStates();
    else
        platform::dispatchMainAsync([this] { updateButtonStates(); });
}

// Can be called at any time, including before a pane has made its controls. Whether saving is
// possible is left to the controls; New… stays enabled regardless.
void DBPrefsWindowController::updateButtonStates() {
    if (m_profileControls) m_profileControls->updateSaveButtonStates();
    if (m_addProfileButton) m_addProfileButton->setEnabled(true);
}
