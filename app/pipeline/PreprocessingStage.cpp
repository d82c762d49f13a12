// The document's text brought into its final source form before the processor: other
// editors' syntax, file and code includes, the processor choice of this render, the
// "Preprocess" phase (rules and the custom preprocessor), screenplay and compact-comment
// directives, metadata and titles. Also the two checks whether a custom processor or
// preprocessor can be used at all.
#include <QFileInfo>

#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/pipeline/VTPreprocessingStage.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/Metadata.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/Blockquotes.h"
#include "app/processing/Directives.h"
#include "app/processing/HighlandIAWriter.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// False when there is no rule controller, so a phase then depends on the user's settings alone.
bool rulesHoldPhase(const char* phase) {
    const auto controller = processing::frontEndServices()->tessaryController;
    return controller && controller->hasEnabledRulesForPhase(QString::fromLatin1(phase));
}

}  // namespace

// Takes the text and metadata as they stand at the call, so callers must store their latest text
// with setText first, or the include expansion works from older facts.
VTIncludeSourceFacts MarkdownDocument::includeSourceFacts() const {
    VTIncludeSourceFacts facts;
    facts.text = text();
    facts.metadata = renderTexts().metadata();
    facts.isScrivenerDocument = isScrivenerDocument();
    facts.isTextBundle = kind().isTextBundle;
    facts.isiThoughtsDocument = kind().isiThoughtsDocument;
    facts.isFerventMindDocument = kind().isFerventMindDocument;
    facts.isDOCXDocument = kind().isDOCXDocument;
    facts.isPDFImportDocument = isPDFImportDocument();
    facts.isHTML = isHTML();
    facts.isFolder = isFolder();
    facts.origDocIsFolder = origDocIsFolder();
    facts.docxAssetPath = docxAssetPath();
    // A PDF import renders its converted file, which lies in the import's cache folder.
    if (facts.isPDFImportDocument && baseURL().isLocalFile())
        facts.pdfImportCacheDirectory = QFileInfo(baseURL().toLocalFile()).absolutePath();
    return facts;
}

// The callbacks capture this document, so the returned services must not be used after it is gone.
VTIncludeServices MarkdownDocument::includeServices() {
    VTIncludeServices services;
    // Asked afresh at each call, so a cancellation that comes during a long expansion is noticed;
    // forPage below is settled once, when the services are made.
    services.isCancelled = [] { return VTProcessorOperation::isCurrentProcessorOperationCancelled(); };
    // Only a render makes the page; every other expansion (an export, a copy) is for another
    // program, which reads files by their real paths.
    services.forPage = VTProcessorOperation::current() != nullptr;
    services.openAccessFor = [this](const QString& path) { return openAccessFor(path); };
    services.recordIncludeForTaskCheckboxes = [writeBack = VTTaskCheckboxWriteBack::forDocument(*this)](
                                                  const QString& absolute, const QString&) {
        // Checked for each include as it is met, so nothing is recorded while the write-back does
        // not want includes for the preview.
        if (writeBack->taskCheckboxRecordsIncludesForPreview())
            writeBack->taskCheckboxRecordIncludeAbsolutePath(absolute, absolute);
    };
    return services;
}

// Runs the first half of the source preparation and hands over to preprocessTextAndMetadata. The
// steps pass a local string along, and the document's text is updated only where the next step
// reads it from the document.
void VTPreprocessingStage::expandIncludesThenPreprocessTextAndMetadata(MarkdownDocument& document) {
    QString source = document.text();
    if (defaults().boolForKey(QStringLiteral("removeIAWriterAnnotations")))
        source = VTNSString::stringByRemovingIAWriterAnnotations(source);
    source = VTNSString::stringByJoiningLooseBlockquoteParagraphs(source);
    if (defaults().boolForKey(QStringLiteral("iaWriterCompatibility")))
        source = VTNSString::convertIASyntax(source);
    // Must come before the includes are built, since includeSourceFacts copies the document's
    // text.
    document.setText(source);
    VTDocumentIncludes includes(document, document.includeSourceFacts(),
                                document.includeServices());
    source = includes.insertIncludedFiles(source, QUrl(), true);
    // Works on the result of the file includes, so code includes written inside an included file
    // are in its input too.
    source = includes.insertIncludedCode(source, QUrl());
    // preprocessTextAndMetadata takes no argument and starts from text(), so the expanded source
    // has to be stored first.
    document.setText(source);
    document.preprocessTextAndMetadata();
}

VTScriptingProcessorOverrides::VTScriptingProcessorOverrides(MarkdownDocument& document)
    : m_document(document) {}

