/*
 * Builds the preview's right-click menu for one click. The installed provider first asks the page
 * which heading was clicked, then build syncs the navigation's current element with the click and
 * picks items by that element's type, path and text. Many items only send a named window command,
 * and the others call the document's components or the navigation directly. Later subsystems
 * supply the copy formats and the ignored words through two replaceable providers.
 */
#include "app/document/VTCurrentElement.h"
#include "app/preview/VTPreviewContextMenu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTPageCommands.h"
#include "app/preview/VTPreviewNavigation.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"

QString VTPreviewContextMenuTitle(const QString& key) {
    return VTPreviewContextMenuLocalizedString(key);
}

// Each argument fills the first "%@" still in the text, so the order of the arguments is the order
// of the marks: "Learn %@" with "cat" gives "Learn cat". Arguments left over are dropped, and
// marks left over stay in the text.
QString VTPreviewContextMenuFormattedString(const QString& key, const QStringList& arguments) {
    QString text = VTPreviewContextMenuLocalizedString(key);
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QLatin1String("%@"));
        if (at < 0) break;
        text.replace(at, 2, argument);
    }
    return text;
}

namespace {

// Empty until a subsystem sets it, so callers test it before the call. The same holds for the
// ignored words below.
VTPreviewContextMenu::ItemProvider& copyFormatProvider() {
    static VTPreviewContextMenu::ItemProvider provider;
    return provider;
}

std::function<QStringList(MarkdownDocument&)>& ignoredWordsProvider() {
    static std::function<QStringList(MarkdownDocument&)> provider;
    return provider;
}

// The shortcut modifiers of the menus: Command is Ctrl, Option is Alt, Control is Meta.
constexpr auto kCommand = Qt::ControlModifier;
constexpr auto kOption = Qt::AltModifier;
constexpr auto kControl = Qt::MetaModifier;

// Answers text only for a value that really is a string. QVariant would turn a number into text,
// so a wrongly typed field from the page counts as absent here.
QString stringValue(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Lets the items added next join the group above them. An empty menu, or one ending in an item, is
// left alone.
void removeTrailingSeparator(QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    if (!actions.isEmpty() && actions.last()->isSeparator()) menu.removeAction(actions.last());
}

}  // namespace

namespace VTPreviewContextMenu {

void setCopyFormatItemProvider(ItemProvider provider) {
    // There is one provider at a time; a second call replaces the first.
    copyFormatProvider() = std::move(provider);
}

void setIgnoredWordsProvider(std::function<QStringList(MarkdownDocument&)> provider) {
    ignoredWordsProvider() = std::move(provider);
}

// Lists the menu as plain text in its order: "-" for a separator, "> " before the title of a
// submenu, and the bare title for an item.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else if (action->menu())
            out << QStringLiteral("> ") + action->text();
        else
            out << action->text();
    }
    return out;
}

