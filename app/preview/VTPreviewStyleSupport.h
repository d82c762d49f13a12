#pragma once
// Small helpers shared by the preview style files (VTPreviewStyle*.cpp, VTPreviewOutline.cpp).
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/processing/FrontEndServices.h"
#include "platform/core/UserDefaults.h"

namespace VTPreviewStyleSupport {

// The style list in force (the front end's).
std::shared_ptr<processing::StyleManager> styles();
using platform::defaults;
// Standardised; "" stays "".
QString standardized(const QString& path);
// A string value of an entry ("" when absent or not a string).
QString entryString(const QVariantMap& entry, const char* key);
bool entryBool(const QVariantMap& entry, const char* key);
// The built-in stylesheet of that resource name ("" when missing).
QString bundleStylesheetPath(const QString& name);
// The text as a JSON string literal, safe inside page script.
QString jsonString(const QString& text);
// Runs the work now on the main thread, else queues it there (dropped once `guard` is gone).
void onMain(QObject* guard, std::function<void()> work);

}  // namespace VTPreviewStyleSupport