VTScriptingProcessorOverrides::~VTScriptingProcessorOverrides() = default;

VTScriptingProcessorOverrides& VTScriptingProcessorOverrides::of(
    const MarkdownDocument& document) {
    MarkdownDocument& self = const_cast<MarkdownDocument&>(document);
    // The component is made on first request and kept with the document, so overrides set by a
    // script are found again by later renders. The cast lets const callers reach it, as its
    // constructor needs a mutable document.
    return self.components().obtain<VTScriptingProcessorOverrides>(
        [&] { return std::make_unique<VTScriptingProcessorOverrides>(self); });
}

// Lays the script's choices over those read from the text, so it has to run after each
// setPerDocumentProcessors that stores freshly extracted values. If the text says processor
// "false" and the script set "Custom", the map ends with "Custom" and applyProcessorSwitch turns
// the custom processor on. An empty override leaves the text's value alone.
void VTScriptingProcessorOverrides::vt_mergeAppleScriptProcessorOverrides() {
    QString processor, preprocessor;
    {
        // The lock covers only the two copies; it is released before the document is touched, so
        // no other work happens while it is held.
        QMutexLocker locker(&m_lock);
        processor = m_scriptingProcessorOverride;
        preprocessor = m_scriptingPreprocessorOverride;
    }
    if (processor.isEmpty() && preprocessor.isEmpty()) return;
    QVariantMap choice = m_document.renderTexts().perDocumentProcessors();
    if (!processor.isEmpty()) choice.insert(QStringLiteral("processor"), processor);
    if (!preprocessor.isEmpty()) choice.insert(QStringLiteral("preprocessor"), preprocessor);
    m_document.renderTexts().setPerDocumentProcessors(choice);
}

// Both values are replaced together under the lock, and an empty string withdraws that override.
// The document's map changes only at the next merge.
void VTScriptingProcessorOverrides::setScriptingProcessorOverrides(const QString& processor,
                                                                   const QString& preprocessor) {
    QMutexLocker locker(&m_lock);
    m_scriptingProcessorOverride = processor;
    m_scriptingPreprocessorOverride = preprocessor;
}

// Turns the merged choice into the document's setting. "true" and "Custom" switch it on and
// "false" switches it off, matched exactly; a missing or different value leaves the setting as it
// was.
void VTPreprocessingStage::applyProcessorSwitch(MarkdownDocument& document) {
    const QString processor =
        document.renderTexts().perDocumentProcessors().value(QStringLiteral("processor")).toString();
    if (processor == QLatin1String("true") || processor == QLatin1String("Custom"))
        VTDocumentSettings::of(document).setUseCustomProcessor(true);
    else if (processor == QLatin1String("false"))
        VTDocumentSettings::of(document).setUseCustomProcessor(false);
}