QMenu* build(MarkdownDocument& document, VTPreviewNavigation& navigation, const Context& context,
             QWidget* parent) {
    // The menu belongs to parent if one is given. The caller receives it filled but not yet shown.
    auto* menu = new QMenu(parent);
    // The items run later, when the document or the navigation may be gone, so their callbacks
    // hold guarded pointers and do nothing in that case.
    QPointer<MarkdownDocument> doc(&document);
    QPointer<VTPreviewNavigation> nav(&navigation);
    // Returns a callback bound to the command's name. The name is captured by value because the
    // callback outlives this function.
    auto command = [doc](const QString& name) {
        return [doc, name] {
            if (doc) VTDocumentCommands::performWindowCommand(*doc, name);
        };
    };
    // The menu is the context object of the connection, so the callback is dropped along with the
    // menu.
    auto add = [menu](const QString& title, std::function<void()> fn) {
        QAction* action = menu->addAction(title);
        QObject::connect(action, &QAction::triggered, menu, [fn] { fn(); });
        return action;
    };
    // Captures by reference, which holds because it is called only while build runs. One of its
    // two calls happens when text is selected and the other when none is, so the formats appear
    // once, higher or lower in the menu.
    auto addCopyFormats = [&] {
        if (copyFormatProvider())
            for (QAction* action : copyFormatProvider()(document, menu)) menu->addAction(action);
    };

    // 1.
    navigation.syncCurrentElementFromContextMenu(context.request);
    // Has to be read after the sync above, or the items would describe the element of an earlier
    // click.
    const QVariantMap element = VTCurrentElement::of(document).currentElement();
    const QString type = stringValue(element, QStringLiteral("type"));
    const bool selected = !context.request.selectedText.isEmpty();
    // 2.
    if (context.copyAction) {
        // QMenu::addAction doesn't take ownership, so the action still belongs to whoever supplied
        // it.
        menu->addAction(context.copyAction);
        menu->addSeparator();
    }
    // 3.
    if (selected) addCopyFormats();
    // 4.
    if (type == QLatin1String("readingHighlight")) {
        // Drops the separator left after the copy action, so the highlight items follow it
        // directly.
        removeTrailingSeparator(*menu);
        // A Boolean or numeric "hasComment" decides by itself, even against the comment's text. If
        // it is missing or has another type, a nonempty "comment" counts as having one.
        const QVariant flag = element.value(QStringLiteral("hasComment"));
        const bool hasComment = flag.typeId() == QMetaType::Bool || flag.typeId() == QMetaType::Double ||
                                        flag.typeId() == QMetaType::Int || flag.typeId() == QMetaType::LongLong
                                    ? flag.toBool()
                                    : !stringValue(element, QStringLiteral("comment")).isEmpty();
        add(reading_mode_localized_string(QStringLiteral("rm.menu.share")),
            command(QStringLiteral("shareCurrentReadingHighlight")));
        // Only the title differs between adding and editing; both run the same command.
        add(reading_mode_localized_string(hasComment ? QStringLiteral("rm.menu.editComment")
                                                     : QStringLiteral("rm.menu.addComment")),
            command(QStringLiteral("editCurrentReadingHighlightComment")));
        // The item is kept but disabled without a comment, so the menu has the same layout for
        // each highlight.
        add(reading_mode_localized_string(QStringLiteral("rm.menu.deleteComment")),
            command(QStringLiteral("deleteCurrentReadingHighlightComment")))
            ->setEnabled(hasComment);
        add(reading_mode_localized_string(QStringLiteral("rm.menu.deleteHighlight")),
            command(QStringLiteral("deleteCurrentReadingHighlight")));
        menu->addSeparator();
    }
    // 5.
    add(VTPreviewContextMenuTitle(QStringLiteral("menu.refresh")), [doc] {
        if (doc) MarkdownDocument::services()->refreshPreview(*doc);
    });
    // 6. The reading modes (their subsystem answers the commands).
    add(QStringLiteral("Speed Read"), command(QStringLiteral("toggleSpeedRead")))
        ->setShortcut(QKeySequence(kControl | kOption | Qt::Key_S));
    add(QStringLiteral("Teleprompter"), command(QStringLiteral("toggleTeleprompter")));
    add(QStringLiteral("Reading Mode"), command(QStringLiteral("toggleReadingMode")))
        ->setShortcut(QKeySequence(kControl | kOption | Qt::Key_R));
    add(QStringLiteral("Book Mode"), command(QStringLiteral("toggleBookMode")));
    // 7.
    add(QStringLiteral("Scroll to Edit"), command(QStringLiteral("toggleScrollToEditForWindow")));
    // 8.
    if (!context.headingId.isEmpty() && !document.filePath().isEmpty()) {
        // Section 8 needs both a heading id and a document with a file path. The id is copied for
        // the callback and also stored as the action's data.
        const QString heading = context.headingId;
        QAction* action = add(VTPreviewContextMenuTitle(QStringLiteral("menu.copyVantryLinkToHeading")),
                              [nav, heading] {
                                  if (nav) nav->copyVantryLinkToHeading(heading);
                              });
        action->setData(heading);
    }
    // 9.
    const bool hasPath = !stringValue(element, QStringLiteral("path")).isEmpty();
    // Offered only when the click hit no element with a path, no link and no media.
    if (!hasPath && context.request.linkUrl.isEmpty() && context.request.mediaUrl.isEmpty())
        add(VTPreviewContextMenuTitle(QStringLiteral("menu.reviewThisFolder")),
            command(QStringLiteral("vt_toggleFolderReviewFromContextMenu")));
    // 10.
    QAction* alternate =
        add(VTPreviewContextMenuTitle(QStringLiteral("menu.newViewIntoCurrentFile")), [doc] {
            if (doc) VTDocumentViews::of(*doc).openAlternateView();
        });
    alternate->setShortcut(QKeySequence(kCommand | Qt::ShiftModifier | Qt::Key_N));
    // Whether another view can be opened is asked when the menu is built, not again at the click.
    alternate->setEnabled(VTDocumentViews::of(document).canOpenAlternateView());
    // 11.
    menu->addSeparator();
    QAction* includes = add(VTPreviewContextMenuTitle(QStringLiteral("menu.showIncludeBoundaries")), [doc] {
        if (doc) VTPageCommands::of(*doc).toggleIncludesChart();
    });
    includes->setShortcut(QKeySequence(kCommand | kControl | Qt::Key_B));
    includes->setCheckable(true);
    // The check mark is read from the page commands for each new menu, so it also follows changes
    // made elsewhere.
    includes->setChecked(VTPageCommands::of(document).showingIncludeChart());
    add(VTPreviewContextMenuTitle(QStringLiteral("menu.toggleMiniMap")), [doc] {
        // Disabled unless the "enableMiniMap" preference is on.
        if (doc) VTPageCommands::of(*doc).toggleMiniMap();
    })->setEnabled(platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enableMiniMap")));
    // 12.
    const QString text = stringValue(element, QStringLiteral("text"));
    // The type is tested before the path, so a repeated or misspelled word gets its word items
    // even if its element also carries a path. Plain text comes last, for elements with neither.
    if (type == QLatin1String("repeatWord")) {
        add(VTPreviewContextMenuTitle(QStringLiteral("menu.ignoreWordPermanently")),
            command(QStringLiteral("addIgnoreWordFromSelectedItem")));
        add(VTPreviewContextMenuTitle(QStringLiteral("menu.ignoreWordTemporarily")),
            command(QStringLiteral("addTemporaryIgnoreWordFromSelectedItem")));
    } else if (type == QLatin1String("spelling")) {
        // The word itself stands in the title, while the command takes no argument and has to find
        // the word on its own.
        add(VTPreviewContextMenuFormattedString(QStringLiteral("menu.ignoreWord"), {text}),
            command(QStringLiteral("ignoreSpellingWord")));
        add(VTPreviewContextMenuFormattedString(QStringLiteral("menu.learnWord"), {text}),
            command(QStringLiteral("learnSpellingWord")));
    } else if (!element.isEmpty() && hasPath) {
        // The resolved path serves the file items, and the raw reference is kept for the tests on
        // web links.
        const QString path = navigation.resolvedFilesystemPathForCurrentElement();
        const QString reference = stringValue(element, QStringLiteral("path"));
        // A file on disk gets the editor and open items. Other references, such as web links and
        // files that don't exist, get the URL items.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            // Adds one item named after the configured editor, or a submenu if none is set. The
            // reference captures are used only during build; the callbacks inside copy what they
            // need.
            auto editorItem = [&](const QString& key, const QString& withKey, const QString& selectKey,
                                  int role, std::function<void()> edit) {
                const QString editor = platform::UserDefaults::standardUserDefaults().stringForKey(key);
                // With "externalImageEditor" set to "Paint", the item has that name in its title
                // and runs edit directly.
                if (!editor.isEmpty()) {
                    add(VTPreviewContextMenuFormattedString(withKey, {editor}), edit);
                    return;
                }
                // The picker of a later subsystem; until then the chooser opens.
                QMenu* picker = menu->addMenu(VTPreviewContextMenuTitle(selectKey));
                // The role tells the chooser which editor is being picked: 2 for annotation and 1
                // for image editing, as passed in the calls below.
                QObject::connect(picker->addAction(QStringLiteral("Other…")), &QAction::triggered, menu,
                                 [doc, role, path] {
                                     if (doc)
                                         VTExternalApplications::presentExternalAppPickerForRole(*doc, role,
                                                                                                 path, {});
                                 });
            };
            if (navigation.currentContextMenuElementIsImage())
                editorItem(QStringLiteral("externalMarkupEditor"), QStringLiteral("menu.annotateWithApp"),
                           QStringLiteral("menu.selectAnnotationEditor"), 2, [nav] {
                               if (nav) nav->editCurrentElementInMarkupEditor();
                           });
            // Not covered by the image test above, which guards only the annotation item, so this
            // one appears for any file found on disk.
            editorItem(QStringLiteral("externalImageEditor"), QStringLiteral("menu.editWithApp"),
                       QStringLiteral("menu.selectImageEditor"), 1, [nav] {
                           if (nav) nav->editCurrentElementInImageEditor();
                       });
            QString app = MarkdownDocument::services()->defaultApplicationNameForFile(path);
            // Stands in when the system names no application for the file, so the title is not
            // left with a gap.
            if (app.isEmpty()) app = QStringLiteral("File Manager");
            add(VTPreviewContextMenuFormattedString(QStringLiteral("menu.openInApp"), {app}), [nav] {
                if (nav) nav->openCurrentElementInApp();
            });
            // Named as the Preview menu names it.
            add(QStringLiteral("Reveal in File Manager"), [nav] {
                if (nav) nav->revealCurrentElementInFinder();
            });
        } else {
            // Offered for any reference that is no file on disk; the items after it need an http
            // or https address.
            add(VTPreviewContextMenuTitle(QStringLiteral("menu.copyURL")), [doc] {
                if (doc) VTPageCommands::of(*doc).copyCurrentElementPathAsURL();
            });
            if (reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"))) {
                add(VTPreviewContextMenuTitle(QStringLiteral("menu.markdownifyURL")), [nav] {
                    if (nav) nav->markdownifyCurrentLinkURL();
                });
                // The browser is asked for this particular address, and its name goes into the
                // title. Without a name the general title is used.
                const QString browser = VTPreviewNavigation::getDefaultBrowser(reference);
                add(browser.isEmpty()
                        ? VTPreviewContextMenuTitle(QStringLiteral("menu.openInBrowser"))
                        : VTPreviewContextMenuFormattedString(QStringLiteral("menu.openInBrowserNamed"), {browser}),
                    [nav] {
                        if (nav) nav->openCurrentLinkInBrowser();
                    });
            }
        }
    } else if (!text.isEmpty()) {
        // Stays empty while no subsystem has set the provider, and then only the unlearn item is
        // added.
        const QStringList ignored = ignoredWordsProvider() ? ignoredWordsProvider()(document) : QStringList();
        // The comparison is exact, including case: "Cat" is not found by an ignored "cat".
        if (ignored.contains(text))
            add(VTPreviewContextMenuFormattedString(QStringLiteral("menu.unignoreWord"), {text}),
                command(QStringLiteral("unignoreSpellingWord")));
        add(VTPreviewContextMenuTitle(QStringLiteral("menu.unlearnSpelling")),
            command(QStringLiteral("unlearnSpellingWord")));
    }
    // 13.
    QAction* comments = add(VTPreviewContextMenuTitle(QStringLiteral("menu.showComments")), [doc] {
        if (!doc) return;
        VTProofingSwitches& switches = VTProofingSwitches::of(*doc);
        // The new value comes from the switch at the time of the click, not from the check mark,
        // so it is right even if the state changed while the menu was open.
        switches.setShowComments(!switches.showComments());
    });
    comments->setCheckable(true);
    // Set when the menu is built, so the mark shows the document's current state; the dim links
    // item below works the same way.
    comments->setChecked(VTProofingSwitches::of(document).showComments());
    // 14.
    if (!selected) addCopyFormats();
    // 15.
    add(VTPreviewContextMenuTitle(QStringLiteral("menu.validateAllLinks")), [doc] {
        if (doc) VTPageCommands::of(*doc).checkAllLinks();
    });
    QAction* dim = add(VTPreviewContextMenuTitle(QStringLiteral("menu.dimLinks")), [doc] {
        if (!doc) return;
        VTProofingSwitches& switches = VTProofingSwitches::of(*doc);
        switches.setDimLinks(!switches.dimLinks());
    });
    dim->setCheckable(true);
    dim->setChecked(VTProofingSwitches::of(document).dimLinks());
    add(VTPreviewContextMenuTitle(QStringLiteral("menu.highlightKeywords")),
        command(QStringLiteral("runJavaScriptHighlighter")));
    return menu;
}

