// The preview style of a document, its menus and shortcuts, the stylesheet hand-off to the
// render, outline mode, the screenplay flag and the window's stored state, over a small style
// list of the test's own.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/document/DocumentStateManager.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/preview/VTStyleMenus.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/processing/FrontEndServices.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// The cases of this file and of the window-state file swap the document, front-end and style
// services for their own; each gives back what it started with, so that a later case in the same
// process still has the real renders.
class ServicesRestorer : public ::testing::EmptyTestEventListener {
    // Set when a test starts and read when it ends, so services are put back just for tests whose
    // services were stored.
    bool m_active = false;
    // These shared pointers keep the earlier services alive while a test has its own installed in
    // their place.
    std::shared_ptr<VTDocumentServices> m_document;
    std::shared_ptr<const processing::FrontEndServices> m_frontEnd;
    std::shared_ptr<VTDocumentStyleEnvironment> m_style;
    // The file is recognised by the end of its source path, as the leading folders depend on how
    // it was compiled. Renaming either file without changing its name here would stop the
    // restoring without any error.
    static bool swapsServices(const ::testing::TestInfo& info) {
        const QString file = QString::fromUtf8(info.file());
        return file.endsWith(QLatin1String("test_preview_style.cpp")) ||
               file.endsWith(QLatin1String("test_window_state.cpp"));
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        m_active = swapsServices(info);
        if (!m_active) return;
        m_document = MarkdownDocument::services();
        m_frontEnd = processing::frontEndServices();
        m_style = VTDocumentStyleEnvironment::shared();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!m_active) return;
        MarkdownDocument::setServices(m_document);
        // This setter takes the services by reference, so a null pointer cannot be handed back
        // through it. The other two setters take the pointer as it is.
        if (m_frontEnd) processing::setFrontEndServices(*m_frontEnd);
        VTDocumentStyleEnvironment::setShared(m_style);
        m_active = false;
    }
};
// The bool exists for its initializer, which runs during static initialization and so registers
// the listener before any test starts. The listener list owns the object and deletes it.
const bool g_servicesRestored = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ServicesRestorer);
    return true;
}();

constexpr qint64 kNotFound = VTPreviewStyleState::kStyleNotFound;

using platform::defaults;

// A built-in entry carries its resource name under "bundleResource" and a custom one its file
// under "path"; the other key is absent, not empty.
QVariantMap entry(const QString& id, const QString& name, const QString& resourceOrPath,
                  bool builtin, bool enabled = true) {
    QVariantMap e{{"identifier", id}, {"name", name}, {"isBuiltin", builtin}, {"enabled", enabled}};
    e.insert(builtin ? "bundleResource" : "path", resourceOrPath);
    return e;
}

// The test's style list: four built-ins with real stylesheets, then what a test adds.
class TestStyles : public processing::StyleManager {
  public:
    // The position is the style number the tests use: 0 Alpine, 1 Ink, 2 Meadow, 3 GitHub.
    // Reordering the list would break their expectations; additions belong at the end.
    QVariantList entries{entry("b-alpine", "Alpine", "alpine", true),
                         entry("b-ink", "Ink", "ink", true),
                         entry("b-meadow", "Meadow", "meadow", true),
                         entry("b-github", "GitHub", "github", true)};
    // Returns the present list on each call, so a test can still change the entries after the
    // manager is installed.
    QVariantList orderedEntries() override { return entries; }
};

// Replaces the whole set of front-end services, with the other members left at their defaults. The
// returned pointer is the installed object itself, which lets a test edit its entries.
std::shared_ptr<TestStyles> installStyles() {
    auto styles = std::make_shared<TestStyles>();
    processing::FrontEndServices services;
    services.styleManager = styles;
    processing::setFrontEndServices(services);
    return styles;
}

// Counts renders instead of running them; a hook may act during one.
class RecordingServices : public VTDocumentServices {
  public:
    int renders = 0;
    // Runs after the render is counted and before it is reported finished, so it sees the document
    // in the middle of a render.
    std::function<void(MarkdownDocument&)> duringRender;
    void startRender(MarkdownDocument& document) override {
        ++renders;
        if (duringRender) duringRender(document);
        // Success is reported before this call returns, so a test can check the result of a render
        // at once without waiting.
        VTRenderCompletion::of(document).vtProcessorOperationDidFinish(true);
    }
};

// The caller shares the installed object and uses it to read the render count or to set the hook.
std::shared_ptr<RecordingServices> installServices() {
    auto services = std::make_shared<RecordingServices>();
    MarkdownDocument::setServices(services);
    return services;
}

