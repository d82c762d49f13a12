#include "platform/services/LanguageIdentifier.h"

#include <cld2/public/compact_lang_det.h>

namespace platform::LanguageIdentifier {

QString languageOfText(const QString& sample) {
    if (sample.trimmed().isEmpty()) return QString();
    // QString's UTF-8 is always valid (lone surrogates become replacement characters).
    const QByteArray utf8 = sample.toUtf8();
    // The summary call answers "unknown" where the plain one would guess English.
    bool reliable = false;
    CLD2::Language top3[3];
    int percent3[3];
    int textBytes = 0;
    const CLD2::Language language = CLD2::ExtDetectLanguageSummary(
        utf8.constData(), int(utf8.size()), true, top3, percent3, &textBytes, &reliable);
    if (language == CLD2::UNKNOWN_LANGUAGE || textBytes == 0) return QString();
    QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    if (code.isEmpty() || code == QLatin1String("un") || code == QLatin1String("xxx")) return QString();
    // CLD2 names simplified Chinese "zh"; the system's codes name the script.
    if (code == QLatin1String("zh")) code = QStringLiteral("zh-Hans");
    return code;
}

}  // namespace platform::LanguageIdentifier
