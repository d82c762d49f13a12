#pragma once
// The Ostrel conversion of the preview, the Dingus page and the rules engine: the user's
// settings, the document and the processing environment made into one options record, an
// optional framework metadata file applied (the settings still win), option files opened, the
// text converted and everything opened or handed over released again.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/document/OstrelDocumentValues.h"
#include "app/processing/OstrelABI.h"
#include "app/processing/VTProcessingEnvironment.h"

namespace platform {
class UserDefaults;
}

// Access to the option files the settings name (stylesheets of citations, bibliographies,
// concordances, the metadata file). Without a sandbox a path is either readable or not; the
// bookmark calls are there for platforms that keep access grants.
struct VTOstrelFilePathSupport {
    // The absolute, normalised path ("~" expanded, "file:" URLs read); "" for none.
    std::function<QString(const QString& path)> normalizedPath;
    std::function<bool(const QString& path)> isReadableAtPath;
    // Access from a stored grant; nothing when there is none (never prompts when `prompt` off).
    std::function<std::optional<QUrl>(const QString& path, bool prompt)> beginAccess;
    std::function<void(const QUrl& url)> stopAccessingSecurityScopedResource;

    // What the Ostrel options sheet shows beside a path: 0 empty, 1 readable, 2 missing or
    // unreadable (there are no stored grants on Linux, so nothing else makes a file available).
    enum Status { empty = 0, available = 1, unavailable = 2 };
    static int statusForPath(const QString& path);
    // The plain file URL of a readable file; nothing otherwise. Never prompts.
    static std::optional<QUrl> beginAccessForPath(const QString& path, bool promptIfNeeded);
    // Nothing to remember on Linux: a chosen file is reached by its path.
    static void rememberBookmarkFor(const QUrl& url);

    // The support in force (members never empty).
    static VTOstrelFilePathSupport current();
    // Replaces it; empty members keep the defaults.
    static void install(const VTOstrelFilePathSupport& support);
    static void reset();
};

namespace OstrelVantry {

// The preview's HTML. "" for an empty text. A framework that gives nothing, or is unavailable,
// gives an error paragraph (logged) rather than an empty preview.
QString convertWithOstrelForVantry(const QString& text, const OstrelDocumentValues* document,
                                   const VTProcessingEnvironment* environment);
QString convertWithOstrelForVantry(const QString& text, const OstrelDocumentValues* document);

// CriticMarkup mode: 0 changes accepted, 1 rejected, 2 the markup shown. The environment's
// "criticExportType" ("original"/"1", "edited"/"2", "markup"/"0", or a number) wins over the
// setting of the same name.
int vt_ostrelCriticModeFromDefaults(const platform::UserDefaults& defaults,
                                    const QVariantMap* environment);
int vt_ostrelCriticModeFromDefaults(const platform::UserDefaults& defaults,
                                    const VTProcessingEnvironment* environment);

// The headings as "<ul>\n<li class=\"tocN\">...</li>\n...</ul>\n".
QString tableOfContentsHTMLWithOstrel(const QString& text);

// The defaults of the settings the conversion reads, for registration at launch.
QVariantMap registeredDefaults();

}  // namespace OstrelVantry

// The settings' switches copied into the record.
void VTOstrelApplyOptionSwitches(ostrel_options* record, const platform::UserDefaults& defaults);
// A usable option file path from a settings value, or nothing; a URL whose access was started
// is added to the access list.
std::optional<QString> VTOstrelAccessibleOptionFilePath(const QVariant& value,
                                                        QList<QUrl>* accessList);
QStringList VTOstrelAccessibleOptionFilePaths(const QVariant& value, QList<QUrl>* accessList);
// A malloc'd null-terminated list of malloc'd UTF-8 copies; null for an empty list or when
// memory runs out (nothing is left allocated then).
char** VTOstrelCStringList(const QStringList& list);
void VTOstrelFreeCStringList(char** list);
