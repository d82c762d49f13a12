/*
 * Builds and drives the single Settings window: it places the window, switches sections and hands
 * waiting changes to the previews through the preferences bridge. Presentations, sidebar
 * selections and search results end in displaySection, which records the section, fills the detail
 * pane and reveals the requested setting. Moves and closes come back through the window's event
 * handlers, which have the controller save the frame. The shared dirty state decides whether the
 * refresh button is enabled. At the end, two install functions fill the open entries of the
 * settings environment and the application services with lambdas that reach the shared controller.
 */
#include "app/settings/VTSettingsWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/Tessary/VTTessaryWindowController.h"
#include "app/classic_editor/KBLinedJSONView.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTOstrelOptionsSheetController.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsDetailViewController.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/VTSettingsSearch.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "app/preview/AppServices.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {
// Returns a reference to the pointer itself, so that shared() can fill it and the end callback can
// empty it, while exists() reads it without creating a controller.
VTSettingsWindowController*& sharedController() {
    static VTSettingsWindowController* controller = nullptr;
    return controller;
}

VTSettingsPreferencesBridge& bridge() {
    return VTSettingsPreferencesBridge::shared();
}

// The point is shifted one pixel right and down before the lookup, so an origin on the last column
// of a screen counts for its neighbour: with a 1920-wide screen at x = 0, the origin (1919, 100)
// is looked up as (1920, 101). A point on no screen falls back to the primary screen, then to the
// first one, then to null.
QScreen* screenContainingPoint(const QPoint& point) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(point + QPoint(1, 1))) return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QRect visibleFrame(QScreen* screen) {
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// The window's own state ("lastPrefsView", the saved frame) is no preference of a preview: it
// goes into the baseline as well, so that showing a section or moving the window does not
// light the refresh button.
void storeWindowState(const QVariant& value, const QString& key) {
    AppPrefsWindowController::sharedPrefsWindowController().storeWindowState(value, key);
}

// Pulls the origin back until the window fits: on a visible width of 1920 starting at 0, a
// 920-wide window asked for x = 1500 lands at 1000, and one asked for -50 lands at 0. The right
// and bottom limits are applied last, so a window larger than the area sticks out on the left or
// top.
QPoint clampedOrigin(const QPoint& origin, const QSize& size, const QRect& visible) {
    const int x = std::min(visible.x() + visible.width() - size.width(), std::max(origin.x(), visible.x()));
    const int y = std::min(visible.y() + visible.height() - size.height(), std::max(origin.y(), visible.y()));
    return {x, y};
}
}  // namespace

// ---- Window

VTSettingsWindow::VTSettingsWindow(VTSettingsWindowController* controller)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      m_controller(controller) {}

void VTSettingsWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves made while the window is hidden, such as those during construction and restoring, must
    // not overwrite the saved frame.
    if (isVisible()) m_controller->windowDidMove();
}

void VTSettingsWindow::closeEvent(QCloseEvent* event) {
    // Runs before the base handler, so the frame is saved and waiting changes are flushed while
    // the window is still shown.
    m_controller->windowWillClose();
    QWidget::closeEvent(event);  // closing only hides the window
}

// ---- Controller

VTSettingsWindowController& VTSettingsWindowController::shared() {
    if (!sharedController()) {
        // The pointer is set only after the constructor returns, so exists() still answers false
        // while the controller is being built.
        sharedController() = new VTSettingsWindowController;
        // Made anew with the shared objects it works with (see platform/core/SharedInstance.h).
        platform::detail::addSharedInstanceEnd([] {
            // The old controller is handed over before the pointer is cleared, since the call
            // reads it from there; the next shared() then builds a new one.
            platform::detail::keepRetired(sharedController());
            sharedController() = nullptr;
        });
    }
    return *sharedController();
}

bool VTSettingsWindowController::exists() {
    return sharedController() != nullptr;
}

