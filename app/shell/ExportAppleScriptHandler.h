#pragma once
// The export service of scripting: exports a document with a profile or with one-off
// properties, paginated PDF asynchronously, the export profiles a script may create, update
// and read, and the conversion of Markdown text or files (the "convert to" action). Class
// methods only; results are plain texts: "Success: Exported to <path>" or "Error: <reason>".
// Documents come through VTScriptingServices and the shell's documents; main thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/shell/VTScriptCommand.h"
#include "platform/core/VTError.h"

class AppController;

class ExportAppleScriptHandler {
  public:
    static constexpr const char* kErrorDomain = "ExportAppleScriptHandler";
    using Completion = std::function<void(const QString& result)>;

    static QString handleExportCommand(const QString& format, const QString& path,
                                       const QString& profile, QObject* document);
    static QString handleExportCommandWithProperties(const QString& format, const QString& path,
                                                     const QVariantMap& properties, QObject* document);
    // `completion` runs exactly once.
    static void handlePaginatedPDFExportAsync(const QString& path, const QVariantMap& properties,
                                              const QString& profile, QObject* document,
                                              Completion completion);

    static QStringList getAvailableProfiles();
    static bool createProfileWithName(const QString& name, const QVariantMap& properties, VTError* error);
    static bool updateProfileWithName(const QString& name, const QVariantMap& properties, VTError* error);
    // None for an empty name or an unknown profile.
    static std::optional<QVariantMap> getProfileProperties(const QString& name);

    // "convert to": the direct parameter is Markdown text (a string) or a file (a "file:" URL
    // text); arguments "Format", "Profile", "OutputPath". Finishes the command with the result
    // text.
    static void handleConvertToScriptCommand(AppController& controller, const VTScriptCommandPtr& command);
    static QStringList getAvailableFormats();
    static void convertMarkdownText(AppController& controller, const QString& text, const QString& format,
                                    const QString& profile, const QString& outputPath, Completion completion);
    static void convertMarkdownFile(AppController& controller, const QString& path, const QString& format,
                                    const QString& profile, const QString& outputPath, Completion completion);
    static QString fileExtensionForFormat(const QString& format);

    // The private folder (0700) the temporary Markdown of a text conversion goes in.
    static QString temporaryFolderPath();
};
