/*
 * Turns Markdown source into preview HTML. The processor lines a document carries are read into a
 * choice map, which is merged with the caller's flag and the user's settings into a processor name
 * and a custom flag. The main conversion then prepares the text, swaps code and comments for
 * placeholders, converts, puts them back and finishes the HTML. Process-phase rules are a separate
 * entry point working on a shared controller under its lock. The last part plugs these functions
 * into the helper and front-end service tables, then runs the steps registered up to that moment.
 */
#include "app/processing/ProcessorChoice.h"

#include "app/processing/CriticMarkupRenderer.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/CSSScoping.h"
#include "app/processing/Directives.h"

#include <QFileInfo>
#include <QMetaType>
#include <QUrl>
#include <mutex>
#include <vector>

#include "app/document/VTPathUtilities.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/Callouts.h"
#include "app/processing/CriticMarkup.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Ostrel.h"
#include "app/processing/OstrelFramework.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/PageFragments.h"
#include "app/processing/PageScans.h"
#include "app/processing/Preprocessing.h"
#include "app/document/ProcessingSender.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/TextSearch.h"
#include "app/processing/TextScanning.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"

using platform::Regex;

namespace MultiMarkdown {
namespace {

// Returned as stored, in whatever spelling the setting holds, so callers lower-case it before
// comparing.
QString defaultProcessorSetting() {
    return processing::stringSetting(QStringLiteral("defaultProcessor"),
                                     QLatin1String(kProcessorMultiMarkdown));
}

// A JSON list element as the text a truth word or an argument is read from; null for lists,
// objects and null.
QString jsonScalarText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Double:
            return value.toString();
        // Null tells callers to skip the element, so a nested list or object is dropped instead of
        // being passed on as an empty argument.
        default:
            return QString();
    }
}

// The first word of an argument line; "\ " keeps a space inside the word (as "\ ").
QString firstArgumentWord(const QString& line) {
    QString word;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\' && i + 1 < line.size() && line.at(i + 1) == u' ') {
            word += QLatin1String("\\ ");
            ++i;
            continue;
        }
        if (c.isSpace()) {
            // Leading whitespace is skipped; a line of nothing but whitespace gives an empty word,
            // which the caller must check for.
            if (word.isEmpty()) continue;
            break;
        }
        word += c;
    }
    return word;
}

// Kramdown needs both the system Ruby and the bundled script, so either one missing rules it out
// as a fallback.
bool kramdownCanRun() {
    const QFileInfo ruby(QStringLiteral("/usr/bin/ruby"));
    return ruby.isExecutable() &&
           !platform::ResourceLocator::resourcePath(QStringLiteral("kram"), QStringLiteral("rb"),
                                                    QStringLiteral("kramdown"))
                .isEmpty();
}

// Makes single line breaks hard ones: "one" and "two" on successive lines become "one" plus two
// spaces, then "two". A blank line between them does not match, because the character after the
// break must be on the very next line, so paragraphs stay apart.
QString githubNewlines(QString text) {
    static const Regex lineBreak(QStringLiteral(R"((?s:(\S) *[\n\r]([ \t]*\S)))"));
    static const Regex closedHeading(QStringLiteral(R"(^(#.*?#) +([\n\r]))"));
    static const Regex tagLine(QStringLiteral(R"(^(\s*<.*?>) +$)"), platform::RegexMultiline);
    text = lineBreak.replaceAll(text, QStringLiteral("$1  \n$2"));
    // This pass and the next take back trailing spaces the first one added, so they must follow
    // it: after a closed heading that opens the text, and after lines that begin with a tag and
    // end in ">".
    text = closedHeading.replaceAll(text, QStringLiteral("$1$2"));
    return tagLine.replaceAll(text, QStringLiteral("$1"));
}

// Matches headings whose first attribute is the id and replaces the whole tag up to the first
// quote followed by ">". Attributes after the id therefore go too: <h2 id="a" class="b"> becomes
// <h2>. A heading with another attribute before the id is left as it is.
QString stripHeadingIDs(const QString& text) {
    static const Regex headingID(QStringLiteral(R"((?s:<(h[1-6]) id=\".*?\">))"));
    return headingID.replaceAll(text, QStringLiteral("<$1>"));
}

}  // namespace

