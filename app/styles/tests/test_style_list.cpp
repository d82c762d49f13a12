// The style list: seeding, loading, lookups, changes and what is stored.
#include <QDateTime>
#include <QFile>
#include <QThread>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/styles/tests/StylesTestSupport.h"

using namespace stylestest;

namespace {

// Keeps the order of the entries, so a comparison with a literal list checks positions as well as
// membership.
QStringList identifiers(const QList<VTStyleEntry>& entries) {
    QStringList out;
    for (const VTStyleEntry& e : entries) out << e.identifier();
    return out;
}

}  // namespace

TEST_F(StylesTest, FirstStartSeedsTheNineBuiltinsAndAnEmptyProjection) {
    const QList<VTStyleEntry> list = styles().orderedEntries();
    EXPECT_EQ(names(list), QStringList({"Alpine", "Ink", "Meadow", "GitHub", "Ramble",
                                        "Good Neighbor", "Lopash", "Manuscript", "Grouch"}));
    EXPECT_EQ(identifiers(list),
              QStringList({"builtin-alpine", "builtin-ink", "builtin-meadow", "builtin-github",
                           "builtin-ramble", "builtin-goodneighbor", "builtin-lopash",
                           "builtin-manuscript", "builtin-grouch"}));
    // The stored sort index has to equal the position in the returned list, so the entry at 5
    // carries 5. Each seeded entry starts enabled at version 1.
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(list[i].isBuiltin());
        EXPECT_TRUE(list[i].enabled());
        EXPECT_EQ(list[i].source(), "Builtin");
        EXPECT_EQ(list[i].value(VTStyleEntry::kSortIndex).toInt(), i);
        EXPECT_EQ(list[i].value(VTStyleEntry::kVersion).toInt(), 1);
        // Every built-in has its stylesheet among the resources.
        EXPECT_TRUE(styles().cssContentsForEntry(list[i]).has_value()) << list[i].name().toStdString();
    }
    EXPECT_EQ(list[5].bundleResource(), "GoodNeighbor");  // resource names keep their case
    EXPECT_EQ(defaults().arrayForKey("styleManagerStyles").size(), 9);
    // The raw object is fetched because toList() also gives an empty list for a value that was
    // never set. Checking the type first proves that seeding stored a real, empty list.
    const QVariant projection = defaults().objectForKey("customCSS");
    EXPECT_EQ(projection.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(projection.toList().isEmpty());
}

TEST_F(StylesTest, SeedingTakesTheLegacyListsFilesAndStoredListsOfTheWrongShapeSeedAfresh) {
    const QString folder = testsupport::scratchDir("legacy");
    const QString kept = testsupport::writeFile(folder + "/kept.css", "p{}");
    // Of these three legacy items one can become an entry: the second has an empty path and the
    // third is no map. Both keys are written before the first call on the manager, since a list
    // that is already loaded would not pick them up without resetForTesting().
    defaults().setObject(QVariantList{QVariantMap{{"name", "Kept"}, {"path", kept}},
                                      QVariantMap{{"name", "Empty"}, {"path", ""}},
                                      QString("not a record")},
                         "customCSS");
    // Neither a list of records nor a list at all counts as a stored list.
    defaults().setObject(QVariantList{1, "two"}, "styleManagerStyles");
    const QList<VTStyleEntry> list = styles().orderedEntries();
    // Nine built-ins plus the one usable legacy record give 10, with the legacy style at position
    // 9, after the built-ins.
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list[9].name(), "Kept");
    EXPECT_TRUE(list[9].identifier().startsWith("custom-"));
    // The prefix has 7 characters and 36 more follow, so the identifier is 43 long. Its value
    // differs from run to run, which is why only prefix and length are compared.
    EXPECT_EQ(list[9].identifier().size(), QString("custom-").size() + 36);
    EXPECT_EQ(list[9].source(), "Custom");
    EXPECT_TRUE(list[9].enabled());
    // Seeding also rewrites the legacy key: the record without a path and the plain string are
    // gone from it.
    EXPECT_EQ(defaults().arrayForKey("customCSS"),
              QVariantList({QVariantMap{{"name", "Kept"}, {"path", kept}}}));
}