class Teleprompter : public VTDocumentStyleEnvironment {
  public:
    bool teleprompterActive(const MarkdownDocument&) override { return true; }
};

class Tabbing : public VTDocumentStyleEnvironment {
  public:
    // Empty until a test sets it, which tells the caller that no tabbing mode is known.
    std::optional<qint64> mode;
    std::optional<qint64> documentTabbingMode() override { return mode; }
};

// A document on a real file, so it keeps state.
std::unique_ptr<MarkdownDocument> documentFor(const QString& name) {
    // The file is written before the document is pointed at it, and the three setters below get
    // the same path. Saved state is looked up by the file's URL, so tests that need separate state
    // pass separate names.
    const QString path = writeFile(scratchDir() + "/" + name, "# Doc\n");
    auto doc = std::make_unique<MarkdownDocument>();
    doc->setFileURL(QUrl::fromLocalFile(path));
    doc->setBaseURL(QUrl::fromLocalFile(path));
    doc->setOrigDoc(path);
    return doc;
}

// Asks the manager that is installed at the moment, so a test must install its styles first.
QString builtin(const QString& name) {
    return processing::frontEndServices()->styleManager->builtinStylesheetPath(name);
}

}  // namespace

TEST(PreviewStyle, StyleNumbersTurnIntoStylesheetsAndDefaults) {
    auto styles = installStyles();
    installServices();
    // A disabled entry keeps its place in the list, so GitHub stays number 3 and the two custom
    // styles added below become 4 and 5.
    styles->entries[2] = entry("b-meadow", "Meadow", "meadow", true, false);  // disabled
    const QString custom = writeFile(scratchDir() + "/mine.css", "p{color:red}");
    styles->entries << entry("c-mine", "Mine", custom, false)
                    << entry("c-gone", "Gone", scratchDir() + "/gone.css", false);
    // With an empty path here, the 1000 case could pass by comparing nothing with nothing.
    ASSERT_FALSE(builtin("vthelpstyle").isEmpty());
    struct Case {
        qint64 number;
        QString css;          // expected cssPath; "unchanged": as before
        qint64 defaultStyle;  // expected defaultPreviewStyle (7: untouched)
        QVariant hasCustom;   // expected hasCustomCSSPath (invalid: untouched, true)
    };
    // Numbers 2 and 5 both end at Alpine for different reasons. Disabled style 2 also rewrites the
    // default from 7 to 0, while number 5, whose file is missing, leaves the default at 7. Number
    // 9999 empties the path and clears the custom flag, and 1001 leaves the path alone.
    const QList<Case> cases{
        {1, builtin("ink"), 7, false},
        {9999, "", 7, false},
        {1000, builtin("vthelpstyle"), 7, QVariant()},
        {1001, "unchanged", 7, QVariant()},
        {2, builtin("alpine"), 0, false},  // disabled: the first enabled one, now the default
        {4, custom, 7, true},
        {5, builtin("alpine"), 7, QVariant()},  // file missing: falls back for this document only
    };
    for (const Case& c : cases) {
        auto doc = documentFor("styles.md");
        // The settings outlive the document, so each round sets them again. The list ends at 5, so
        // 7 is no valid style and any write to the default shows up.
        defaults().setInteger(7, "defaultPreviewStyle");
        defaults().setBool(true, "hasCustomCSSPath");
        defaults().setObject(custom, "customCSSPath");
        // A path that no style in the list has, so an untouched path can be told from a newly
        // chosen one.
        VTPreviewStyleState::of(*doc).setCssPath("/before.css");
        VTDocumentPreviewStyle::of(*doc).setPreviewStyle(c.number);
        if (c.css == "unchanged") {
            EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), "/before.css") << c.number;
            EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), kNotFound)
                << c.number;
        } else {
            EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), c.css) << c.number;
            // The active index keeps the number that was asked for even after a fallback: number 2
            // shows Alpine and still reads 2, not 0.
            EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), c.number)
                << c.number;
        }
        EXPECT_EQ(defaults().integerForKey("defaultPreviewStyle"), c.defaultStyle) << c.number;
        EXPECT_EQ(defaults().boolForKey("hasCustomCSSPath"),
                  c.hasCustom.isValid() ? c.hasCustom.toBool() : true)
            << c.number;
        // Once the custom flag is off the stored custom path is not checked; in the other cases it
        // must still be there.
        if (!c.hasCustom.isValid() || c.hasCustom.toBool()) {
            EXPECT_EQ(defaults().stringForKey("customCSSPath"), custom) << c.number;
        }
    }
}

