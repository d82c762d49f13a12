/*
 * Readies Markdown text for a processor. preprocess converts callouts, applies the "Preprocess"
 * rules while holding the controller's lock, asks choosePreprocessorRun which program may run with
 * which arguments, and hands the text to it through runPreprocessor; empty output falls back to
 * the text as it stood before the program. choosePreprocessorRun weighs the document's wishes
 * against the user's settings and asks for approval where the document supplies the program or its
 * arguments. The syntax and fence transforms stand apart from that chain: they take a string and
 * return a new one, with patterns compiled once in function-local statics.
 */
#include "app/processing/Preprocessing.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/Callouts.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/PageScans.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Ostrel.h"
#include "app/document/ProcessingSender.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/TextScanning.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace MultiMarkdown {
namespace {

constexpr uint32_t kCaseInsensitive = platform::RegexCaseInsensitive;
// The fenced-code pattern relies on these: "^" must match at the start of each line, and "." must
// run across line ends to take in a block of several lines.
constexpr uint32_t kAllOptions =
    platform::RegexCaseInsensitive | platform::RegexDotAll | platform::RegexMultiline;

// The program's output; "" when it printed nothing, could not run or was ended.
QString runPreprocessor(const QString& program, const QStringList& arguments,
                        const VTProcessingEnvironment& environment, const QString& text,
                        VTProcessingSender* sender) {
    // The null string returned here, as on the other failures below, reads as empty output in
    // preprocess, which then keeps the text it had.
    if (program.isEmpty() || !QFileInfo::exists(program)) {
        DDLogWarn(QStringLiteral("Skipping custom preprocessor: path empty or executable not "
                                 "found (%1)")
                      .arg(program.isEmpty() ? QStringLiteral("(empty)") : program));
        return QString();
    }

    // A non-empty grant has to be given back after the run. An unusable program is logged, but the
    // launch is still tried.
    const auto [grant, usable] = openProgramForRunning(program, sender);
    if (!usable)
        DDLogError(QStringLiteral("Sandboxing error opening preprocessor: %1").arg(program));

    DDLogInfo(QStringLiteral("Launching pre-render task"));
    platform::ChildProcess child(program, arguments);
    child.setEnvironment(childProcessEnvironment(environment));
    child.setStandardInput(text);
    child.setTimeout(processorTimeout());
    const platform::ChildProcessResult result = runChildProcess(child, sender);
    // Released before the result is examined, so none of the early returns below can leave the
    // grant open.
    if (!grant.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(grant);

    const QString output = QString::fromUtf8(result.standardOutput);
    const QString errorText = QString::fromUtf8(result.standardError);
    // The strings are captured by value because the block may run after this function has
    // returned. It is queued ahead of the checks below, so failed, cancelled and timed-out runs
    // are reported as well.
    platform::dispatchMainAsync([output, errorText] {
        processing::frontEndServices()->reportProcessorRun(QStringLiteral("preprocessor"), output,
                                                           errorText);
    });

    if (!result.started) {
        DDLogError(
            QStringLiteral("Custom preprocessor could not start: %1").arg(result.error.message));
        return QString();
    }
    // A cancelled run ends without a log entry or status message, unlike the failures around it.
    if (result.cancelled) return QString();
    if (result.timedOut) {
        // Whole seconds: a count of 1500 is shown as 1.
        const qint64 seconds = processorTimeout().count() / 1000;
        DDLogError(QStringLiteral("Custom preprocessor timed out after %1 s").arg(seconds));
        if (sender)
            sender->updateStatusMessage(
                QStringLiteral("Custom preprocessor timed out after %1 s").arg(seconds), program);
        return QString();
    }
    if (result.error) {
        DDLogError(QStringLiteral("Custom preprocessor failed: %1").arg(result.error.message));
        return QString();
    }
    // A crash follows the shell convention of 128 plus the signal, so signal 9 reads as status
    // 137. A non-zero status is logged and shown to the sender, but what the program printed is
    // still returned.
    const int status = result.crashed ? 128 + result.signal : result.exitCode;
    if (status != 0) {
        if (!errorText.isEmpty())
            DDLogError(QStringLiteral("Custom preprocessor error (status %1): %2")
                           .arg(status)
                           .arg(errorText));
        else
            DDLogWarn(QStringLiteral("Custom preprocessor exited with status %1").arg(status));
        if (sender)
            sender->updateStatusMessage(
                QStringLiteral("Custom preprocessor exited with status %1").arg(status), errorText);
    }
    return output;
}

// The places a heading line may start: each "#" that no "#" stands before.
qsizetype nextHeadingMark(const QString& text, qsizetype from) {
    // Gives rewriteBracketIDs the spots worth trying its pattern at. In "a ## b" the result from 0
    // is 2, and from 3 it is -1, since the second "#" follows another. A mark in mid-line is
    // returned too; the pattern's "^" turns it down.
    for (qsizetype i = text.indexOf(u'#', from); i >= 0; i = text.indexOf(u'#', i + 1))
        if (i == 0 || text[i - 1] != u'#') return i;
    return -1;
}

// A link label as CommonMark compares them: case folded, inner white space one space.
QString foldedLabel(const QString& label) { return label.simplified().toCaseFolded(); }

// The labels the text defines as link references ("[label]: destination" at a line's start,
// indented at most three spaces).
QSet<QString> definedLinkLabels(const QString& text) {
    QSet<QString> labels;
    // A plain search first, so text without a definition skips the pattern.
    if (!text.contains(QLatin1String("]:"))) return labels;
    // The label may not begin with "^", which leaves footnote definitions such as "[^1]:" out.
    static const Regex definition(QStringLiteral(R"((?m:^ {0,3}\[([^\]\[^][^\]\[]*)\]:))"));
    // Labels are folded here and again at the lookup: "[My  Label]:" is stored as "my label", and
    // a bracket "[MY LABEL]" finds it.
    for (const auto& m : definition.allMatches(text))
        labels.insert(foldedLabel(m.captured(text, 1)));
    return labels;
}

// Takes a trailing "[id]" off heading lines, or writes it as Kramdown's "{#id}". A bracket is an id only after heading text, and never when it is a link to a
// defined reference: "## [Unreleased]" with "[Unreleased]: url" is a change log's heading.
QString rewriteBracketIDs(const QString& text, bool asKramdownID) {
    // For "## Setup [install]", group 1 is "## Setup" and group 2 "install": the line becomes "##
    // Setup {#install}" for Kramdown and "## Setup" otherwise.
    static const Regex bracketID(
        QStringLiteral(R"((?m:^(#+.*?)\s(?!<\])\[\s*([^\]]+)\s*\]\s*$))"));
    const QList<platform::RegexMatch> matches =
        bracketID.allMatchesAt(text, [&text](qsizetype from) { return nextHeadingMark(text, from); });
    if (matches.isEmpty()) return text;
    // Gathered only once a candidate exists, as this scans the whole text again.
    const QSet<QString> defined = definedLinkLabels(text);
    QString out;
    qsizetype kept = 0;
    for (const auto& m : matches) {
        const QString heading = m.captured(text, 1);
        // Counts the leading marks to see whether heading text follows them: "## [Unreleased]"
        // gives the heading "##", t is 2 and the rest is empty, so the bracket is itself the
        // heading's text and stays.
        qsizetype t = 0;
        while (t < heading.size() && heading[t] == u'#') ++t;
        const bool hasText = !heading.mid(t).trimmed().isEmpty();
        // A skipped match does not move kept, so its line is copied unchanged with the next
        // stretch of text.
        if (!hasText || defined.contains(foldedLabel(m.captured(text, 2)))) continue;
        out += QStringView(text).mid(kept, m.start() - kept);
        out += heading;
        if (asKramdownID) out += QLatin1String(" {#") + m.captured(text, 2) + u'}';
        kept = m.end();
    }
    // A match is at least one character long, so a rewrite moves kept past 0; 0 here means that
    // each candidate was skipped.
    if (kept == 0) return text;
    out += QStringView(text).mid(kept);
    return out;
}

}  // namespace

QString cleanUpPath(const QString& path) {
    QString out = path;
    out.replace(QLatin1String("\\ "), QLatin1String(" "));
    return VTPath::expandingTildeInPath(out);
}

// The last path component decides, so "/opt/bin/python3" is true while "python3.11" is false; a
// blank path is false.
bool isDefaultShell(const QString& path) {
    static const QStringList interpreters = {
        QStringLiteral("bash"), QStringLiteral("ruby"),    QStringLiteral("zsh"),
        QStringLiteral("sh"),   QStringLiteral("python"),  QStringLiteral("python3"),
        QStringLiteral("go"),   QStringLiteral("haskell"),
    };
    const QString trimmed = VTNSString::scanning::trimmedSpacesAndTabs(path);
    if (trimmed.isEmpty()) return false;
    return interpreters.contains(VTPath::lastPathComponent(trimmed));
}

// The first alternative takes "ESC [" sequences up to their final byte, so ESC followed by "[1mok"
// leaves "ok". The second takes "ESC ]" sequences up to a BEL or "ESC \", across lines if need be;
// one without such an end stays in the text.
QString removeTerminalEscapes(const QString& text) {
    static const Regex escapes(
        QStringLiteral(R"(\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\].*?(\x07|\x1b\\))"),
        platform::RegexDotAll);
    if (!escapes.isValid() || !text.contains(QChar(0x1b))) return text;
    return escapes.replaceAll(text, QString());
}

QString normalizeSyntax(const QString& text, const QString& processorName) {
    // Ostrel input returns before any rewriting; a null string becomes an empty, non-null one.
    if (VTIsOstrelProcessorName(processorName)) return text.isNull() ? QStringLiteral("") : text;
    // Done before the per-processor patterns, so that an escape sequence at the start or end of a
    // heading line cannot keep "^" or "$" from matching there.
    QString out = removeTerminalEscapes(VTNSString::normalizeTOCMarkers(text));

    if (processorName == QLatin1String(kProcessorMultiMarkdown)) {
        // "## Setup {#install}" becomes "## Setup [install]".
        static const Regex headingID(QStringLiteral(R"((#+.*?)\s\{#\s*(.*?)\s*\})"),
                                     kCaseInsensitive);
        // In "- [ ] [Docs](a.md)" the box and the link label would stand as "[ ] [Docs]", the
        // spaced form of a reference link, so an HTML comment is put between them. "[X]" counts
        // too, as case is ignored.
        static const Regex taskThenBracket(QStringLiteral(R"(([+*-] \[[ x]?\]) +(\[))"),
                                           kCaseInsensitive);
        out = headingID.replaceAll(out, QStringLiteral("$1 [$2]"));
        out = taskThenBracket.replaceAll(out, QStringLiteral("$1<!--VTSPACE--> $2"));
    } else if (processorName == QLatin1String(kProcessorDiscount) ||
               processorName == QLatin1String(kProcessorCommonMark)) {
        // These processors get headings without ids: "{#id}" at the end of a heading line is cut
        // here and "[id]" by the call after it.
        static const Regex braceID(QStringLiteral(R"((?m:^(#+.*?)\s\{#\s*(.*?)\s*\}\s*$))"));
        if (out.contains(QLatin1String("{#"))) out = braceID.replaceAll(out, QStringLiteral("$1"));
        out = rewriteBracketIDs(out, false);
    } else if (processorName == QLatin1String(kProcessorKramdown)) {
        out = rewriteBracketIDs(out, true);
    }
    // A name that matches no branch gets the marker and escape clean-up alone.
    return out;
}

QString normalizeSyntax(const QString& text) {
    return normalizeSyntax(text, processing::stringSetting(QStringLiteral("defaultProcessor"),
                                                           QLatin1String(kProcessorMultiMarkdown)));
}

// Group 1 is the indentation with the opening fence, and the closing fence must begin with the
// same characters, so three backticks inside a "~~~" block do not end it.
QString convertFencedCodeBlocks(const QString& text) {
    // Group 6 is the line end after the closing fence: it belongs to the block only when an
    // attribute block follows on the next line, otherwise it is given back.
    static const Regex fence(
        QStringLiteral(
            R"(^(([ \t]*)[`~]{3,})((?![\n\r])\s*?(?:\{?[.:]? *)?([\w-]+)\s*\}?)?\s*[\r\n](.+?)[\r\n](?:\1)([\r\n][ \t]*)?(\{\s*[.:]?(?:lang=)?([\w-]+) *\})?)"),
        kAllOptions);
    if (!fence.isValid() || text.isEmpty() || !pagescan::holdsFenceRun(text)) return text;
    return fence.replaceAll(text, [&text](const platform::RegexMatch& m) {
        const QString indent = m.captured(text, 2);
        // The name on the opening line wins; the one in the trailing attribute block (group 8)
        // serves when the opening line has none. A "~~~" block followed by "{.ruby}" thus comes
        // out as a backtick block marked "ruby", and the attribute line is gone.
        QString language = m.captured(text, 4);
        if (language.isEmpty()) language = m.captured(text, 8);
        QString out = indent + QLatin1String("```") + language + u'\n' +
                      trimLines(m.captured(text, 5)) + u'\n' + indent + QLatin1String("```");
        // Without this, the line after an ordinary block would be joined to its closing fence.
        if (!m.hasGroup(7)) out += m.captured(text, 6);
        return out;
    });
}

// Takes backtick fences of exactly three; a "~~~mermaid" block is recognised once
// convertFencedCodeBlocks has rewritten it.
QString preconvertMermaidBlocksToHTML(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex mermaid = [] {
        const QString lineEnd = QStringLiteral("(?:\\r\\n|\\r|\\n)");
        return Regex(QStringLiteral("^[ \\t]*```[Mm]ermaid[ \\t]*%1([\\s\\S]*?)%1[ \\t]*```[ \\t]*"
                                    "(?:%1|\\Z)")
                         .arg(lineEnd),
                     platform::RegexDotAll | platform::RegexMultiline);
    }();
    // The search leaves out the first letter because the pattern accepts both "mermaid" and
    // "Mermaid".
    if (!mermaid.isValid() || !text.contains(QLatin1String("ermaid"))) return text;
    return mermaid.replaceAll(text, [&text](const platform::RegexMatch& m) {
        const QString source = escapeMermaidContentForHTML(trimLines(m.captured(text, 1)));
        // The match took the line end after the closing fence, so the replacement brings its own.
        return QStringLiteral("<pre><code class=\"mermaid\">%1</code></pre>\n").arg(source);
    });
}

QString resolveHookBookmarks(const QString& text) {
    // Lazy, so that a link's closing parenthesis at the end of a line is not taken into it.
    static const Regex hook(QStringLiteral(R"((?<=\(|: )(hook://file\S+?)(?=\)|\s*$))"),
                            platform::RegexMultiline);
    if (!text.contains(QLatin1String("hook://file"))) return text;
    const auto services = processing::frontEndServices();
    return hook.replaceAll(text, [&](const platform::RegexMatch& m) {
        const QString address = m.captured(text, 1);
        QString error;
        const std::optional<QString> path = services->resolveHookAddress(address, &error);
        // No result is logged and keeps the address; a result with an empty path keeps it silently
        // below.
        if (!path) {
            DDLogError(QStringLiteral("Error resolving Hook bookmark: %1").arg(error));
            return address;
        }
        if (path->isEmpty()) return address;
        QString url = QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded);
        url.replace(u'(', QLatin1String("%28")).replace(u')', QLatin1String("%29"));
        return url;
    });
}

