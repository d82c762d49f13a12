#pragma once
// The language of a sample of text, on CLD2 (in place of the platform's linguistic tagger's
// language scheme): a BCP 47 code such as "en", "de", "zh-Hans" or "zh-Hant"; "" when the
// sample's language cannot be told. Any thread.
#include <QString>

namespace platform {

namespace LanguageIdentifier {
QString languageOfText(const QString& sample);
}

}  // namespace platform
