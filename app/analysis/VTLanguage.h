#pragma once
// The language of a text, as the statistics use it. Detection proper belongs to proofing;
// until it is installed, every text gets the fallback.
#include <QString>
#include <functional>

namespace VTTextLanguage {

using Detector = std::function<QString(const QString& text, const QString& fallback)>;

// The language code of the text, or the fallback when none can be told.
QString detectedLanguage(const QString& text, const QString& fallback);
// With the user's current locale identifier as the fallback.
QString detectedLanguage(const QString& text);
// Installs the detector (process-wide; an empty function restores the default, which always
// answers the fallback).
void setDetector(Detector detector);

// The user's current locale identifier ("en_US").
QString currentLocaleIdentifier();

}  // namespace VTTextLanguage