VTPreprocessorRun choosePreprocessorRun(const QVariantMap& choice, bool useSwitch,
                                        VTProcessingSender* sender) {
    // Takes "true", "false", a program's path, or nothing when the document makes no choice.
    const QString chosen = choice.value(QStringLiteral("preprocessor")).toString();
    const QString configured = processing::stringSetting(QStringLiteral("customPreprocessor"));
    const QStringList fromDocument =
        choice.value(QStringLiteral("preProcessorArguments")).toStringList();
    const auto available = [](const QString& path) {
        return !path.trimmed().isEmpty() && executableAvailable(path);
    };
    const auto sameProgram = [&configured](const QString& path) {
        return !configured.trimmed().isEmpty() &&
               VTProcessorApproval::canonicalProgramPath(path) ==
                   VTProcessorApproval::canonicalProgramPath(configured);
    };
    // The document's "false" wins over the switch.
    if (chosen == QLatin1String("false")) return {};

    QString program;
    bool documentChosen = false;  // a program other than the user's
    // The user's program, asked for by the document's own line (which also turns the
    // document's switch on).
    const bool documentTurnedOn = chosen == QLatin1String("true");
    // Works with the switch off too. If the configured program is not available, program stays
    // empty and nothing runs.
    if (documentTurnedOn) {
        if (available(configured)) program = cleanUpPath(configured);
    } else if (!chosen.isEmpty()) {
        const QString named = cleanUpPath(chosen);
        if (QFileInfo::exists(named)) {
            // Naming the user's own program while the switch is on asks for nothing new, so it is
            // not marked as the document's choice. With the switch off, the same path is marked
            // and needs approval.
            if (useSwitch && sameProgram(named)) {
                if (available(configured)) program = cleanUpPath(configured);
            } else {
                program = named;
                documentChosen = true;
            }
        }
    }
    // Covers a document that names no program, or one that does not exist: the switch then brings
    // in the user's.
    if (program.isEmpty() && !documentChosen && useSwitch && available(configured))
        program = cleanUpPath(configured);
    if (program.isEmpty()) return {};

    VTPreprocessorRun run;
    run.program = program;
    const QString line = processing::stringSetting(QStringLiteral("customPreprocessorArguments"));
    const QStringList configuredArguments =
        line.isEmpty() ? QStringList() : customCommandArguments(line, true);
    // The document's arguments replace the configured ones as a whole; the two lists are not
    // merged.
    run.arguments = fromDocument.isEmpty() ? configuredArguments : fromDocument;
    const QString role = QStringLiteral("preprocessor");

    // The user's own program with the user's own arguments skips this block and needs no approval.
    if (documentChosen || !fromDocument.isEmpty()) {
        // The user's interpreter with the user's script first runs that script, whatever the
        // document adds after it.
        QString script;
        // With "python3" as the configured program and "~/pre.py --draft" as its arguments, script
        // is "~/pre.py". A document's list must begin with that same word to come under the
        // RunsConfiguredScript rule.
        for (const QString& word : customCommandArguments(
                 processing::stringSetting(QStringLiteral("customPreprocessorArguments")), true))
            if (!word.isEmpty()) {
                script = word;
                break;
            }
        // The script is a file: an option such as "-c" would hand the document's words to the
        // interpreter as its code.
        const bool runsConfiguredScript = !documentChosen && isDefaultShell(configured) &&
                                          !script.isEmpty() && run.arguments.first() == script &&
                                          QFileInfo(cleanUpPath(script)).isFile();
        // The test above reads the first argument without checking for an empty list: in this
        // block, a program that is not the document's choice means fromDocument has entries, and
        // run.arguments is that list.
        const bool approved = VTProcessorApproval::requestApproval(
            program, role, run.arguments, sender,
            runsConfiguredScript ? VTProcessorApproval::LauncherRule::RunsConfiguredScript
                                 : VTProcessorApproval::LauncherRule::Refused);
        if (!approved && documentChosen) {
            DDLogWarn(QStringLiteral("Preprocessor named by the document was not approved; "
                                     "not running %1")
                          .arg(program));
            return {};
        }
        // Until here a program named by the document was tested for existence only; this asks
        // whether it can be executed.
        if (documentChosen && !available(program)) return {};
        if (!approved) {
            // The user's own program still runs, as the user set it up.
            DDLogWarn(QStringLiteral("Preprocessor arguments from the document were not "
                                     "approved; using the configured ones"));
            run.arguments = configuredArguments;
        }
    }
    // Stands after the approval step because a refused list may just have been replaced by an
    // empty configured one.
    if (!documentChosen && documentTurnedOn && run.arguments.isEmpty() &&
        VTProcessorApproval::isGenericLauncher(program)) {
        // With nothing to run, the interpreter would run the document's own text.
        VTProcessorApproval::reportRefusal(
            program, role,
            QStringLiteral("%1 would run the document itself as a program")
                .arg(VTPath::lastPathComponent(program)),
            sender);
        return {};
    }
    return run;
}