// Lives for the whole run, like its window (never parented, never released).
VTSettingsWindowController::VTSettingsWindowController() : QObject(nullptr) {
    m_window = new VTSettingsWindow(this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(VTLocalizedSettingsString(QStringLiteral("window.title")));
    m_window->setObjectName(QStringLiteral("VTSettings.window"));
    m_window->setAccessibleName(QStringLiteral("VTSettings.window"));
    m_window->setAccessibleDescription(VTLocalizedSettingsString(QStringLiteral("window.title")));
    m_sidebar = new VTSettingsSidebarViewController;
    m_detail = new VTSettingsDetailViewController;
    m_refreshButton = new QPushButton;
    // Measures the sidebar directly because m_sidebarWidth still holds its default of 168 until
    // buildLayout has run.
    const QRect frame = preferredWindowFrame(visibleFrame(QGuiApplication::primaryScreen()), sidebarPreferredWidth(),
                                             QPoint(), true);
    m_window->resize(frame.size());
    if (!placementIgnored()) m_window->move(frame.topLeft());
    buildLayout();
    // Each change of the shared dirty flag updates the button on a later turn.
    connect(&AppPrefsWindowController::sharedPrefsWindowController(), &AppPrefsWindowController::isDirtyChanged, this,
            [this] { QTimer::singleShot(0, this, &VTSettingsWindowController::updateRefreshButton); });
    QTimer::singleShot(0, this, &VTSettingsWindowController::updateRefreshButton);
    // Has to follow buildLayout, which sets the m_sidebarWidth that the fixed size is computed
    // from.
    applyFixedWindowSize();
}

void VTSettingsWindowController::buildLayout() {
    m_sidebar->delegate = this;
    m_sidebarWidth = sidebarPreferredWidth();
    m_sidebar->setFixedWidth(m_sidebarWidth);
    // This 520 and the one-pixel divider are the same numbers that preferredWindowFrame adds to
    // the sidebar width; change them together, or the fixed window size no longer leaves the pane
    // its minimum.
    m_detail->setMinimumWidth(520);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    auto* footer = new QFrame;
    footer->setFixedHeight(44);
    footer->setFrameShape(QFrame::NoFrame);
    footer->setAutoFillBackground(true);
    m_refreshButton->setObjectName(QStringLiteral("VTSettings.refresh"));
    m_refreshButton->setAccessibleName(QStringLiteral("VTSettings.refresh"));
    m_refreshButton->setText(VTLocalizedSettingsString(QStringLiteral("refresh.title")));
    m_refreshButton->setAccessibleDescription(m_refreshButton->text());
    // Ctrl+S in the window (Command-S elsewhere) presses the button while it is enabled.
    auto* save = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), m_window);
    // With this context the shortcut works wherever the keyboard focus is inside the window, and
    // not just on the button.
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [this] {
        if (m_refreshButton->isEnabled()) m_refreshButton->click();
    });
    m_refreshOpacity = new QGraphicsOpacityEffect(m_refreshButton);
    // The button takes ownership of the effect and deletes it with itself, so m_refreshOpacity is
    // a borrowed pointer. Setting another effect on the button would leave it dangling.
    m_refreshButton->setGraphicsEffect(m_refreshOpacity);
    connect(m_refreshButton, &QPushButton::clicked, this, &VTSettingsWindowController::refreshClicked);
    // Comes after the effect is installed, so that the button's first opacity already matches the
    // dirty state.
    updateRefreshButton();

    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 16, 0);
    footerLayout->addStretch(1);
    footerLayout->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->setSpacing(0);
    contentRow->addWidget(m_sidebar);
    contentRow->addWidget(divider);
    // The detail pane has the only stretch in the row and takes all the width left over: in a
    // 920-wide window with a 182-wide sidebar it gets 920 - 182 - 1 = 737.
    contentRow->addWidget(m_detail, 1);
    auto* container = new QVBoxLayout(m_window);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);
    container->addLayout(contentRow, 1);
    container->addWidget(footer);
    bridge().installDragAndDropOnSettingsWindow(m_window);
}