// Reads the first processor line and the first preprocessor line, either bare or wrapped in an
// HTML comment, with optional quotes and in any letter case. The returned map has the same four
// keys whatever was found; an empty value means the document chose nothing. Nothing is run here.
VTProcessorChoice processorExtraction(const QString& text) {
    // The label has to start the line, apart from a comment opener and the optional prefix word,
    // which is why a "Preprocessor:" line does not match here.
    static const Regex processorLine(QStringLiteral(
        R"re((?mi-s:^(?:<!-{2,}\s*)?(?:(?:Vantry|Custom)[ _])?Processor:\s*"?(.*?)"?(?:\s*-{2,}>)?\s*$))re"));
    static const Regex preprocessorLine(QStringLiteral(
        R"re((?mi-s:^(?:<!-{2,}\s*)?(?:(?:Vantry|Custom)[ _])?Preprocessor:\s*"?(.*?)"?(?:\s*-{2,}>)?\s*$))re"));
    static const Regex multimarkdown(QStringLiteral("^(mmd|multimarkdown)$"),
                                     platform::RegexCaseInsensitive);
    static const Regex discount(QStringLiteral("^(gfm|discount)$"), platform::RegexCaseInsensitive);
    static const Regex kramdown(QStringLiteral("^kram"), platform::RegexCaseInsensitive);
    // This pattern and the one for kramdown test only the beginning of the value, so "common" is
    // enough. A value such as "cmtool" is also taken as CommonMark and never reaches the path test
    // below.
    static const Regex commonmark(QStringLiteral("^(cm|common)"), platform::RegexCaseInsensitive);

    QString processor = QStringLiteral("");
    QString preprocessor = QStringLiteral("");
    QStringList processorArguments;
    QStringList preProcessorArguments;

    // Both lines end their label in "processor:"; a text without it names neither.
    const bool labelled = processing::mayHoldLabel(text, QLatin1StringView("processor:"));
    if (const auto m = labelled ? processorLine.firstMatch(text) : std::nullopt) {
        const QString value = VTNSString::scanning::trimmedSpacesAndTabs(m->captured(text, 1));
        const QString truth = stringToTrueOrFalse(value);
        if (multimarkdown.hasMatch(value)) {
            processor = QString::fromLatin1(kProcessorMultiMarkdown);
        } else if (discount.hasMatch(value)) {
            processor = QStringLiteral("discount");
        } else if (kramdown.hasMatch(value)) {
            processor = QString::fromLatin1(kProcessorKramdown);
        } else if (commonmark.hasMatch(value)) {
            processor = QString::fromLatin1(kProcessorCommonMark);
        } else if (!truth.isEmpty()) {
            // The truth word itself is stored as the processor; selectProcessor gives it its
            // meaning.
            processor = truth;
        } else if (!value.isEmpty()) {
            // The whole value is taken as one path, so a program followed by arguments counts only
            // if a file of exactly that full name exists. When nothing exists there, the processor
            // stays empty, as if the line were absent.
            const QString path = VTPath::expandingTildeInPath(value);
            if (QFileInfo::exists(path)) {
                processor = QString::fromLatin1(kProcessorCustom);
                processorArguments = {path};
            }
        }
    }

    if (const auto m = labelled ? preprocessorLine.firstMatch(text) : std::nullopt) {
        const QString value = VTNSString::scanning::trimmedSpacesAndTabs(m->captured(text, 1));
        const QString truth = stringToTrueOrFalse(value);
        if (!truth.isEmpty()) {
            preprocessor = truth;
        } else if (!value.isEmpty()) {
            // A value that is not a truth word has to be a JSON list, so a bare program path sets
            // nothing. The first element may switch preprocessing on or off and the rest are
            // arguments.
            const VTResult<QVariant> parsed = platform::json::parse(value);
            if (parsed && parsed.value->typeId() == QMetaType::QVariantList) {
                const QVariantList list = parsed.value->toList();
                if (!list.isEmpty()) {
                    const QString first = jsonScalarText(list.first());
                    const QString firstTruth =
                        first.isNull() ? QString() : stringToTrueOrFalse(first);
                    if (!firstTruth.isEmpty()) preprocessor = firstTruth;
                    if (list.size() > 1) {
                        const QString line = processing::stringSetting(
                            QStringLiteral("customPreprocessorArguments"));
                        const QString configured =
                            processing::stringSetting(QStringLiteral("customPreprocessor"));
                        // When the configured preprocessor is a shell by this test, the first word
                        // of its argument line goes ahead of the document's own arguments. With
                        // the setting "/opt/pre.sh -v" and the list [true, "--draft"], the
                        // arguments become "/opt/pre.sh" and "--draft"; "-v" is left out.
                        if (!line.isEmpty() && isDefaultShell(configured)) {
                            const QString word = firstArgumentWord(line);
                            if (!word.isEmpty()) preProcessorArguments.append(word);
                        }
                        for (qsizetype i = 1; i < list.size(); ++i) {
                            const QString argument = jsonScalarText(list.at(i));
                            if (!argument.isNull()) preProcessorArguments.append(argument);
                        }
                    }
                }
            }
        }
    }

    return {
        {QStringLiteral("processor"), processor},
        {QStringLiteral("preprocessor"), preprocessor},
        {QStringLiteral("processorArguments"), processorArguments},
        {QStringLiteral("preProcessorArguments"), preProcessorArguments},
    };
}