TEST_F(StylesTest, AStoredListIsTakenAsItIsWithItsUnknownFields) {
    // One proper record is enough for the list to count as stored, so nothing is seeded. The 42 is
    // dropped on loading and the built-ins are not added, which leaves a single entry.
    defaults().setObject(QVariantList{QVariantMap{{"identifier", "custom-x"}, {"name", "Only"},
                                                  {"extra", 7}},
                                      42},
                         "styleManagerStyles");
    const QList<VTStyleEntry> list = styles().orderedEntries();
    ASSERT_EQ(list.size(), 1);
    // An update changes the field the callback sets, stamps updatedAt and writes the list back.
    // The record's other fields must survive that round trip, so the unknown "extra" is looked up
    // again in the defaults.
    styles().updateEntryWithIdentifier("custom-x", [](VTStyleEntry& e) { e.setName("Renamed"); });
    const QVariantMap stored = defaults().arrayForKey("styleManagerStyles").value(0).toMap();
    EXPECT_EQ(stored.value("name").toString(), "Renamed");
    EXPECT_EQ(stored.value("extra").toInt(), 7);
    EXPECT_TRUE(stored.value("updatedAt").toDateTime().isValid());
}

TEST_F(StylesTest, DefaultStyleResolution) {
    // Nine built-ins and three custom styles make positions 0 to 11 valid, which puts 20 out of
    // range in the table below.
    for (int i = 0; i < 3; ++i) addCustomStyle(QString("C%1").arg(i), "p{}");  // 12 entries
    // A name that matches is replaced in the defaults by its position: "github" resolves to 3 and
    // 3 is stored. A value that cannot be resolved gives 0 but stays stored as it was. 9999 is the
    // exception among the large numbers: it is returned unchanged, although the list has no such
    // position.
    const struct {
        QVariant stored;
        qint64 resolved;
        QVariant storedAfter;
    } cases[] = {
        {"github", 3, 3},
        {"GITHUB", 3, 3},
        {"builtin-github", 3, 3},
        {"goodneighbor", 5, 5},  // the resource name
        {9999, 9999, 9999},
        {20, 0, 20},
        {-1, 0, -1},
        {"3", 0, "3"},  // digits are a name
        {"nothing", 0, "nothing"},
        {true, 0, true},
    };
    for (const auto& c : cases) {
        defaults().setObject(c.stored, "defaultPreviewStyle");
        EXPECT_EQ(VTStyleManager::resolvedDefaultPreviewStyleIndex(), c.resolved)
            << c.stored.toString().toStdString();
        // Both sides are compared as strings, so this checks the stored value but not whether it
        // is a number or text.
        EXPECT_EQ(defaults().objectForKey("defaultPreviewStyle").toString(), c.storedAfter.toString());
    }
}