bool VTSettingsWindowController::placementIgnored() {
    // Wayland lets the compositor place windows: keep the size, skip the position.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The width stays 920 until the sidebar passes 399, since 399 + 1 + 520 = 920. When centred is
// true, the point is ignored: a visible area of 1920 by 1040 at (0, 0) gives 920 by 832 at (500,
// 104).
QRect VTSettingsWindowController::preferredWindowFrame(const QRect& visible, int sidebarWidth, const QPoint& point,
                                                       bool centred) {
    const int width = std::max(sidebarWidth + 1 + 520, 920);
    int height = std::max(int(std::floor(0.8 * visible.height())), 480);
    // Applied after the 480 minimum and so stronger than it: for a visible height of 500 the
    // minimum raises 400 to 480, and this line lowers it to 476.
    if (height > visible.height() - 24) height = visible.height() - 24;
    const QSize size(width, height);
    if (centred)
        return {QPoint(visible.x() + (visible.width() - width) / 2, visible.y() + (visible.height() - height) / 2), size};
    return {clampedOrigin(point, size, visible), size};
}

// Depends on the application font and the localized titles, so it can change between
// presentations. A widest title of 140 and a placeholder text of 120 give max(140 + 42, 120 + 52)
// = 182; short texts end at the floor of 168.
int VTSettingsWindowController::sidebarPreferredWidth() {
    const QFontMetricsF system(QApplication::font());
    qreal widest = 0;
    for (const VTSettingsSection& section : settingsCatalog())
        widest = std::max(widest, std::ceil(system.horizontalAdvance(VTLocalizedSettingsString(section.titleKey))));
    QFont small = QApplication::font();
    small.setPointSizeF(13);
    const qreal placeholder =
        std::ceil(QFontMetricsF(small).horizontalAdvance(VTLocalizedSettingsString(QStringLiteral("search.placeholder")))) + 52;
    return std::max(168, int(std::ceil(std::max(widest + 42, placeholder))));
}

// The stored value is a position in the catalog and not an id, so reordering the catalog changes
// which section an old value opens. A negative or too large index falls back to the first section.
QString VTSettingsWindowController::lastShownSectionID() {
    const QList<VTSettingsSection>& sections = settingsCatalog();
    if (sections.isEmpty()) return QStringLiteral("General");
    const qint64 index = settingsDefaults().integerForKey(QStringLiteral("lastPrefsView"));
    return index >= 0 && index < sections.size() ? sections[index].id : sections.first().id;
}

QString VTSettingsWindowController::savedFrameKey() {
    return QStringLiteral("NSWindow Frame VTModernSettingsV4");
}

// Writes "x y width height" separated by single spaces, for example "100 80 920 832".
// restoreWindowFrame accepts exactly four parts, so both have to change together.
void VTSettingsWindowController::saveWindowFrame() {
    const QRect g = m_window->geometry();
    storeWindowState(QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()),
                     savedFrameKey());
}

void VTSettingsWindowController::restoreWindowFrame() {
    // A window already on screen keeps the place the user gave it when Settings is presented
    // again.
    if (m_window->isVisible()) return;
    const QStringList parts = settingsStringValue(savedFrameKey()).split(u' ', Qt::SkipEmptyParts);
    bool restored = false;
    if (parts.size() == 4 && !placementIgnored()) {
        bool okX = false, okY = false;
        const int x = parts[0].toInt(&okX), y = parts[1].toInt(&okY);
        // Both coordinates must be whole numbers. "100 80 920 832" moves the window to (100, 80),
        // while "a 80 920 832" leaves restored false and the window is centred on the primary
        // screen.
        if (okX && okY) {
            m_window->move(x, y);  // the size always follows the current screen
            restored = true;
        }
    }
    if (!restored && !placementIgnored())
        m_window->move(preferredWindowFrame(visibleFrame(QGuiApplication::primaryScreen()), m_sidebarWidth, QPoint(), true)
                           .topLeft());
    // A saved position may belong to a screen that has since changed, so the origin is clamped and
    // the size recomputed here.
    applyFixedWindowSize();
}

