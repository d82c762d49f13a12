// The page's proofing and reading switches of one document.
#include "app/document/VTProofingSwitches.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"

namespace {

// Spells the value as a JavaScript literal, since it is pasted into script text.
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

VTProofingSwitches::VTProofingSwitches(MarkdownDocument& document) : m_document(document) {}

VTProofingSwitches::~VTProofingSwitches() = default;

VTProofingSwitches& VTProofingSwitches::of(const MarkdownDocument& document) {
    // The component keeps a non-const reference because its setters run scripts in the document's
    // page.
    auto& mutableDocument = const_cast<MarkdownDocument&>(document);
    return document.components().obtain<VTProofingSwitches>(
        [&] { return std::make_unique<VTProofingSwitches>(mutableDocument); });
}

// An index outside 0 to 5 answers false instead of reading past the array.
bool VTProofingSwitches::highlightCategory(int index) const {
    return index >= 0 && index < 6 && m_highlightCategories[index];
}

void VTProofingSwitches::setSpellingShowing(bool v) {
    m_spellingShowing = v;
    // Until the observers are added, the value is only stored. Both switches are sent together
    // because the page's call takes both.
    if (m_document.m_state->m_observersAdded) sendSpellcheckState();
}

void VTProofingSwitches::setGrammarShowing(bool v) {
    m_grammarShowing = v;
    if (m_document.m_state->m_observersAdded) sendSpellcheckState();
}

// Keeps the wrapped script between calls and reads the file again only when its path or
// modification time changes. The mutex guards the three statics, which all documents share.
QString VTProofingSwitches::proofingScriptLoader() {
    static std::mutex lock;
    static QString path, loader;
    static QDateTime modified;
    std::lock_guard<std::mutex> guard(lock);
    const QString current = platform::ResourceLocator::resourcePath(QStringLiteral("proof.min"), QStringLiteral("js"));
    const QDateTime time = QFileInfo(current).lastModified();
    if (current != path || time != modified) {
        path = current;
        modified = time;
        // Cleared before reading, so a failed read returns an empty text and not the previous
        // script. The path and time are already recorded, so the failure is kept until one of them
        // changes.
        loader.clear();
        QFile file(current);
        if (!current.isEmpty() && file.open(QIODevice::ReadOnly))
            loader = QStringLiteral("if (window.Vantry && !Vantry.proof) {\n%1\n}")
                         .arg(QString::fromUtf8(file.readAll()));
        else
            DDLogError(QStringLiteral("The proofing script could not be read: %1").arg(current));
    }
    return loader;
}

void VTProofingSwitches::sendSpellcheckState() {
    if (m_spellingShowing || m_grammarShowing) {
        // The loader has to go before the toggle, which relies on the proofing script for its
        // marks. With spelling on and grammar off, the page gets the loader, then
        // toggle(true,false); with both off, just toggle(false,false).
        const QString loader = proofingScriptLoader();
        if (!loader.isEmpty()) m_document.safeExecuteJavaScript(loader);
    }
    m_document.safeExecuteJavaScript(
        QStringLiteral("Vantry.spellcheck.toggle(%1,%2)")
            .arg(boolText(m_spellingShowing), boolText(m_grammarShowing)));
}

void VTProofingSwitches::setShowComments(bool v) {
    m_showComments = v;
    // Unlike the other setters, this one also stays silent while the document is initializing.
    if (m_document.m_state->m_observersAdded && !m_document.flags().isInitializing())
        m_document.safeExecuteJavaScript(QStringLiteral("Vantry.document.toggleComments();"));
}

void VTProofingSwitches::setDimLinks(bool v) {
    m_dimLinks = v;
    if (m_document.m_state->m_observersAdded)
        m_document.safeExecuteJavaScript(
            QStringLiteral("Vantry.document.dimLinks(%1);").arg(boolText(v)));
}
