// The rule set: saving and loading the rules file, damaged and unreadable files, trust,
// snapshots, lookups and the quick question whether a rule claims a file.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryArchive.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "platform/core/KeyedArchive.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// Holds no rule set, so a test can open several over the same path and defaults; each new set then
// behaves like a fresh start of the program.
struct Fixture {
    QString dir = testsupport::scratchDir("rules");
    QString path = dir + "/VTTessaryRules.dat";
    platform::UserDefaults defaults{dir + "/defaults.plist"};
};

// Builds actions from bare type numbers, without parameters. A null predicate means the rule has
// no condition and a null phase means it names none.
VTTessaryRule rule(const QString& name, QList<quint64> types, const VTPredicateRef& predicate = nullptr,
                   const QString& phase = QString()) {
    VTTessaryRule r;
    r.name = name;
    r.phase = phase;
    r.userPredicate = predicate;
    for (quint64 t : types) r.actions << VTTessaryAction(t);
    return r;
}

// The part after "damaged-" differs from copy to copy, hence the wildcard. The result holds bare
// file names, so callers put the folder in front again.
QStringList damagedCopies(const QString& dir) {
    return QDir(dir).entryList({"VTTessaryRules.dat.damaged-*"}, QDir::Files);
}

}  // namespace

TEST(TessaryRuleSet, SaveWritesTheFileAndTellsOnce) {
    Fixture f;
    tessarytest::NotificationCounter changed(kVTTessaryRulesChangedNotification);
    VTTessaryRuleSet set(f.path, f.defaults);
    // A missing file is the normal first start: the set is empty, and opening it creates nothing
    // on disk.
    EXPECT_TRUE(set.rules().isEmpty());
    EXPECT_FALSE(QFile::exists(f.path));

    set.addRule(rule("One", {VTTessaryActionTypeRunCommand}));
    EXPECT_EQ(changed.count(), 0);  // adding does not save
    ASSERT_TRUE(set.save());
    EXPECT_EQ(changed.count(), 1);

    const QByteArray bytes = testsupport::readFile(f.path);
    // These eight bytes open every binary property list of this version.
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    // Reads the file with the general archive decoder, so the root class is checked without
    // relying on the rule set's own loader.
    auto root = platform::KeyedArchive::decode(
        bytes, {"VTTessaryRuleSet", "VTTessaryRule", "VTTessaryAction", "NSMutableArray", "NSArray",
                "NSDictionary"});
    ASSERT_TRUE(root) << root.error.message.toStdString();
    EXPECT_EQ(root.value->object()->className, "VTTessaryRuleSet");

    VTTessaryRuleSet reloaded(f.path, f.defaults);
    ASSERT_EQ(reloaded.rules().size(), 1);
    EXPECT_EQ(reloaded.rules(), set.rules());
    // The set's own save leaves a file that the next set accepts without asking.
    EXPECT_TRUE(reloaded.isApproved());
}

// A regular file stands where the parent folder should be, so the path cannot be created whatever
// permissions the test runs with.
TEST(TessaryRuleSet, FailedWritesAreLoggedAndNotAnnounced) {
    Fixture f;
    testsupport::writeFile(f.dir + "/blocker", "a file where a folder should be");
    const QString path = f.dir + "/blocker/VTTessaryRules.dat";
    tessarytest::LogCapture log;
    tessarytest::NotificationCounter changed(kVTTessaryRulesChangedNotification);
    VTTessaryRuleSet set(path, f.defaults);
    set.addRule(rule("One", {VTTessaryActionTypeSetStyle}));
    EXPECT_FALSE(set.save());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.contains("Tessary: failed to write rules to " + path));
    EXPECT_EQ(set.rules().size(), 1);  // the edits stay in memory
}