// Takes the screen from the window's present origin, so the window has to be moved first and sized
// afterwards. The fixed size sets minimum and maximum alike, which keeps the user from resizing
// it.
void VTSettingsWindowController::applyFixedWindowSize() {
    const QPoint origin = m_window->pos();
    const QRect visible = visibleFrame(screenContainingPoint(origin));
    const QRect frame = preferredWindowFrame(visible, m_sidebarWidth, origin, false);
    m_window->setFixedSize(frame.size());
    if (!placementIgnored()) m_window->move(frame.topLeft());
}

void VTSettingsWindowController::presentWithSectionPage(const std::optional<QString>& page) {
    // Prepares the bridge before any section is filled or shown; windowWillClose relies on each
    // presentation starting a new baseline here.
    bridge().prepareForDisplay();
    restoreWindowFrame();
    applyFixedWindowSize();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_sidebarWidth = sidebarPreferredWidth();
    m_sidebar->setFixedWidth(m_sidebarWidth);
    // A missing page and an unknown one are treated alike: both open the section shown last.
    std::optional<QString> id = page ? settingsSectionID(*page) : std::nullopt;
    displaySection(id ? *id : lastShownSectionID(), std::nullopt, std::nullopt, false);
    bridge().installDragAndDropOnSettingsWindow(m_window);
    updateRefreshButton();
}

// Unlike presentWithSectionPage, an unknown page does nothing here. A visible window only switches
// its section and is not raised or activated; a hidden one goes through the full presentation.
void VTSettingsWindowController::showSectionPage(const QString& page) {
    const std::optional<QString> id = settingsSectionID(page);
    if (!id) return;
    if (m_window->isVisible()) {
        displaySection(*id, std::nullopt, std::nullopt, false);
        return;
    }
    presentWithSectionPage(page);
}

void VTSettingsWindowController::displaySection(const QString& sectionID, const std::optional<QString>& subsectionID,
                                                const std::optional<QString>& settingID, bool highlight) {
    const std::optional<VTSettingsSection> section = settingsSection(sectionID);
    // An unknown id leaves the stored section, the sidebar and the detail pane as they were.
    if (!section) return;
    const QList<VTSettingsSection>& sections = settingsCatalog();
    for (int i = 0; i < sections.size(); ++i)
        if (sections[i].id == sectionID) storeWindowState(qint64(i), QStringLiteral("lastPrefsView"));
    // The section has to be in the detail pane before revealSetting can look for a subsection or
    // setting within it.
    m_detail->showSection(*section);
    m_sidebar->selectSectionID(sectionID);
    m_detail->revealSetting(subsectionID, settingID, highlight);
}

void VTSettingsWindowController::sidebarDidSelectSection(const QString& sectionID) {
    displaySection(sectionID, std::nullopt, std::nullopt, false);
}

void VTSettingsWindowController::sidebarDidSelectSearchResult(const VTSettingsSearchResult& result) {
    // Only an exact match on a single setting is highlighted; any other result just opens its
    // place.
    const bool highlight = result.kind == VTSettingsSearchResultKind::setting && result.exactMatch;
    displaySection(result.sectionID, result.subsectionID, result.settingID, highlight);
}

double VTSettingsWindowController::refreshButtonOpacity() const {
    return m_refreshOpacity ? m_refreshOpacity->opacity() : 1.0;
}

void VTSettingsWindowController::updateRefreshButton() {
    const bool dirty = bridge().isDirty();
    m_refreshButton->setEnabled(dirty);
    if (m_refreshOpacity) m_refreshOpacity->setOpacity(dirty ? 1.0 : 0.55);
}

void VTSettingsWindowController::refreshClicked() {
    bridge().saveAndRefresh();
    // The dirtiness signal updates the button only on a later turn, so it is updated here at once.
    updateRefreshButton();
}

void VTSettingsWindowController::windowDidMove() {
    saveWindowFrame();
}