QString preprocess(const QString& text, const VTProcessingEnvironment& environment,
                   VTProcessingSender* sender) {
    const auto services = processing::frontEndServices();
    const std::shared_ptr<processing::TessaryController> controller = services->tessaryController;

    QString out = convertObsidianCallouts(text);
    VTProcessorChoice choice;
    if (sender) {
        if (sender->isPlayground()) out = convertXcodePlaygroundCallouts(out);
        choice = sender->perDocumentProcessors();
        const bool rules = controller->hasEnabledRulesForPhase(QStringLiteral("Preprocess"));
        // The stylesheet address is state shared through the controller, so the lock is held from
        // before the rules run until the address has been read and reset. The mutex is recursive,
        // which lets the same thread take it again in a nested call.
        std::lock_guard<QRecursiveMutex> lock(controller->lock());
        if (rules) {
            // Set for the length of the rule run and cleared right after it, whether or not the
            // rules gave a result.
            sender->vt_setTessaryProcessingContextOnController();
            const std::optional<QString> ruled =
                controller->processFileAtPath(sender->origDoc(), out, QStringLiteral("Preprocess"));
            sender->vt_clearTessaryProcessingContextOnController();
            if (ruled) out = *ruled;
            // A stylesheet a Preprocess rule chose applies as a Process rule's does; a Process
            // run that chooses one later replaces it.
            const QUrl css = controller->cssURL();
            if (ruled && !css.isEmpty()) {
                // The style is saved the first time only; a second stylesheet rule would otherwise
                // record the first rule's style as the one to go back to.
                if (!sender->tessaryRuleOverridePreviewStyle()) {
                    sender->setSavedPreviewStyleBeforeTessaryRule(sender->selectedPreviewStyleTag());
                    sender->setTessaryRuleOverridePreviewStyle(true);
                }
                const QString path = css.isLocalFile() ? css.toLocalFile() : css.path();
                // "my.theme.css" gives "my.theme": only the last suffix is cut.
                sender->setEmbeddedStyle(QFileInfo(path).completeBaseName());
                sender->setPreviewStylesheetPath(path);
                // Cleared once applied, so that the next text does not inherit this stylesheet.
                controller->setCssURL(QUrl());
            }
        } else {
            // No rules run here, so an address left by an earlier run is dropped.
            controller->setCssURL(QUrl());
        }
    } else {
        choice = processorExtraction(out);
        std::lock_guard<QRecursiveMutex> lock(controller->lock());
        controller->setCssURL(QUrl());
    }

    const bool useSwitch = sender
                               ? sender->useCustomPreprocessor()
                               : processing::boolSetting(QStringLiteral("useCustomPreprocessor"));
    const VTPreprocessorRun chosen = choosePreprocessorRun(choice, useSwitch, sender);
    const QString program = cleanUpPath(chosen.program);
    if (program.isEmpty()) return out;

    // Files the argument line names must be readable before the program is started.
    static const Regex fileArgument(QStringLiteral(R"([\s=](/.+/[^/]+)(\s|$))"), kCaseInsensitive);
    const QString line = processing::stringSetting(QStringLiteral("customPreprocessorArguments"));
    QVariantList files;
    // A path counts after white space or "=" and needs at least two slashes:
    // "--conf=/opt/x/a.conf" gives "/opt/x/a.conf". One that is not accessible is passed over.
    for (const platform::RegexMatch& m : fileArgument.allMatches(line)) {
        const QString file = m.captured(line, 1);
        if (!VTFileAccess::isAccessible(file)) continue;
        DDLogInfo(QStringLiteral("Found file match in arguments"));
        files.append(file);
    }
    if (!files.isEmpty()) {
        // If no parent folder is found or its access is refused, the program is not started and
        // the text goes on as it is.
        const QString parent = VASandboxFileAccess::getParentPath(files);
        if (parent.isEmpty() || !openAccessFor(parent, sender)) return out;
    }

    DDLogInfo(QStringLiteral("Processing using custom preprocessor"));
    // Approval was settled on the arguments as written; variables are filled in only now.
    QStringList arguments = substituteEnvironmentVariables(program, chosen.arguments, environment);
    ensureMMDSnippetArguments(&arguments, program);
    const QString output = runPreprocessor(program, arguments, environment, out, sender);

    // A program declines a text by printing this one word, with or without blanks around it; the
    // text it was given is then kept.
    if (VTNSString::scanning::trimmedBlanksAndNewlines(output) == QLatin1String("NOCUSTOM")) {
        DDLogInfo(QStringLiteral("Custom Preprocessor Bypassed"));
        return out;
    }
    if (!output.isEmpty()) {
        DDLogInfo(QStringLiteral("Custom Preprocessor Finished"));
        return normalizeCustomProcessorOutput(output, true);
    }
    // Also reached when runPreprocessor gave up, for example on a time-out.
    DDLogWarn(QStringLiteral("Custom Preprocessor output is empty"));
    return out;
}

}  // namespace MultiMarkdown
