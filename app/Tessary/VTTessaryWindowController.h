#pragma once
// The rules window's controller. What exists so far works without a window: the launch-time
// migration of the old custom processor and preprocessor settings into rules.
#include <QList>
#include <QString>
#include <QStringList>

class VTTessaryRuleSet;
namespace platform {
class UserDefaults;
}

inline constexpr const char* kVTHasMigratedToTessaryKey = "hasMigratedToVTTessary";

class VTTessaryWindowController {
  public:
    // Once per user (the flag "hasMigratedToVTTessary"): turns "customMarkdownProcessor" and
    // "customPreprocessor" with their arguments and switches into a "Custom Processor" rule
    // (phase "Process") and a "Custom Preprocessor" rule (phase "Preprocess"), each matching
    // every file with one Run Command action, appended to the shared rule set, which is then
    // saved. Only after the rules file was written are the old settings cleared and the flag
    // set; when the save fails this happens after the next successful save, and a launch
    // before that tries again. Main thread, at launch.
    static void migrateOldProcessorSettings();
    // The same on the given defaults and rule set. The old settings come from the first of
    // the suites holding a processor or preprocessor command, else from the standard
    // defaults; only the standard defaults are changed.
    static void migrateOldProcessorSettings(platform::UserDefaults& standard, VTTessaryRuleSet& ruleSet,
                                            const QList<platform::UserDefaults*>& suites);

    // The defaults suites of earlier editions. None exists on Linux.
    static QStringList oldSettingsSuiteNames();

    // The command with blanks, quotes and backslashes escaped by a backslash, so that splitting
    // the command line gives the same path back.
    static QString escapedCommand(const QString& command);
    // "command arguments", or the escaped command alone when there are no arguments.
    static QString commandLine(const QString& command, const QString& arguments);
};