// Keeps guarded pointers only, so the provider held by the view doesn't keep the document or the
// navigation alive.
void install(MarkdownDocument& document, VTPreviewNavigation& navigation, platform::WebView& view) {
    QPointer<MarkdownDocument> doc(&document);
    QPointer<VTPreviewNavigation> nav(&navigation);
    QPointer<platform::WebView> web(&view);
    view.setContextMenuProvider([doc, nav, web](const platform::WebView::ContextMenuRequest& request,
                                                std::function<void(QMenu*)> show) {
        // Returning without calling show means that no menu appears.
        if (!doc || !nav || !web) return;
        // The heading the click is in comes from the page.
        web->runJavaScript(
            QStringLiteral("(window.Vantry && Vantry.document.contextMenuHeadingId) ? "
                           "Vantry.document.contextMenuHeadingId() : ''"),
            [doc, nav, web, request, show](const QVariant& answer) {
                // The script's answer arrives later, so the three pointers are checked again; a
                // window closed in between shows no menu.
                if (!doc || !nav || !web) return;
                Context context;
                context.request = request;
                // The script answers an empty string if the page has no such function. An empty
                // id, or an answer that is not text, leaves out the heading link item.
                context.headingId = answer.typeId() == QMetaType::QString ? answer.toString() : QString();
                context.copyAction = web->copyAction();
                // The web view becomes the menu's parent and so its owner, and show is handed the
                // finished menu.
                show(build(*doc, *nav, context, web));
            });
    });
}

}  // namespace VTPreviewContextMenu