// Precedence runs from the document's choice, through the caller's custom flag if the custom
// program is available, to the default setting. The custom flag and the name are separate results:
// with the flag set, the custom program is tried first and the name says what to use if it hands
// the text back.
VTProcessorSelection selectProcessor(const VTProcessorChoice& choice, bool customProcessor,
                                     bool customAvailable) {
    const QString chosen = choice.value(QStringLiteral("processor")).toString();
    QString candidate;
    bool custom = false;
    if (!chosen.isEmpty()) {
        candidate = chosen;
        // For "true" with the custom program available, the flag is set here, while the name finds
        // no match below and becomes the default setting. With the program unavailable, "true"
        // leaves the caller's flag unchanged.
        custom = (customAvailable && stringToTrueOrFalse(chosen) == QLatin1String("true"))
                     ? true
                     : customProcessor;
    } else if (customProcessor && customAvailable) {
        candidate = QString::fromLatin1(kProcessorCustom);
        custom = true;
    } else {
        candidate = defaultProcessorSetting();
        custom = false;
    }

    const QString lower = candidate.toLower();
    QString name;
    if (lower == QLatin1String("multimarkdown")) {
        name = QString::fromLatin1(kProcessorMultiMarkdown);
        custom = false;
    } else if (lower.startsWith(QLatin1String("discount"))) {
        name = QString::fromLatin1(kProcessorDiscount);
        custom = false;
    } else if (lower == QLatin1String("commonmark") || lower == QLatin1String("commonmark (gfm)")) {
        // Unlike the MultiMarkdown, Discount and Ostrel branches, this one and the kramdown one
        // leave the flag alone, so a custom pass can still come before them.
        name = QString::fromLatin1(kProcessorCommonMark);
    } else if (lower == QLatin1String("kramdown")) {
        name = QString::fromLatin1(kProcessorKramdown);
    } else if (VTIsOstrelProcessorName(candidate)) {
        name = QString::fromLatin1(kProcessorOstrel);
        custom = false;
    } else if (lower == QLatin1String("custom")) {
        name = QString::fromLatin1(kProcessorCustom);
        custom = true;
    } else {
        // Truth words and unknown names end here. The setting is used without the mapping above,
        // so its exact spelling has to match a processor constant later on.
        name = defaultProcessorSetting();
    }
    return {name, custom};
}

// Picks a processor to stand in for the custom command or for a missing Ostrel. Kramdown and
// Ostrel are returned only if they can run, and a default of "Custom" matches no branch, so it
// ends in CommonMark.
QString handBackBuiltInProcessor() {
    const QString value = defaultProcessorSetting();
    const QString lower = value.toLower();
    if (lower == QLatin1String("multimarkdown"))
        return QString::fromLatin1(kProcessorMultiMarkdown);
    if (lower.startsWith(QLatin1String("discount"))) return QString::fromLatin1(kProcessorDiscount);
    if (lower == QLatin1String("kramdown") && kramdownCanRun())
        return QString::fromLatin1(kProcessorKramdown);
    if (VTIsOstrelProcessorName(value) && Ostrel::frameworkAvailable())
        return QString::fromLatin1(kProcessorOstrel);
    return QString::fromLatin1(kProcessorCommonMark);
}

