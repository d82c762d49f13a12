/*
 * Drives the settings window through its shared controller and checks the results in the window's
 * widgets, in the preferences store, or in both. A typical test writes keys such as
 * "lastPrefsView" first and then calls showWindow(), because the window reads the stored pane
 * index at that moment. It then acts through controller methods, clicks or typed keys, and
 * compares what is shown with what is stored. Small helpers capture log lines, count
 * notifications, build drop data and create files. Tests about refreshing first call
 * savePrefsAndRefresh(), since the dirty state is a comparison with the values at the last
 * refresh.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMutex>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <sys/stat.h>

#include <tuple>
#include <utility>

#include "app/document/VTSharedViews.h"
#include "app/export/ExportProfileManager.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTExtensionTokenCompleter.h"
#include "app/settings/VTKeywordTextField.h"
#include "app/settings/VTLegacyStyleList.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/styles/VTStyleManagerViews.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/KeyFocus.h"
#include "tests/support/TimeBounds.h"

namespace {

// Tests both prepare and inspect settings here, so a write made by the window is checked in the
// store itself and not just in a widget.
platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}
AppPrefsWindowController& prefs() {
    return AppPrefsWindowController::sharedPrefsWindowController();
}

// Several rounds, because handling one event can queue another. It does not wait for time to pass,
// so running animations need a timed wait instead.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The identifier, such as "Apps", not the label shown to the user, which can differ.
QString shownPane() {
    return prefs().selectedIdentifier();
}

// Log lines written while alive.
class LogLines {
  public:
    // The collector is installed before logging is switched on at Debug level, so the first
    // enabled line already passes through it.
    LogLines() : m_collector(std::make_shared<Collector>()) {
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(m_collector);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    // Logging is turned down before the formatter is removed, the reverse of the constructor's
    // order.
    ~LogLines() {
        platform::log::configure(false, platform::log::Level::Info);
        platform::log::setFormatter(nullptr);
    }
    // Matches part of a line, so a caller need not know what else the message holds. It takes the
    // same mutex as the formatter, because lines may be added while another thread logs.
    bool contains(const QString& text) const {
        QMutexLocker lock(&m_collector->mutex);
        for (const QString& line : m_collector->lines)
            if (line.contains(text)) return true;
        return false;
    }

  private:
    struct Collector : platform::log::Formatter {
        QMutex mutex;
        QStringList lines;
        QString formatLogMessage(const platform::log::Message& m) override {
            QMutexLocker lock(&mutex);
            lines.append(m.text);
            return m.text + QLatin1Char('\n');
        }
    };
    // Shared because the logger is handed the same object, while contains() needs its own way to
    // reach the lines.
    std::shared_ptr<Collector> m_collector;
};

// Counts from its construction on, so where it is declared in a test decides which notifications
// are included. The observer captures this, so an instance must not be copied or moved. The
// counter is declared before the token and is therefore ready before the observer is registered.
struct NotificationCount {
    int count = 0;
    platform::NotificationCenter::Token token;
    explicit NotificationCount(const QString& name)
        : token(platform::NotificationCenter::defaultCenter().addObserver(
              name, [this](const platform::Notification&) { ++count; })) {}
    // Without this the center would go on calling a lambda whose object is gone.
    ~NotificationCount() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

// The caller owns the result; the tests put it in a unique_ptr. The paths are only turned into
// file URLs, so they need not exist.
QMimeData* filesMime(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

// Creates missing parent folders and returns the path, so a call can sit inside an initialiser. It
// uses EXPECT_TRUE because the ASSERT macros work only in functions returning void. The file is
// closed, and so flushed, on return.
QString writeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Reduces style entries to their names in list order, which lets order and content be compared at
// once. An entry without a name gives an empty string.
QStringList names(const QVariantList& entries) {
    QStringList out;
    for (const QVariant& e : entries) out << e.toMap().value(QStringLiteral("name")).toString();
    return out;
}

}  // namespace

// A nonzero "tag" property on the sender is the pane index and beats the stored one; zero counts
// as no tag. With 3 stored, tag 0 opens Processor but tag 5 opens Proofing. Stored values outside
// the list, here 8 and -1, fall back to General.
TEST(LegacyPrefsWindow, PaneComesFromTheSenderTagOrTheStoredIndex) {
    struct Case {
        qint64 stored;
        int tag;
        const char* pane;
    };
    for (const Case& c : {Case{3, 0, "Processor"}, Case{8, 0, "General"}, Case{-1, 0, "General"},
                          Case{3, 5, "Proofing"}, Case{0, 7, "Advanced"}}) {
        d().setInteger(c.stored, QStringLiteral("lastPrefsView"));
        QObject sender;
        sender.setProperty("tag", c.tag);
        prefs().showWindow(&sender);
        EXPECT_EQ(shownPane(), QString::fromLatin1(c.pane)) << c.stored << " " << c.tag;
        EXPECT_EQ(prefs().window()->windowTitle(), AppPrefsWindowController::paneLabel(QString::fromLatin1(c.pane)));
        // Showing the window also writes back the index actually used, so a stored 8 becomes
        // General's index.
        EXPECT_EQ(d().integerForKey(QStringLiteral("lastPrefsView")),
                  AppPrefsWindowController::paneIdentifiers().indexOf(QString::fromLatin1(c.pane)));
    }
    EXPECT_EQ(prefs().toolbarIdentifiers(), AppPrefsWindowController::paneIdentifiers());
    EXPECT_EQ(prefs().toolbarItemForIdentifier(QStringLiteral("Apps"))->text(), QStringLiteral("Applications"));
}

// Starts on the last pane, so a single step forward has to wrap. The sequence is Advanced,
// General, back to Advanced, General, then Preview.
TEST(LegacyPrefsWindow, PaneKeysWrapAndCtrlWCloses) {
    d().setInteger(7, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    AppPrefsDelegate* win = prefs().window();
    ASSERT_EQ(shownPane(), QStringLiteral("Advanced"));
    // Keys typed while a control of the pane has the focus switch panes all the same.
    auto* field = prefs().viewForIdentifier(QStringLiteral("Advanced"))->findChild<QComboBox*>(QStringLiteral("yamlHandling"));
    ASSERT_NE(field, nullptr);
    // The key must really arrive at the combo box; otherwise the test would not show that the
    // shortcut works from inside a control.
    ASSERT_EQ(testsupport::focusForKeys(field), field);
    // Depending on the keyboard layout, Shift with a bracket key is reported as a brace or as a
    // bracket. Both forms are sent in this test, and both must switch panes.
    QTest::keyClick(field, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shownPane(), QStringLiteral("General"));
    // Then wherever the focus is in the window, as the user goes on typing.
    using testsupport::keyReceiver;
    ASSERT_EQ(keyReceiver()->window(), win);
    // The receiver is looked up again for each key, because switching panes hides the control that
    // had the focus.
    QTest::keyClick(keyReceiver(), Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shownPane(), QStringLiteral("Advanced"));
    QTest::keyClick(keyReceiver(), Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shownPane(), QStringLiteral("General"));
    QTest::keyClick(keyReceiver(), Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shownPane(), QStringLiteral("Preview"));
    // Other Ctrl keys keep their meaning; Ctrl+W closes.
    QTest::keyClick(keyReceiver(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(win->isVisible());
    ASSERT_EQ(keyReceiver()->window(), win);
    QTest::keyClick(keyReceiver(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(win->isVisible());
}

TEST(LegacyPrefsWindow, PaneSwitchResizesToThePaneAndKeepsTheStateClean) {
    prefs().showWindow();
    // Takes the present values as the baseline. The pane switches below store a new
    // "lastPrefsView", and that alone must not make the window dirty.
    prefs().savePrefsAndRefresh();
    prefs().displayViewForIdentifier(QStringLiteral("Style"), false);
    QWidget* style = prefs().viewForIdentifier(QStringLiteral("Style"));
    // The target frame keeps the top left corner, takes the pane's width, and adds the toolbar's
    // height to the pane's height.
    const QRect frame = prefs().frameForView(style);
    EXPECT_EQ(frame.topLeft(), prefs().window()->geometry().topLeft());
    EXPECT_EQ(frame.width(), style->width());
    EXPECT_EQ(frame.height(), style->height() + prefs().toolbar()->sizeHint().height());
    EXPECT_EQ(prefs().window()->size(), frame.size());
    // Only the pane's own widget stays in the container.
    prefs().displayViewForIdentifier(QStringLiteral("Export"), false);
    // Only direct children count, since the pane itself contains many nested widgets.
    EXPECT_EQ(prefs().contentSubview()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    // Despite its name this does not flip the flag: it works it out from the current preferences,
    // so a clean window stays clean.
    prefs().togglePrefsDirty();
    EXPECT_FALSE(prefs().isDirty());
    // An unknown pane changes nothing.
    d().setInteger(6, QStringLiteral("lastPrefsView"));
    prefs().displayViewForIdentifier(QStringLiteral("Nowhere"), true);
    EXPECT_EQ(d().integerForKey(QStringLiteral("lastPrefsView")), 6);
    // Shift has no effect until the option is set. After that it makes the fade five times as
    // long, 250 ms becoming 1250 ms, while a switch without Shift stays at 250 ms.
    EXPECT_EQ(prefs().crossFadeDurationMs(Qt::ShiftModifier), 250);
    prefs().setShiftSlowsAnimation(true);
    EXPECT_EQ(prefs().crossFadeDurationMs(Qt::ShiftModifier), 1250);
    EXPECT_EQ(prefs().crossFadeDurationMs(Qt::NoModifier), 250);
}

TEST(LegacyPrefsWindow, CrossFadeEndsWithTheNewPaneAlone) {
    prefs().showWindow();
    prefs().setCrossFade(true);
    // Goes to another pane without animation first, so the next call has something to fade from.
    prefs().displayViewForIdentifier(QStringLiteral("General"), false);
    prefs().displayViewForIdentifier(QStringLiteral("Proofing"), true);
    QWidget* proofing = prefs().viewForIdentifier(QStringLiteral("Proofing"));
    // Checked right after the switch; if no fade had started, the wait below would succeed at once
    // and prove nothing.
    ASSERT_TRUE(prefs().viewAnimation());
    // The wait runs the event loop, which the animation needs to advance, and gives up after the
    // limit.
    EXPECT_TRUE(QTest::qWaitFor([] { return !prefs().viewAnimation(); }, testsupport::kEndsWithinMillis));
    const auto panes = prefs().contentSubview()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panes.size(), 1);
    EXPECT_EQ(panes.first(), proofing);
    EXPECT_EQ(prefs().window()->size(), prefs().frameForView(proofing).size());
}

// Several panes can match a short name, and the first in pane order wins: "pro" fits Processor and
// Proofing and gives Processor, while "pr" also fits Preview, which comes earlier. Case and the
// dash in "PRO-C" do not matter, and * and ? act as wildcards. The whole input has to fit, so
// "processorx" finds nothing and gives an empty string.
TEST(LegacyPrefsWindow, LooseNamesResolveToPanes) {
    const QStringList panes = AppPrefsWindowController::paneIdentifiers();
    struct Case {
        const char* name;
        const char* pane;
    };
    for (const Case& c : {Case{"pro", "Processor"}, Case{"pr", "Preview"}, Case{"PRO-C", "Processor"},
                          Case{"p", "Preview"}, Case{"apps", "Apps"}, Case{"processorx", ""},
                          Case{"proc*", "Processor"}, Case{"?xport", "Export"}, Case{"zz", ""}}) {
        EXPECT_EQ(DBPrefsWindowController::identifierForString(QString::fromLatin1(c.name), panes),
                  QString::fromLatin1(c.pane))
            << c.name;
    }
    EXPECT_EQ(DBPrefsWindowController::identifierForString(QString(), panes), QString());
    prefs().showWindow();
    // Returns the position in the toolbar. An unknown name gives 0, which is also a valid
    // position, so the result alone does not tell whether the name was found.
    EXPECT_EQ(prefs().toolbarIdentifierNamed(QStringLiteral("Style")), 2);
    EXPECT_EQ(prefs().toolbarIdentifierNamed(QStringLiteral("Nowhere")), 0);
}

TEST(LegacyPrefsWindow, DropsOfStylesheetsAndPreferencesFiles) {
    prefs().showWindow();
    AppPrefsDelegate* win = prefs().window();
    struct Case {
        QStringList paths;
        bool offered;
        const char* overlay;
    };
    // One stylesheet gives the singular text and three give the count. A preferences file is
    // offered on its own, but together with a stylesheet the whole drop is refused, not just part
    // of it. None of this needs the files to exist.
    for (const Case& c : {Case{{"/t/a.sass"}, true, "Add a Custom Style"},
                          Case{{"/t/a.css", "/t/b.scss", "/t/c.sass"}, true, "Add 3 Custom Styles"},
                          Case{{"/t/p.VantryPrefs"}, true, "Import Preferences"},
                          Case{{"/t/p.vantryprefs", "/t/a.css"}, false, ""},
                          Case{{"/t/notes.md"}, false, ""}}) {
        // Clears what the previous case left, so a visible overlay can only come from this offer.
        win->hideDragOverlay();
        std::unique_ptr<QMimeData> data(filesMime(c.paths));
        EXPECT_EQ(win->offerDrop(data.get()), c.offered) << c.paths.join(u',').toStdString();
        if (c.offered) {
            ASSERT_TRUE(win->dragOverlayView());
            EXPECT_TRUE(win->dragOverlayView()->isVisible());
            EXPECT_EQ(win->dragOverlayView()->overlayText(), QString::fromLatin1(c.overlay));
            EXPECT_EQ(win->dragOverlayView()->geometry(), win->rect());
        } else {
            // performDrop() makes its own decision and refuses the data even if a caller ignores
            // the answer of offerDrop().
            EXPECT_FALSE(win->performDrop(data.get()));
        }
    }
    // Leaving hides the overlay but keeps the object, which is why it can still be asked whether
    // it is visible.
    win->dragExited();
    EXPECT_FALSE(win->dragOverlayView()->isVisible());
}

TEST(LegacyPrefsWindow, StyleListReordersByDragging) {
    QTemporaryDir dir;
    QVariantList entries;
    for (const char* n : {"A", "B", "C"})
        entries << QVariantMap{{"path", writeFile(dir.filePath(QString::fromLatin1(n) + ".css"))}, {"name", n}};
    d().setObject(entries, QStringLiteral("customCSS"));
    d().setInteger(2, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    VTLegacyStyleTableView* table = prefs().tableView();
    ASSERT_TRUE(table);
    prefs().cssList()->reload();
    // Goes through the same stages as a real drag: data for the row, validation, then acceptance.
    // A refusal at either of the last two gives false. The target is a gap between rows, not a
    // row: 0 is above the first, and 3 is below the last of three.
    const auto drag = [&](int from, int to) {
        std::unique_ptr<QMimeData> data(table->dragDataForRows(table, {from}));
        if (table->validateDrop(table, data.get(), to) == Qt::IgnoreAction) return false;
        return table->acceptDrop(table, data.get(), to);
    };
    // Reads the store and not the model, so a move that only changed the display would fail.
    const auto stored = [] { return names(d().objectForKey(QStringLiteral("customCSS")).toList()); };
    // Maps the table's current row back to an entry, to check that the selection travels with the
    // moved style.
    const auto selected = [&] { return prefs().cssList()->entryAtRow(table->currentIndex().row()).value("name").toString(); };

    NotificationCount updates(QStringLiteral("styleMenuUpdatedNotification"));
    // Row 0 goes to gap 2. Taking A out first moves B and C up by one, so A lands at index 1, not
    // 2.
    ASSERT_TRUE(drag(0, 2));  // A into the gap after B
    EXPECT_EQ(stored(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(selected(), QStringLiteral("A"));
    // At least one notification is required; the exact number is not part of the contract.
    EXPECT_GE(updates.count, 1);
    // Puts back A, B, C so that the second move starts from a known order. The model has to reload
    // because the store was changed behind it.
    d().setObject(entries, QStringLiteral("customCSS"));
    prefs().cssList()->reload();
    // Moving up needs no correction, as removing row 2 does not shift gap 0.
    ASSERT_TRUE(drag(2, 0));  // C to the top
    EXPECT_EQ(stored(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(selected(), QStringLiteral("C"));
    // Just above or below itself, or outside the list: refused, nothing stored.
    for (const auto& [from, to] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{7, 0}, std::pair{0, 9}}) {
        // Gaps 1 and 2 are the two sides of row 1, so dropping there would change nothing. Row 7
        // does not exist, and gap 9 is past the end of the list.
        EXPECT_FALSE(drag(from, to)) << from << " " << to;
    }
    EXPECT_EQ(stored(), (QStringList{"C", "A", "B"}));
}

TEST(LegacyPrefsWindow, SortedStyleTableActsOnTheRowShown) {
    QTemporaryDir dir;
    QVariantList entries;
    for (const char* n : {"Zeta", "alpha", "Mid"})
        entries << QVariantMap{{"path", writeFile(dir.filePath(QString::fromLatin1(n) + ".css"))}, {"name", n}};
    d().setObject(entries, QStringLiteral("customCSS"));
    d().setInteger(2, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    VTLegacyStyleListModel* list = prefs().cssList();
    list->reload();
    // The order shown now differs from the stored order of Zeta, alpha, Mid. The sort ignores
    // case; otherwise "alpha" would come last.
    list->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(names(list->arrangedObjects()), (QStringList{"alpha", "Mid", "Zeta"}));
    prefs().tableView()->selectRow(0);
    // Row 0 on screen is alpha, but index 0 in the list as stored was Zeta. Deleting by the stored
    // position would remove the wrong style.
    prefs().deleteCustomStyle();
    // The remaining entries are saved in the order shown, Mid before Zeta, and not in the order
    // they had before sorting.
    EXPECT_EQ(names(d().objectForKey(QStringLiteral("customCSS")).toList()), (QStringList{"Mid", "Zeta"}));
    // Renaming keeps the other entries and their paths.
    list->setData(list->index(1, 0), QStringLiteral("Last"), Qt::EditRole);
    const QVariantList now = d().objectForKey(QStringLiteral("customCSS")).toList();
    // "Last" would sort before "Mid", yet it stays second: a rename changes the entry in place and
    // does not rearrange the stored list.
    EXPECT_EQ(names(now), (QStringList{"Mid", "Last"}));
    EXPECT_TRUE(now.at(1).toMap().value("path").toString().endsWith(QStringLiteral("Zeta.css")));
    // Nothing selected, nothing removed.
    prefs().tableView()->clearSelection();
    // clearSelection() leaves the current index where it was, so that has to be reset as well
    // before nothing counts as chosen.
    prefs().tableView()->setCurrentIndex(QModelIndex());
    prefs().deleteCustomStyle();
    EXPECT_EQ(d().objectForKey(QStringLiteral("customCSS")).toList().size(), 2);
}

TEST(LegacyPrefsWindow, AddingStylesheetsSkipsEqualEntriesAndBadListsShowNothing) {
    // Stores a map where a list is expected. The model must read it as empty, and the first added
    // stylesheet must replace it with a proper list.
    d().setObject(QVariantMap{{"not", "a list"}}, QStringLiteral("customCSS"));
    VTLegacyStyleListModel list;
    EXPECT_EQ(list.rowCount(), 0);
    NotificationCount refreshes(QStringLiteral("preferencesUpdatedNotification"));
    // The same path is given twice in one call and once more in a second call, yet one entry
    // results. Only the last suffix is dropped for the name, so "Blue.theme.css" becomes
    // "Blue.theme".
    prefs().addCustomCSSFiles({QStringLiteral("/s/Blue.theme.css"), QStringLiteral("/s/Blue.theme.css")});
    prefs().addCustomCSSFiles({QStringLiteral("/s/Blue.theme.css")});
    const QVariantList stored = d().objectForKey(QStringLiteral("customCSS")).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("name").toString(), QStringLiteral("Blue.theme"));
    EXPECT_TRUE(d().boolForKey(QStringLiteral("hasCustomCSSPath")));
    // One refresh for each call, including the second, which adds nothing.
    EXPECT_EQ(refreshes.count, 2);
}

TEST(LegacyPrefsWindow, ExtensionCompletions) {
    struct Case {
        const char* typed;
        QStringList offered;
    };
    // The typed text may lie inside an extension, as "bundle" does in "textbundle", and case is
    // ignored. Empty input offers nothing, not the full list.
    for (const Case& c : {Case{"m", {"markdown", "md", "mdown", "mindnode", "mmd"}},
                          Case{"tex", {"textbundle", "textile", "textpack"}}, Case{"DOC", {"doc", "docx"}},
                          Case{"bundle", {"textbundle"}}, Case{"zz", {}}, Case{"", {}}}) {
        EXPECT_EQ(VTExtensionTokenCompleter::completionsForSubstring(QString::fromLatin1(c.typed)), c.offered)
            << c.typed;
    }
    // Adding or removing a known extension means changing this number too.
    EXPECT_EQ(VTExtensionTokenCompleter::knownExtensions().size(), 24);
}

TEST(LegacyPrefsWindow, TokenFieldsCompleteTheTokenAtTheCaret) {
    d().setInteger(4, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    QLineEdit* field = prefs().folderPreviewExtensionsTokenField();
    ASSERT_TRUE(field);
    EXPECT_GE(prefs().tokenCompleters().size(), 2);  // the outlet and the extension rows
    VTExtensionTokenCompleter* completer = field->findChild<VTExtensionTokenCompleter*>();
    ASSERT_TRUE(completer);
    field->setFocus();
    field->clear();
    // The caret ends up after "te", so completions are for that token alone; "md" before the comma
    // plays no part.
    QTest::keyClicks(field, QStringLiteral("md, te"));
    EXPECT_EQ(completer->currentCompletions(), (QStringList{"textbundle", "textile", "textpack"}));
    // Replaces just the partial token and leaves "md, " in front of it untouched.
    completer->insertCompletion(QStringLiteral("textpack"));
    EXPECT_EQ(field->text(), QStringLiteral("md, textpack"));
    // Stored at once, without leaving the field, as a list of trimmed tokens and not as the typed
    // text.
    EXPECT_EQ(d().objectForKey(QStringLiteral("folderPreviewExtensionsArray")).toStringList(),
              (QStringList{"md", "textpack"}));
    QTest::keyClicks(field, QStringLiteral(", zz"));
    // A token without a match empties the offer, so suggestions for the earlier token do not
    // linger.
    EXPECT_TRUE(completer->currentCompletions().isEmpty());
}

TEST(LegacyPrefsWindow, CustomProcessorPathCheck) {
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString spaced = writeFile(home + QStringLiteral("/bin/my proc"), "#!/bin/sh\ncat\n");
    // The tilde sits in the middle of a folder name and must stay as it is; only a leading one
    // stands for the home folder.
    const QString tilded = writeFile(dir.filePath(QStringLiteral("a~b/proc")));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // A fifo exists but is no regular file. Opening one for reading normally blocks until a writer
    // appears, so a check that did so would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    using S = VTCustomProcessorCheck::Status;
    struct Case {
        QString text;
        S status;
        QString path;
    };
    // In the first case the leading ~ becomes the home folder and the escaped space a plain one,
    // giving home plus "/bin/my proc". A folder and an empty text both count as not found, while
    // the fifo, which does exist, gives the separate status notReadable.
    for (const Case& c : {Case{QStringLiteral("~/bin/my\\ proc"), S::ok, spaced}, Case{tilded, S::ok, tilded},
                          Case{dir.filePath(QStringLiteral("missing")), S::notFound, {}},
                          Case{home, S::notFound, {}}, Case{fifo, S::notReadable, {}}, Case{QString(), S::notFound, {}}}) {
        // The home folder is passed in, so the result does not depend on the account running the
        // test.
        const VTCustomProcessorCheck check = AppPrefsWindowController::checkCustomProcessorPath(c.text, home);
        EXPECT_EQ(check.status, c.status) << c.text.toStdString();
        if (!c.path.isEmpty()) {
            EXPECT_EQ(check.path, c.path) << c.text.toStdString();
        }
    }

    // Through the pane: status texts, the log line, and the expanded path stored.
    AppPrefsWindowController::setHomeFolderOverride(home);
    d().setInteger(3, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    LogLines log;
    const QString missing = dir.filePath(QStringLiteral("nowhere/proc"));
    d().setObject(missing, QStringLiteral("customMarkdownProcessor"));
    // The argument picks the row: 0 is the processor and 1 the preprocessor, each with its own
    // key, field and status label.
    prefs().updateCustomProcessorField(0);
    EXPECT_EQ(prefs().processorStatusField()->text(), QStringLiteral("Not found"));
    // isVisibleTo() asks whether the label would show if the window does, so it does not depend on
    // the window being on screen.
    EXPECT_TRUE(prefs().processorStatusField()->isVisibleTo(prefs().window()));
    EXPECT_TRUE(log.contains(QStringLiteral("customMarkdownProcessor not found: ") + missing));
    EXPECT_EQ(d().stringForKey(QStringLiteral("customMarkdownProcessor")), missing);  // left as it was

    d().setObject(QStringLiteral("~/bin/my\\ proc"), QStringLiteral("customPreprocessor"));
    prefs().updateCustomProcessorField(1);
    EXPECT_EQ(prefs().preProcessorStatusField()->text(), QStringLiteral("OK"));
    // Only a path that passes is rewritten in its expanded form. The missing one above stayed as
    // entered, so the user can correct it.
    EXPECT_EQ(d().stringForKey(QStringLiteral("customPreprocessor")), spaced);
    EXPECT_EQ(prefs().customPreProcessorField()->text(), spaced);

    d().setObject(fifo, QStringLiteral("customMarkdownProcessor"));
    prefs().updateCustomProcessorField(0);
    EXPECT_EQ(prefs().processorStatusField()->text(), QStringLiteral("Not readable"));
}

TEST(LegacyPrefsWindow, ProcessorAndYAMLActionsStoreTheirKeys) {
    struct Case {
        const char* processor;
        bool mmd, ostrel;
    };
    // The two flags must never both be set. Running MultiMarkdown after Ostrel shows that the
    // earlier flag is cleared, and Discount clears both.
    for (const Case& c : {Case{"Ostrel (beta)", false, true}, Case{"MultiMarkdown", true, false},
                          Case{"Discount", false, false}}) {
        d().setObject(QString::fromLatin1(c.processor), QStringLiteral("defaultProcessor"));
        prefs().setDefaultProcessor();
        EXPECT_EQ(d().boolForKey(QStringLiteral("isMultiMarkdownDefault")), c.mmd) << c.processor;
        EXPECT_EQ(d().boolForKey(QStringLiteral("isOstrelDefault")), c.ostrel) << c.processor;
    }
    // Tag 1 sets neither key, 2 removes the headers and 3 converts them. Tag 1 comes again at the
    // end to show that it clears what 3 has set.
    for (const auto& [tag, remove, convert] : {std::tuple{1, false, false}, std::tuple{2, true, false},
                                               std::tuple{3, false, true}, std::tuple{1, false, false}}) {
        prefs().setYAMLHandling(tag);
        EXPECT_EQ(d().boolForKey(QStringLiteral("removeYAMLHeaders")), remove) << tag;
        EXPECT_EQ(d().boolForKey(QStringLiteral("convertYAMLToMMD")), convert) << tag;
    }
    d().setInteger(7, QStringLiteral("lastPrefsView"));
    // Now the other direction: the keys decide which entry the selector shows. The last tag left
    // removal off, so conversion alone leads to entry 3.
    d().setBool(true, QStringLiteral("convertYAMLToMMD"));
    prefs().showWindow();
    settle();
    // The entry's data holds the tag, which need not equal its row in the selector.
    EXPECT_EQ(prefs().yamlHandlingSelector()->currentData().toInt(), 3);
    prefs().restoreDefaultHeaderFooterDateFormat();
    EXPECT_EQ(d().stringForKey(QStringLiteral("headerFooterDateFormat")), QStringLiteral("%m-%d-%Y"));
    EXPECT_EQ(d().stringForKey(QStringLiteral("headerFooterTimeFormat")), QStringLiteral("%I:%M %p"));
    // Semicolons separate the parts: the first becomes the host and the others path segments, with
    // https as the scheme.
    EXPECT_EQ(AppPrefsWindowController::externalWebsiteURL(QStringLiteral("example.com;docs;styles")),
              QUrl(QStringLiteral("https://example.com/docs/styles")));
    EXPECT_FALSE(AppPrefsWindowController::externalWebsiteURL(QString()).isValid());
}

TEST(LegacyPrefsWindow, CodeIsPoetryTurnsHighlightingOff) {
    d().setBool(true, QStringLiteral("syntaxHighlight"));
    prefs().showWindow();
    QCheckBox* highlight = prefs().syntaxHighlightButton();
    ASSERT_TRUE(highlight);
    // Makes sure there is something to turn off, whatever the box showed before.
    highlight->setChecked(true);
    prefs().setCodeIsPoetry(true);
    EXPECT_FALSE(highlight->isChecked());
    EXPECT_FALSE(highlight->isEnabled());
    EXPECT_FALSE(d().boolForKey(QStringLiteral("syntaxHighlight")));
    // Turning the option off only unlocks the box. The earlier check mark does not come back, so
    // the user has to set it again.
    prefs().setCodeIsPoetry(false);
    EXPECT_TRUE(highlight->isEnabled());
    EXPECT_FALSE(highlight->isChecked());
}

TEST(LegacyPrefsWindow, WordListsReplaceMergeOrStay) {
    // Records each question and answers it from a prepared list, so no dialog waits for a user. An
    // answer is the index of a button: 0 Overwrite, 1 Merge, 2 Cancel.
    auto prompter = installRecordingPrompter();
    d().setInteger(5, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    VTKeywordTextField* avoid = prefs().avoidWordsField();
    ASSERT_TRUE(avoid);
    // The expected text comes from the same resource the window loads, so editing the word list
    // does not break the test.
    QFile resource(platform::ResourceLocator::resourcePath(QStringLiteral("defaultAvoidWords"), QStringLiteral("txt")));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QString builtIn = QString::fromUtf8(resource.readAll());

    avoid->setPlainText(QString());
    prefs().loadDefaultAvoidWords(QStringLiteral("defaultAvoidWords"));
    EXPECT_TRUE(prompter->alerts.isEmpty());  // an empty list is filled without asking
    EXPECT_EQ(avoid->toPlainText(), builtIn);

    avoid->setPlainText(QStringLiteral("zzzmine"));
    prompter->answers = {1};  // Merge
    prefs().loadDefaultAvoidWords(QStringLiteral("defaultAvoidWords"));
    ASSERT_EQ(prompter->alerts.size(), 1);
    const VTAlertRequest& asked = prompter->alerts.first().request;
    EXPECT_EQ(asked.messageText, QStringLiteral("Overwrite current word list?"));
    EXPECT_EQ(asked.informativeText,
              QStringLiteral("The list already holds words. Replace it with the built-in list, or merge both?"));
    EXPECT_EQ(asked.buttons, (QStringList{"Overwrite", "Merge", "Cancel"}));
    EXPECT_TRUE(avoid->toPlainText().contains(QStringLiteral("zzzmine")));
    // Compared with the trimmed text, so that outer whitespace in the resource does not count as
    // merged words.
    EXPECT_GT(avoid->toPlainText().size(), builtIn.trimmed().size());

    prompter->answers = {2};  // Cancel
    const QString before = avoid->toPlainText();
    prefs().loadDefaultAvoidWords(QStringLiteral("defaultAvoidWords"));
    EXPECT_EQ(avoid->toPlainText(), before);
    // A list that cannot be read, or a name that is no list, leaves the field alone.
    for (const char* name : {"defaultAvoidNothingHere", "defaultAvoid../../etc/passwd", "otherList"}) {
        prefs().replaceDefaultWords(QString::fromLatin1(name));
        EXPECT_EQ(avoid->toPlainText(), before) << name;
    }
    // The name decides which field is filled: this list goes to the alternate words and leaves the
    // avoid list alone.
    prefs().replaceDefaultWords(QStringLiteral("defaultAlternateWords"));
    EXPECT_FALSE(prefs().alternateWordsField()->toPlainText().isEmpty());
    // Commits text still being edited, so the store can be compared with what the field shows.
    prefs().endEditing();
    EXPECT_EQ(d().stringForKey(QStringLiteral("avoidWords")), before);
}

TEST(LegacyPrefsWindow, LogoIsStoredAsImageBytesWithinLimits) {
    QTemporaryDir dir;
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(png));
    // The suffix says JPEG but the content is plain text, so accepting by name alone would fail
    // the test.
    const QString text = writeFile(dir.filePath(QStringLiteral("logo.jpg")), "not an image");
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        // The inner scope closes the file before the window tries to read it.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, made by resizing, so no large content has to be built in
        // memory.
        ASSERT_TRUE(f.resize(AppPrefsWindowController::kMaximumLogoBytes + 1));
    }
    d().setInteger(6, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    EXPECT_FALSE(prefs().removeLogoButton()->isEnabled());
    for (const QString& bad : {text, huge, dir.filePath(QStringLiteral("none.png")), dir.path()}) {
        // Text, an oversized file, a missing file and a folder are all refused, and a refusal must
        // leave the key unset, not hold an empty value.
        EXPECT_FALSE(prefs().setLogoFromFile(bad)) << bad.toStdString();
        EXPECT_FALSE(d().objectForKey(QStringLiteral("headerFooterLogo")).isValid());
    }
    ASSERT_TRUE(prefs().setLogoFromFile(png));
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The stored bytes are exactly those of the file; the image is not encoded again.
    EXPECT_EQ(d().objectForKey(QStringLiteral("headerFooterLogo")).toByteArray(), f.readAll());
    EXPECT_FALSE(prefs().logoImageView()->pixmap().isNull());
    EXPECT_TRUE(prefs().removeLogoButton()->isEnabled());
    // The older path form keeps showing and keeps its form; a path to nothing is cleared.
    d().setObject(png, QStringLiteral("headerFooterLogo"));
    prefs().loadLogoFromPreferences();
    EXPECT_EQ(d().stringForKey(QStringLiteral("headerFooterLogo")), png);
    EXPECT_FALSE(prefs().logoImageView()->pixmap().isNull());
    d().setObject(dir.filePath(QStringLiteral("gone.png")), QStringLiteral("headerFooterLogo"));
    prefs().loadLogoFromPreferences();
    EXPECT_FALSE(d().objectForKey(QStringLiteral("headerFooterLogo")).isValid());
    EXPECT_FALSE(prefs().removeLogoButton()->isEnabled());
}

TEST(LegacyPrefsWindow, ExplanatoryPopoverTogglesWithItsText) {
    // A known identifier has its own text, which wins over the tooltip passed in. For any other
    // the tooltip is used.
    EXPECT_EQ(DBPrefsWindowController::popoverTextForIdentifier(QStringLiteral("pagebreakwarning"), QStringLiteral("tip")),
              QStringLiteral("Replacing horizontal rules with page breaks will automatically force footnotes onto a new page"));
    EXPECT_EQ(DBPrefsWindowController::popoverTextForIdentifier(QStringLiteral("other"), QStringLiteral("tip")),
              QStringLiteral("tip"));
    d().setInteger(2, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    // The button's object name doubles as the identifier that selects the text.
    auto* button = prefs().viewForIdentifier(QStringLiteral("Style"))->findChild<QWidget*>(QStringLiteral("codeblockwarning"));
    ASSERT_TRUE(button);
    prefs().togglePopover(button);
    EXPECT_TRUE(prefs().popoverController()->isVisible());
    EXPECT_EQ(prefs().popoverViewController()->popoverText()->text(),
              QStringLiteral("Enabling this option may increase processing time on documents with multiple code blocks"));
    // A second call with the same button closes the popover.
    prefs().togglePopover(button);
    EXPECT_FALSE(prefs().popoverController()->isVisible());
}

TEST(LegacyPrefsWindow, HelpOpensBesideTheWindow) {
    QObject* seen = nullptr;
    QRect frame;
    // The presenter is set on the class, not on one window, and captures local variables by
    // reference. It has to be reset before the test ends, or a later call would write to variables
    // that no longer exist.
    DBPrefsWindowController::setHelpPresenter([&](QObject* sender, const QRect& f) {
        seen = sender;
        frame = f;
    });
    prefs().showWindow();
    QObject sender;
    sender.setObjectName(QStringLiteral("Preferences"));
    prefs().goToHelp(&sender);
    EXPECT_EQ(seen, &sender);
    // The full frame, with the title bar and borders where the platform draws them, so help can be
    // placed beside the window's real edge.
    EXPECT_EQ(frame, prefs().window()->frameGeometry());
    DBPrefsWindowController::setHelpPresenter(nullptr);
}

TEST(LegacyPrefsWindow, ClosingRefreshesOnlyWhenDirty) {
    prefs().showWindow();
    prefs().savePrefsAndRefresh();
    {
        // The scope ends this counter before the second half, where closing is expected to
        // refresh.
        NotificationCount refreshes(QStringLiteral("preferencesUpdatedNotification"));
        prefs().window()->close();
        EXPECT_EQ(refreshes.count, 0);
    }
    prefs().showWindow();
    // This key is left out of the comparison, so changing it does not make the window dirty; the
    // key set below does count.
    d().setBool(true, QStringLiteral("raiseWindowOnUpdate"));
    prefs().togglePrefsDirty();
    EXPECT_FALSE(prefs().isDirty());
    d().setBool(true, QStringLiteral("someSettingThatMatters"));
    prefs().togglePrefsDirty();
    ASSERT_TRUE(prefs().isDirty());
    NotificationCount refreshes(QStringLiteral("preferencesUpdatedNotification"));
    // Closing a dirty window posts one refresh and takes the new values as clean.
    prefs().window()->close();
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_FALSE(prefs().isDirty());
}

TEST(LegacyPrefsWindow, ShortcutRecordersAndHiddenUpdater) {
    prefs().showWindow();
    QStringList keys;
    for (VTSettingsShortcutRecorderView* r : prefs().shortcutRecorders()) keys << r->defaultsKey();
    EXPECT_EQ(keys, (QStringList{"globalHotkey", "globalRaiseHotkey", "globalActionPaletteKey"}));
    EXPECT_TRUE(prefs().shortcutRecorders().last()->toolTip().startsWith(QStringLiteral("Click to record a shortcut")));
    // The updater controls stay hidden even while the window is open, and setting an interval must
    // still be harmless.
    EXPECT_FALSE(prefs().updaterContainer()->isVisibleTo(prefs().window()));
    prefs().changeUpdateInterval(3600);  // nothing to set
}

TEST(LegacyPrefsWindow, ScreenshotsOfTwoPanes) {
    for (const char* pane : {"General", "Style"}) {
        prefs().showWindow();
        prefs().displayViewForIdentifier(QString::fromLatin1(pane), false);
        // Lets pending layout and paint work finish before the window is captured.
        settle();
        AppPrefsDelegate* win = prefs().window();
        const QImage shot = win->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString file = QDir::temp().filePath(QStringLiteral("legacy-prefs-%1.png").arg(QString::fromLatin1(pane)));
        ASSERT_TRUE(shot.save(file, "PNG"));
        // Loads the picture back from disk, so the checks apply to the file as written.
        QImage back(file);
        ASSERT_FALSE(back.isNull());
        QSet<QRgb> colours;
        // Sampling every seventh pixel in both directions is enough here: a blank window would
        // give one colour, while a drawn pane gives more than three.
        for (int y = 0; y < back.height(); y += 7)
            for (int x = 0; x < back.width(); x += 7) colours.insert(back.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << pane;
        QStringList accessible;
        // Collects the names a screen reader would be told, to make sure every pane's label can be
        // reached from the toolbar.
        for (QWidget* w : prefs().toolbar()->findChildren<QWidget*>())
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) accessible << a->text(QAccessible::Name);
        for (const QString& id : AppPrefsWindowController::paneIdentifiers())
            EXPECT_TRUE(accessible.contains(AppPrefsWindowController::paneLabel(id))) << id.toStdString();
    }
}

TEST(LegacyPrefsWindow, CreatedProfileIsSelectedAndActive) {
    d().setInteger(6, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    QComboBox* popup = prefs().exportProfilePopup();
    ASSERT_TRUE(popup);
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    // The profile must exist in the manager before the window is told about it, since the window
    // only selects it.
    ASSERT_TRUE(manager.createProfileWithName(QStringLiteral("Print")));
    // Declared after the creation, so just the change of the active profile is counted.
    NotificationCount changes(QStringLiteral("ExportProfileDidChange"));
    prefs().profileManagementWindowDidCreateProfile(QStringLiteral("Print"));
    EXPECT_EQ(popup->currentText(), QStringLiteral("Print"));
    EXPECT_EQ(manager.currentProfileName(), QStringLiteral("Print"));
    EXPECT_EQ(changes.count, 1);
    // A name the popup does not list changes nothing.
    prefs().profileManagementWindowDidCreateProfile(QStringLiteral("Nowhere"));
    EXPECT_EQ(manager.currentProfileName(), QStringLiteral("Print"));
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(prefs().addProfileButton()->isEnabled());
    EXPECT_EQ(prefs().saveProfileButton()->isEnabled(), manager.hasUnsavedChangesForCurrentProfile());
}

TEST(LegacyPrefsWindow, WindowOpacityReadsAsAPercentageAndFollowsItsSlider) {
    d().setInteger(0, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    QWidget* general = prefs().viewForIdentifier(QStringLiteral("General"));
    auto* slider = general->findChild<QSlider*>(QStringLiteral("alphaLevel"));
    auto* transparent = general->findChild<QCheckBox*>(QStringLiteral("transparentInBackground"));
    ASSERT_TRUE(slider && transparent);
    // The slider carries a pointer to its value label in a dynamic property, which is how the two
    // are matched.
    auto* shown = qobject_cast<QLabel*>(slider->property("vtValueView").value<QObject*>());
    ASSERT_TRUE(shown);
    // The stored fraction (registered as the text "0.75"), as the window shows it when it opens.
    const std::pair<QVariant, const char*> stored[] = {
        {QStringLiteral("0.75"), "75%"}, {0.999, "99%"}, {0.5, "50%"}, {0.2, "20%"}};
    // The value may be text or a number. The percentage is cut off, not rounded: 0.999 gives 99%,
    // so 100% appears only for full opacity.
    for (const auto& [value, text] : stored) {
        d().setObject(value, QStringLiteral("alphaLevel"));
        // Showing the window again makes it read the value that was just stored.
        prefs().showWindow();
        EXPECT_EQ(shown->text(), QString::fromLatin1(text)) << value.toString().toStdString();
    }
    // The slider follows the switch that makes windows transparent, and stores the fraction.
    EXPECT_FALSE(slider->isEnabled());
    // A real click, so the handlers run as they do for a user and the slider becomes enabled.
    transparent->click();
    ASSERT_TRUE(slider->isEnabled());
    // End and Home jump to the limits of the slider, so these show its range: the opacity cannot
    // go below 20%.
    const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_End, "100%"}, {Qt::Key_Home, "20%"}};
    for (const auto& [key, text] : keys) {
        QTest::keyClick(slider, key);
        settle();
        EXPECT_EQ(shown->text(), QString::fromLatin1(text));
        // Turns the label back into a fraction: "20%" loses its sign and 20 / 100 gives 0.2.
        EXPECT_DOUBLE_EQ(d().doubleForKey(QStringLiteral("alphaLevel")), QString::fromLatin1(text).chopped(1).toDouble() / 100);
    }
    // The opacity alone leaves nothing to refresh.
    EXPECT_FALSE(prefs().isDirty());
}

TEST(LegacyPrefsWindow, HeaderAndFooterColourIsShownChosenInItsPanelAndStored) {
    d().setInteger(6, QStringLiteral("lastPrefsView"));
    prefs().showWindow();
    QPushButton* colour = prefs().headerFooterColorButton();
    ASSERT_TRUE(colour);
    // Draws the icon at the button's own icon size and takes a pixel a little inside the edge as
    // the swatch colour.
    const auto swatch = [colour] { return colour->icon().pixmap(colour->iconSize()).toImage().pixelColor(4, 4); };
    // What is stored, as the button shows it: an unreadable value prints black.
    struct Case {
        QVariant stored;
        QColor shown;
    };
    // An invalid variant stands for a missing key. That, bytes that are no colour text, and a
    // colour with too few digits all give black.
    for (const Case& c : {Case{QVariant(), Qt::black}, Case{QStringLiteral("#336699"), QColor(0x33, 0x66, 0x99)},
                          Case{QByteArray("bplist00"), Qt::black}, Case{QStringLiteral("#12"), Qt::black}}) {
        if (c.stored.isValid())
            d().setObject(c.stored, QStringLiteral("headerFooterFontColor"));
        else
            d().removeObjectForKey(QStringLiteral("headerFooterFontColor"));
        settle();
        EXPECT_EQ(swatch(), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(colour->text(), c.shown.name().toUpper());
    }
    // Chosen in the panel as a user does: stored as text the printed bands read.
    d().setObject(QStringLiteral("#000000FF"), QStringLiteral("headerFooterFontColor"));
    settle();
    // Makes black the baseline for the dirty checks in the loop. The order of the colours matters:
    // red differs from the baseline, and black at the end returns to it.
    prefs().savePrefsAndRefresh();
    for (const QColor& chosen : {QColor(0xC0, 0x10, 0x20), QColor(Qt::black)}) {
        colour->click();
        auto* panel = prefs().window()->findChild<QColorDialog*>(QStringLiteral("headerFooterColorPanel"));
        ASSERT_TRUE(panel && panel->isVisible());
        // The panel opens on the colour in use, not on a default, so confirming at once would
        // change nothing.
        EXPECT_EQ(panel->currentColor(), swatch());
        panel->setCurrentColor(chosen);
        auto* box = panel->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        box->button(QDialogButtonBox::Ok)->click();
        settle();
        // The alpha digits come last, as in "#C01020FF". QColor reads eight digits with alpha
        // first, so this text cannot simply be handed to it.
        EXPECT_EQ(d().stringForKey(QStringLiteral("headerFooterFontColor")), chosen.name().toUpper() + QStringLiteral("FF"));
        EXPECT_EQ(swatch(), chosen);
        EXPECT_EQ(colour->text(), chosen.name().toUpper());
        // The previews refresh for a new colour, and not once it is back to what it was.
        EXPECT_EQ(prefs().isDirty(), chosen != QColor(Qt::black));
    }
    // Once closed, the panel is gone from the window's children and not merely hidden.
    EXPECT_FALSE(prefs().window()->findChild<QColorDialog*>(QStringLiteral("headerFooterColorPanel")));
}
