/*
 * Turns the old processor and preprocessor settings into rules that run the same commands, once
 * per set of defaults. A stored flag ends any later call at once. The settings are read from the
 * first suite that names a command, else from the standard defaults, and each command becomes one
 * rule in the rule set. Only when the rule set has been saved are the old keys cleared and the
 * flag set; after a failed save an observer does this on a later rules notification.
 */
#include <memory>

#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryWindowController.h"
#include "app/document/VTLocalizedStrings.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

struct OldSettings {
    QString processor, processorArguments, preprocessor, preprocessorArguments;
    bool useProcessor = false, processorDefault = false;
    bool usePreprocessor = false, preprocessorDefault = false;
};

OldSettings readOldSettings(const platform::UserDefaults& d) {
    OldSettings s;
    s.processor = d.stringForKey(QStringLiteral("customMarkdownProcessor"));
    s.processorArguments = d.stringForKey(QStringLiteral("customProcessorArguments"));
    s.useProcessor = d.boolForKey(QStringLiteral("useCustomMarkdownProcessor"));
    s.processorDefault = d.boolForKey(QStringLiteral("customProcessorDefault"));
    s.preprocessor = d.stringForKey(QStringLiteral("customPreprocessor"));
    s.preprocessorArguments = d.stringForKey(QStringLiteral("customPreprocessorArguments"));
    s.usePreprocessor = d.boolForKey(QStringLiteral("useCustomPreprocessor"));
    s.preprocessorDefault = d.boolForKey(QStringLiteral("customPreprocessorDefault"));
    return s;
}

// The condition compares the file name with "*", which matches every name, so the rule is not
// limited to certain files. The command is stored as given and must already be escaped.
VTTessaryRule migratedRule(const char* name, const char* phase, const QString& command,
                           bool enabled) {
    VTTessaryRule rule;
    rule.name = vtlocalized::localizedStringFromTable(QString::fromLatin1(name),
                                                      QStringLiteral("SpecialWindows"));
    rule.phase = QString::fromLatin1(phase);
    rule.userPredicate = VTPredicate::orPredicate(
        {VTPredicate::comparison(QStringLiteral("filename"), VTPredicateOperatorEqualTo,
                                 QStringLiteral("*"))});
    rule.actions << VTTessaryAction(VTTessaryActionTypeRunCommand,
                                    QVariantMap{{QStringLiteral("command"), command}});
    rule.enabled = enabled;
    return rule;
}

// Clears the keys in the standard defaults only; a suite the settings were read from keeps its
// own.
void finishMigration(platform::UserDefaults& standard) {
    for (const char* key : {"useCustomMarkdownProcessor", "useCustomPreprocessor",
                            "customProcessorDefault", "customPreprocessorDefault"})
        standard.setBool(false, QString::fromLatin1(key));
    for (const char* key : {"customMarkdownProcessor", "customProcessorArguments",
                            "customPreprocessor", "customPreprocessorArguments"})
        standard.setObject(QStringLiteral(""), QString::fromLatin1(key));
    standard.setBool(true, QString::fromLatin1(kVTHasMigratedToTessaryKey));
    standard.synchronize();
}

}  // namespace

QStringList VTTessaryWindowController::oldSettingsSuiteNames() { return {}; }

QString VTTessaryWindowController::escapedCommand(const QString& command) {
    QString out;
    out.reserve(command.size());
    for (QChar c : command) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\'' || c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

QString VTTessaryWindowController::commandLine(const QString& command, const QString& arguments) {
    const QString escaped = escapedCommand(command);
    if (arguments.isEmpty()) return escaped;
    return QStringLiteral("%1 %2").arg(escaped, arguments);
}

void VTTessaryWindowController::migrateOldProcessorSettings() {
    // No earlier edition on this platform has suites of its own to read.
    migrateOldProcessorSettings(platform::UserDefaults::standardUserDefaults(),
                                VTTessaryRuleSet::sharedRuleSet(), {});
}

void VTTessaryWindowController::migrateOldProcessorSettings(
    platform::UserDefaults& standard, VTTessaryRuleSet& ruleSet,
    const QList<platform::UserDefaults*>& suites) {
    if (standard.boolForKey(QString::fromLatin1(kVTHasMigratedToTessaryKey))) return;

    const platform::UserDefaults* source = nullptr;
    // The first suite with either command wins and is read as a whole; nothing is merged from the
    // others. Null entries are allowed, and a suite that holds only flags is passed over.
    for (const platform::UserDefaults* suite : suites) {
        if (!suite) continue;
        if (suite->stringForKey(QStringLiteral("customMarkdownProcessor")).isEmpty() &&
            suite->stringForKey(QStringLiteral("customPreprocessor")).isEmpty())
            continue;
        DDLogDebug(QStringLiteral("VTTessary: Found processor settings in bundle: %1").arg(suite->filePath()));
        DDLogDebug(QStringLiteral("VTTessary: Migrating processor settings from bundle: %1")
                       .arg(suite->filePath()));
        source = suite;
        break;
    }
    if (!source) {
        DDLogDebug(QStringLiteral("VTTessary: No processor settings found in specific bundles, using "
                                  "standard defaults"));
        source = &standard;
    }
    const OldSettings old = readOldSettings(*source);

    // The rule starts enabled only if the processor was both in use and on by default. In use but
    // not on by default still gives a rule, but a disabled one.
    if (!old.processor.isEmpty()) {
        const QString line = commandLine(old.processor, old.processorArguments);
        ruleSet.addRule(migratedRule("Custom Processor", "Process", line,
                                     old.useProcessor && old.processorDefault));
    }
    if (!old.preprocessor.isEmpty()) {
        const QString line = commandLine(old.preprocessor, old.preprocessorArguments);
        ruleSet.addRule(migratedRule("Custom Preprocessor", "Preprocess", line,
                                     old.usePreprocessor && old.preprocessorDefault));
    }

    // This also runs when no command was found, so the flag is set then too and the search is not
    // repeated.
    if (ruleSet.save()) {
        finishMigration(standard);
        return;
    }
    // The new rules are in memory only: the old settings stay until a save has written them.
    auto token = std::make_shared<platform::NotificationCenter::Token>(0);
    // The observer keeps this bare pointer, so the defaults object must live until the observer
    // has run.
    platform::UserDefaults* defaults = &standard;
    *token = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kVTTessaryRulesChangedNotification), [token, defaults](const platform::Notification&) {
            if (!*token) return;
            platform::NotificationCenter::defaultCenter().removeObserver(*token);
            *token = 0;
            // The flag is read again, as another call may have finished the migration while this
            // observer was waiting.
            if (!defaults->boolForKey(QString::fromLatin1(kVTHasMigratedToTessaryKey)))
                finishMigration(*defaults);
        });
}