QString processMultiMarkdown(const QString& source, bool customProcessor, bool customPreProcessor,
                             VTProcessingEnvironment& environment, bool snippetOnly,
                             VTProcessingSender* sender) {
    (void)customPreProcessor;
    const auto services = processing::frontEndServices();
    QString text =
        VTImageMarkupGuard::guardMalformedImageMarkup(VTNSString::normalizeTOCMarkers(source));
    QStringList heldCodeBlocks;
    QStringList heldHTMLComments;
    // With a sender, the choice comes from the document and the text is not searched. Without one,
    // the search has to come before the YAML header is stripped, since a processor line inside
    // that header would be lost.
    const VTProcessorChoice choice =
        sender ? sender->perDocumentProcessors() : processorExtraction(text);

    if (processing::boolSetting(QStringLiteral("removeYAMLHeaders")))
        text = stripYAMLAndPandoc(text);
    // The setting is tested first because executableAvailable may ask the user about a missing
    // executable bit; with the custom processor switched off, that question must not appear.
    const bool customAvailable =
        processing::boolSetting(QStringLiteral("useCustomMarkdownProcessor")) &&
        executableAvailable(processing::stringSetting(QStringLiteral("customMarkdownProcessor")));

    const VTProcessorSelection selection =
        selectProcessor(choice, customProcessor, customAvailable);
    QString name = selection.processorName;
    bool custom = selection.customFlag;

    const bool critic = environment.value(QStringLiteral("CRITIC")) == QLatin1String("TRUE");
    if (critic && !VTIsOstrelProcessorName(name))
        text = processCriticMarkup(text, environment.value(QStringLiteral("criticExportType")));
    // Fountain text leaves here, before any processor runs and without updating the sender's
    // record of whether a custom processor was used.
    if (environment.value(QStringLiteral("FOUNTAIN")) == QLatin1String("TRUE"))
        return services->stringWithProcessedFountain(text);
    if (processing::boolSetting(QStringLiteral("convertYAMLToMMD"))) {
        // A null result means there is nothing to take over, so the text before conversion is
        // kept.
        const QString converted = convertPandocToMMD(convertYAMLToMMD(text));
        if (!converted.isNull()) text = converted;
    }
    text = convertObsidianCallouts(stripMMDHeadersForPreviewIfNeeded(text, environment));
    // This request overrides the selected processor and skips the holding and finishing steps
    // below. If kramdown gives no result, the prepared text is returned.
    if (environment.value(QStringLiteral("KRAMDOWN")) == QLatin1String("TRUE"))
        return convertWithKramdown(text).value_or(text);

    if (custom) {
        // Only a Result ends the conversion here. Any other outcome supplies the text to continue
        // with, and possibly another processor name, and the built-in path below takes over with
        // the custom flag cleared.
        const VTCustomProcessorOutcome outcome =
            customProcessorRun(text, choice, environment, snippetOnly, customAvailable, sender);
        if (outcome.kind == VTCustomProcessorOutcome::Kind::Result) {
            if (sender) sender->setLastPassUsedCustomProc(true);
            return normalizeCustomProcessorOutput(outcome.output, snippetOnly);
        }
        if (!outcome.processorName.isEmpty()) name = outcome.processorName;
        custom = false;
        text = outcome.text;
        // "NOCUSTOM" promises a built-in processor, never the custom command again.
        if (name == QLatin1String(kProcessorCustom)) name = handBackBuiltInProcessor();
    }
    if (VTIsOstrelProcessorName(name) && !Ostrel::frameworkAvailable()) {
        const QString fallback = handBackBuiltInProcessor();
        DDLogWarn(QStringLiteral("Ostrel is unavailable (%1); using %2 instead")
                      .arg(Ostrel::unavailableReason(), fallback));
        name = fallback;
    }

    // Worked out after both fallbacks, so the steps below follow the processor that will really
    // run, not the one first selected.
    const bool ostrel = VTIsOstrelProcessorName(name);
    const bool checkboxes = processing::boolSetting(QStringLiteral("convertGithubCheckboxes"));

    // Whole HTML documents are never given to a Markdown processor.
    if (isFullHTMLDocument(text) || outputBeginsWithHTMLDocumentShell(text)) {
        // False is passed instead of snippetOnly, since the text is a whole document whatever the
        // caller asked for.
        QString html = normalizeCustomProcessorOutput(text, false);
        html = formatFootnotesInHTML(convertManualPageBreakMarkersInHTML(html));
        if (checkboxes) html = finalizePreviewTaskListHTML(html);
        if (critic) html = normalizeCriticMarkupHTML(html);
        if (sender) sender->setLastPassUsedCustomProc(name == QLatin1String(kProcessorCustom));
        return VTFencedSVG::renderFencedSVGCodeBlocksInHTML(html);
    }

    // Comments are held before code, and put back after it; the two orders have to stay mirrored.
    text = holdHTMLComments(text, &heldHTMLComments);
    // Code the pipeline held already keeps its placeholders; the rest is held here, so no
    // fence is ever dropped from the text.
    if (!ostrel) text = holdFencedCodeBlocks(text, &heldCodeBlocks);
    // Runs after fenced code has been held, otherwise lines inside a fence would gain trailing
    // spaces. Ostrel text has no such protection, because its fences are not held.
    if (processing::boolSetting(QStringLiteral("githubNewlines"))) text = githubNewlines(text);
    if (!ostrel && !custom) {
        const QString fenced = convertFencedCodeBlocks(text);
        if (!fenced.isNull()) text = fenced;
    }
    const bool noLabels = !custom && processing::boolSetting(QStringLiteral("noLabels"));
    if (noLabels) text = stripHeadingIDs(text);
    text = stripMMDHeadersForPreviewIfNeeded(text, environment);
    if (processing::boolSetting(QStringLiteral("resolveHookBookmarks")))
        text = resolveHookBookmarks(text);
    // MultiMarkdown and Ostrel receive the checkboxes as written; the task list pass on the
    // finished HTML still covers them.
    if (checkboxes && name != QLatin1String(kProcessorMultiMarkdown) && !ostrel)
        text = convertGithubCheckboxes(text);

    std::optional<QString> converted;
    if (name == QLatin1String(kProcessorCommonMark)) {
        converted = convertWithCommonMark(text);
    } else if (name == QLatin1String(kProcessorDiscount)) {
        converted = convertWithDiscount(text);
    } else if (name == QLatin1String(kProcessorKramdown)) {
        converted = convertWithKramdown(text);
    } else if (ostrel) {
        // Kept in a local variable because the converter is given a pointer into it, which has to
        // stay valid for the whole call.
        const std::optional<OstrelDocumentValues> document =
            sender ? sender->ostrelDocumentValues() : std::nullopt;
        converted = OstrelVantry::convertWithOstrelForVantry(text, document ? &*document : nullptr,
                                                             &environment);
    } else if (name == QLatin1String(kProcessorMultiMarkdown)) {
        converted = convertWithMultiMarkdown(text);
    } else if (name == QLatin1String(kProcessorCustom)) {
        // Reached with the flag off, when the name came straight from the default setting. A pass
        // with the flag on has already returned or been given a built-in name.
        converted =
            plainCustomRun(text, choice.value(QStringLiteral("processorArguments")).toStringList(),
                           snippetOnly, customAvailable, sender);
    } else {
        // Nothing is converted in this case; the prepared text goes on through the finishing
        // steps.
        DDLogError(QStringLiteral("Unrecognized processor: %1").arg(name));
    }
    // A failed conversion shows the prepared text instead of a blank page. An empty result that is
    // not null counts as a success and is kept.
    QString html = (converted && !converted->isNull()) ? *converted : text;
    // The heading ids a processor generated go too, not only those written as HTML.
    if (noLabels) html = stripHeadingIDs(html);

    // Held entries can be empty, so the environment flag below is set only if at least one of them
    // has content to restore.
    bool restoredCode = false;
    for (const QString& block : heldCodeBlocks) restoredCode = restoredCode || !block.isEmpty();
    if (!heldCodeBlocks.isEmpty()) {
        html = dedupeAdjacentMermaidCodeBlocksInHTML(replaceFencedCodeBlocks(html, heldCodeBlocks));
        if (restoredCode)
            environment.insert(QStringLiteral("VANTRY_MERMAID_BLOCKS_RESTORED"),
                               QStringLiteral("YES"));
    }
    // Comments come back last: a comment placeholder caught inside a held code block is in the
    // HTML again only once that block has been restored.
    if (!heldHTMLComments.isEmpty()) html = replaceHTMLComments(html, heldHTMLComments);

    // One scan tells which of the three removals below have anything to remove; a removal that
    // ran has the text looked at again for the later ones.
    pagescan::FinishingMarks marks = pagescan::findFinishingMarks(html);
    if (!custom && marks.markdownAttribute) {
        static const Regex markdownAttribute(QStringLiteral(R"((?s:\smarkdown=\"[10]\"))"));
        html = markdownAttribute.replaceAll(html, QString());
        marks = pagescan::findFinishingMarks(html);
    }
    if (marks.spaceComment) {
        static const Regex space(QStringLiteral("<!--VTSPACE-->"), platform::RegexCaseInsensitive);
        html = space.replaceAll(html, QStringLiteral(" "));
        // The marks date from before the replacement, which may have changed the match, so the one
        // removal still to come is looked up again.
        marks.emptyHiddenSpan = vtscan::indexOfAround(html, pagescan::kEmptyHiddenSpan, 20) >= 0;
    }
    if (marks.emptyHiddenSpan) html.remove(QStringLiteral("<span style=\"display:none\"></span>"));
    // Placeholders have been replaced by now, so this and the following passes work on the
    // complete HTML.
    html = formatFootnotesInHTML(html);
    if (checkboxes) html = finalizePreviewTaskListHTML(html);
    html = normalizeCustomProcessorOutput(html, snippetOnly);
    if (critic) html = normalizeCriticMarkupHTML(html);
    if (sender)
        sender->setLastPassUsedCustomProc(custom || name == QLatin1String(kProcessorCustom));
    return VTFencedSVG::renderFencedSVGCodeBlocksInHTML(html);
}

