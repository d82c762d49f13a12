// The platform's fixed questions of a preview (VTDocumentDuties) and the document's
// diagnostics: its log line and its debugging description.
#include "app/document/VTDocumentDuties.h"

#include <memory>

#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTProofingSwitches.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

// Turns a document's state into text for the log and the debugger, and answers the platform's
// request for data. A debug message goes from the document's logger through this line builder to
// the log. The description comes from a component that reads the document's settings, flags and
// texts anew at each call. The log line is filled by a single arg call, so a %1 inside a message
// stays as it is.
QString vtdocument::loggerLine(const QString& message, const QString& basePath,
                                     const QString& sender) {
    return QStringLiteral("%1\n\t(%2, %3)").arg(message, VTPath::lastPathComponent(basePath), sender);
}

void MarkdownDocument::logger(const QString& message, const QString& sender) const {
    // Asked at every call; while the default is off, no line is built.
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("debugMode"))) return;
    DDLogWarn(vtdocument::loggerLine(message, VTPath::pathOfURL(baseURL()), sender));
}

// Keeps a reference, not a copy, so the component must not outlive its document.
VTDocumentDuties::VTDocumentDuties(const MarkdownDocument& document) : m_document(document) {}

VTDocumentDuties::~VTDocumentDuties() = default;

VTDocumentDuties& VTDocumentDuties::of(const MarkdownDocument& document) {
    return document.components().obtain<VTDocumentDuties>(
        [&] { return std::make_unique<VTDocumentDuties>(document); });
}

QByteArray VTDocumentDuties::dataOfType(const QString&, int* errorCode) const {
    // The code is optional; a caller that passes null has only the empty array to go by.
    if (errorCode) *errorCode = -4;
    return QByteArray();
}

QString VTDocumentDuties::description() const {
    const MarkdownDocument& d = m_document;
    const VTProofingSwitches& proofing = VTProofingSwitches::of(d);
    const auto flag = [](bool b) { return QString::number(b ? 1 : 0); };
    // Null and empty strings both print as (null), so the text does not tell them apart.
    const auto orNil = [](const QString& s) { return s.isEmpty() ? QStringLiteral("(null)") : s; };
    // The first arg call fills %1 to %9 and the second %10 to %16, since each call takes the
    // lowest markers left. Keep the URL and paths in the second call: text put in by the first is
    // scanned again, and an escape such as %2F would be read as marker 2. The HTML appears only as
    // its length, and a null web view prints as 0x0.
    return QStringLiteral("<MarkdownDocument: %1>").arg(quintptr(&d), 0, 16) +
           QStringLiteral(
               " kqueue: %1 mainStats: %2 outlineMode: %3 decimal: %4 APA: %5 spelling: %6 "
               "grammar: %7 analyzeReadability: %8 isUpdating: %9 showingError: %10 "
               "wordCount: %11 html: (%12 chars) baseURL: %13 cssPath: %14 origDoc: %15 "
               "webView: %16")
               .arg(d.watch().fileWatcher() ? QStringLiteral("<FileWatcher>")
                                            : QStringLiteral("(null)"),
                    QStringLiteral("(see statistics)"),
                    flag(VTDocumentSettings::of(d).outlineMode()),
                    flag(VTDocumentSettings::of(d).outlineModeDecimal()),
                    flag(VTDocumentSettings::of(d).outlineModeAPA()),
                    flag(proofing.spellingShowing()), flag(proofing.grammarShowing()),
                    flag(VTDocumentSettings::of(d).analyzeReadability()),
                    flag(d.flags().isUpdating()))
               .arg(flag(d.flags().showingError()), QStringLiteral("(null)"),
                    QString::number(d.renderTexts().html().size()), orNil(d.baseURL().toString()),
                    orNil(VTPreviewStyleState::of(d).cssPath()), orNil(d.origDoc()),
                    QStringLiteral("0x%1").arg(quintptr(d.webView()), 0, 16));
}