TEST(TessaryRuleSet, DamagedFileIsMovedAsideAndSurvivesTheNextSave) {
    Fixture f;
    tessarytest::LogCapture log;
    // Begins with the right header, so a look at the first bytes is not enough to reject it;
    // decoding has to fail.
    const QByteArray damaged("bplist00 this is not an archive at all, not even close........");
    testsupport::writeFile(f.path, damaged);
    VTTessaryRuleSet set(f.path, f.defaults);
    EXPECT_TRUE(set.rules().isEmpty());
    const QStringList copies = damagedCopies(f.dir);
    ASSERT_EQ(copies.size(), 1);
    // The copy is the file byte for byte, so nothing of the user's data is lost by setting it
    // aside.
    EXPECT_EQ(testsupport::readFile(f.dir + "/" + copies.first()), damaged);
    EXPECT_EQ(log.count("is damaged"), 1);

    // Taking the problem also clears it, which is why the second call comes back empty.
    const auto problem = set.takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->movedTo, f.dir + "/" + copies.first());
    EXPECT_FALSE(set.takeLoadProblem());  // reported once

    set.addRule(rule("New", {VTTessaryActionTypeSetStyle}));
    ASSERT_TRUE(set.save());
    EXPECT_EQ(testsupport::readFile(f.dir + "/" + copies.first()), damaged);
    // The path was free again after the move, so the save wrote a sound file there. Loading that
    // file logs nothing, and the count of damage messages stays at one.
    EXPECT_EQ(VTTessaryRuleSet(f.path, f.defaults).rules().size(), 1);
    EXPECT_EQ(log.count("is damaged"), 1);
}

TEST(TessaryRuleSet, OversizedAndTruncatedFilesAreDamaged) {
    Fixture f;
    auto good = VTTessaryArchive::encodeRules({rule("A", {1}), rule("B", {2})});
    ASSERT_TRUE(good);
    // A binary property list keeps its trailer, with the offsets needed for reading, in the last
    // 32 bytes. Cutting off nine bytes therefore breaks the file although its start is intact.
    testsupport::writeFile(f.path, good.value->left(good.value->size() - 9));
    EXPECT_TRUE(VTTessaryRuleSet(f.path, f.defaults).rules().isEmpty());
    EXPECT_EQ(damagedCopies(f.dir).size(), 1);

    // The truncated file has been moved away by now, so this creates a new one under the same
    // name.
    QFile big(f.path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(*good.value);
    // One byte above the limit is the smallest size that must be refused.
    ASSERT_TRUE(big.resize(kVTTessaryMaxRulesFileSize + 1));  // sparse
    big.close();
    EXPECT_TRUE(VTTessaryRuleSet(f.path, f.defaults).rules().isEmpty());
    // The second copy gets a name of its own and does not replace the first.
    EXPECT_EQ(damagedCopies(f.dir).size(), 2);
    // The damaged file is moved, not copied, so the original path is empty.
    EXPECT_FALSE(QFile::exists(f.path));
}

// A rules file damaged so that a name holds a zero character, in plain or in UTF-16 text, is
// kept aside like any other damaged file; it used to stop the program at every start.
TEST(TessaryRuleSet, ANameWithAZeroCharacterIsDamagedNotTheEndOfTheProgram) {
    Fixture f;
    // ASCII names are stored with one byte per character, others as big-endian UTF-16. The second
    // pattern contains zero bytes, so its length of 8 is given explicitly; otherwise it would end
    // at the first one.
    const struct {
        QString name;
        QByteArray stored;  // the name as the file holds it
    } cases[] = {{"Plain name", "Plain name"},
                 {QString::fromUtf8("Näme"), QByteArray("\0N\0\xE4\0m\0e", 8)}};
    // Both cases use the same folder, so the copies add up: one after the first round, two after
    // the second.
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto good = VTTessaryArchive::encodeRules({rule(c.name, {VTTessaryActionTypeSetStyle})});
        ASSERT_TRUE(good);
        QByteArray bytes = *good.value;
        const qsizetype at = bytes.indexOf(c.stored);
        ASSERT_GE(at, 0);
        bytes[at + c.stored.size() - 1] = 0;  // the last character becomes a zero
        // Eight bytes identifies the UTF-16 case, whose last character takes two bytes: 00 65
        // becomes 00 00. The plain name has ten bytes and needs just the one change above. Lengths
        // stay the same, so the archive's offsets still fit and the zero character is the sole
        // damage.
        if (c.stored.size() == 8) bytes[at + c.stored.size() - 2] = 0;
        testsupport::writeFile(f.path, bytes);
        VTTessaryRuleSet set(f.path, f.defaults);
        EXPECT_TRUE(set.rules().isEmpty());
        EXPECT_EQ(damagedCopies(f.dir).size(), ++kept);
        EXPECT_TRUE(set.takeLoadProblem());
    }
}