void VTSettingsWindowController::windowWillClose() {
    // Saves the frame even if the window never moved, so a first position chosen by centring is
    // kept too.
    saveWindowFrame();
    // Changes still waiting reach the previews now; the next presentation starts a new
    // baseline and would otherwise leave them stale.
    if (bridge().isDirty()) {
        bridge().saveAndRefresh();
        updateRefreshButton();
    }
}

// ---- Wiring

void VTInstallSettingsWindowEnvironment() {
    // Works on a copy that is put back as a whole at the end. Entries set earlier are kept, so a
    // host or test can install its own before this call, and a second call does not replace the
    // first one's.
    VTSettingsEnvironment env = VTSettingsEnv();
    if (!env.settingsWindowIsVisible)
        env.settingsWindowIsVisible = [] {
            // Asks exists() first, because shared() would build the whole window just to report
            // that it is not visible.
            return VTSettingsWindowController::exists() && VTSettingsWindowController::shared().window()->isVisible();
        };
    if (!env.settingsWindow)
        env.settingsWindow = [] {
            return VTSettingsWindowController::exists() ? VTSettingsWindowController::shared().window() : nullptr;
        };
    if (!env.showSectionPage)
        env.showSectionPage = [](const QString& page) { VTSettingsWindowController::shared().showSectionPage(page); };
    if (!env.presentWithSectionPage)
        env.presentWithSectionPage = [](const QString& page) {
            VTSettingsWindowController::shared().presentWithSectionPage(page);
        };
    if (!env.presentOstrelSheet)
        env.presentOstrelSheet = [](QWidget* window) { VTOstrelOptionsSheetController::presentFrom(window); };
    if (!env.showTessaryWindow) env.showTessaryWindow = [] { VTTessaryWindowController::shared().showWindow(); };
    if (!env.showExportProfileManagementWindow)
        env.showExportProfileManagementWindow = [](bool createNewProfile) {
            // One window at a time; a closed one goes, so the next opens on the profiles as stored.
            static QPointer<ExportProfileManagementWindowController> open;
            // A closed window is deleted only on a later turn: one opened again before then
            // would go with its new profile's announcement still pending.
            if (open && !open->isVisible()) open = nullptr;
            // Reached with a null pointer on first use, after the window was deleted, or when a
            // closed one was dropped just above. A window still visible is reused.
            if (!open) {
                open = new ExportProfileManagementWindowController;
                // Deletion clears the QPointer by itself, so the static never refers to a window
                // that is gone.
                open->setAttribute(Qt::WA_DeleteOnClose);
                VTSettingsPreferencesBridge* settingsBridge = &VTSettingsPreferencesBridge::shared();
                QObject::connect(open, &ExportProfileManagementWindowController::profileManagementWindowDidUpdateProfiles,
                                 settingsBridge, &VTSettingsPreferencesBridge::profileManagementWindowDidUpdateProfiles);
                QObject::connect(open, &ExportProfileManagementWindowController::profileManagementWindowDidCreateProfile,
                                 settingsBridge, &VTSettingsPreferencesBridge::profileManagementWindowDidCreateProfile);
            }
            // Set on each request, also for a reused window, and before showWindow so that the
            // flag is in place when the window is shown.
            open->shouldCreateNewProfile = createNewProfile;
            open->showWindow();
        };
    VTSetSettingsEnvironment(std::move(env));
    // Installed unconditionally, unlike the environment entries, so each call replaces the hook
    // set before.
    KBLinedJSONView::setDirtyStateHook([] { AppPrefsWindowController::sharedPrefsWindowController().togglePrefsDirty(); });
}

void VTInstallSettingsWindowServices(AppServices& services) {
    VTInstallSettingsWindowEnvironment();
    // The services follow the same rule as the environment: only unset entries are filled.
    if (!services.presentSettings) services.presentSettings = [] { VTSettingsWindowController::shared().present(); };
    if (!services.presentSettingsSection)
        services.presentSettingsSection = [](const QString& section) {
            VTSettingsWindowController::shared().presentWithSectionPage(section);
        };
}
