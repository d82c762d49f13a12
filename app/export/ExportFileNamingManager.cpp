/*
 * Builds export file names from a stored template and decides where an export may go when its
 * target is already taken. The template and the conflict mode are read from the user defaults when
 * the shared instance is created; after that the setters change memory only, until savePreferences
 * writes both back. Conflict handling narrows step by step: a free target passes straight through,
 * otherwise the mode picks the given URL, a numbered name or a question to the user. An empty URL
 * as the result stands for cancelling.
 */
#include "app/export/ExportFileNamingManager.h"

#include <QFileInfo>
#include <QLocale>

#include "app/document/VTAccessPrompter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {

bool existsAt(const QString& path) {
    // A dangling symbolic link is still something standing at the path.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

}  // namespace

ExportFileNamingManager& ExportFileNamingManager::sharedManager() {
    // The constructor is private, so the factory lambda has to be written inside a member.
    return platform::sharedInstance<ExportFileNamingManager>([] { return new ExportFileNamingManager(); });
}

ExportFileNamingManager::ExportFileNamingManager() { loadPreferences(); }

void ExportFileNamingManager::loadPreferences() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(QLatin1String(kTemplateKey));
    m_template = stored.isNull() ? QString::fromLatin1(kDefaultTemplate) : stored.toString();
    if (m_template.isEmpty()) m_template = QString::fromLatin1(kDefaultTemplate);
    qint64 mode = defaults.integerForKey(QLatin1String(kConflictResolutionKey));
    // A stored number outside 0 to 2 falls back to asking, which overwrites nothing without
    // consent.
    if (mode < 0 || mode > 2) mode = AskUser;
    m_conflictResolution = mode;
}

void ExportFileNamingManager::savePreferences() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(m_template, QLatin1String(kTemplateKey));
    defaults.setInteger(m_conflictResolution, QLatin1String(kConflictResolutionKey));
    defaults.synchronize();
}

QString ExportFileNamingManager::generateFileNameWithOriginalName(const QString& originalName,
                                                                  const QString& extension,
                                                                  const QDateTime& date) const {
    return processTemplate(m_template, originalName, extension,
                           date.isValid() ? date : QDateTime::currentDateTime());
}

// Plain text replacement in a fixed order. With the default template, "notes" and "pdf" give
// "notes.pdf". The result may still hold path separators; safeFileName deals with those.
QString ExportFileNamingManager::processTemplate(const QString& templ, const QString& originalName,
                                                 const QString& extension,
                                                 const QDateTime& date) const {
    QString result = templ.isEmpty() ? QString::fromLatin1(kDefaultTemplate) : templ;
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
    result.replace(QLatin1String("%filename"), originalName);
    result.replace(QLatin1String("%extension"), extension);
    result.replace(QLatin1String("%date"), when.toString(QStringLiteral("yyyy-MM-dd")));
    // Dashes instead of colons keep the time usable in file names, as in 09-05-30.
    result.replace(QLatin1String("%time"), when.toString(QStringLiteral("HH-mm-ss")));
    return result;
}

QUrl ExportFileNamingManager::resolveFileConflict(const QUrl& url) {
    return resolveFileConflict(url, m_conflictResolution);
}

QUrl ExportFileNamingManager::resolveFileConflict(const QUrl& url, qint64 resolution) {
    if (url.isEmpty()) return {};
    // An unknown mode behaves like UseTarget: the URL comes back unchanged although something
    // exists there.
    if (!existsAt(url.toLocalFile()) || (resolution != UniqueName && resolution != AskUser))
        return url;
    return resolution == UniqueName ? generateUniqueFileName(url) : askUserForResolution(url);
}

QUrl ExportFileNamingManager::generateUniqueFileName(const QUrl& url) {
    const QString path = url.toLocalFile();
    if (!existsAt(path)) return url;
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension, so ".notes" becomes ".notes 1". Otherwise
    // the last dot splits the name: "a.tar.gz" becomes "a.tar 1.gz".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 n = 1;; ++n) {
        const QString candidate = hasExtension
                                      ? QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension)
                                      : QStringLiteral("%1 %2").arg(base).arg(n);
        const QString candidatePath = folder + QLatin1Char('/') + candidate;
        if (!existsAt(candidatePath)) return QUrl::fromLocalFile(candidatePath);
    }
}

QUrl ExportFileNamingManager::askUserForResolution(const QUrl& url) {
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();
    // Starts as Cancel; any answer other than 0 or 1 ends in the empty URL below.
    int choice = 2;
    if (m_questionHandler) {
        choice = m_questionHandler(fileName);
    } else {
        VTAlertRequest request;
        request.style = VTAlertRequest::Style::Warning;
        request.messageText = QStringLiteral("File Already Exists");
        request.informativeText =
            QStringLiteral("A file named '%1' already exists. What would you like to do?")
                .arg(fileName);
        request.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Rename"),
                           QStringLiteral("Cancel")};
        // Turns the alert's button code into an index from zero. The order of the buttons above
        // must therefore stay Overwrite, Rename, Cancel.
        choice = VTSharedAccessPrompter()->runAlert(request, nullptr) - kAlertFirstButtonReturn;
    }
    if (choice == 0) return url;
    if (choice == 1) return generateUniqueFileName(url);
    return {};
}

QString ExportFileNamingManager::safeFileName(const QString& name, const QString& extension) {
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    safe.replace(QChar(0), QLatin1Char('-'));
    safe = safe.trimmed();
    // Stays true for an empty name as well, because the loop never runs. Dashes count like dots,
    // so "../" turns into "..-" and ends up as "Untitled".
    bool onlyDots = true;
    for (QChar c : safe)
        if (c != QLatin1Char('.') && c != QLatin1Char('-')) onlyDots = false;
    if (onlyDots) {
        safe = QStringLiteral("Untitled");
        if (!extension.isEmpty()) safe += QLatin1Char('.') + extension;
    }
    return safe;
}