// Being unable to read a file says nothing about its content, so it is handled differently from
// damage: writing is blocked and nothing is moved aside.
TEST(TessaryRuleSet, UnreadableFileIsNeverWrittenOver) {
    Fixture f;
    QDir().mkpath(f.path);  // something that cannot be read as a file
    testsupport::writeFile(f.path + "/inside", "keep");
    tessarytest::LogCapture log;
    tessarytest::NotificationCounter changed(kVTTessaryRulesChangedNotification);
    VTTessaryRuleSet set(f.path, f.defaults);
    EXPECT_TRUE(set.isWriteBlocked());
    set.addRule(rule("One", {VTTessaryActionTypeSetStyle}));
    // The block makes the save fail before anything is announced, and what lies at the path is
    // left as it was.
    EXPECT_FALSE(set.save());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.contains("Tessary: failed to write rules to " + f.path));
    EXPECT_EQ(testsupport::readFile(f.path + "/inside"), "keep");
    EXPECT_TRUE(damagedCopies(f.dir).isEmpty());
}

TEST(TessaryRuleSet, IdentifiersGivenOnLoadAreSavedOnce) {
    Fixture f;
    VTTessaryRule noID = rule("Old", {VTTessaryActionTypeSetStyle});
    // Produces a file as it looks when its rules carry no identifiers.
    noID.ruleID.clear();
    auto bytes = VTTessaryArchive::encodeRules({noID});
    ASSERT_TRUE(bytes);
    testsupport::writeFile(f.path, *bytes.value);
    // Approval rests on the SHA-256 digest of the file's bytes, stored as lower-case hex.
    // Recording it here makes the hand-written file count as approved; otherwise the approval
    // checks below could not hold.
    f.defaults.setObject(QString::fromLatin1(QCryptographicHash::hash(*bytes.value, QCryptographicHash::Sha256).toHex()),
                         kVTTessaryRulesDigestKey);

    // Must exist before the first set, because loading itself gives out the identifier, saves and
    // notifies.
    tessarytest::NotificationCounter changed(kVTTessaryRulesChangedNotification);
    VTTessaryRuleSet first(f.path, f.defaults);
    const QString id = first.rules().value(0).ruleID;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(changed.count(), 1);
    // The save changed the bytes, so approval holds because the stored digest was renewed along
    // with them.
    EXPECT_TRUE(first.isApproved());
    // The second load finds the identifier in the file, so it has nothing to save and the count
    // stays at one.
    VTTessaryRuleSet second(f.path, f.defaults);
    EXPECT_EQ(second.rules().value(0).ruleID, id);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(second.isApproved());
}

TEST(TessaryRuleSet, FilesChangedOutsideWaitForApproval) {
    Fixture f;
    {
        // The first save comes from a set that started without a file, and it counts as approved.
        // The block ends this set before the file is replaced.
        VTTessaryRuleSet set(f.path, f.defaults);
        set.addRule(rule("Mine", {VTTessaryActionTypeRunCommand}));
        ASSERT_TRUE(set.save());
    }
    EXPECT_TRUE(VTTessaryRuleSet(f.path, f.defaults).isApproved());

    // Someone else writes a file there.
    testsupport::writeFile(f.path, *VTTessaryArchive::encodeRules({rule("Theirs", {1})}).value);
    // The new bytes do not match the recorded digest. The rules are loaded all the same and can be
    // edited, but the set and its snapshots are marked as not approved.
    VTTessaryRuleSet foreign(f.path, f.defaults);
    EXPECT_FALSE(foreign.isApproved());
    EXPECT_FALSE(foreign.snapshot()->approved);
    foreign.addRule(rule("Edit", {4}));
    ASSERT_TRUE(foreign.save());
    EXPECT_FALSE(VTTessaryRuleSet(f.path, f.defaults).isApproved());  // saving does not approve

    // Approving needs no further save: a set opened afterwards is approved and holds both the
    // foreign rule and the edit saved before.
    foreign.approve();
    EXPECT_TRUE(foreign.snapshot()->approved);
    VTTessaryRuleSet approved(f.path, f.defaults);
    EXPECT_TRUE(approved.isApproved());
    EXPECT_EQ(approved.rules().size(), 2);
}

TEST(TessaryRuleSet, SnapshotsDoNotChangeUnderEdits) {
    Fixture f;
    VTTessaryRuleSet set(f.path, f.defaults);
    set.addRule(rule("A", {4}));
    // The snapshot is held across the edit, and its rules keep their old count and names.
    const VTTessaryRuleSnapshotRef before = set.snapshot();
    set.updateRules([](QList<VTTessaryRule>& rules) {
        rules[0].name = "Renamed";
        rules << rule("B", {5});
    });
    EXPECT_EQ(before->rules.size(), 1);
    EXPECT_EQ(before->rules[0].name, "A");
    const VTTessaryRuleSnapshotRef after = set.snapshot();
    EXPECT_EQ(after->rules.size(), 2);
    // The generation grows with an edit, so a holder can tell an older snapshot from a newer one
    // by comparing numbers.
    EXPECT_GT(after->generation, before->generation);

    const QString id = after->rules[1].ruleID;
    EXPECT_EQ(set.ruleWithID(id)->name, "B");
    // An empty identifier matches no rule, and neither does an unknown one; both give an empty
    // result that has to be checked before use.
    EXPECT_FALSE(set.ruleWithID(""));
    EXPECT_FALSE(set.ruleWithID("NO-SUCH-RULE"));
}

