/*
 * Routes script calls from a preview page, by name, to the statistics of that page's document.
 * During static initialisation an installer is registered with VTPageBridge; it gives a bridge one
 * handler for each name in pageScriptNames, and the handler forwards to call, which checks
 * argument types before it passes them on. A new method therefore needs both an entry in the name
 * list and a branch in call.
 */
#include "app/analysis/VTStatisticsBridge.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/Log.h"

namespace VTStatisticsBridge {

const QStringList& pageScriptNames() {
    static const QStringList names = {"updatecounter",  "updatecounterFor", "updatecounterWith",
                                      "setStatistics",  "restoreStatistics", "setWordCount",
                                      "restoreWordCount", "getStatisticsForString_"};
    return names;
}

// Only setStatistics can answer with a value; the other branches return null whether the call was
// carried out or refused. Reading past the end of a QJsonArray gives an undefined value, so
// missing arguments end up in the same type checks as wrong ones.
QJsonValue call(VTDocumentStatistics* s, const QString& method, const QJsonArray& a) {
    const QJsonValue null(QJsonValue::Null);
    if (!s) return null;
    // Logs the method name without the arguments and yields null, so a branch can return it
    // directly.
    auto refused = [&] {
        DDLogWarn(QStringLiteral("[Bridge] Refused %1: wrong argument types").arg(method));
        return null;
    };
    if (method == QLatin1String("setStatistics")) {
        if (!a.at(0).isString()) return refused();
        const auto json = s->getTemporaryStatisticsForString(a.at(0).toString());
        return json ? QJsonValue(*json) : null;
    }
    if (method == QLatin1String("restoreStatistics")) {
        s->restoreStatistics();
        return null;
    }
    if (method == QLatin1String("setWordCount")) {
        const QJsonValue v = a.at(0);
        double n = 0;
        // The count may come as a number or as numeric text: "12" is taken as 12, while "12 words"
        // or an empty string does not parse and is refused.
        if (v.isDouble()) n = v.toDouble();
        else if (v.isString()) {
            bool ok = false;
            n = v.toString().toDouble(&ok);
            if (!ok) return refused();
        } else return refused();
        s->temporaryWordCount(n);
        return null;
    }
    if (method == QLatin1String("restoreWordCount")) {
        s->restoreWordCount();
        return null;
    }
    if (method == QLatin1String("updatecounter")) {
        const QJsonValue html = a.at(0), type = a.at(1);
        // Null or missing is allowed for both arguments and goes on as an empty string; other
        // non-string types are refused.
        if (!html.isString() && !html.isNull() && !html.isUndefined()) return refused();
        if (!type.isString() && !type.isNull() && !type.isUndefined()) return refused();
        s->updateWordCountForType(html.toString(), type.isString() ? type.toString() : QString());
        return null;
    }
    if (method == QLatin1String("updatecounterFor")) {
        if (!a.at(0).isString()) return refused();
        s->updateStatisticsForType(a.at(0).toString());
        return null;
    }
    if (method == QLatin1String("updatecounterWith")) {
        // An object is turned back into compact JSON text, so both accepted forms take the same
        // way into the statistics.
        const QJsonValue v = a.at(0);
        QString json;
        if (v.isString()) json = v.toString();
        else if (v.isObject()) json = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        else return refused();
        // Called here for its log line alone; the answer is null either way.
        if (!s->updateStatisticsWithJSObject(json)) refused();
        return null;
    }
    if (method == QLatin1String("getStatisticsForString_")) {
        if (!a.at(0).isString()) return refused();
        s->getStatisticsForString(a.at(0).toString());
        return null;
    }
    return null;
}

QJsonValue call(MarkdownDocument* document, const QString& method, const QJsonArray& arguments) {
    return call(VTDocumentStatistics::forDocument(document), method, arguments);
}

}  // namespace VTStatisticsBridge

namespace {

// Every page's statistics calls (selections, CriticMarkup views, the status-bar count) reach
// its document's statistics, from the program's start.
const bool g_statisticsAnswerPages = [] {
    VTPageBridge::addHandlerInstaller([](VTPageBridge& bridge) {
        for (const QString& name : VTStatisticsBridge::pageScriptNames())
            bridge.setHandler(name, [&bridge, name](const QJsonArray& arguments) {
                // The document is asked for at each call, so the answer follows the document the
                // bridge has at that moment. The bridge is captured by reference and must outlive
                // its handlers; the name is copied because the loop variable does not last.
                return VTStatisticsBridge::call(bridge.document(), name, arguments);
            });
    });
    return true;
}();

}  // namespace