namespace {

class LegacyStyles : public TestStyles {
  public:
    // Number 50 is mapped to Ink, and an empty map says that a number has no legacy entry.
    QVariantMap entryForLegacyStyleNumber(qint64 number) override {
        return number == 50 ? entries[1].toMap() : QVariantMap();
    }
};

}  // namespace

TEST(PreviewStyle, NumbersPastTheListFallBackInOrder) {
    auto styles = std::make_shared<LegacyStyles>();
    processing::FrontEndServices services;
    services.styleManager = styles;
    processing::setFrontEndServices(services);
    installServices();
    auto doc = documentFor("legacy.md");
    // Starts at 2 so that the legacy step is seen to write 1, the index of Ink, and not the number
    // 50.
    defaults().setInteger(2, "defaultPreviewStyle");
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(50);  // the legacy entry, stored as the default by its index
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("ink"));
    EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), 50);
    EXPECT_EQ(defaults().integerForKey("defaultPreviewStyle"), 1);
    // Makes GitHub the active identifier. Number 60 is neither in the list nor a legacy number, so
    // that identifier decides the next call.
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(3);
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(60);  // the active identifier's entry
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("github"));
    // A new document has no active identifier, so 60 goes one step further to the default. That is
    // 1 since the legacy step above, hence Ink.
    auto fresh = documentFor("fresh.md");
    VTDocumentPreviewStyle::of(*fresh).setPreviewStyle(60);  // the resolved default
    EXPECT_EQ(VTPreviewStyleState::of(*fresh).cssPath(), builtin("ink"));
    EXPECT_EQ(VTPreviewStyleState::of(*fresh).activePreviewStyleIndex(), 60);
}

TEST(PreviewStyle, NothingChangesWhileTheTeleprompterRuns) {
    installStyles();
    installServices();
    auto doc = documentFor("prompter.md");
    // Style, button and menu are set up before the teleprompter environment goes in, because
    // afterwards a style change would be refused.
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(3);
    auto popup = std::make_unique<VTStylePopupButton>();
    VTDocumentPreviewStyle::of(*doc).setPreviewStyleButton(popup.get());
    popup->setStyleMenu(VTStyleMenus::styleMenu("previewStyleChanged:"));
    popup->selectItemWithTag(3);
    VTDocumentStyleEnvironment::setShared(std::make_shared<Teleprompter>());
    // Three ways in are tried: by number, by a user's index and by a menu item. Each one asks for
    // something other than style 3, so any that got through would show in the checks.
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(9999);
    VTDocumentPreviewStyle::of(*doc).applyPreviewStyleChangeWithIndex(1);
    VTDocumentPreviewStyle::of(*doc).previewStyleChanged(popup->items().at(0));
    VTDocumentStyleEnvironment::setShared(nullptr);
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("github"));
    EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), 3);
    EXPECT_EQ(popup->selectedTag(), 3);
}

TEST(StyleMenus, ShortcutsFollowTheCommandNumberRule) {
    auto styles = installStyles();
    styles->entries.clear();
    // One of the 32 styles is disabled, which leaves 31, more than the rows of ten digit keys can
    // serve.
    for (int i = 0; i < 32; ++i)
        styles->entries << entry(QString("s%1").arg(i), QString("S%1").arg(i), "alpine", true, i != 5);
    auto tabbing = std::make_shared<Tabbing>();
    VTDocumentStyleEnvironment::setShared(tabbing);
    // Builds a new menu on each call, so it picks up the settings of that moment, and owns it
    // until the keys are read. The tag range keeps the style items and drops separators and
    // special items such as 9999.
    const auto shortcuts = [] {
        std::unique_ptr<QMenu> menu(VTStyleMenus::styleMenu("previewStyleChanged:"));
        QStringList keys;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->property("tag").toLongLong() >= 0 && a->property("tag").toLongLong() < 999)
                keys << a->shortcut().toString(QKeySequence::PortableText);
        return keys;
    };
    tabbing->mode = 2;
    defaults().setBool(false, "useCommandNumberForStyles");
    QStringList keys = shortcuts();
    ASSERT_EQ(keys.size(), 31);  // the disabled style is left out
    // Ten styles get Ctrl+Alt with 1 to 9 and then 0, the next ten Meta+Ctrl, and the 21st gets
    // nothing. Index 10 is style s11, because the disabled s5 uses up no key. In Qt's portable
    // text Ctrl is the Command key on macOS.
    EXPECT_EQ(keys[0], "Ctrl+Alt+1");
    EXPECT_EQ(keys[9], "Ctrl+Alt+0");
    EXPECT_EQ(keys[10], "Meta+Ctrl+1");
    EXPECT_EQ(keys[20], "");
    defaults().setBool(true, "useCommandNumberForStyles");
    keys = shortcuts();
    // The Command row holds nine styles, indexes 0 to 8, so Ctrl+Alt+1 moves to index 9 and
    // Ctrl+Alt+0 to 18.
    EXPECT_EQ(keys[0], "Ctrl+1");
    EXPECT_EQ(keys[9], "Ctrl+Alt+1");
    EXPECT_EQ(keys[18], "Ctrl+Alt+0");
    // 9 + 10 + 10 styles have a shortcut, which leaves two of the 31 without one. A null string
    // compares equal to an empty one in Qt, so the count finds them.
    EXPECT_EQ(keys.size() - keys.count(QString()), 29);
    // Tabbing mode 0 gives the Command row to styles as well.
    defaults().setBool(false, "useCommandNumberForStyles");
    tabbing->mode = 0;
    EXPECT_EQ(shortcuts()[0], "Ctrl+1");
    VTDocumentStyleEnvironment::setShared(nullptr);

    // The export panel's menu: no manage item, no action on style items, the none item acts.
    std::unique_ptr<QMenu> panel(VTStyleMenus::styleMenu(QString()));
    const QList<QAction*> items = panel->actions();
    // This tag is the number that setPreviewStyle takes for no stylesheet.
    EXPECT_EQ(items.last()->property("tag").toLongLong(), 9999);
    EXPECT_EQ(items.last()->property("vtAction").toString(), "previewStyleChanged:");
    EXPECT_EQ(items.first()->property("vtAction").toString(), "");
}

