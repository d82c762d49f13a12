// User defaults: domains, typed getters, persistence, damaged files, observers, threads.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QStringList>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// Each call must yield a folder of its own: the coalescing test takes two independent paths, and
// the damaged-file loop expects exactly one copy aside per round.
QString defaultsPath() {
    return testsupport::scratchDir("defaults") + "/Vantry.plist";
}

// The result holds bare file names, not paths, so a caller has to put the folder in front again.
// The list is empty when nothing was moved aside.
QStringList damagedCopies(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + ".damaged-*"}, QDir::Files);
}

}  // namespace

TEST(UserDefaults, MissingKeysReadAsZeroFalseAndEmpty) {
    UserDefaults defaults(defaultsPath());
    EXPECT_FALSE(defaults.objectForKey("nope").isValid());
    // A missing string is null and not merely empty, which lets a caller tell it from a stored "".
    // Missing data is held to the same rule below.
    EXPECT_TRUE(defaults.stringForKey("nope").isNull());
    EXPECT_EQ(defaults.integerForKey("nope"), 0);
    EXPECT_EQ(defaults.doubleForKey("nope"), 0.0);
    EXPECT_FALSE(defaults.boolForKey("nope"));
    EXPECT_TRUE(defaults.arrayForKey("nope").isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey("nope").isEmpty());
    EXPECT_TRUE(defaults.dataForKey("nope").isNull());
}

TEST(UserDefaults, TypedGettersConvertAsFoundationDoes) {
    UserDefaults defaults(defaultsPath());
    // One stored value and what each of the four scalar getters must make of it.
    struct Case {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;  // null: no string
    };
    // Strings are read as far as they parse: " 12abc" gives 12, while "-3.75e1x" gives -37.5 as a
    // double but -3 as an integer, because integer parsing stops at the dot. YES and true count as
    // true in either case yet are 0 as numbers. A real is cut towards zero, so -0.5 is integer 0
    // but still true. Lists and data are not converted at all, even when they hold a 1.
    const Case cases[] = {
        {QString("YES"), true, 0, 0.0, "YES"},
        {QString("yes"), true, 0, 0.0, "yes"},
        {QString("true"), true, 0, 0.0, "true"},
        {QString("NO"), false, 0, 0.0, "NO"},
        {QString("1"), true, 1, 1.0, "1"},
        {QString("0"), false, 0, 0.0, "0"},
        {QString(" 12abc"), true, 12, 12.0, " 12abc"},
        {QString("-3.75e1x"), true, -3, -37.5, "-3.75e1x"},
        {QString("abc"), false, 0, 0.0, "abc"},
        {QString(""), false, 0, 0.0, ""},
        {qint64(2), true, 2, 2.0, "2"},
        {qint64(0), false, 0, 0.0, "0"},
        {3.9, true, 3, 3.9, "3.9"},
        {-0.5, true, 0, -0.5, "-0.5"},
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {QVariantList{1}, false, 0, 0.0, QString()},
        {QByteArray("1"), false, 0, 0.0, QString()},
    };
    for (const Case& c : cases) {
        // Every row reuses the key "k", so a refused store would leave the previous row's value to
        // be read. The assertion ends the test in that case.
        ASSERT_TRUE(defaults.setObject(c.stored, "k"));
        // The type name is needed because rows can print the same text: the string "1" and the
        // data "1" differ only there.
        const std::string what =
            c.stored.toString().toStdString() + " (" + c.stored.typeName() + ")";
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool) << what;
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger) << what;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.asDouble) << what;
        EXPECT_EQ(defaults.stringForKey("k"), c.asString) << what;
        // Qt treats a null and an empty QString as equal, so the comparison above cannot tell "no
        // string" from "". This check can.
        EXPECT_EQ(defaults.stringForKey("k").isNull(), c.asString.isNull()) << what;
    }
    // Collections and data only come back as their own kind.
    defaults.setObject(QStringList{"a", "b"}, "list");
    // A QStringList goes in and a plain QVariantList comes out.
    EXPECT_EQ(defaults.arrayForKey("list"), (QVariantList{"a", "b"}));
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
    defaults.setObject(QVariantMap{{"x", 1}}, "map");
    EXPECT_EQ(defaults.dictionaryForKey("map").value("x").toLongLong(), 1);
    EXPECT_TRUE(defaults.arrayForKey("map").isEmpty());
    // The explicit length keeps the leading zero byte; without it the constructor would stop there
    // and store nothing.
    defaults.setObject(QByteArray("\x00\x01", 2), "data");
    EXPECT_EQ(defaults.dataForKey("data"), QByteArray("\x00\x01", 2));
    EXPECT_TRUE(defaults.dataForKey("map").isNull());
}