TEST_F(StylesTest, LegacyStyleNumbers) {
    QVariantList legacy;
    // None of these paths exists. Record 5 is replaced below by one that matches a real entry,
    // while record 4 keeps its dead path.
    for (int i = 0; i < 6; ++i) legacy << QVariantMap{{"name", "x"}, {"path", QString("/nowhere/%1.css").arg(i)}};
    for (int i = 0; i < 3; ++i) addCustomStyle(QString("C%1").arg(i), "p{}");
    const QString sixth = testsupport::writeFile(customFolder() + "/Sixth.css", "p{}");
    legacy[5] = QVariantMap{{"name", "Sixth"}, {"path", sixth}};
    // Position 100 is past the end, so the entry is appended: nine built-ins, C0 to C2 at 9 to 11,
    // then Sixth at 12.
    styles().createCustomStyleWithName("Sixth", sixth, 100, true);  // 13 entries
    // This must follow the creations, because creating a style rewrites customCSS from the current
    // entries and would overwrite the legacy records.
    defaults().setObject(legacy, "customCSS");  // as an older version left it

    // Numbers inside the list are plain positions, here 3 and 12. From 100 on, the number minus
    // 100 picks a legacy record: 105 gives record 5, which leads to Sixth, and 104 gives record 4,
    // which no entry matches. 1000 would be record 900, far beyond the six.
    EXPECT_EQ(styles().entryForLegacyStyleNumber(3).name(), "GitHub");
    EXPECT_EQ(styles().entryForLegacyStyleNumber(12).name(), "Sixth");
    EXPECT_EQ(styles().entryForLegacyStyleNumber(105).name(), "Sixth");
    EXPECT_TRUE(styles().entryForLegacyStyleNumber(104).isNull());  // no such entry
    EXPECT_TRUE(styles().entryForLegacyStyleNumber(-1).isNull());
    EXPECT_TRUE(styles().entryForLegacyStyleNumber(1000).isNull());

    // Beyond the list, 0-99 are rows of the built-in table, found by identifier.
    defaults().setObject(QVariantList{QVariantMap{{"identifier", "custom-a"}},
                                      QVariantMap{{"identifier", "builtin-github"}},
                                      QVariantMap{{"identifier", "custom-b"}}},
                         "styleManagerStyles");
    // Drops the loaded list so that the next lookup reads the three records just stored.
    styles().resetForTesting();
    // Three entries cover positions 0 to 2, so 3 falls through to row 3 of the built-in table.
    // That row's identifier is then found at position 1 of the list.
    EXPECT_EQ(styles().entryForLegacyStyleNumber(3).identifier(), "builtin-github");
    EXPECT_TRUE(styles().entryForLegacyStyleNumber(4).isNull());   // Ramble is not listed
    EXPECT_TRUE(styles().entryForLegacyStyleNumber(99).isNull());  // no such row
}

TEST_F(StylesTest, DuplicatesGetFreeNamesAndFiles) {
    const QString alpine = "builtin-alpine";
    const VTStyleEntry first = styles().duplicateEntryWithIdentifier(alpine, 1);
    const VTStyleEntry second = styles().duplicateEntryWithIdentifier(alpine, 1);
    // Entry names and file names are numbered separately. "Alpine" is already taken in the list,
    // so the first copy is "Alpine 2", yet no Alpine.css exists in the custom folder, so its file
    // needs no number. The file name is built from the source entry's name, not from the copy's.
    EXPECT_EQ(first.name(), "Alpine 2");
    EXPECT_EQ(second.name(), "Alpine 3");
    EXPECT_EQ(QFileInfo(first.path()).fileName(), "Alpine.css");
    EXPECT_EQ(QFileInfo(second.path()).fileName(), "Alpine 2.css");
    EXPECT_EQ(QFileInfo(first.path()).absolutePath(), customFolder());
    EXPECT_EQ(first.source(), "Duplicated");
    EXPECT_FALSE(first.isBuiltin());
    EXPECT_TRUE(first.bundleResource().isEmpty());
    EXPECT_TRUE(first.identifier().startsWith("style-"));
    // Both copies were inserted at position 1, so the second pushed the first down to 2.
    EXPECT_EQ(styles().entryAtIndex(1).identifier(), second.identifier());
    EXPECT_EQ(testsupport::readFile(first.path()),
              testsupport::readFile(VTStyleManager::builtinStylesheetPath("alpine")));

    // Names of disallowed characters: the file keeps what is left, or is called "Style".
    styles().updateEntryWithIdentifier(first.identifier(),
                                       [](VTStyleEntry& e) { e.setName("Café/Notes"); });
    EXPECT_EQ(QFileInfo(styles().duplicateEntryWithIdentifier(first.identifier(), 0).path()).fileName(),
              "CafNotes.css");
    // None of the three characters is allowed in a file name, so nothing is left and the fallback
    // applies.
    styles().updateEntryWithIdentifier(first.identifier(), [](VTStyleEntry& e) { e.setName("éé!"); });
    EXPECT_EQ(QFileInfo(styles().duplicateEntryWithIdentifier(first.identifier(), 0).path()).fileName(),
              "Style.css");
    // A duplicate sits beside the file it was made from.
    const QString elsewhere = testsupport::scratchDir("elsewhere");
    const VTStyleEntry outside = addCustomStyle("Outside", "a{}", "Outside.css", elsewhere);
    EXPECT_EQ(QFileInfo(styles().duplicateEntryWithIdentifier(outside.identifier(), 0).path()).absolutePath(),
              elsewhere);
}

