// Turning the old custom processor settings into rules, on temporary defaults.
#include <QDir>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

const QStringList kOldStrings{"customMarkdownProcessor", "customProcessorArguments",
                              "customPreprocessor", "customPreprocessorArguments"};
const QStringList kOldSwitches{"useCustomMarkdownProcessor", "useCustomPreprocessor",
                               "customProcessorDefault", "customPreprocessorDefault"};

// A preference file, a rule set and the migration between them, in a scratch directory. Member
// order matters: defaults takes its path from dir, and the rule set is given defaults, so it is
// built after it and destroyed before it.
struct Fixture {
    QString dir = testsupport::scratchDir("migration");
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    std::unique_ptr<VTTessaryRuleSet> set;

    explicit Fixture(const QString& rulesPath = QString()) {
        // What the shell registers at launch.
        QVariantMap registered;
        for (const QString& k : kOldStrings) registered[k] = "";
        for (const QString& k : kOldSwitches) registered[k] = false;
        defaults.registerDefaults(registered);
        set = std::make_unique<VTTessaryRuleSet>(rulesPath.isEmpty() ? dir + "/rules.dat" : rulesPath,
                                                 defaults);
    }
    void migrate(const QList<platform::UserDefaults*>& suites = {}) {
        VTTessaryWindowController::migrateOldProcessorSettings(defaults, *set, suites);
    }
    // Clearing means that an empty string or false is stored, not that the key is removed: a
    // missing key would give an invalid QVariant, which equals neither. The persistent domain is
    // read because the registered values are the same as the cleared ones and would hide the
    // difference.
    void expectOldSettingsCleared() {
        EXPECT_TRUE(defaults.boolForKey(kVTHasMigratedToTessaryKey));
        for (const QString& k : kOldStrings) {
            EXPECT_EQ(defaults.persistentDomain().value(k), QVariant(QString())) << k.toStdString();
        }
        for (const QString& k : kOldSwitches)
            EXPECT_EQ(defaults.persistentDomain().value(k), QVariant(false)) << k.toStdString();
    }
};

}  // namespace

TEST(TessaryMigration, ProcessorBecomesARule) {
    Fixture f;
    f.defaults.setObject("/usr/local/bin/proc", "customMarkdownProcessor");
    f.defaults.setObject("--flag x", "customProcessorArguments");
    f.defaults.setBool(true, "useCustomMarkdownProcessor");
    // The rule comes out enabled when both the use switch and the default switch are on; with the
    // use switch alone it is made but disabled.
    f.defaults.setBool(true, "customProcessorDefault");
    f.migrate();

    const QList<VTTessaryRule> rules = f.set->rules();
    ASSERT_EQ(rules.size(), 1);
    const VTTessaryRule& r = rules[0];
    EXPECT_EQ(r.name, "Custom Processor");
    EXPECT_EQ(r.phase, "Process");
    EXPECT_TRUE(r.enabled);
    ASSERT_EQ(r.actions.size(), 1);
    EXPECT_EQ(r.actions[0].type(), VTTessaryActionTypeRunCommand);
    EXPECT_EQ(r.actions[0].parameters(), QVariantMap({{"command", "/usr/local/bin/proc --flag x"}}));
    EXPECT_TRUE(VTPredicatesEqual(
        r.userPredicate,
        VTPredicate::orPredicate({VTPredicate::comparison("filename", VTPredicateOperatorEqualTo, "*")})));
    f.expectOldSettingsCleared();
    // A second rule set on the same path has to load the file, so this compares what was stored
    // with what is in memory.
    EXPECT_EQ(VTTessaryRuleSet(f.set->rulesFilePath(), f.defaults).rules(), rules);  // written

    // A second launch adds nothing, even with old settings back.
    f.defaults.setObject("/other", "customMarkdownProcessor");
    // The migrated flag keeps this run from touching the settings, so "/other" yields no rule and
    // is not cleared either.
    f.migrate();
    EXPECT_EQ(f.set->rules().size(), 1);
    EXPECT_EQ(f.defaults.stringForKey("customMarkdownProcessor"), "/other");
}

