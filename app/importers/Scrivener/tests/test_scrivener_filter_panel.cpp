// The binder filter panel under offscreen Qt: folder states, clicks, section and bulk choices,
// placement beside the document window, closing; and the two link utilities.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <QWidget>

#include "app/importers/Scrivener/ScrivenerText.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"

namespace {

// Builds one binder entry and derives its flags from the type string, so a test needs only a uuid,
// a type and children. The title repeats the uuid.
std::shared_ptr<ScrivenerBinderItem> item(const QString& uuid, const QString& type,
                                          QList<std::shared_ptr<ScrivenerBinderItem>> children = {},
                                          bool include = true) {
    auto i = std::make_shared<ScrivenerBinderItem>();
    i->uuid = uuid;
    i->title = uuid;
    i->type = type;
    // "Folder", "DraftFolder" and "ResearchFolder" all end in "Folder" and count as folders.
    // "TrashFolder" is excluded by name, which leaves it unselectable too, since the next line
    // builds on this flag.
    i->isFolder = type.endsWith(QLatin1String("Folder")) && type != QLatin1String("TrashFolder");
    i->isSelectable = i->isFolder || type == QLatin1String("Text");
    // Section roots are folders and therefore selectable as well, so code that withholds their
    // checkbox has to look at this flag, not at isSelectable.
    i->isBinderSectionRoot = type == QLatin1String("DraftFolder") || type == QLatin1String("ResearchFolder");
    i->includeInCompile = include;
    i->children = std::move(children);
    return i;
}

struct FilterPanelTest : ::testing::Test {
    // Declared before draft because members are initialized in declaration order and draft's
    // initializer puts this pointer in its children. Both then share one object, so folder.get()
    // is the very entry the panel was given.
    std::shared_ptr<ScrivenerBinderItem> folder =
        item("F", "Folder", {item("T1", "Text"), item("T2", "Text"), item("N", "Image")});
    std::shared_ptr<ScrivenerBinderItem> draft = item("DRAFT", "DraftFolder", {folder, item("T3", "Text")});
    std::shared_ptr<ScrivenerBinderItem> research = item("RES", "ResearchFolder", {item("R1", "Text")});
    ScrivenerFilterPanelController panel;

    // Runs before each test on a fresh fixture. The starting choice holds the folder's own uuid
    // and one of its two texts.
    void SetUp() override { panel.setBinderSections({draft, research}, {"T1", "F"}); }
};

}  // namespace