TEST(StyleSources, UserChangePinsTheStylesheetForOneRender) {
    auto styles = installStyles();
    auto services = installServices();
    auto doc = documentFor("pin.md");
    auto popup = std::make_unique<VTStylePopupButton>();
    VTDocumentPreviewStyle::of(*doc).setPreviewStyleButton(popup.get());
    // The starting style differs from both the user's choice, 3, and the nested attempt, 2, so the
    // checks can tell which one won.
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(1);
    QStringList seen;
    // The pinned path answers the first time only; a nested change is ignored meanwhile.
    services->duringRender = [&](MarkdownDocument& d) {
        VTDocumentPreviewStyle::of(d).setPreviewStyle(2);
        VTPreviewStyleState::of(d).setCssPath("/elsewhere/other.css");
        // The two reads must happen left to right, which C++17 guarantees for this operator. The
        // first takes the pinned GitHub path and uses it up; the second gets the path set directly
        // on the line above.
        seen << VTPreviewStyleState::of(d).cssPathForProcessorOperation()
             << VTPreviewStyleState::of(d).cssPathForProcessorOperation();
    };
    VTDocumentPreviewStyle::of(*doc).applyPreviewStyleChangeWithIndex(3);
    // Two answers mean that the hook ran for exactly one render, and the indexing below needs them
    // both.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], builtin("github"));
    EXPECT_EQ(seen[1], "/elsewhere/other.css");
    EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), 3);
    EXPECT_EQ(popup->selectedTag(), 3);  // the lazily built menu, selected
    // The path is compared in normalized form, so the detour through ".." still matches. An empty
    // path matches nothing.
    EXPECT_TRUE(VTPreviewStyleState::of(*doc).matchesActiveOrPinnedPreviewCSSPath(
        "/elsewhere/../elsewhere/other.css"));
    EXPECT_FALSE(VTPreviewStyleState::of(*doc).matchesActiveOrPinnedPreviewCSSPath(""));
    // The user's choice is saved in the document's state.
    const auto state = DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(
        doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false);
    ASSERT_TRUE(state);
    // A built-in style is stored by tag and identifier, with its path left empty.
    EXPECT_EQ(state->value("previewStyleTag").toLongLong(), 3);
    EXPECT_EQ(state->value("previewStyleIdentifier").toString(), "b-github");
    EXPECT_EQ(state->value("previewStylePath").toString(), "");
}

