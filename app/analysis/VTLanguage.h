#pragma once
// The language of a text, as the statistics use it: proofing's detection
// (NSString_VTSpell::detectedLanguage) unless another detector is installed.
#include <QString>
#include <functional>

namespace VTTextLanguage {

using Detector = std::function<QString(const QString& text, const QString& fallback)>;

// The language code of the text, or the fallback when none can be told.
QString detectedLanguage(const QString& text, const QString& fallback);
// With the user's current locale identifier as the fallback.
QString detectedLanguage(const QString& text);
// Installs the detector (process-wide; an empty function restores proofing's detection).
void setDetector(Detector detector);

// The user's current locale identifier ("en_US").
QString currentLocaleIdentifier();

}  // namespace VTTextLanguage
