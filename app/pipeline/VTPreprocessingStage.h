#pragma once
// What the preprocessing stage keeps and checks apart from the document: whether a custom
// processor or preprocessor can be used at all, the document's custom-processor switch
// following its processor line, and the processor and preprocessor a scripting command named
// for the document. The code is in PreprocessingStage.cpp.
#include <QMutex>
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

namespace VTPreprocessingStage {
// Other editors' syntax and the file and code includes, then the document's
// preprocessTextAndMetadata (worker thread or an export's thread).
void expandIncludesThenPreprocessTextAndMetadata(MarkdownDocument& document);
// Processor (true) or preprocessor (false): a rule of that phase, or the program the settings
// name exists.
bool customProgramAvailable(bool processor);
// The document's custom-processor switch follows its processor line.
void applyProcessorSwitch(MarkdownDocument& document);
}  // namespace VTPreprocessingStage

// Processor and preprocessor named by a scripting command; they override the text's own
// processor lines at the next render. A component of the document (made on first use); set on
// the main thread, read by the render.
class VTScriptingProcessorOverrides : public VTDocumentComponent {
  public:
    explicit VTScriptingProcessorOverrides(MarkdownDocument& document);
    ~VTScriptingProcessorOverrides() override;
    static VTScriptingProcessorOverrides& of(const MarkdownDocument& document);

    void setScriptingProcessorOverrides(const QString& processor, const QString& preprocessor);
    // Puts the overrides into the document's processor choice.
    void vt_mergeAppleScriptProcessorOverrides();

  private:
    MarkdownDocument& m_document;
    // The main thread writes the two while a render's worker may read them.
    QMutex m_lock;
    QString m_scriptingProcessorOverride;
    QString m_scriptingPreprocessorOverride;
};
