// The native side of the page's window.documentStateManager.
#include <QDir>
#include <QPointer>

#include "app/document/DocumentStateManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"

namespace {

// Takes the request in hand, if any, and gives its hand-over text. A request that cannot be
// written as JSON is handed over without its record, so that it is answered with an error
// and the queue moves on.
constexpr const char* kPollScript =
    "(function(){var m=window.documentStateManager;"
    "if(!m||!m._currentCallback)return null;"
    "var id=m._currentCallbackId,cb=m._currentCallback;"
    "m._currentCallbackId=null;m._currentCallback=null;m._inHandId=id;"
    "try{return JSON.stringify({callbackId:id,callback:cb});}"
    "catch(e){return JSON.stringify({callbackId:id,callback:null});}})()";

// For a single-quoted script string. Line breaks are escaped too: a raw one would end the
// string and the answer would never run.
QString escapedForSingleQuotes(const QString& text) {
    QString out = text;
    // Backslashes go first, since each later replacement adds one of its own: it's becomes it\'s.
    // With the quote replaced first, the new backslash would itself be doubled to it\\'s, and the
    // bare quote would end the string.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

// Data and dates have no JSON form a page could use; such a state is answered as null.
bool holdsDataOrDates(const QVariant& value) {
    // Walks maps and lists depth first and stops at the first hit, so one buried value decides for
    // the whole state: a map holding a list holding a map with a QDate gives true after three
    // nested calls.
    switch (value.typeId()) {
        case QMetaType::QByteArray:
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            return true;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (holdsDataOrDates(it.value())) return true;
            return false;
        }
        case QMetaType::QVariantList:
            for (const QVariant& item : value.toList())
                if (holdsDataOrDates(item)) return true;
            return false;
        default:
            return false;
    }
}

// The id and message are escaped here, but the value goes in as bare script, so callers must pass
// a finished literal: true, false, null or JSON. With the value true and no message the callback
// runs as cb(true,''). It leaves the page's table before it runs, so a repeated answer finds
// nothing, and an exception in it is caught so that the next request still gets its turn.
QString answerScript(const QString& callbackId, const QString& value, const QString& errorMessage) {
    // The single arg call below fills all three places in one pass, so a %1 or %2 inside a state
    // or message stays as text. Chained calls would substitute into it.
    const QString id = escapedForSingleQuotes(callbackId);
    // Only the page that handed the request over gets the answer: a page loaded since then
    // has its own queue, which a stale answer must not advance.
    return QStringLiteral(
               "(function(){var m=window.documentStateManager;"
               "if(!m||m._inHandId!=='%1')return;m._inHandId=null;"
               "var cb=m._callbacks&&m._callbacks['%1'];"
               "if(cb){delete m._callbacks['%1'];"
               "try{cb(%2,'%3');}catch(e){console.error(e);}}"
               "if(typeof m._processNextCallback==='function')m._processNextCallback();})()")
        .arg(id, value, escapedForSingleQuotes(errorMessage));
}

QString installationScript() {
    // Read once per process and kept, failure included: a missing resource is logged a single
    // time, and the empty string is returned from then on.
    static const QString script = [] {
        const auto r = platform::ResourceLocator::readResource(
            QStringLiteral("documentStateManager"), QStringLiteral("js"));
        if (!r.value) {
            DDLogError(
                QStringLiteral("documentStateManager.js is missing: %1").arg(r.error.message));
            return QString();
        }
        return QString::fromUtf8(*r.value);
    }();
    return script;
}

std::optional<QUrl> parsedDocumentURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    return url;
}