// Without a sender or an enabled rule for the phase, the text comes back unchanged. When a sender
// is given, the services must hold a controller, because it is used without a null check.
VTProcessPhaseResult runProcessPhaseRules(const QString& text,
                                          const VTProcessingEnvironment& environment,
                                          VTProcessingSender* sender) {
    VTProcessPhaseResult result{text, false, QString()};
    const std::shared_ptr<processing::TessaryController> controller =
        processing::frontEndServices()->tessaryController;
    if (!sender || !controller->hasEnabledRulesForPhase(QStringLiteral("Process"))) return result;
    {
        // The run flag, the processing context and the stylesheet URL live on the shared
        // controller. The lock is held from resetting the flag until it is read back, so another
        // conversion taking the same lock cannot mix its values in. The mutex is recursive, so
        // code called below may lock it again on this thread.
        std::lock_guard<QRecursiveMutex> lock(controller->lock());
        controller->setProcessorRun(false);
        sender->vt_setTessaryProcessingContextOnController();
        const std::optional<QString> ruled =
            controller->processFileAtPath(sender->origDoc(), text, QStringLiteral("Process"));
        sender->vt_clearTessaryProcessingContextOnController();
        if (ruled) {
            result.text = *ruled;
            const QUrl css = controller->cssURL();
            if (!css.isEmpty()) {
                // The user's style is saved only on the first override. On a later pass the
                // selected style may already be the rule's, and saving that would lose the one to
                // go back to.
                if (!sender->tessaryRuleOverridePreviewStyle()) {
                    sender->setSavedPreviewStyleBeforeTessaryRule(
                        sender->selectedPreviewStyleTag());
                    sender->setTessaryRuleOverridePreviewStyle(true);
                }
                const QString path = css.isLocalFile() ? css.toLocalFile() : css.path();
                // Only the last extension is dropped: "/x/a.dark.css" gives the style name
                // "a.dark".
                sender->setEmbeddedStyle(QFileInfo(path).completeBaseName());
                sender->setPreviewStylesheetPath(path);
                result.stylesheetPath = path;
                // Cleared once taken over, so a later pass whose rules set no stylesheet does not
                // pick this one up again.
                controller->setCssURL(QUrl());
            }
        }
        // Read even when the rules returned no text, and still under the lock.
        result.processorRun = controller->isProcessorRun();
    }
    // A rule that ran a processor has already produced output, so header stripping and the task
    // list pass are applied to it here.
    if (result.processorRun) {
        result.text = stripMMDHeadersForPreviewIfNeeded(result.text, environment);
        if (processing::boolSetting(QStringLiteral("convertGithubCheckboxes")))
            result.text = finalizePreviewTaskListHTML(result.text);
    }
    return result;
}

