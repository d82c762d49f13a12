#pragma once
// The actions of rules, as class methods without state: each takes the current text, the
// action and the action context ("filePath", and "phase" / "phaseInput" where the controller
// passes them) and returns the new text. applyActions() hands each action to its handler;
// Set Style, Continue and Run Rule have none (the controller runs them).
//
// Failures: an action that finds nothing to do returns the text unchanged without a word; one
// that fails reports one log line or one alert and returns the text unchanged. Actions that
// start programs may throw VTTessaryActionFailure, which the controller catches per action.
//
// Everything here may run on any thread; alerts are queued to the main thread and never
// waited for.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <stdexcept>

#include "app/Tessary/VTTessaryRule.h"

// A failure that leaves one action. `name` "CommandFailed" means the action has already
// reported it (the controller writes no line of its own).
class VTTessaryActionFailure : public std::runtime_error {
  public:
    VTTessaryActionFailure(QString name, QString reason, QVariantMap userInfo = {})
        : std::runtime_error(reason.toStdString()),
          m_name(std::move(name)),
          m_reason(std::move(reason)),
          m_userInfo(std::move(userInfo)) {}
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const QVariantMap& userInfo() const { return m_userInfo; }

  private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
};

// Where the rules write their processing-log lines and show their alerts. The defaults are
// the shared log window and the shared access prompter (queued to the main thread); tests
// install their own.
struct VTTessaryOutput {
    std::function<void(const QString& message, unsigned type, const QString& icon)> logMessage;
    std::function<void(const QString& title, const QString& message)> showAlert;

    static VTTessaryOutput current();
    // Empty members keep the defaults.
    static void install(const VTTessaryOutput& output);
    static void reset();
};

// One line in the processing log window (type 0 blue, 1 teal, 2 green, 3 red).
void VTTessaryLogMessage(const QString& message, unsigned type, const QString& icon = QString());

class VTTessaryTransformer {
  public:
    using Context = QVariantMap;

    static QString applyActions(const QList<VTTessaryAction>& actions, const QString& text,
                                const Context& context);
    // The handler of one action (the text unchanged for types without one).
    static QString applyAction(const VTTessaryAction& action, const QString& text,
                               const Context& context);

    // Text variables "[%name]".
    static QVariantMap variableLookupForText(const QString& text, const Context& context);
    static QString valueForVariableKey(const QString& key, const QVariantMap& lookup);
    static QString stringByReplacingMetadataKeysInString(const QString& string,
                                                         const QVariantMap& lookup);
    static QVariantMap extractMetadataFromText(const QString& text);
    static bool isHTMLSnippet(const QString& text);

    // An alert with one "OK" button, queued to the main thread. Any other alert of the actions
    // with the same title and message is shown at most once in 5 seconds (repeats are logged).
    static void showAlertWithTitle(const QString& title, const QString& message);

    // Metadata actions.
    static QString setMetadata(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString deleteMetadata(const QString& text, const VTTessaryAction& action,
                                  const Context& c);
    static QString stripMetadata(const QString& text, const VTTessaryAction& action,
                                 const Context& c);
    static QString convertYAMLToMMD(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static QString convertMMDToYAML(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static QString formatContentForMetadata(const QString& content, const QString& text);

    // Find & Replace.
    static QString searchAndReplace(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static bool searchStringLooksLikeRegexWrapper(const QString& search);
    static QString stringByStrippingOuterRegexSlashes(const QString& search);
    static QString stringByInterpretingReplacementEscapes(const QString& replacement);

    // Title, headers and TOC.
    static QString addTitle(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString shiftHeaders(const QString& text, const VTTessaryAction& action,
                                const Context& c);
    static QString normalizeHeaders(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static QString insertTOC(const QString& text, const VTTessaryAction& action, const Context& c);

    // Inserts.
    static qsizetype insertionIndexForString(const QString& text, const QString& insertAt,
                                             const Context& parameters);
    static QString insertFile(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString insertText(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString insertCSSFile(const QString& text, const VTTessaryAction& action,
                                 const Context& c);
    static QString insertCSS(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString insertJavaScriptFile(const QString& text, const VTTessaryAction& action,
                                        const Context& c);
    static QString insertJSURL(const QString& text, const VTTessaryAction& action,
                               const Context& c);
    static QString insertJavaScript(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static QString selfLinkURLs(const QString& text, const VTTessaryAction& action,
                                const Context& c);

    // Run Processor (a null action: the default processor).
    static QString runProcessor(const QString& text, const VTTessaryAction* action,
                                const Context& c);

    // Programs: Run Command, Run Embedded Script, the automations.
    static QString runCommand(const QString& text, const VTTessaryAction& action, const Context& c);
    static QString runEmbeddedScript(const QString& text, const VTTessaryAction& action,
                                     const Context& c);
    static QString runShortcut(const QString& text, const VTTessaryAction& action,
                               const Context& c);
    static QString runSystemService(const QString& text, const VTTessaryAction& action,
                                    const Context& c);
    static QString runAutomatorWorkflow(const QString& text, const VTTessaryAction& action,
                                        const Context& c);
    static QString runAutomatorWorkflowAtPath(const QString& path, const QString& input);

    static void showCommandErrorAlertForCommand(const QString& command, const QString& message);
    static void logRunCommandFailure(const QString& command, int exitStatus,
                                     const QString& standardError);

    // Script and interpreter detection.
    static bool isScriptFile(const QString& path);
    static QString extractShebangLine(const QString& path);
    static QString extractShebang(const QString& path);
    static bool isExternalInterpreter(const QString& interpreter);
    static QString systemInterpreterForScript(const QString& path);
    static QStringList extractAbsoluteExecutablePathsFromScript(const QString& script);
};

// The relative path from the document's folder to the path (the path unchanged when either is
// missing).
QString VTTessaryRelativePathToFile(const QString& path, const QString& documentPath);

// The variables an action adds to its program's environment, as "NAME=value" in name order,
// values of secret-looking names masked: what the user is shown before such a program runs.
QStringList VTTessaryActionVariablesForDisplay(const VTTessaryAction& action);

// The standard input of a Run Command (the raw OPML file of an untouched Preprocess text).
QString VTStdinForRunCommand(const QString& text, const QVariantMap& context);