TEST_F(StylesTest, DuplicateFailsWithoutCSS) {
    // Creating an entry does not require its file to exist. The missing stylesheet matters only
    // when the CSS is read, as duplicating does.
    const VTStyleEntry gone = styles().createCustomStyleWithName("Gone", "/nowhere/gone.css", 99, true);
    const VTStyleEntry empty = addCustomStyle("Empty", "");
    // Counted after both entries were added, so the final check shows that none of the three
    // failures leaves a half-made entry behind.
    const qsizetype before = styles().count();
    EXPECT_TRUE(styles().duplicateEntryWithIdentifier(gone.identifier(), 0).isNull());
    EXPECT_TRUE(styles().duplicateEntryWithIdentifier(empty.identifier(), 0).isNull());
    EXPECT_TRUE(styles().duplicateEntryWithIdentifier("custom-unknown", 0).isNull());
    EXPECT_EQ(styles().count(), before);
}

TEST_F(StylesTest, MovesLandBeforeTheTargetEntry) {
    // The target is a position in the list before the move. For {1, 2} to 5, B and C are taken
    // out, the target drops by two to 3, and they go in before F. A target past the end, such as
    // 99, appends, and a position that does not exist, such as 20, moves nothing.
    const struct {
        // A sorted set, so the moved entries keep their relative order however they were picked.
        std::set<qint64> moved;
        qint64 target;
        QStringList order;  // by the names' first letters
    } cases[] = {
        {{1, 2}, 5, {"A", "D", "E", "B", "C", "F", "G", "H", "I", "J"}},
        {{4}, 0, {"E", "A", "B", "C", "D", "F", "G", "H", "I", "J"}},
        {{0}, 99, {"B", "C", "D", "E", "F", "G", "H", "I", "J", "A"}},
        // Only the positions before the target lower it: the block lands before the old 5.
        {{1, 8}, 5, {"A", "C", "D", "E", "B", "I", "F", "G", "H", "J"}},
        {{2, 3}, 0, {"C", "D", "A", "B", "E", "F", "G", "H", "I", "J"}},
        {{20}, 0, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
    };
    QVariantList stored;
    for (char c = 'A'; c <= 'J'; ++c)
        stored << QVariantMap{{"identifier", QString("id-%1").arg(c)}, {"name", QString(c)}};
    // Each case starts again from A to J: the list is stored anew and the loaded one discarded,
    // otherwise the moves would add up.
    for (const auto& c : cases) {
        defaults().setObject(stored, "styleManagerStyles");
        styles().resetForTesting();
        styles().moveEntriesAtIndexes(c.moved, c.target);
        EXPECT_EQ(names(styles().orderedEntries()), c.order) << c.target;
    }
}

TEST_F(StylesTest, RestoringBuiltins) {
    addCustomStyle("Mine", "p{}");
    styles().updateEntryWithIdentifier("builtin-ink", [](VTStyleEntry& e) {
        e.setName("Renamed Ink");
        e.setEnabled(false);
        e.setValue("note", "kept");
    });
    // Taking Alpine out lowers the target from 10 to 9, the end of the remaining nine entries.
    styles().moveEntriesAtIndexes({0}, 10);  // Alpine after Mine
    const QStringList shuffled = names(styles().orderedEntries());

    // One built-in: the table's fields laid over the entry.
    styles().restoreBuiltinEntryWithIdentifier("builtin-ink");
    const VTStyleEntry ink = styles().styleEntryWithIdentifier("builtin-ink");
    EXPECT_EQ(ink.name(), "Ink");
    EXPECT_TRUE(ink.enabled());
    // The built-in table has no "note" field, so restoring leaves it alone while name and enabled
    // state return to their defaults.
    EXPECT_EQ(ink.value("note").toString(), "kept");
    // With Alpine moved to the end, eight built-ins come first and position 8 is Mine.
    styles().restoreBuiltinEntryWithIdentifier(styles().entryAtIndex(8).identifier());  // custom: no-op

    styles().updateEntryWithIdentifier("builtin-meadow", [](VTStyleEntry& e) { e.setEnabled(false); });
    styles().restoreAllBuiltinEntries();
    // Without the order flag, restoring resets fields but moves nothing. The snapshot was taken
    // while Ink was renamed, so that one name has to be put back before comparing.
    QStringList expected = shuffled;
    expected.replace(expected.indexOf("Renamed Ink"), "Ink");
    EXPECT_EQ(names(styles().orderedEntries()), expected);
    EXPECT_TRUE(styles().styleEntryWithIdentifier("builtin-meadow").enabled());

    // With the flag set, the built-ins return to table order at the front and custom entries
    // follow them.
    styles().restoreAllBuiltinEntriesRestoringOrder(true);
    EXPECT_EQ(names(styles().orderedEntries()),
              QStringList({"Alpine", "Ink", "Meadow", "GitHub", "Ramble", "Good Neighbor", "Lopash",
                           "Manuscript", "Grouch", "Mine"}));
}

TEST_F(StylesTest, CreateRemoveAndTheProjection) {
    const VTStyleEntry a = addCustomStyle("A", "a{}");
    // A null name gets the default "Custom Style", whereas the empty but non-null "" used further
    // down is kept as it is. Positions are clamped: -3 becomes the front and 1000 the end. Two
    // entries may share one path.
    const VTStyleEntry first = styles().createCustomStyleWithName(QString(), a.path(), -3, false);
    EXPECT_EQ(styles().entryAtIndex(0).identifier(), first.identifier());
    EXPECT_EQ(first.name(), "Custom Style");
    EXPECT_FALSE(first.enabled());
    const VTStyleEntry last = styles().createCustomStyleWithName("", "", 1000, true);
    EXPECT_EQ(styles().entryAtIndex(styles().count() - 1).identifier(), last.identifier());
    EXPECT_EQ(last.name(), "");

    // Disabled entries are projected; missing files are not.
    QFile::remove(a.path());
    // Adding B rebuilds the projection after the file of A was removed. A and the entry sharing
    // its path drop out, and so does the one with an empty path, leaving B alone.
    const VTStyleEntry b = addCustomStyle("B", "b{}");
    EXPECT_EQ(defaults().arrayForKey("customCSS"),
              QVariantList({QVariantMap{{"name", "B"}, {"path", b.path()}}}));

    // Built-ins cannot be removed, and removing one writes nothing.
    const QVariant before = defaults().objectForKey("styleManagerStyles");
    styles().removeEntryWithIdentifier("builtin-alpine");
    EXPECT_EQ(defaults().objectForKey("styleManagerStyles"), before);
    styles().removeEntryWithIdentifier(b.identifier());
    EXPECT_TRUE(styles().styleEntryWithIdentifier(b.identifier()).isNull());
    EXPECT_TRUE(QFileInfo::exists(b.path()));  // the file stays
}

TEST_F(StylesTest, StylesheetsThatCannotBeReadGiveNoCSSAtOnce) {
    const QString dir = customFolder();
    // The byte e9 followed by a quote is not valid UTF-8, so decoding has to fail instead of
    // yielding replacement characters.
    const QString latin1 = testsupport::writeFile(dir + "/latin1.css", "p{content:'\xe9'}");
    QDir().mkpath(dir + "/folder.css");
    const QString fifo = dir + "/pipe.css";
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a plain open would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir + "/huge.css";
    {
        // Resizing gives the file its length without writing 32 MB of content. One byte over the
        // limit is the smallest size that must be refused, and the inner scope closes the file
        // before it is read.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(VTStyleManager::kMaxStylesheetBytes + 1));
    }
    const QString unreadable = testsupport::writeFile(dir + "/locked.css", "p{}");
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    for (const QString& path : {latin1, dir + "/folder.css", fifo, huge}) {
        const VTStyleEntry entry = styles().createCustomStyleWithName("X", path, 99, true);
        EXPECT_FALSE(styles().cssContentsForEntry(entry).has_value()) << path.toStdString();
    }
    const VTResult<QString> locked = VTStyleManager::readStylesheetText(unreadable);
    if (geteuid() != 0) {
        EXPECT_FALSE(locked.hasValue());  // root reads it all the same
    }
    EXPECT_FALSE(VTStyleManager::readStylesheetText(huge).hasValue());
    EXPECT_TRUE(VTStyleManager::readStylesheetText(huge).error.message.contains("larger than 32 MB"));
}

TEST_F(StylesTest, WorkersReadWholeSnapshotsWhileTheMainThreadChangesTheList) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    // Loads the list on the main thread before the reader starts, so seeding is not part of what
    // runs concurrently.
    styles().ensureLoaded();
    // The lambda holds references to the locals above, so the thread must be joined before the
    // test returns. It only counts problems; the expectations run on the main thread after the
    // join.
    std::thread reader([&] {
        while (!stop) {
            const QList<VTStyleEntry> list = styles().orderedEntries();
            // Every change below keeps the built-ins and appends; a snapshot never loses one.
            if (list.size() < 9 || list[0].identifier() != "builtin-alpine") ++torn;
            for (const VTStyleEntry& e : list)
                if (e.identifier().isEmpty()) ++torn;
            ++reads;
        }
    });
    // Each pass appends one entry and then disables it, so the list changes twice while the reader
    // keeps taking copies.
    for (int i = 0; i < 100; ++i) {
        VTStyleManager::BatchScope batch(styles());
        const VTStyleEntry e = styles().createCustomStyleWithName(QString::number(i), "", 1000, true);
        styles().updateEntryWithIdentifier(e.identifier(), [](VTStyleEntry& x) { x.setEnabled(false); });
    }
    while (reads < 50) std::this_thread::yield();
    // Set only after at least 50 reads have been counted, so the check for torn snapshots cannot
    // pass merely because the reader never got to run.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Nine built-ins plus the 100 appended entries.
    EXPECT_EQ(styles().count(), 109);
}