namespace {

// A function-local static is built on first use, so steps can be registered from another file's
// static initialisers whatever order those run in. The list below works the same way and must be
// touched only with this mutex held.
std::mutex& processorServicesStepsMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>>& processorServicesSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

// Both tables are copied, changed and installed as a whole, which keeps the members not assigned
// here. Calling it again reassigns the same members and runs the registered steps once more.
void VTInstallProcessorServices() {
    MultiMarkdownHelperServices helpers = MultiMarkdownHelperServices::current();
    helpers.markdownToString = [](const QByteArray& source, unsigned long extensions, int format) {
        const QByteArray out = mmd::markdown_to_string(source, extensions, format);
        // Empty output is reported as no result, so callers cannot tell an empty conversion from a
        // failed one.
        return out.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(out);
    };
    helpers.openAccessFor = [](const QString& path, bool promptIfHidden) {
        // No document is known here, so the shortcut for paths already opened for a document does
        // not apply.
        return openAccessFor(path, nullptr, promptIfHidden);
    };
    helpers.executableAvailable = [](const QString& path) { return executableAvailable(path); };
    helpers.cleanUpPath = [](const QString& path) { return cleanUpPath(path); };
    helpers.processorExtraction = [](const QString& text) { return processorExtraction(text); };
    helpers.processMultiMarkdown = [](const QString& text, bool customProcessor,
                                      bool customPreprocessor,
                                      const VTProcessingEnvironment& environment, bool snippetOnly,
                                      MarkdownDocument* document) -> std::optional<QString> {
        VTProcessingSender* sender =
            document ? processing::frontEndServices()->processingSenderForDocument(document)
                     : nullptr;
        // The conversion may write to its environment, and this one is const. The mark it sets for
        // restored code blocks therefore stays in the copy and does not reach the helper's caller.
        VTProcessingEnvironment copy = environment;
        return processMultiMarkdown(text, customProcessor, customPreprocessor, copy, snippetOnly,
                                    sender);
    };
    helpers.runRubyScript = [](const QString& script, const QStringList& arguments,
                               const QString& input) {
        return runRubyScript(script, &arguments, input);
    };
    MultiMarkdownHelperServices::install(helpers);

    processing::FrontEndServices front = *processing::frontEndServices();
    front.normalizeSyntax = [](const QString& text) { return normalizeSyntax(text); };
    front.markdownToTableOfContents = [](const QString& markdown) {
        // A conversion that exceeds its budget is caught here, so the contents list shows an
        // escaped error paragraph instead of the exception reaching the caller. Other exceptions
        // pass through.
        try {
            return QString::fromUtf8(
                mmd::markdown_to_string(markdown.toUtf8(), 0, mmd::TOC_FORMAT));
        } catch (const mmd::ConversionBudgetExceeded& e) {
            DDLogWarn(QStringLiteral("Table of contents stopped: %1").arg(QString::fromUtf8(e.what())));
            return QStringLiteral("<p class=\"vterrormsg\">%1</p>\n")
                .arg(conversionStoppedMessage(e).toHtmlEscaped());
        }
    };
    front.tocListStylesCSS = [](const QList<int>& styles) {
        return VTNSString::VTTOCListStyleCSS(styles);
    };
    front.renderCriticMarkup = [](const QString& text) {
        return CriticMarkupRenderer::renderCriticMarkup(text);
    };
    front.stringByStrippingMetadataHTMLComments = [](const QString& text) {
        return VTNSString::stringByStrippingMetadataHTMLComments(text);
    };
    front.removeIndentedCodeBlocks = [](const QString& text) {
        return MultiMarkdown::removeIndentedCodeBlocks(text);
    };
    front.tableOfContentsHTMLWithOstrel = [](const QString& markdown) {
        return OstrelVantry::tableOfContentsHTMLWithOstrel(markdown);
    };
    processing::setFrontEndServices(front);
    std::vector<std::function<void()>> steps;
    {
        // The list is copied under the lock and run after it is released. A step that registers
        // another step would otherwise lock a non-recursive mutex twice and could grow the list
        // being walked. A step added meanwhile waits for the next install.
        std::lock_guard lock(processorServicesStepsMutex());
        steps = processorServicesSteps();
    }
    for (const auto& step : steps) step();
}

// Registering does not run the step; one added after an install waits for the next. Steps run in
// the order added and are not removed or checked for duplicates, so adding one twice runs it
// twice. An empty function is ignored, since calling it would throw.
void VTAddProcessorServicesStep(std::function<void()> step) {
    if (!step) return;
    std::lock_guard lock(processorServicesStepsMutex());
    processorServicesSteps().push_back(std::move(step));
}

}  // namespace MultiMarkdown
