#pragma once
// What a Markdown text passes through before a processor sees it: the preprocessing step of a
// render (callouts, the "Preprocess" rules and the user's custom preprocessor), the syntax
// normalisation each processor asks for, and small transforms of fenced code, Mermaid
// diagrams, Hookmark links and user-typed paths.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/processing/VTProcessingEnvironment.h"

class VTProcessingSender;

namespace MultiMarkdown {

// Callouts, the "Preprocess" rules and the custom preprocessor, in that order. Never fails:
// anything that goes wrong leaves the text as the step before it made it.
QString preprocess(const QString& text, const VTProcessingEnvironment& environment,
                   VTProcessingSender* sender);

// What `preprocess` would run for this choice: the program (empty for none) and its
// arguments, variables not yet substituted. `useSwitch` is the custom-preprocessor switch.
// The arguments are the choice's "preProcessorArguments", else the
// "customPreprocessorArguments" setting. A program other than the user's own, or arguments the
// document gives, run only as the user allowed for this document (a shell or interpreter
// never, unless it is the user's own running the user's script first); the user's own
// interpreter asked for by the document's line with nothing to run is refused too.
struct VTPreprocessorRun {
    QString program;
    QStringList arguments;
};
VTPreprocessorRun choosePreprocessorRun(const QVariantMap& choice, bool useSwitch,
                                        VTProcessingSender* sender);

// Heading-id and task-box syntax rewritten for the processor ("MultiMarkdown", "Discount",
// "CommonMark (GFM)", "Kramdown"); table-of-contents markers normalised and terminal escape
// sequences removed for every name but Ostrel's, whose input stays untouched.
QString normalizeSyntax(const QString& text, const QString& processorName);
// For the "defaultProcessor" setting.
QString normalizeSyntax(const QString& text);
// Terminal colour and control sequences removed.
QString removeTerminalEscapes(const QString& text);

// Every fenced code block as "```lang", the code with trimmed line ends and "```", keeping its
// indentation; tilde and longer fences and trailing attribute blocks ("{.ruby}") included.
QString convertFencedCodeBlocks(const QString& text);
// "```mermaid" blocks as "<pre><code class="mermaid">" HTML.
QString preconvertMermaidBlocksToHTML(const QString& text);
// "hook://file" addresses in link targets and at the end of reference definitions replaced by
// the file URLs the Hookmark application gives; an address it cannot resolve stays.
QString resolveHookBookmarks(const QString& text);

// "\ " made a space, a leading "~" expanded.
QString cleanUpPath(const QString& path);
// True when the program's file name is one of the script interpreters bash, ruby, zsh, sh,
// python, python3, go, haskell (exact case).
bool isDefaultShell(const QString& path);

}  // namespace MultiMarkdown