TEST(UserDefaults, PersistentValuesOverrideRegisteredOnes) {
    UserDefaults defaults(defaultsPath());
    defaults.registerDefaults({{"fontSize", 14}, {"theme", "light"}, {"debugMode", false}});
    // A QPoint is no property list type. Only that entry is dropped; "theme" from the same call
    // still takes effect.
    defaults.registerDefaults({{"theme", "github"}, {"bad", QVariant::fromValue(QPoint())}});
    EXPECT_EQ(defaults.integerForKey("fontSize"), 14);
    EXPECT_EQ(defaults.stringForKey("theme"), "github");  // later registration replaces
    EXPECT_FALSE(defaults.registrationDomain().contains("bad"));

    defaults.setInteger(18, "fontSize");
    EXPECT_EQ(defaults.integerForKey("fontSize"), 18);
    // Registered keys stay out of the persistent domain: three are registered, but only the one
    // that was set appears here.
    EXPECT_EQ(defaults.persistentDomain(), (QVariantMap{{"fontSize", qint64(18)}}));
    // The merged view takes the persistent value where there is one and the registered value
    // otherwise.
    const QVariantMap all = defaults.dictionaryRepresentation();
    EXPECT_EQ(all.value("fontSize").toLongLong(), 18);
    EXPECT_EQ(all.value("theme").toString(), "github");
    EXPECT_TRUE(all.contains("debugMode"));

    defaults.removeObjectForKey("fontSize");
    EXPECT_EQ(defaults.integerForKey("fontSize"), 14);     // back to the registered value
    // Nothing persistent is stored under "theme" at this point, and removing it still counts as
    // success.
    EXPECT_TRUE(defaults.setObject(QVariant(), "theme"));  // null removes; registered stays
    EXPECT_EQ(defaults.stringForKey("theme"), "github");

    // A value that cannot be stored is refused through the return value and leaves the key unset.
    EXPECT_FALSE(defaults.setObject(QVariant::fromValue(QPoint(1, 1)), "point"));
    EXPECT_FALSE(defaults.objectForKey("point").isValid());
}

