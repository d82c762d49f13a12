#pragma once
// Which Markdown processor turns one text into HTML, and the conversion itself: the processor
// lines of a text ("Processor:", "Preprocessor:"), the processor name a render uses, the
// custom processor with its hand-backs, the built-in processors and the HTML clean-up after
// them, and the "Process" phase of the rules that may replace the conversion.
#include <QString>
#include <QVariantMap>
#include <functional>

#include "app/processing/VTProcessingEnvironment.h"

class VTProcessingSender;

// "processor" (string), "preprocessor" (string), "processorArguments" and
// "preProcessorArguments" (string lists).
using VTProcessorChoice = QVariantMap;

namespace MultiMarkdown {

inline constexpr const char* kProcessorMultiMarkdown = "MultiMarkdown";
inline constexpr const char* kProcessorDiscount = "Discount";
inline constexpr const char* kProcessorCommonMark = "CommonMark (GFM)";
inline constexpr const char* kProcessorKramdown = "Kramdown";
inline constexpr const char* kProcessorOstrel = "Ostrel (beta)";
inline constexpr const char* kProcessorCustom = "Custom";

// The choice the text's processor and preprocessor lines make. Never fails: a text without
// them gives "", "" and two empty lists.
VTProcessorChoice processorExtraction(const QString& text);

// The processor a render uses and whether the custom processor runs first.
struct VTProcessorSelection {
    QString processorName;
    bool customFlag = false;
};
// From the choice, the document's custom switch and whether the configured custom processor
// is available; names are normalised to their display form, anything unknown becomes the
// "defaultProcessor" setting.
VTProcessorSelection selectProcessor(const VTProcessorChoice& choice, bool customProcessor,
                                     bool customAvailable);
// The built-in processor that takes a text the custom processor handed back while the name
// still says "Custom": the default processor, or CommonMark when that is not a built-in one
// that can run here.
QString handBackBuiltInProcessor();

// The conversion of a text to HTML (a fragment when `snippetOnly`). Writes
// "VANTRY_MERMAID_BLOCKS_RESTORED" into the environment when held code was put back.
QString processMultiMarkdown(const QString& text, bool customProcessor, bool customPreProcessor,
                             VTProcessingEnvironment& environment, bool snippetOnly,
                             VTProcessingSender* sender);

// The "Process" phase of the rules, run before the conversion: the text the rules made and
// whether a rule already ran a processor (then the text is HTML, stripped and finished here,
// and the conversion is skipped).
struct VTProcessPhaseResult {
    QString text;
    bool processorRun = false;
    QString stylesheetPath;  // the stylesheet a "Set Style" rule chose, or ""
};
VTProcessPhaseResult runProcessPhaseRules(const QString& text,
                                          const VTProcessingEnvironment& environment,
                                          VTProcessingSender* sender);

// Installs the front end's operations into the services other modules call
// (MultiMarkdownHelperServices), then runs the steps the subsystems above added (the rules'
// controller, the screenplay renderer). Called once at start-up.
void VTInstallProcessorServices();
// Adds a step to every later VTInstallProcessorServices(), run after the front end's own
// services are in. The subsystems above add theirs from the program's start.
void VTAddProcessorServicesStep(std::function<void()> step);

}  // namespace MultiMarkdown