// Whether the page's URL names the document that owns the page.
bool namesDocument(const QUrl& requested, const QUrl& document) {
    // A document without a file has an empty URL, which is not a local file, so a request from its
    // page is refused here.
    if (!requested.isLocalFile() || !document.isLocalFile()) return false;
    const QString a = requested.toLocalFile();
    const QString b = document.toLocalFile();
    // The comparison is on path text alone, after cleanPath has folded dots and doubled slashes:
    // /a/x/../n.md equals /a/n.md.
    return !a.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

void DocumentStateManager::registerJavaScriptMethodsWithWebView(platform::WebView* webView) {
    if (!webView) return;
    const QString script = installationScript();
    if (!script.isEmpty()) webView->runJavaScript(script);
}

// One turn of the request loop: it takes at most one request, and answerPage calls back here after
// each answer, so a single call works through the queue until the poll finds nothing.
void DocumentStateManager::processPendingCallbacksForWebView(platform::WebView* webView,
                                                             const QUrl& documentURL) {
    if (!webView) return;
    QPointer<platform::WebView> weak(webView);
    webView->runJavaScript(
        QString::fromLatin1(kPollScript), [this, weak, documentURL](const QVariant& result) {
            if (!weak || !result.isValid()) return;
            const QString text = result.toString();
            // No request is current. Returning without another poll ends the loop until this
            // method is called again.
            if (text.isEmpty() || text == QLatin1String("null")) return;
            const auto parsed = platform::json::parse(text.toUtf8());
            if (!parsed.value || parsed.value->typeId() != QMetaType::QVariantMap) return;
            const QVariantMap handOver = parsed.value->toMap();
            // A record the page could not serialize arrives as null, which toMap turns into an
            // empty map; executeCallback then answers it as a missing action.
            executeCallback(handOver.value(QStringLiteral("callbackId")).toString(),
                            handOver.value(QStringLiteral("callback")).toMap(), weak, documentURL);
        });
}

// Checks run from the envelope inwards: action, URL, ownership, then payload. Each way out either
// answers or passes the answer on as a completion, because the next request is polled for only
// after an answer; a silent return would leave the queue standing.
void DocumentStateManager::executeCallback(const QString& callbackId, const QVariantMap& callback,
                                           platform::WebView* webView, const QUrl& documentURL) {
    QPointer<platform::WebView> weak(webView);
    // There are two forms of answer because the page's callback gets a different first argument:
    // this one gives true or false, answerLoad gives the state or null.
    auto answer = [this, callbackId, weak, documentURL](bool success, const QString& message) {
        callJavaScriptCallback(callbackId, success, message, weak, documentURL);
    };
    auto answerLoad = [this, callbackId, weak, documentURL](const std::optional<QVariantMap>& state,
                                                            const QString& message) {
        callJavaScriptCallback(callbackId, state, message, weak, documentURL);
    };

    const QVariant actionValue = callback.value(QStringLiteral("action"));
    const QVariant urlValue = callback.value(QStringLiteral("documentURL"));
    // The type is checked first because toString would also convert other values: an action of 5
    // would become the text "5", whereas here it counts as missing.
    const QString action =
        actionValue.typeId() == QMetaType::QString ? actionValue.toString() : QString();
    if (action.isEmpty()) return answer(false, QStringLiteral("Missing document state action"));
    const QString url = urlValue.typeId() == QMetaType::QString ? urlValue.toString() : QString();
    if (url.isEmpty()) {
        DDLogError(QStringLiteral("Document state %1 dropped: empty document URL").arg(action));
        return answer(false, QStringLiteral("Missing document URL"));
    }
    // Needed before the URL is parsed and compared, as those refusals must already take the load
    // form, null instead of false.
    const bool isLoad = action == QLatin1String("loadState");
    const auto parsed = parsedDocumentURL(url);
    if (!parsed) {
        if (isLoad) return answerLoad(std::nullopt, QStringLiteral("Invalid document URL"));
        return answer(false, QStringLiteral("Invalid document URL"));
    }
    // Page script (which may include the document's own scripts) reaches only the state of
    // the document it belongs to.
    if (!namesDocument(*parsed, documentURL)) {
        DDLogWarn(QStringLiteral("Document state %1 refused: %2 is not the page's document")
                      .arg(action, url));
        const QString message = QStringLiteral("Document URL is not this page's document");
        if (isLoad) return answerLoad(std::nullopt, message);
        return answer(false, message);
    }

    // From here on the document's own URL is used, so that any spelling of it the page
    // chose ("x/../name.md") names the same state.
    const QString own = documentURL.toString(QUrl::FullyEncoded);
    if (action == QLatin1String("saveState")) {
        const QVariant state = callback.value(QStringLiteral("state"));
        // toMap on an array or null gives an empty map, so without this check such a payload would
        // be saved as an empty state.
        if (state.typeId() != QMetaType::QVariantMap)
            return answer(false, QStringLiteral("Invalid saveState payload"));
        return saveDocumentState(state.toMap(), own, answer);
    }
    if (isLoad) return loadDocumentState(own, answerLoad);
    if (action == QLatin1String("updateState")) {
        const QVariant updates = callback.value(QStringLiteral("stateUpdates"));
        if (updates.typeId() != QMetaType::QVariantMap)
            return answer(false, QStringLiteral("Invalid updateState payload"));
        // Options may be left out: absent or of another type, they become an empty map, while
        // malformed updates are refused.
        const QVariant options = callback.value(QStringLiteral("mergeOptions"));
        return updateDocumentState(
            updates.toMap(), own,
            options.typeId() == QMetaType::QVariantMap ? options.toMap() : QVariantMap(), answer);
    }
    answer(false, QStringLiteral("Unknown document state action"));
}

// Adapts saveState to the bridge's completion, which takes message text instead of a VTError. The
// URL comes as text and is parsed here again, so the method does not depend on executeCallback's
// check. An empty completion is allowed.
void DocumentStateManager::saveDocumentState(const QVariantMap& state, const QString& documentURL,
                                             BridgeSaveCompletion completion) {
    const auto url = parsedDocumentURL(documentURL);
    if (!url) {
        if (completion) completion(false, QStringLiteral("Invalid document URL"));
        return;
    }
    saveState(state, *url, [completion](bool success, const VTError& error) {
        if (completion) completion(success, error.message);
    });
}

void DocumentStateManager::loadDocumentState(const QString& documentURL,
                                             BridgeLoadCompletion completion) {
    const auto url = parsedDocumentURL(documentURL);
    if (!url) {
        if (completion) completion(std::nullopt, QStringLiteral("Invalid document URL"));
        return;
    }
    // The optional is passed through as it comes, so "no state" stays distinct from an empty one
    // up to the page.
    loadStateForDocument(
        *url, [completion](const std::optional<QVariantMap>& state, const VTError& error) {
            if (completion) completion(state, error.message);
        });
}

void DocumentStateManager::updateDocumentState(const QVariantMap& updates,
                                               const QString& documentURL,
                                               BridgeSaveCompletion completion) {
    updateDocumentState(updates, documentURL, QVariantMap(), std::move(completion));
}

void DocumentStateManager::updateDocumentState(const QVariantMap& updates,
                                               const QString& documentURL,
                                               const QVariantMap& mergeOptions,
                                               BridgeSaveCompletion completion) {
    const auto url = parsedDocumentURL(documentURL);
    if (!url) {
        if (completion) completion(false, QStringLiteral("Invalid document URL"));
        return;
    }
    updateState(updates, *url, mergeOptions, [completion](bool success, const VTError& error) {
        if (completion) completion(success, error.message);
    });
}

void DocumentStateManager::callJavaScriptCallback(const QString& callbackId, bool success,
                                                  const QString& errorMessage,
                                                  platform::WebView* webView,
                                                  const QUrl& documentURL) {
    answerPage(answerScript(callbackId, success ? QStringLiteral("true") : QStringLiteral("false"),
                            errorMessage),
               webView, documentURL);
}

void DocumentStateManager::callJavaScriptCallback(const QString& callbackId,
                                                  const std::optional<QVariantMap>& state,
                                                  const QString& errorMessage,
                                                  platform::WebView* webView,
                                                  const QUrl& documentURL) {
    QString value = QStringLiteral("null");
    // A single unsupported value drops the whole state, not just its key. JSON that cannot be
    // generated leaves null as well; the error message is passed on unchanged in both cases.
    if (state && !holdsDataOrDates(*state)) {
        const auto json = platform::json::generate(*state);
        if (json.value) value = QString::fromUtf8(*json.value);
    }
    answerPage(answerScript(callbackId, value, errorMessage), webView, documentURL);
}

void DocumentStateManager::answerPage(const QString& script, platform::WebView* webView,
                                      const QUrl& documentURL) {
    QPointer<platform::WebView> weak(webView);
    // Deferred to the main loop, so a completion that fires at once does not nest answer, poll and
    // next request inside the call that is still running.
    platform::dispatchMainAsync([this, weak, script, documentURL] {
        if (!weak) return;
        // A page loaded meanwhile skips the answer, yet the poll below still runs and takes up
        // that page's own queue.
        weak->runJavaScript(script);
        // Scripts run in order, so this poll sees the request the answer made current.
        processPendingCallbacksForWebView(weak, documentURL);
    });
}
