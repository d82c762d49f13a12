#pragma once
// The preview's context menu, rebuilt on every right-click: the web view's Copy item, then
// the document's commands for the preview, for the element under the pointer (link, image,
// heading, misspelled or repeated word, reading highlight) and for links. Items of later
// subsystems (copy formats, spelling, reading highlights) come from their providers and are
// absent until those land. Main thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/WebView.h"

class MarkdownDocument;
class QAction;
class QMenu;
class QObject;
class VTPreviewNavigation;

// The title of a key of the "PreviewContextMenu" table (English fallbacks built in), and the
// same with its "%@" placeholders filled in order.
QString VTPreviewContextMenuTitle(const QString& key);
QString VTPreviewContextMenuFormattedString(const QString& key, const QStringList& arguments);

namespace VTPreviewContextMenu {

// What one right-click offers.
struct Context {
    platform::WebView::ContextMenuRequest request;
    QString headingId;  // of the heading the click is in ("" when none or it has no id)
    QAction* copyAction = nullptr;
};

// Builds the menu (owned by the caller).
QMenu* build(MarkdownDocument& document, VTPreviewNavigation& navigation, const Context& context,
             QWidget* parent);
// The titles of a menu in order, "-" for a separator and "> " before a submenu's title.
QStringList titles(const QMenu& menu);

// Copy-format items of the export engine (installed at the application's start).
using ItemProvider = std::function<QList<QAction*>(MarkdownDocument&, QObject* parent)>;
void setCopyFormatItemProvider(ItemProvider provider);
// The spelling checker's ignored words for the document (none until proofing lands).
void setIgnoredWordsProvider(std::function<QStringList(MarkdownDocument&)> provider);

// Shows the menu for right-clicks in the window's web view.
void install(MarkdownDocument& document, VTPreviewNavigation& navigation, platform::WebView& view);

}  // namespace VTPreviewContextMenu