TEST(StyleSources, MetadataStyleHoldsForTheRenderOnly) {
    auto styles = installStyles();
    installServices();
    auto doc = documentFor("meta.md");
    defaults().setInteger(2, "defaultPreviewStyle");
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(2);
    // Cleared because choosing a style can set it; the true value checked below then comes from
    // the embedded style.
    doc->renderTexts().setPendingStyleFullHTMLLoad(false);
    // The name is matched without regard to case or surrounding spaces, so this finds Alpine at
    // index 0.
    VTPreviewStyleState::of(*doc).setEmbeddedStyle("  ALPINE ");
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("alpine"));
    EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), 0);
    EXPECT_TRUE(doc->renderTexts().pendingStyleFullHTMLLoad());
    EXPECT_EQ(doc->renderTexts().processorPreviewCSSPath(), builtin("alpine"));
    // The default still reads 2 and no state was saved for the document, so a style named in the
    // text does not replace the user's own choice.
    EXPECT_EQ(defaults().integerForKey("defaultPreviewStyle"), 2);
    EXPECT_FALSE(DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(
        doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false));
    // Named again with no full load pending: nothing (no reload loop).
    doc->renderTexts().setPendingStyleFullHTMLLoad(false);
    // Uses up the path held for the processor. The empty path checked below then shows that naming
    // the same style again did not set a new one.
    VTPreviewStyleState::of(*doc).cssPathForProcessorOperation();
    VTPreviewStyleState::of(*doc).setEmbeddedStyle("alpine");
    EXPECT_FALSE(doc->renderTexts().pendingStyleFullHTMLLoad());
    EXPECT_TRUE(doc->renderTexts().processorPreviewCSSPath().isEmpty());
    // Unknown names change nothing.
    VTPreviewStyleState::of(*doc).setEmbeddedStyle("no such style");
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("alpine"));
}

TEST(OutlineMode, RefreshesOnceAndFollowsListedExtensions) {
    installStyles();
    auto services = installServices();
    auto doc = documentFor("notes.md");
    QAction none, decimal, apa;
    // The order matches the outline numbers: 0 none, 1 decimal, 2 apa.
    VTPreviewOutline::of(*doc).setOutlineModeMenuItems(&none, &decimal, &apa);
    VTPreviewOutline::of(*doc).setOutlineStyle(1, true);
    // Asking for the mode that is already set starts no second render, although the flag asks for
    // one.
    VTPreviewOutline::of(*doc).setOutlineStyle(1, true);
    EXPECT_EQ(services->renders, 1);
    EXPECT_TRUE(decimal.isChecked());
    EXPECT_FALSE(none.isChecked());
    // With false the mode and the check marks change at once and the render count stays at 1.
    VTPreviewOutline::of(*doc).setOutlineStyle(2, false);
    EXPECT_TRUE(apa.isChecked());
    EXPECT_EQ(services->renders, 1);

    // Extensions are listed without the dot and compared with regard to case: list.taskpaper turns
    // decimal outline on and list.TaskPaper does not.
    defaults().setObject(QVariantList{"taskpaper"}, "outlineModeExtensions");
    auto lower = documentFor("list.taskpaper");
    VTPreviewOutline::of(*lower).testForOutlineExtension();
    EXPECT_TRUE(VTDocumentSettings::of(*lower).outlineModeDecimal());
    auto upper = documentFor("list.TaskPaper");
    VTPreviewOutline::of(*upper).testForOutlineExtension();
    EXPECT_FALSE(VTDocumentSettings::of(*upper).outlineMode());
    // A stored outline choice stands.
    auto stored = documentFor("kept.taskpaper");
    // Off is a choice too: once saved, it wins over the listed extension, which would otherwise
    // turn outline on.
    VTPreviewOutline::of(*stored).setOutlineStyle(0, false);
    VTDocumentWindowState::of(*stored).saveOutlineModeForCurrentDocument();
    VTPreviewOutline::of(*stored).testForOutlineExtension();
    EXPECT_FALSE(VTDocumentSettings::of(*stored).outlineMode());
}

TEST(ScreenplayFlag, ClearingRestoresTheEarlierStyle) {
    installStyles();
    installServices();
    auto doc = documentFor("play.md");
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(3);
    VTPreviewOutline::of(*doc).setIsFountainDocument(true);
    // While the flag is set, another style number does not bring in its stylesheet: the path is
    // Fountain's and not Ink's.
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(1);
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("Fountain"));
    VTPreviewOutline::of(*doc).setIsFountainDocument(true);  // twice: the remembered style stays
    // Still 3, the style from before the flag, and not the 1 chosen while it was set.
    EXPECT_EQ(VTDocumentWindowState::of(*doc).savedPreviewStyleBeforeFountain(), 3);
    VTPreviewOutline::of(*doc).setIsFountainDocument(false);
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("github"));
    defaults().setInteger(2, "defaultPreviewStyle");
    VTPreviewOutline::of(*doc).setIsFountainDocument(true);
    // Set after the flag, because turning the flag on stores the style to return to. With -1
    // nothing is remembered, so clearing the flag falls back to the default, 2, which is Meadow.
    VTDocumentWindowState::of(*doc).setSavedPreviewStyleBeforeFountain(-1);
    VTPreviewOutline::of(*doc).setIsFountainDocument(false);
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("meadow"));
}
