/*
 * Carries out user commands for one document, mostly by sending short scripts to its rendered page
 * through runJavascript. Text zoom takes another path: the multiplier lives in VTTextSize, is
 * saved to the user defaults, and the page is told afterwards, on a later turn of the main loop.
 * Answers from the page arrive in callbacks, so those hold a QPointer to the document and do
 * nothing once it is gone. The remaining commands go to the pasteboard, the file manager, the
 * document controller or a window.
 */
#include "app/document/VTCurrentElement.h"
#include "app/preview/VTPageCommands.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTTextSize.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"

using platform::defaults;

// Keeps a reference, not a copy, so this object must not be used after the document is destroyed.
VTPageCommands::VTPageCommands(MarkdownDocument& document) : m_document(document) {}

VTPageCommands::~VTPageCommands() = default;

VTPageCommands& VTPageCommands::of(const MarkdownDocument& document) {
    return obtainComponent<VTPageCommands>(document);
}

// ---- Text zoom ----

void VTPageCommands::zoomIn() {
    float multiplier = float(VTTextSize::of(m_document).textSizeMultiplier());
    // The limit is tested before the step: 1.0 becomes 1.1 and 3.0 stays, but 2.95 still rises to
    // about 3.05.
    if (multiplier < 3.0f) multiplier += 0.1f;
    VTTextSize::of(m_document).setTextSizeMultiplier(multiplier);
    afterTextZoomChange();
}

void VTPageCommands::zoomOut() {
    float multiplier = float(VTTextSize::of(m_document).textSizeMultiplier());
    // Same test-then-step as zoomIn: 0.25 still drops to about 0.15, which then stays.
    if (multiplier > 0.2f) multiplier -= 0.1f;
    VTTextSize::of(m_document).setTextSizeMultiplier(multiplier);
    afterTextZoomChange();
}

void VTPageCommands::zoomReset() {
    VTTextSize::of(m_document).setTextSizeMultiplier(1.0f);
    afterTextZoomChange();
}

// Shared last step of the three zoom commands. Call it after the multiplier is set, since it reads
// the value back from VTTextSize to save it.
void VTPageCommands::afterTextZoomChange() {
    defaults().setDouble(VTTextSize::of(m_document).textSizeMultiplier(),
                         QStringLiteral("textZoom"));
    QPointer<MarkdownDocument> self(&m_document);
    // Runs later on the main queue, when the document may already be deleted; capturing the plain
    // reference would then dangle.
    platform::dispatchMainAsync([self] {
        if (!self) return;
        self->refreshWindowTitle();
        // The script tests each level first, so a page that has not loaded Vantry or its handlers
        // ignores it instead of throwing.
        self->runJavascript(QStringLiteral(
            "if (window.Vantry && Vantry.handlers && typeof Vantry.handlers.windowResize === "
            "\"function\") { Vantry.handlers.windowResize(); }"));
    });
}

// ---- Grammar and find ----

void VTPageCommands::toggleGrammar() {
    VTProofingSwitches& switches = VTProofingSwitches::of(m_document);
    defaults().setBool(switches.grammarShowing(), QStringLiteral("shouldCheckGrammar"));
    // Grammar never shows without spelling. This must precede the send below so that the page
    // hears of both together.
    if (switches.grammarShowing() && !switches.spellingShowing())
        switches.setSpellingShowing(true);
    switches.sendSpellcheckState();
}

void VTPageCommands::findWithSelection() {
    QPointer<MarkdownDocument> self(&m_document);
    m_document.runJavascript(QStringLiteral("window.getSelection().toString();"), [self](const QString& text) {
        if (!self) return;
        platform::FindPasteboard::setString(text);
        // The selection is arbitrary text, so it goes in as an escaped literal: say "hi" becomes
        // "say \"hi\"". Pasted in raw, a quote or line break would end the string early.
        self->runJavascript(QStringLiteral("Vantry.find.setString(%1)").arg(VTNSString::jsonStringLiteral(text)));
    });
}

