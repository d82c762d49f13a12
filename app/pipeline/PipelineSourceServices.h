#pragma once
// What reading a document's source and holding its blocks need from other subsystems besides
// the importers' outline and mind-map converters (VTDocumentImporters): the Word converter, the
// screenplay renderer, the rule set's question whether a rule will process a file, the access
// prompt, security-scoped access, and the pause between read attempts.
//
// Each member is replaceable, so the readers stay testable and work before their neighbours
// exist. One that nobody installed does nothing: access is not granted, a screenplay is shown
// as escaped text, a Word file converts to nothing and no rule claims a file. The Word
// importer installs DOCXToMarkdownConverter and the rules their shared rule set, from the
// program's start (installDefaults).
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/core/VTError.h"

class MarkdownDocument;

// What the Word converter gives back.
struct VTDocxConversion {
    std::optional<QString> markdown;  // absent on failure
    QString assetPath;                // folder of the extracted images ("" when none)
    VTError error;
    QString notice;                   // what the conversion left out ("" when nothing)
};

struct VTPipelineSourceServices {
    // Word files (the outline, mind-map and Mermaid converters are VTDocumentImporters).
    std::function<VTDocxConversion(const QString& path)> convertDocxAtPath;
    // EPUB books, the same way.
    std::function<VTDocxConversion(const QString& path)> convertEpubAtPath;
    // Fountain text to the screenplay's HTML.
    std::function<QString(const QString& fountain)> stringWithProcessedFountain;

    // Whether an enabled rule of the phase with an action of the type claims the file; the
    // text is absent when the rule set is asked by path alone.
    std::function<bool(const QString& phase, int actionType, const QString& path,
                       const std::optional<QString>& text)>
        hasMatchingRulesForPhase;
    // Asks the user for read access to the path; true when it can be read then.
    std::function<bool(const QString& path, MarkdownDocument* sender)> openAccessFor;
    std::function<bool(const QUrl& url)> startAccessingSecurityScopedResource;
    std::function<void(const QUrl& url)> stopAccessingSecurityScopedResource;
    // Blocks the calling thread between read attempts.
    std::function<void(std::chrono::milliseconds duration)> pause;

    // The services in force (members never empty). Thread-safe.
    static VTPipelineSourceServices current();
    // Empty members keep their defaults.
    static void install(const VTPipelineSourceServices& services);
    // Installs the members and makes them the defaults that reset() returns to.
    static void installDefaults(const VTPipelineSourceServices& services);
    static void reset();
};

// The rule phase and action type the source readers ask about ("Preprocess", Run Command).
inline constexpr const char* kVTPreprocessRulePhase = "Preprocess";
inline constexpr int kVTRunCommandRuleAction = 1;
