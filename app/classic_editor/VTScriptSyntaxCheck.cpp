/*
 * Hands the text to the engine's own Function constructor and judges it by what comes back: an
 * error object for a text that does not parse, a callable function for one that does.
 */
#include "app/classic_editor/VTScriptSyntaxCheck.h"

#include <QJSEngine>
#include <QJSValueIterator>

bool VTScriptSyntaxIsValid(const QString& functionBody, QStringList* globalsAfterCheck) {
    QJSEngine engine;
    const QJSValue constructor = engine.globalObject().property(QStringLiteral("Function"));
    const QJSValue function = constructor.callAsConstructor({QJSValue(functionBody)});
    const bool valid = !function.isError() && function.isCallable();
    // Cleared first, so names left from an earlier check in the same list do not linger.
    if (globalsAfterCheck) {
        globalsAfterCheck->clear();
        QJSValueIterator it(engine.globalObject());
        while (it.hasNext()) {
            it.next();
            *globalsAfterCheck << it.name();
        }
    }
    return valid;
}