TEST(UserDefaults, PersistsOnlyThePersistentDomainWithTypesIntact) {
    const QString path = defaultsPath();
    const QDateTime when(QDate(2023, 7, 1), QTime(12, 0, 5), QTimeZone::utc());
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"registered", "not saved"}});
        defaults.setInteger(7, "count");
        defaults.setDouble(7.0, "ratio");
        defaults.setBool(true, "flag");
        defaults.setObject("text", "name");
        defaults.setObject(when, "when");
        defaults.setObject(QVariantList{1, "two", QVariantMap{{"three", 3.5}}}, "nested");
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(path);
    const QVariantMap p = reread.persistentDomain();
    EXPECT_FALSE(p.contains("registered"));
    // Types are checked apart from values because QVariant compares numbers across types: an
    // integer 7 and a real 7.0 would pass as equal.
    EXPECT_EQ(p.value("count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(p.value("ratio").typeId(), QMetaType::Double);  // a whole real stays real
    EXPECT_EQ(p.value("flag").typeId(), QMetaType::Bool);
    EXPECT_EQ(reread.stringForKey("name"), "text");
    EXPECT_EQ(reread.objectForKey("when").toDateTime(), when);
    // Containers have to survive at depth too: here a map sits inside a list.
    EXPECT_EQ(reread.arrayForKey("nested"),
              (QVariantList{qint64(1), "two", QVariantMap{{"three", 3.5}}}));
}

TEST(UserDefaults, WritesAreCoalescedAndFlushedOnDestruction) {
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    for (int i = 0; i < 50; ++i) defaults.setInteger(i, "n");
    EXPECT_FALSE(QFileInfo::exists(path));  // not written on every change
    // Nothing calls synchronize and the object is still alive, so the file can only come from the
    // delayed write.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); }, 60s));
    // The saved value is the last of the fifty, so the delayed write stores the state at the time
    // of writing and not that of the change that started it.
    EXPECT_EQ(PropertyList::readFile(path).value->toMap().value("n").toLongLong(), 49);

    // A change still pending when the object goes is written by its destructor.
    const QString other = defaultsPath();
    {
        UserDefaults shortLived(other);
        shortLived.setObject("kept", "k");
    }
    EXPECT_EQ(PropertyList::readFile(other).value->toMap().value("k").toString(), "kept");
}

TEST(UserDefaults, DamagedFilesAreMovedAsideNeverOverwritten) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The lengths given for the binary rows keep their embedded zero bytes. The third row is
    // well-formed, but its top level is an array, and that counts as damage as well.
    const Case cases[] = {
        {"truncated XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str"},
        {"binary", QByteArray("bplist00\x08\x09\x00\x01", 12)},
        {"not a dictionary", "<plist><array><string>x</string></array></plist>"},
        {"garbage", QByteArray("\xff\xfe\x00garbage", 10)},
    };
    for (const Case& c : cases) {
        const QString path = defaultsPath();
        testsupport::writeFile(path, c.bytes);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty()) << c.what;
        // The constructor alone has moved the file: nothing has been set or synchronized yet.
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
        const QStringList aside = damagedCopies(path);
        // The check has to end the test on failure, since first() below needs a non-empty list.
        ASSERT_EQ(aside.size(), 1) << c.what;
        const QString asidePath = QFileInfo(path).absolutePath() + "/" + aside.first();
        EXPECT_EQ(testsupport::readFile(asidePath), c.bytes) << c.what;

        // The old path is free again, so a new file can be saved there without touching the copy
        // aside.
        defaults.setBool(true, "fresh");
        ASSERT_TRUE(defaults.synchronize()) << c.what;
        EXPECT_EQ(testsupport::readFile(asidePath), c.bytes) << c.what;  // still untouched
        EXPECT_TRUE(PropertyList::readFile(path).hasValue()) << c.what;
    }
}

TEST(UserDefaults, AFileThatCannotBeReadIsNeverWrittenOver) {
    // A folder where the file should be: it exists, but cannot be read as a file.
    const QString path = defaultsPath();
    // Unlike damaged content, an unreadable path is left where it is, and saving is refused
    // instead.
    ASSERT_TRUE(QDir().mkpath(path));
    testsupport::writeFile(path + "/inside", "keep");
    UserDefaults defaults(path);
    defaults.setInteger(1, "x");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The inner file shows that the folder was neither replaced nor emptied by the failed save.
    EXPECT_EQ(testsupport::readFile(path + "/inside"), "keep");
    EXPECT_EQ(defaults.integerForKey("x"), 1);  // still usable in memory
}

