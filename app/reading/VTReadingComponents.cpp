/*
 * Routes named calls from the preview page to the reading tools of the window's document, after
 * checking that the arguments are strings. Page-load signals go to the same tools object, which
 * uses them to hold back and resume its sidecar writes. The wiring starts by itself: a
 * namespace-scope initialiser registers a window installer, a menu state reporter and the
 * callbacks for the teleprompter and the review title. The page handlers hold the tools through a
 * QPointer, so a call that arrives after the document is gone answers null.
 */
#include "app/reading/VTReadingComponents.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>

#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewComponents.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTReadingState.h"
#include "app/reading/VTDeckMode.h"
#include "app/reading/VTFolderReview.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTReviewQueue.h"
#include "app/reading/VTTeleprompter.h"
#include "app/preview/AppServices.h"
#include "platform/core/Log.h"
#include "platform/ui/WebView.h"

class MarkdownDocument;

namespace {

const QJsonValue kNull(QJsonValue::Null);

// A missing index fails, while an explicit null or undefined succeeds and gives an empty string.
// For [null, 5], index 0 yields an empty string, index 1 fails because it is a number, and index 2
// fails because it is past the end.
bool stringAt(const QJsonArray& a, int i, QString* out) {
    if (i >= a.size()) return false;
    if (a.at(i).isNull() || a.at(i).isUndefined()) {
        out->clear();
        return true;
    }
    if (!a.at(i).isString()) return false;
    *out = a.at(i).toString();
    return true;
}

// The page gets the same null that the handlers without a result return, so the log line is what
// tells a refused call apart. Handlers also end here when the tools are already gone.
QJsonValue refused(const char* name) {
    DDLogWarn(QStringLiteral("[Bridge] Refused %1: wrong argument types").arg(QLatin1String(name)));
    return kNull;
}

}  // namespace

namespace VTReadingComponents {

void install(VTPreviewWindow* window) {
    MarkdownDocument* document = window ? window->document() : nullptr;
    if (!document) return;
    VTFolderReview::installStoreFailureReporting();
    // The tools are a child of the document, so this pointer turns null when the document is
    // deleted, even if the bridge still holds the handlers.
    QPointer<VTReadingTools> tools(VTReadingTools::forDocument(document));
    VTPageBridge* bridge = window->bridge();

    bridge->setHandler(QStringLiteral("promptReadingHighlightSignature"), [tools](const QJsonArray&) {
        return tools ? tools->promptReadingHighlightSignature() : kNull;
    });
    bridge->setHandler(QStringLiteral("promptReadingHighlightComment"), [tools](const QJsonArray& a) {
        QString payload;
        if (!tools || !stringAt(a, 0, &payload)) return refused("promptReadingHighlightComment");
        return tools->promptReadingHighlightComment(payload);
    });
    bridge->setHandler(QStringLiteral("shareReadingHighlight"), [tools](const QJsonArray& a) {
        QString title, text;
        if (!tools || !stringAt(a, 0, &title) || !stringAt(a, 1, &text)) return refused("shareReadingHighlight");
        tools->shareReadingHighlight(title, text);
        return kNull;
    });
    bridge->setHandler(QStringLiteral("exportReadingHighlights"), [tools](const QJsonArray&) {
        if (tools) tools->exportReadingHighlights();
        return kNull;
    });
    bridge->setHandler(QStringLiteral("scheduleTextBundleHighlightsAutosave"), [tools](const QJsonArray&) {
        if (tools) tools->scheduleTextBundleHighlightsAutosave();
        return kNull;
    });
    bridge->setHandler(QStringLiteral("persistReadingModeState"), [tools](const QJsonArray& a) {
        QString state, options;
        if (!tools || !stringAt(a, 0, &state)) return refused("persistReadingModeState");
        // The options may be left out or null, and the tools then use their own merge options. A
        // number or an object in this place refuses the whole call, and nothing is stored.
        if (a.size() > 1 && !stringAt(a, 1, &options)) return refused("persistReadingModeState");
        return QJsonValue(tools->persistReadingModeState(state, options));
    });
    bridge->setHandler(QStringLiteral("persistBookModeState"), [tools](const QJsonArray& a) {
        QString state;
        if (!tools || !stringAt(a, 0, &state)) return refused("persistBookModeState");
        return QJsonValue(tools->persistBookModeState(state));
    });
    bridge->setHandler(QStringLiteral("flushDocumentStateQueue"), [tools](const QJsonArray&) {
        if (tools) tools->flushDocumentStateQueue();
        return kNull;
    });

    platform::WebView* view = window->webView();
    // The tools are also the context object of the connection, so Qt drops it when they are
    // destroyed.
    QObject::connect(view, &platform::WebView::loadStarted, tools, [tools] {
        if (tools) tools->pageDidStartLoading();
    });
    QObject::connect(view, &platform::WebView::loadFinished, tools, [tools](bool) {
        if (tools) tools->pageDidFinishLoading();
    });
}

void installAppServices(AppServices& services) {
    // The service passes the folder first and the flag second, the store takes them the other way
    // round and wants a file URL.
    services.setReviewModeEnabled = [](const QString& folderPath, bool enabled) {
        VTReviewQueueStore::sharedStore().setReviewModeEnabled(enabled, QUrl::fromLocalFile(folderPath));
    };
}

}  // namespace VTReadingComponents

namespace {

// Every window with a document gets the reading tools, deck mode and the teleprompter, and its
// menus their state, from the program's start.
const bool g_readingInstalledInWindows = [] {
    // The lambda runs once during static initialisation, and the bool is there to give it
    // something to initialise.
    VTPreviewComponents::addWindowInstaller([](VTPreviewWindow* window) {
        VTReadingComponents::install(window);
        VTDeckMode::installInWindow(window);
        VTTeleprompter::installInWindow(window);
    });
    // The window's menus show the folder review, reading highlights and teleprompter as they are.
    VTMenuValidation::addStateReporter([](MarkdownDocument& document, VTMenuValidation::State& s) {
        s.supportsFolderReview = VTFolderReview::forDocument(&document)->supportsFolderReview();
        s.readingHighlightCount = VTReadingTools::forDocument(&document)->readingHighlightCount();
        // Without a teleprompter both fields keep the values the state came in with.
        if (const VTTeleprompter* teleprompter = VTTeleprompter::existing(&document)) {
            s.teleprompterActive = teleprompter->active();
            s.followingVoice = teleprompter->followingVoice();
        }
    });
    // The preview's styles and the window title read the teleprompter and the review's progress.
    VTReadingState state;
    state.teleprompterActive = [](const MarkdownDocument& document) {
        const VTTeleprompter* teleprompter = VTTeleprompter::existing(&document);
        return teleprompter && teleprompter->active();
    };
    state.reviewTitleSuffix = [](const MarkdownDocument& document) {
        // forDocument takes a mutable document, hence the cast. Null is an accepted answer: a
        // document without a review gets an empty suffix.
        VTFolderReview* review =
            VTFolderReview::forDocument(const_cast<MarkdownDocument*>(&document), false);
        return review ? review->reviewTitleSuffix() : QString();
    };
    VTReadingState::install(state);
    return true;
}();

}  // namespace