TEST_F(FilterPanelTest, FolderStatesFollowTheirTextDocuments) {
    // T1 is chosen and T2 is not, so the state is partial even though "F" itself is in the set.
    // The image N has no say in it.
    EXPECT_EQ(panel.checkboxStateForItem(folder.get()), Qt::PartiallyChecked);
    EXPECT_EQ(panel.rowForItem(folder.get())->checkState(0), Qt::PartiallyChecked);
    // A click on a half-chosen folder clears it, the next one chooses every text in it.
    panel.checkboxClicked(folder.get());
    EXPECT_EQ(panel.checkboxStateForItem(folder.get()), Qt::Unchecked);
    // Clearing removes the folder's own uuid along with T1; a leftover "F" would fail here.
    EXPECT_EQ(panel.selectedUUIDs(), QSet<QString>());
    panel.checkboxClicked(folder.get());
    // Choosing through the folder adds its texts only: neither "F" nor the image N enters the set.
    EXPECT_EQ(panel.selectedUUIDs(), (QSet<QString>{"T1", "T2"}));
    EXPECT_EQ(panel.rowForItem(folder.get())->checkState(0), Qt::Checked);
    // A user's tick on a text row goes through the same path.
    panel.rowForItem(draft->children[1].get())->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(panel.selectedUUIDs().contains(QStringLiteral("T3")));
    // Section roots and other entries have no checkbox.
    EXPECT_FALSE(panel.rowForItem(draft.get())->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(panel.rowForItem(folder->children[2].get())->flags() & Qt::ItemIsUserCheckable);
    panel.checkboxClicked(draft.get());
    EXPECT_FALSE(panel.selectedUUIDs().contains(QStringLiteral("DRAFT")));
}

TEST_F(FilterPanelTest, SectionAndBulkChoices) {
    panel.sectionSelectAll(0);
    // Unlike a click on the folder, the section choice takes in "F" as well, but leaves out the
    // section root and the image.
    EXPECT_EQ(panel.selectedUUIDs(), (QSet<QString>{"F", "T1", "T2", "T3"}));
    panel.sectionDeselectAll(0);
    EXPECT_EQ(panel.selectedUUIDs(), QSet<QString>());
    panel.selectAll();
    // The choice over all sections also includes the roots DRAFT and RES, which
    // sectionSelectAll(0) left out for its section.
    EXPECT_EQ(panel.selectedUUIDs(), (QSet<QString>{"DRAFT", "F", "T1", "T2", "T3", "RES", "R1"}));
    panel.deselectAll();
    EXPECT_TRUE(panel.selectedUUIDs().isEmpty());
    panel.sectionSelectAll(7);  // no such section
    EXPECT_TRUE(panel.selectedUUIDs().isEmpty());
    panel.setBinderSections({}, {});
    EXPECT_EQ(panel.outlineView()->topLevelItemCount(), 0);
}

TEST_F(FilterPanelTest, SitsLeftOfTheWindowFollowsItAndClosingHides) {
    QWidget window;
    window.setGeometry(600, 300, 400, 300);
    window.show();
    panel.presentLeftOfWindow(&window);
    ASSERT_TRUE(panel.isVisible());
    auto besideWindow = [&] {
        const QRect p = panel.panel()->frameGeometry(), w = window.frameGeometry();
        // QRect::right() is the last column inside the rectangle, hence the + 1 before the gap of
        // 8. With the window's frame starting at 700, the panel's right() must be 691.
        return p.right() + 1 + 8 == w.left() && p.top() == w.top();
    };
    EXPECT_TRUE(besideWindow());
    EXPECT_EQ(panel.panel()->width(), ScrivenerFilterPanelController::kPanelWidth);
    window.move(700, 350);
    QApplication::processEvents();
    EXPECT_TRUE(besideWindow());
    panel.panel()->close();
    EXPECT_FALSE(panel.isVisible());
    // Closing must hide the panel without deleting it, as it is presented again below.
    ASSERT_NE(panel.panel(), nullptr);
    panel.presentLeftOfWindow(&window);
    EXPECT_TRUE(panel.isVisible());
    // The choice from SetUp survives closing and reopening unchanged, "F" included.
    EXPECT_EQ(panel.selectedUUIDs(), (QSet<QString>{"T1", "F"}));
}

TEST(ScrivenerLinkUtilities, DotDotAndRelativeTargets) {
    using namespace NSStringScrivener;
    struct Case {
        const char* path;
        const char* resolved;
    };
    // Each ".." drops one directory of the base: from /p/q/r/, two lead to /p. The fourth has
    // nothing left to drop and stays at the root.
    for (const Case& c : {Case{"../x.png", "/p/q/x.png"}, Case{"../../x.png", "/p/x.png"},
                          Case{"../../../x.png", "/x.png"}, Case{"../../../../x.png", "/x.png"},
                          Case{"../a/b.md", "/p/q/a/b.md"}})
        EXPECT_EQ(stringByResolvingDotDotRelativeTo(c.path, "/p/q/r/"), c.resolved) << c.path;

    struct TextCase {
        const char* text;
        const char* expected;
    };
    // The base has no trailing slash here, yet q counts as a directory, so "../b.md" becomes
    // /p/b.md. Titles and the text after a target are kept.
    for (const TextCase& c : {TextCase{"[b](../b.md)", "[b](/p/b.md)"},
                              TextCase{"[b](../b.md \"Title\")", "[b](/p/b.md \"Title\")"},
                              TextCase{"[r]: ../b.md\nmore", "[r]: /p/b.md\nmore"},
                              TextCase{"x: ../one two)", "x: /p/one two)"}})
        EXPECT_EQ(stringByResolvingDotDotLinksRelativeTo(c.text, "/p/q"), c.expected) << c.text;

    // Only relative targets gain the base; fragments, schemes, absolute paths and "~" stay. The
    // "$1" case checks that a dollar sign in a target comes through literally.
    for (const TextCase& c : {TextCase{"[b](b.md)", "[b](/p/q/b.md)"}, TextCase{"[t](#top)", "[t](#top)"},
                              TextCase{"[m](mailto:a@b.c) [w](https://x.org) [a](/abs) [h](~/h)",
                                       "[m](mailto:a@b.c) [w](https://x.org) [a](/abs) [h](~/h)"},
                              TextCase{"![alt](pic.png)", "![alt](/p/q/pic.png)"},
                              TextCase{"[x]!](keep.md)", "[x]!](keep.md)"},
                              TextCase{"[d]($1.md)", "[d](/p/q/$1.md)"}})
        EXPECT_EQ(stringByAbsolutizingRelativeMarkdownLinksRelativeTo(c.text, "/p/q"), c.expected) << c.text;
    // With an empty base there is nothing to prefix, so the text comes back as it was.
    EXPECT_EQ(stringByAbsolutizingRelativeMarkdownLinksRelativeTo("[b](b.md)", ""), "[b](b.md)");
    EXPECT_FALSE(attributedStringFromRTF("/nonexistent.rtf"));
}