// ---- Page commands ----

void VTPageCommands::zoomInWebView() {
    // Zooms the page's word repetition view; the text size multiplier and its saved value stay
    // untouched.
    m_document.runJavascript(QStringLiteral("Vantry.wordRepetition.zoomIn()"));
}

void VTPageCommands::zoomOutWebView() {
    m_document.runJavascript(QStringLiteral("Vantry.wordRepetition.zoomOut()"));
}

void VTPageCommands::checkAllLinks() {
    if (!m_document.isHTML()) m_document.runJavascript(QStringLiteral("Vantry.url.validateAll()"));
}

void VTPageCommands::toggleTOC() {
    if (!m_document.isHTML()) m_document.runJavascript(QStringLiteral("Vantry.toc.toggle()"));
}

void VTPageCommands::collapseAllSections() {
    if (!m_document.isHTML()) m_document.runJavascript(QStringLiteral("Vantry.collapsible.collapseAll(true)"));
}

void VTPageCommands::expandAllSections() {
    if (!m_document.isHTML()) m_document.runJavascript(QStringLiteral("Vantry.collapsible.collapseAll(false)"));
}

void VTPageCommands::toggleIncludesChart() {
    QPointer<MarkdownDocument> self(&m_document);
    // The flag flips only when the page's reply arrives, and the reply's content is ignored.
    m_document.runJavascript(QStringLiteral("Vantry.inclusions.toggleChart()"), [self](const QString&) {
        if (!self) return;
        // The page's own answer decides once the preview can ask it; until then it flips.
        VTPageCommands& commands = of(*self);
        commands.m_showingIncludeChart = !commands.m_showingIncludeChart;
    });
}

void VTPageCommands::toggleMiniMap() {
    if (defaults().boolForKey(QStringLiteral("enableMiniMap"))) {
        m_document.runJavascript(QStringLiteral("Vantry.config.init(); Vantry.bookmarks.toggle()"));
    } else {
        // With the setting off, bookmarks already in the page can still be toggled; the tip
        // appears only when there are none.
        m_document.runJavascript(QStringLiteral(
            "Vantry.config.init(); if ($('b.bookmark').length > 0) {   Vantry.bookmarks.toggle(); "
            "} else {   Vantry.message.tip('Enable Mini Map in Settings to use this command', "
            "'clear', 2200, 'minimapdisabled'); }"));
    }
}

void VTPageCommands::miniMapDidFinishWithError() {
    VTDocumentCommands::performWindowCommand(m_document, QStringLiteral("hideMiniMapGenerationStatus"));
    m_document.runJavascript(QStringLiteral("Vantry.bookmarks.createMiniMap(false)"));
}

void VTPageCommands::revealInFinder() {
    MarkdownDocument::services()->revealInFileManager(m_document.origDoc());
}

void VTPageCommands::copyCurrentElementPathAsURL() {
    platform::GeneralPasteboard::shared().setString(VTCurrentElement::of(m_document).currentElement().value("path").toString());
}

void VTPageCommands::openMostRecent() {
    const QList<QUrl> recent = VTDocumentController::shared().recentDocumentURLs();
    if (recent.isEmpty()) return;
    // Opening may finish after this returns. A failure only beeps and logs, with no dialog from
    // here.
    VTDocumentController::shared().openDocumentWithContentsOfURL(
        recent.first(), true, [](MarkdownDocument*, bool, const VTError& error) {
            if (error.isNull()) return;
            QApplication::beep();
            DDLogError(error.message);
        });
}

void VTPageCommands::dismissFilesizeAlert(QWidget* sender) {
    if (!sender) return;
    // The sender may be any widget inside the alert, such as its button; window() climbs to the
    // top-level widget, which is what closes.
    if (QWidget* window = sender->window()) window->close();
}