TEST(UserDefaults, ObserversSeeOldAndNewEffectiveValuesOnTheMainThread) {
    UserDefaults defaults(defaultsPath());
    defaults.registerDefaults({{"style", "GitHub"}});
    struct Change {
        QString key;
        QVariant oldValue, newValue;
        bool onMain;
    };
    std::vector<Change> changes;
    // The token is kept so that the observer can be removed at the end, where a further change
    // must no longer reach it.
    const auto token =
        defaults.addObserver("style", [&](const QString& k, const QVariant& o, const QVariant& n) {
            changes.push_back({k, o, n, isMainThread()});
        });
    // This observer watches a key that never changes here; its count must stay 0, which shows that
    // calls are filtered by key.
    int otherCalls = 0;
    defaults.addObserver("other",
                         [&](const QString&, const QVariant&, const QVariant&) { ++otherCalls; });
    int posted = 0;
    // The sender argument limits the count to changes of this object. The shared center outlives
    // the test, so the observer, which refers to a local counter, is removed before the end.
    const auto note = NotificationCenter::defaultCenter().addObserver(
        kUserDefaultsDidChangeNotification, &defaults, [&](const Notification&) { ++posted; });

    defaults.setObject("Swiss", "style");  // on the main thread: delivered at once
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].key, "style");
    // Nothing was stored before, so the old value is the registered one: observers are told what a
    // getter would have returned.
    EXPECT_EQ(changes[0].oldValue.toString(), "GitHub");
    EXPECT_EQ(changes[0].newValue.toString(), "Swiss");
    EXPECT_EQ(posted, 1);

    defaults.setObject("Swiss", "style");  // no change, no call
    EXPECT_EQ(changes.size(), 1u);

    defaults.removeObjectForKey("style");  // back to the registered value
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].newValue.toString(), "GitHub");

    // Registering reaches the observer only because no persistent value hides "style" at this
    // moment.
    defaults.registerDefaults({{"style", "Upstanding"}});  // registration moves it too
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].newValue.toString(), "Upstanding");

    // The thread may end before the observer has run, as delivery is left to the main thread. The
    // list is therefore touched by one thread only and needs no lock.
    std::thread([&] { defaults.setObject("Amblin", "style"); }).join();
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 4; }, 60s));
    EXPECT_TRUE(changes[3].onMain);
    EXPECT_EQ(changes[3].oldValue.toString(), "Upstanding");
    for (const Change& c : changes) EXPECT_TRUE(c.onMain);

    defaults.removeObserver(token);
    defaults.setObject("Other", "style");
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(otherCalls, 0);
    NotificationCenter::defaultCenter().removeObserver(note);
}

TEST(UserDefaults, ManyThreadsSettingAndReadingKeepEveryValue) {
    const QString path = defaultsPath();
    UserDefaults defaults(path);
    constexpr int kThreads = 8, kKeys = 200;
    // Failures are counted atomically and checked once after the threads have joined.
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                const QString key = QString("t%1.k%2").arg(t).arg(i);
                // The value names its writer: thread 3 with key 5 stores 3005. As i stays below
                // 1000, no two threads store the same number under their own keys.
                defaults.setInteger(t * 1000 + i, key);
                defaults.setObject(QString::number(i), "shared");
                // Only this thread writes the key, so the read must return what was just set. The
                // value of "shared" is not checked, since any thread may have written it last.
                if (defaults.integerForKey(key) != t * 1000 + i) ++badReads;
                (void)defaults.dictionaryRepresentation().size();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(badReads, 0);
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(path);
    // 8 threads with 200 keys each plus the one shared key make 1601 entries.
    EXPECT_EQ(reread.persistentDomain().size(), kThreads * kKeys + 1);
    // Steps of 37 sample six keys per thread: 0, 37, 74, 111, 148 and 185.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeys; i += 37)
            EXPECT_EQ(reread.integerForKey(QString("t%1.k%2").arg(t).arg(i)), t * 1000 + i);
}

TEST(UserDefaults, StandardDefaultsLiveInTheConfigFolder) {
    EXPECT_EQ(UserDefaults::standardFilePath(), configFolder() + "/Vantry.plist");
    UserDefaults& standard = UserDefaults::standardUserDefaults();
    // Every caller gets the same object, so the value set below stays in place for later users in
    // this process.
    EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
    EXPECT_EQ(standard.filePath(), UserDefaults::standardFilePath());
    standard.setBool(true, "debugMode");
    ASSERT_TRUE(standard.synchronize());
    EXPECT_TRUE(PropertyList::readFile(UserDefaults::standardFilePath())
                    .value->toMap()
                    .value("debugMode")
                    .toBool());
}
