#pragma once
// What the document's own code asks of the two layers built on it, the render pipeline and the
// preview. Each layer fills its table from a namespace-scope initialiser when its library is
// loaded (app/pipeline/RenderDocumentCalls.cpp, app/preview/VTPreviewDocumentCalls.cpp), so
// that the document calls them without linking them; every program links both, so the tables
// are filled before main() runs. Until then a call does nothing and answers false, nothing or
// the value given. The document's members that forward here keep their names (callers see no
// change); the bodies are the layers' own.
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/core/NotificationCenter.h"

class MarkdownDocument;
class QAction;
class QObject;
class VTProcessorOperation;

struct VTDocumentRenderCalls {
    // Scheduling (app/pipeline/RenderScheduling.cpp).
    void (*loadFromBaseURL)(MarkdownDocument& document) = [](MarkdownDocument&) {};
    void (*addRenderOperation)(MarkdownDocument& document) = [](MarkdownDocument&) {};
    void (*setDocumentIsUpdating)(MarkdownDocument& document, bool updating) =
        [](MarkdownDocument&, bool) {};
    // Any thread.
    bool (*isProcessorOperationActive)(const MarkdownDocument& document) =
        [](const MarkdownDocument&) { return false; };
    bool (*isRenderCancelled)(const MarkdownDocument& document) =
        [](const MarkdownDocument&) { return false; };
    bool (*isCurrentProcessorOperationCancelled)() = [] { return false; };
    // The render operation's delegate calls: the body (worker thread) and its two ends.
    void (*readAndProcessMarkdown)(MarkdownDocument& document) = [](MarkdownDocument&) {};
    void (*operationDidFinish)(MarkdownDocument& document, VTProcessorOperation* operation) =
        [](MarkdownDocument&, VTProcessorOperation*) {};
    void (*operationEnsure)(MarkdownDocument& document, VTProcessorOperation* operation) =
        [](MarkdownDocument&, VTProcessorOperation*) {};
    // What closed documents leave in the process (main thread).
    void (*releaseMemoryOfClosedDocuments)() = [] {};

    // Sources and the preprocessing stage.
    std::optional<QString> (*tryOpenFileAtURL)(MarkdownDocument& document, const QUrl& url) =
        [](MarkdownDocument&, const QUrl&) -> std::optional<QString> { return std::nullopt; };
    void (*preprocessTextAndMetadata)(MarkdownDocument& document) = [](MarkdownDocument&) {};
    bool (*customProgramAvailable)(bool processor) = [](bool) { return false; };
    void (*checkPasteboard)(MarkdownDocument& document, bool fromTimer) =
        [](MarkdownDocument&, bool) {};
    QString (*getMarsEditPost)(MarkdownDocument& document) =
        [](MarkdownDocument&) { return QString(); };
    void (*showOpenFailurePage)(MarkdownDocument& document, const QString& path) =
        [](MarkdownDocument&, const QString&) {};

    static const VTDocumentRenderCalls& current();
    // Replaces the whole table (the pipeline's start-up).
    static void install(const VTDocumentRenderCalls& calls);
};

struct VTDocumentPreviewCalls {
    // The window title (app/preview/VTWindowTitle.cpp).
    void (*refreshWindowTitle)(MarkdownDocument& document) = [](MarkdownDocument&) {};

    // The preview style and its menus (app/preview/VTPreviewStyle*.cpp).
    void (*setPreviewStyle)(MarkdownDocument& document, qint64 number) =
        [](MarkdownDocument&, qint64) {};
    // Any thread (the render's worker sets a metadata style).
    void (*setEmbeddedStyle)(MarkdownDocument& document, const QString& name) =
        [](MarkdownDocument&, const QString&) {};
    qint64 (*selectedPreviewStyleTag)(const MarkdownDocument& document) =
        [](const MarkdownDocument&) -> qint64 { return 0; };
    bool (*matchesActiveOrPinnedPreviewCSSPath)(const MarkdownDocument& document,
                                                const QString& path) =
        [](const MarkdownDocument&, const QString&) { return false; };
    QString (*styleIdentifierFromStyleChangeSender)(const MarkdownDocument& document,
                                                    const QAction* sender) =
        [](const MarkdownDocument&, const QAction*) { return QString(); };
    void (*pinPreviewStyleForRestoreWithIndex)(MarkdownDocument& document, qint64 number,
                                               const QString& identifier,
                                               const QString& persistedPath) =
        [](MarkdownDocument&, qint64, const QString&, const QString&) {};
    void (*refreshPreview)(MarkdownDocument& document, QObject* sender) =
        [](MarkdownDocument&, QObject*) {};
    void (*refreshStyleMenu)(MarkdownDocument& document) = [](MarkdownDocument&) {};
    void (*reloadPrimaryCSSInPreviewFromDisk)(MarkdownDocument& document) =
        [](MarkdownDocument&) {};
    void (*preferenceUpdateHandler)(MarkdownDocument& document,
                                    const platform::Notification& notification) =
        [](MarkdownDocument&, const platform::Notification&) {};
    void (*styleFileSaved)(MarkdownDocument& document,
                           const platform::Notification& notification) =
        [](MarkdownDocument&, const platform::Notification&) {};
    // The deck's look names as the style environment spells them.
    QString (*canonicalDeckThemeID)(const QString& theme) = [](const QString& theme) {
        return theme;
    };
    QString (*canonicalDeckAppearance)(const QString& appearance) =
        [](const QString& appearance) { return appearance; };

    // Outline mode (app/preview/VTPreviewOutline.cpp).
    void (*setOutlineStyle)(MarkdownDocument& document, int tag, bool refresh) =
        [](MarkdownDocument&, int, bool) {};

    static const VTDocumentPreviewCalls& current();
    // Replaces the whole table (the preview's start-up).
    static void install(const VTDocumentPreviewCalls& calls);
};