TEST(TessaryMigration, RulesFollowTheOldSwitches) {
    struct Case {
        const char* processor;
        const char* processorArguments;
        bool use, isDefault;
        const char* preprocessor;
        const char* preprocessorArguments;
        QStringList names;
        QList<bool> enabled;
        QStringList commands;
    };
    // Arguments without a processor make no rule. The path is escaped for the shell and the
    // arguments are appended as they stand: in the last case the space, both kinds of quote and
    // the trailing backslash of the path each gain a backslash, then " -v" follows. The
    // preprocessor's own switches are not set here, so its rule is disabled even though the
    // processor beside it is enabled.
    const Case cases[] = {
        {"", "", false, false, "", "", {}, {}, {}},
        {"", "--only-arguments", true, true, "", "", {}, {}, {}},
        {"/bin/proc", "", true, false, "", "", {"Custom Processor"}, {false}, {"/bin/proc"}},
        {"/bin/proc", "-a", true, true, "/bin/pre", "-b", {"Custom Processor", "Custom Preprocessor"},
         {true, false}, {"/bin/proc -a", "/bin/pre -b"}},
        {"/Users/me/My Tools/it's \"x\"\\", "-v", false, false, "", "", {"Custom Processor"}, {false},
         {"/Users/me/My\\ Tools/it\\'s\\ \\\"x\\\"\\\\ -v"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        Fixture f;
        f.set->addRule(VTTessaryRule());  // an existing rule stays first
        f.defaults.setObject(c.processor, "customMarkdownProcessor");
        f.defaults.setObject(c.processorArguments, "customProcessorArguments");
        f.defaults.setBool(c.use, "useCustomMarkdownProcessor");
        f.defaults.setBool(c.isDefault, "customProcessorDefault");
        f.defaults.setObject(c.preprocessor, "customPreprocessor");
        f.defaults.setObject(c.preprocessorArguments, "customPreprocessorArguments");
        f.migrate();
        const QList<VTTessaryRule> rules = f.set->rules();
        ASSERT_EQ(rules.size(), 1 + c.names.size()) << "case " << i;
        for (int n = 0; n < c.names.size(); ++n) {
            EXPECT_EQ(rules[1 + n].name, c.names[n]) << "case " << i;
            EXPECT_EQ(rules[1 + n].enabled, c.enabled[n]) << "case " << i;
            EXPECT_EQ(rules[1 + n].actions[0].parameter("command").toString(), c.commands[n]) << "case " << i;
        }
        f.expectOldSettingsCleared();
        ++i;
    }
}

TEST(TessaryMigration, FreshUserWritesTheFileOnce) {
    Fixture f;
    // The counter has to exist before migrate() runs. With no old settings there is no rule to
    // add, yet the empty set is saved once, and the migrated flag is set as for a user with rules.
    tessarytest::NotificationCounter changed(kVTTessaryRulesChangedNotification);
    f.migrate();
    EXPECT_TRUE(f.set->rules().isEmpty());
    EXPECT_TRUE(QFile::exists(f.set->rulesFilePath()));
    EXPECT_EQ(changed.count(), 1);
    f.expectOldSettingsCleared();
}

TEST(TessaryMigration, AnEarlierEditionsSuiteWins) {
    Fixture f;
    platform::UserDefaults suite(f.dir + "/suite.plist");
    suite.setObject("/bin/pre", "customPreprocessor");
    suite.setBool(true, "useCustomPreprocessor");
    suite.setBool(true, "customPreprocessorDefault");
    platform::UserDefaults emptySuite(f.dir + "/empty.plist");
    f.defaults.setObject("/bin/proc", "customMarkdownProcessor");
    // An empty suite is passed over and the next one with settings replaces the standard defaults
    // as the source, so /bin/proc is not merged in.
    f.migrate({&emptySuite, &suite});
    const QList<VTTessaryRule> rules = f.set->rules();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].name, "Custom Preprocessor");
    EXPECT_EQ(rules[0].phase, "Preprocess");
    EXPECT_TRUE(rules[0].enabled);
    f.expectOldSettingsCleared();  // the standard processor goes without a rule
    EXPECT_EQ(suite.stringForKey("customPreprocessor"), "/bin/pre");  // suites are only read
    EXPECT_TRUE(VTTessaryWindowController::oldSettingsSuiteNames().isEmpty());
}

TEST(TessaryMigration, OldSettingsStayUntilTheRulesAreWritten) {
    const QString dir = testsupport::scratchDir("blocked");
    // A regular file where the rules path needs a directory makes the save fail.
    testsupport::writeFile(dir + "/file", "x");
    Fixture f(dir + "/file/rules.dat");  // cannot be written
    f.defaults.setObject("/bin/proc", "customMarkdownProcessor");
    tessarytest::LogCapture log;
    f.migrate();
    // The rule exists in memory at this point but not on disk. Flag and old settings therefore
    // stay as they were, and a later launch can migrate again.
    EXPECT_EQ(f.set->rules().size(), 1);
    EXPECT_FALSE(f.defaults.boolForKey(kVTHasMigratedToTessaryKey));
    EXPECT_EQ(f.defaults.stringForKey("customMarkdownProcessor"), "/bin/proc");
    EXPECT_TRUE(log.contains("Tessary: failed to write rules to"));

    // Another successful save of the same rules finishes the migration.
    VTTessaryRuleSet elsewhere(f.dir + "/writable.dat", f.defaults);
    elsewhere.setRules(f.set->rules());
    // Clearing belongs to a successful save, not to migrate(): this rule set has another path but
    // shares the defaults object, so its save sets the flag and empties the settings.
    ASSERT_TRUE(elsewhere.save());
    f.expectOldSettingsCleared();
}