TEST(TessaryRuleSet, WhetherARuleClaimsAFile) {
    Fixture f;
    VTTessaryRuleSet set(f.path, f.defaults);
    // The condition asks for the kind while the cases supply a path, so the kind has to be derived
    // from the ".opml" extension.
    const auto opml = VTPredicate::comparison("kind", VTPredicateOperatorEqualTo, "OPML Document");
    // With neither phase nor condition this rule would claim every type 1 file in the table if it
    // were enabled, so the false result for notes.md also shows that it is passed over.
    VTTessaryRule disabled = rule("Off", {1}, nullptr);
    disabled.enabled = false;
    set.setRules({
        disabled,
        rule("Manual only", {1}, ManuallyEnabledRowTemplate::manuallyEnabledPredicate()),
        rule("OPML", {1}, opml, "Preprocess"),
        rule("Text", {4}, VTPredicate::comparison("text", VTPredicateOperatorContains, "magic"), ""),
        rule("Process", {3}, nullptr, "Process"),
    });
    // An empty optional means the caller supplied no text, which is not the same as an empty text.
    struct Case {
        const char* phase;
        quint64 type;
        const char* path;
        std::optional<QString> text;
        bool expected;
    };
    // A case is true when one enabled rule fits phase, action type and condition together. For
    // type 4 in Process the "Text" rule fits the phase, since it names none, but "plain" lacks
    // "magic". "Processor" is accepted for a rule whose phase is "Process".
    const Case cases[] = {
        {"", 1, "/x/map.opml", std::nullopt, true},       // no phase: Preprocess
        {"Preprocess", 1, "/x/map.opml", "<opml/>", true},
        {"Process", 1, "/x/map.opml", std::nullopt, false},
        {"Preprocess", 1, "/x/notes.md", std::nullopt, false},  // manual only never claims
        {"Preprocess", 4, "/x/notes.md", "a magic word", true}, // empty rule phase fits all
        {"Process", 4, "/x/notes.md", "plain", false},
        {"Processor", 3, "/x/notes.md", std::nullopt, true},   // no condition holds
        {"Preprocess", 3, "/x/notes.md", std::nullopt, false},
        {"Preprocess", 1, "", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set.hasMatchingRulesForPhase(c.phase, c.type, c.path, c.text), c.expected)
            << c.phase << " " << c.type << " " << c.path;
}

// The shared set belongs to the whole process and is not reset here, so the count of one below
// relies on nothing having filled it earlier.
TEST(TessaryRuleSet, SharedSetServesThePipelineAndTheDocuments) {
    VTTessaryRuleSet& shared = VTTessaryRuleSet::sharedRuleSet();
    EXPECT_EQ(shared.rulesFilePath(), VTTessaryRuleSet::defaultRulesFilePath());
    EXPECT_TRUE(shared.rulesFilePath().endsWith("/Vantry/VTTessaryRules.dat"));
    // The folder is there once the shared set exists, so a later save has somewhere to write.
    EXPECT_TRUE(QFileInfo(QFileInfo(shared.rulesFilePath()).path()).isDir());

    const auto opml = VTPredicate::comparison("extension", VTPredicateOperatorEqualTo, "opml");
    // The rule is added but not saved; the pipeline and the documents see it because they ask the
    // set in memory, not the file.
    shared.addRule(rule("Outlines", {VTTessaryActionTypeRunCommand}, opml, "Preprocess"));
    const auto services = VTPipelineSourceServices::current();
    EXPECT_TRUE(services.hasMatchingRulesForPhase("Preprocess", 1, "/x/a.opml", std::nullopt));
    EXPECT_FALSE(services.hasMatchingRulesForPhase("Preprocess", 1, "/x/a.md", std::nullopt));

    const auto rules = VTDocumentViewCoordinator::environment()->tessaryRules();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].name, "Outlines");
    // Equal identifiers show that the document side receives the very rule held by the set, not
    // one rebuilt with a new identifier.
    EXPECT_EQ(rules[0].ruleID, shared.rules()[0].ruleID);
}