TEST_F(StylesTest, FileNames) {
    // Letters, digits, underscores, hyphens and inner spaces stay; brackets and the exclamation
    // mark go, and the ends are trimmed. Dots go too, so a name cannot bring its own extension.
    EXPECT_EQ(VTStyleManager::sanitizedBaseNameForFile("  My_Theme-2 (final)! "), "My_Theme-2 final");
    EXPECT_EQ(VTStyleManager::sanitizedBaseNameForFile(""), "Style");
    EXPECT_EQ(VTStyleManager::sanitizedBaseNameForFile("a.b"), "ab");
    const QString dir = testsupport::scratchDir("names");
    // Without a folder there is no path to offer, so the result is empty. An empty extension, in
    // contrast, falls back to css.
    EXPECT_EQ(VTStyleManager::uniqueFilePathForName("x", ""), QString());
    EXPECT_EQ(VTStyleManager::uniqueFilePathForName("x", dir, ""), dir + "/x.css");
    testsupport::writeFile(dir + "/x.css", "");
    QDir().mkpath(dir + "/x 2.css");
    // QFile::exists() follows links and reports false for this one, so that check alone would
    // offer "x 3.css". With a file, a folder and a link in the way, the first free number is 4.
    QFile::link(dir + "/nowhere", dir + "/x 3.css");  // a dangling link is taken too
    EXPECT_EQ(VTStyleManager::uniqueFilePathForName("x", dir), dir + "/x 4.css");
    // Names are taken per extension: the css files do not push x.scss to a number.
    EXPECT_EQ(VTStyleManager::uniqueFilePathForName("x", dir, "scss"), dir + "/x.scss");
    // The path exists but is a file, so it cannot serve as a folder. The next call shows that
    // missing parents are created along with the last folder.
    EXPECT_FALSE(VTStyleManager::ensureDirectoryExists(dir + "/x.css"));
    EXPECT_TRUE(VTStyleManager::ensureDirectoryExists(dir + "/new/deeper"));
    EXPECT_FALSE(VTStyleManager::ensureDirectoryExists(""));
}
