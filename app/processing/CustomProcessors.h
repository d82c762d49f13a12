#pragma once
// Markdown processors that run as child processes: the user's custom processor (text on
// standard input, HTML on standard output, the processing environment as its environment),
// Kramdown through the system Ruby, and Ruby scripts of the resources folder. Also the
// operations that recognise whole HTML documents in a processor's output and reduce them to
// fragments.
//
// Every child gets an argument list (never a shell), a time-out (the
// "customProcessorTimeout" setting, in seconds) and is ended when the render is cancelled.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <optional>

#include "app/processing/VTProcessingEnvironment.h"
#include "platform/core/ChildProcess.h"

class VTProcessingSender;

namespace MultiMarkdown {

inline constexpr const char* kCustomProcessorTimeoutKey = "customProcessorTimeout";
inline constexpr int kDefaultCustomProcessorTimeoutSeconds = 30;

// How one run of the custom processor ended.
struct VTCustomProcessorOutcome {
    enum class Kind {
        Result,   // `output` is the HTML
        HandBack  // a built-in processor takes `text`: the processor named by
                  // `processorName`, or the current one when that is ""
    };
    Kind kind = Kind::HandBack;
    QString output;
    QString processorName;
    QString text;
};

// The custom processor run of a conversion. `choice` is the document's processor choice;
// `customAvailable` says the configured custom processor may run. A document that names the
// configured program (while it may run) gets it with its configured arguments; another program
// it names, or arguments it gives, run only as the user allowed for this document (a shell or
// interpreter never); refusal, failure, "NOCUSTOM", a processor name and empty output all hand
// the text back.
VTCustomProcessorOutcome customProcessorRun(const QString& text, const QVariantMap& choice,
                                            const VTProcessingEnvironment& environment,
                                            bool snippetOnly, bool customAvailable,
                                            VTProcessingSender* sender);
// The built-in processor a trimmed output hands the text to: "" for "NOCUSTOM" (keep the
// current one), a display name for a processor name, nothing when the output is not a
// hand-back.
std::optional<QString> handBackProcessorForOutput(const QString& output);
// The plain run: the program with the application's own environment and no substitution. The
// input text comes back on every failure.
QString plainCustomRun(const QString& text, const QStringList& processorArguments, bool snippetOnly,
                       bool customAvailable, VTProcessingSender* sender);

// For a program named "mmd" or "multimarkdown": "--full"/"-f" become "--snippet", and
// "--snippet" goes first unless a snippet or full switch is there.
void ensureMMDSnippetArguments(QStringList* arguments, const QString& processorPath);
// Each "$NAME" whose NAME is a variable of the environment replaced by its value. The longest
// name wins ("$VANTRY_INCLUDES_PREPROCESSED" is not "$VANTRY_INCLUDES" plus text) and values
// are not scanned again.
QString substituteEnvironmentVariables(const QString& argument,
                                       const VTProcessingEnvironment& environment);
// The arguments of one run with their variables substituted. When the program is a POSIX shell
// given a command string ("sh -c STRING", "bash -ec STRING"), that string gets references the
// shell expands from its own environment ("${VANTRY_PATH}") instead of the values, so a file
// name or other document text never becomes shell code.
QStringList substituteEnvironmentVariables(const QString& program, const QStringList& arguments,
                                           const VTProcessingEnvironment& environment);
// The processing environment as a child gets it: PATH without empty, relative or
// document-folder entries (the default search path when it has none left).
VTProcessingEnvironment childProcessEnvironment(const VTProcessingEnvironment& environment);
// The search path children get: the system folders, never a document's folder.
QString VTProcessingEnvironmentDefaultPATH();
std::chrono::milliseconds processorTimeout();
// Runs the child, ending it when the sender's render is cancelled.
platform::ChildProcessResult runChildProcess(platform::ChildProcess& child,
                                             const VTProcessingSender* sender);

QString stringByStrippingUTF8BOMFromString(const QString& text);
bool isFullHTMLDocument(const QString& text);
bool outputBeginsWithHTMLDocumentShell(const QString& text);
// The head's stylesheet elements followed by the body's content.
QString htmlSnippetFromFullHTMLDocument(const QString& text);
// With `snippetOnly`, a whole HTML document reduced to its snippet; any other text unchanged.
QString normalizeCustomProcessorOutput(const QString& text, bool snippetOnly);

// Kramdown's HTML of the text; nothing for a null text or when Ruby cannot run the script.
std::optional<QString> convertWithKramdown(const QString& text);
// A script of the resources folder run by Ruby on the input; its standard output. The input
// comes back when Ruby is missing or the script gives nothing and fails; null when talking to
// the child failed before any output was read.
QString runRubyScript(const QString& script, const QStringList* arguments, const QString& input);

}  // namespace MultiMarkdown

// The standardised form of a path ("~" expanded, "." and ".." applied), or the path itself
// when that is empty.
QString VTStandardizedPathOrSelf(const QString& path);