// Settles the processor choice, runs the Preprocess phase, then handles Fountain and compact
// comments and last the metadata. Each stage reads what the one before stored in the document, so
// the order matters.
void MarkdownDocument::preprocessTextAndMetadata() {
    // 1 to 4.
    VTTessaryViewOverrides::of(*this).vt_noteStreamingPreviewTessaryCriteria();
    // Replaces the whole map, so the script's overrides must be merged after it.
    renderTexts().setPerDocumentProcessors(MultiMarkdown::processorExtraction(text()));
    VTScriptingProcessorOverrides::of(*this).vt_mergeAppleScriptProcessorOverrides();
    // Set before the preprocessor runs, because the environment is handed to it below.
    renderTexts().setEnvValue(QStringLiteral("VANTRY_PHASE"), QStringLiteral("PREPROCESS"));
    const QString css = VTPreviewStyleState::of(*this).cssPath();
    if (!css.isEmpty()) renderTexts().setEnvValue(QStringLiteral("VANTRY_CSS_PATH"), css);

    // 5, 6.
    const QString preprocessor =
        renderTexts().perDocumentProcessors().value(QStringLiteral("preprocessor")).toString();
    if (preprocessor == QLatin1String("true"))
        m_state->m_settings->m_useCustomPreprocessor = true;
    else if (preprocessor == QLatin1String("false"))
        m_state->m_settings->m_useCustomPreprocessor = false;
    VTPreprocessingStage::applyProcessorSwitch(*this);

    // 7.
    if (m_state->m_settings->m_useCustomPreprocessor || rulesHoldPhase("Preprocess")) {
        // The earlier text is kept to tell whether the preprocessor changed anything.
        const QString kept = text();
        const QString result = MultiMarkdown::preprocess(kept, renderTexts().env(), &VTDocumentSender::of(*this));
        // Null and empty differ here: a null result keeps the old text, while an empty but
        // non-null one is accepted and empties the document's text.
        if (result.isNull()) {
            // Nothing came back: the text from before stands.
            DDLogWarn(QStringLiteral("The preprocessor returned no text; the text is left as it was"));
        } else {
            setText(result);
            // Changed text may name another processor, so the choice is read again. Only the
            // processor and its arguments are replaced; the preprocessor entry stays, as that
            // phase has already run. For example, text that named "true" and comes back naming
            // "false" ends with the custom processor off.
            if (result != kept) {
                const VTProcessorChoice fresh = MultiMarkdown::processorExtraction(result);
                QVariantMap choice = renderTexts().perDocumentProcessors();
                const QString processor = fresh.value(QStringLiteral("processor")).toString();
                choice.insert(QStringLiteral("processor"),
                              processor.isNull() ? QStringLiteral("") : processor);
                const QVariant arguments = fresh.value(QStringLiteral("processorArguments"));
                choice.insert(QStringLiteral("processorArguments"),
                              arguments.isValid() ? arguments : QVariant(QStringList()));
                renderTexts().setPerDocumentProcessors(choice);
                // The fresh values have just overwritten the script's processor override, so it is
                // merged again before the switch is applied.
                VTScriptingProcessorOverrides::of(*this).vt_mergeAppleScriptProcessorOverrides();
                VTPreprocessingStage::applyProcessorSwitch(*this);
            }
        }
    }

    // 8, 9.
    QString source = text();
    const VTRenderServices render = VTRenderServices::current();
    // Tested before the format comments are stripped below, since afterwards there would be
    // nothing left to find.
    if (VTNSString::vt_containsFountainFormatComment(source)) {
        m_state->m_fountainFormatDeclaredByComment = true;
        kind().isFountainDocument = true;
        // Undone only if a comment had declared the format; a document that is Fountain for
        // another reason keeps its kind.
        render.setIsFountainDocument(*this, true);
    } else if (m_state->m_fountainFormatDeclaredByComment) {
        m_state->m_fountainFormatDeclaredByComment = false;
        kind().isFountainDocument = false;
        render.setIsFountainDocument(*this, false);
    }
    source = VTNSString::stringByStrippingFountainFormatComments(source);
    source = VTNSString::stringByNormalizingCompactSourceComments(source);
    setText(source);

    // 10, 11.
    const std::optional<MultiMarkdown::MetadataDictionary> meta =
        MultiMarkdown::extractMetaDataFromString(source);
    // Without metadata in the text, the stored metadata and both titles stay as they are.
    if (meta) {
        renderTexts().setMetadata(meta);
        const QString title = renderTexts().metaValue(QStringLiteral("title"), m_state->m_noteTitle);
        if (!title.isEmpty()) {
            m_state->m_noteTitle = title;
            std::lock_guard<QRecursiveMutex> guard(m_lock);
            renderTexts().m_printTitle = title;
        }
    }
    const QString sourceApp = renderTexts().metaValue(QStringLiteral("source"), QString());
    if (sourceApp == QLatin1String("Bear.app")) m_state->m_kind.isBearNote = true;
    if (sourceApp == QLatin1String("Drafts.app")) m_state->m_kind.isDraftsNote = true;

    // 12.
    VTDocumentIncludes includes(*this, includeSourceFacts(), includeServices());
    includes.getMetaBaseURL();
}

// An enabled rule for the phase is enough by itself, without looking at the settings. Otherwise
// the setting must be on and its path must name something that exists.
bool VTPreprocessingStage::customProgramAvailable(bool processor) {
    if (rulesHoldPhase(processor ? "Process" : "Preprocess")) return true;
    if (!defaults().boolForKey(processor ? QStringLiteral("useCustomMarkdownProcessor")
                                         : QStringLiteral("useCustomPreprocessor")))
        return false;
    const QString setting = defaults().stringForKey(
        processor ? QStringLiteral("customMarkdownProcessor") : QStringLiteral("customPreprocessor"));
    QString path = setting.trimmed();
    if (path.isEmpty()) return false;
    path.replace(QStringLiteral("\\ "), QStringLiteral(" "));
    path = processor ? VTNSString::absolutePath(path) : VTPath::expandingTildeInPath(path);
    if (QFileInfo::exists(path)) return true;
    // Logs the setting as the user entered it, not the expanded path, so it can be recognized in
    // the preferences.
    DDLogError((processor ? QStringLiteral("Custom processor not found: %1")
                          : QStringLiteral("Custom preprocessor not found: %1"))
                   .arg(setting));
    return false;
}
