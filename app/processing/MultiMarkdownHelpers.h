#pragma once
// Helpers of the MultiMarkdown front end that take a text and give a text: plain text for
// counting, code removal, OPML and RTF through MultiMarkdown, metadata lookup, the CriticMarkup
// style sheet, argument lists of custom commands, and thin wrappers around the front end's
// processor calls. The front end's own operations are reached through
// MultiMarkdownHelperServices, which the processors install; until then each reports that it
// is unavailable (and text comes back unchanged or empty).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/processing/VTProcessingEnvironment.h"

class MarkdownDocument;

struct MultiMarkdownHelperServices {
    // MultiMarkdown's markdown_to_string: UTF-8 text, extension flags, output format (5 OPML,
    // 7 RTF) to newly made UTF-8 text; nothing when MultiMarkdown gives nothing. Throws
    // mmd::ConversionBudgetExceeded past the conversion limits.
    std::function<std::optional<QByteArray>(const QByteArray& source, unsigned long extensions,
                                            int format)>
        markdownToString;
    // Whether the process may read the path (access granted, prompting when allowed).
    std::function<bool(const QString& path, bool promptIfHidden)> openAccessFor;
    // True when the program at the path (after cleanUpPath) exists and may be run.
    std::function<bool(const QString& path)> executableAvailable;
    // "\ " made " ", a leading "~" expanded.
    std::function<QString(const QString& path)> cleanUpPath;
    // The processor choice the text's processor lines make ("processor", "preprocessor", ...).
    std::function<QVariantMap(const QString& text)> processorExtraction;
    // Task items made checkboxes, stamped with the owner file (none here).
    std::function<QString(const QString& html, const QString& ownerPath)> convertGithubCheckboxes;
    // The front end's processor dispatch.
    std::function<std::optional<QString>(
        const QString& text, bool customProcessor, bool customPreprocessor,
        const VTProcessingEnvironment& environment, bool snippetOnly, MarkdownDocument* sender)>
        processMultiMarkdown;
    // A resource Ruby script run on the input; its output.
    std::function<QString(const QString& script, const QStringList& arguments,
                          const QString& input)>
        runRubyScript;

    // The services in force (members never empty).
    static MultiMarkdownHelperServices current();
    // Empty members keep their defaults.
    static void install(const MultiMarkdownHelperServices& services);
    static void reset();
};

namespace MultiMarkdown {

// Logged at debug level while the "debugMode" setting is on.
void logger(const QString& message);
bool openAccessFor(const QString& path);
// "false" for values beginning with false, no, none or 0 (any case, on any line), else "true"
// for true, yes or 1, else "".
QString stringToTrueOrFalse(const QString& text);
// The MultiMarkdown program to run: the custom processor when it is wanted (the document's
// processor choice says "true" and `useDocumentChoice` is on, or the
// "useCustomMarkdownProcessor" setting) and can be run, else the bundled one.
QString mmdDirectory(bool useDocumentChoice, const QVariantMap& documentProcessors);
// The custom preprocessor the text's processor lines name, or "".
QString cpDirectory(const QString& text);
// An OPML outline as MultiMarkdown: headings by depth with their notes, a last top-level
// "Metadata" outline as metadata lines. "" when the XML cannot be read.
QString convertOPMLtoMMD(const QString& opml);
std::optional<QString> extractMetadata(const QString& text, const QString& key,
                                       unsigned long extensions);
QString removeIndentedCodeBlocks(const QString& markdown);
// The HTML without pre and code tags, entities decoded.
QString removePreCode(const QString& html);
// Plain text for counting: markup, images, link targets, footnotes and code removed.
QString stripMarkdownImagesAndLinks(const QString& text);
// "" when MultiMarkdown gives nothing.
// Under the render's conversion limits: past them "" and *failure (when given) says why, as
// the preview would ("This document is too large or too complex to convert. ...").
QString convertMarkdownToOPML(const QString& markdown, unsigned long extensions,
                              QString* failure = nullptr);
QString convertMarkdownToRTF(const QString& markdown, unsigned long extensions,
                             QString* failure = nullptr);
QString convertGithubCheckboxes(const QString& html);
QString criticStyles();
// Nothing for a null text; else the processor dispatch for a snippet.
std::optional<QString> stringWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                                        bool customPreprocessor,
                                                        const VTProcessingEnvironment& environment,
                                                        MarkdownDocument* sender);
// The "avoidwords.rb" script over the text with the word-list settings as arguments.
QString highlightAvoidWords(const QString& text);
// The argument list of a custom command from its setting: split at every white-space
// character (empty pieces kept); "\ " stays one argument, written "\ " for the preprocessor
// and " " for the processor.
QStringList customCommandArguments(const QString& setting, bool forPreprocessor);

}  // namespace MultiMarkdown
