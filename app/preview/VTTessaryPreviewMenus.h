#pragma once
// The per-view rule overrides in the window's menus and status bar: the Preview menu's
// "Enable Custom Rule" (rules whose condition names the manually-enabled criterion) and
// "Custom Rule Override" (one pinned "Process" rule, or none), the File menu's "New View into
// Current File", and the override button of the status bar that shows whether overrides are
// configured, active or suspended and toggles the suspension.
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolButton>

#include "app/document/VTDocumentViewCoordinator.h"

class MarkdownDocument;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace VTTessaryPreviewMenus {

constexpr int kEnableMenuTag = 92001;
constexpr int kOverrideMenuTag = 92002;
constexpr int kNewViewTag = 92003;

// Rebuilds both submenus for the document (none: every item disabled, "None (automatic)"
// checked) from the rules in order.
void build(QMenu* enableMenu, QMenu* overrideMenu, MarkdownDocument* document,
           const QList<VTDocumentViewEnvironment::TessaryRule>& rules);
// The same with the shared rules.
void build(QMenu* enableMenu, QMenu* overrideMenu, MarkdownDocument* document);

// The three menu actions.
void toggleManualRule(MarkdownDocument* document, const QString& ruleID);
void setPinnedRule(MarkdownDocument* document, const QString& ruleID);
void clearPinnedRule(MarkdownDocument* document);

// Puts the two submenus into the "Preview" menu (after the rules-window item, else at its
// end) and "New View into Current File" into the "File" menu (after "Open…", else at its end)
// of the menu bar, once; the submenus are rebuilt for the document whenever they open.
struct Installed {
    QMenu* enableMenu = nullptr;
    QMenu* overrideMenu = nullptr;
    QAction* newViewItem = nullptr;
};
Installed install(QMenuBar* menuBar, MarkdownDocument* document);

// A text of the override button ("tip.tessaryOverride…").
QString tipText(const char* key);
// The tooltip of the override button.
QString overrideButtonTooltip(MarkdownDocument* document);
// The button's frame beside its anchor: 20 x 20, 6 points to the anchor's left, centred on it.
QRect overrideButtonFrame(const QRect& anchor);
// The branch icon in the colour; `filled` gives the alternate (on) image.
QIcon branchIcon(const QColor& colour, bool filled);

}  // namespace VTTessaryPreviewMenus

// The status bar's override button (toggles the suspension of the overrides).
class VTTessaryOverrideButton : public QToolButton {
    Q_OBJECT
  public:
    static constexpr double kSuspendedOpacity = 0.55;

    VTTessaryOverrideButton(MarkdownDocument* document, QStatusBar* statusBar);

    // Shows, hides and styles the button for the document's overrides.
    void updateIndicator();
    // Places it beside the leftmost visible button or pop-up of the status bar.
    void layoutInStatusBar();
    QWidget* layoutAnchor() const;
    double opacity() const { return m_opacity; }
    QColor tint() const { return m_tint; }

  private:
    QPointer<MarkdownDocument> m_document;
    QPointer<QStatusBar> m_statusBar;
    double m_opacity = 1.0;
    QColor m_tint;
};
