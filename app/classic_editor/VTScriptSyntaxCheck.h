#pragma once
// Whether a text is a valid body of a script function, by Qt's script engine. The text is
// only parsed: it goes to the Function constructor as a value and the function made from it is
// never called, so nothing of it runs. Each check uses a fresh engine.
#include <QString>
#include <QStringList>

// `globalsAfterCheck`, when given, receives the names on the engine's global object once the
// check is done (what running the text would have added would show there).
bool VTScriptSyntaxIsValid(const QString& functionBody, QStringList* globalsAfterCheck = nullptr);
