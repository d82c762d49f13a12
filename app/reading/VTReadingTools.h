#pragma once
// The document's side of the preview's reading tools: highlight prompts, sharing and the
// actions on one highlight; CriticMarkup copy, count and list; export, import and the
// TextBundle sidecar "highlights.json" with its 0.5 s autosave; writing highlights into the
// source; reading, book and speed-read modes with their stored state and the book-mode wheel.
//
// One VTReadingTools lives as a child of each MarkdownDocument (forDocument). The page itself
// (resources/page/reading.js: Vantry.highlights, readingmode, pager, speedread) keeps the
// highlights and the modes; page answers arrive asynchronously. Everything runs on the main thread.
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "platform/core/VTError.h"

class MarkdownDocument;
class QDialog;
class QWheelEvent;
class QWidget;

// What the reading tools ask of the reader and the desktop; tests replace it.
struct VTReadingPrompts {
    // Runs a modal dialog; QDialog::Accepted or Rejected.
    std::function<int(QDialog& dialog)> runDialog;
    // An alert with buttons (first is the default); the index of the button chosen, -1 closed.
    std::function<int(QWidget* parent, const QString& message, const QString& informative,
                      const QStringList& buttons)>
        runAlert;
    // The export save panel: a path ("" cancelled) and the chosen format number.
    std::function<QString(QWidget* parent, const QString& proposedName, int* formatTag)> chooseExportPath;
    std::function<QString(QWidget* parent)> chooseImportPath;
    // The sharing menu at the pointer: "copy", "email" or "".
    std::function<QString(QWidget* parent)> chooseShareAction;
    // Starts a program with an argument list (no shell); false when it cannot start.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    std::function<void()> beep;
};

class VTReadingTools : public QObject {
    Q_OBJECT
  public:
    static VTReadingTools* forDocument(MarkdownDocument* document, bool create = true);
    static VTReadingPrompts& prompts();
    // Runs script in the document's page (safe: once Vantry exists); tests record and answer.
    // Unset: the document's runJavascript and safeExecuteJavaScript.
    using ScriptRunner = std::function<void(MarkdownDocument& document, const QString& script, bool safe,
                                            std::function<void(const QString& answer)> done)>;
    static ScriptRunner& scriptRunner();
    static void setPrompts(const VTReadingPrompts& prompts);

    explicit VTReadingTools(MarkdownDocument* document);
    ~VTReadingTools() override;

    // Menu and context-menu commands by name ("toggleReadingMode", ...); false: not ours.
    bool performCommand(const QString& command);
    static bool isReadingCommand(const QString& command);

    // ---- Highlights ----
    QJsonValue promptReadingHighlightSignature();
    QJsonValue promptReadingHighlightComment(const QString& payload);
    void shareReadingHighlight(const QString& title, const QString& text);
    void shareCurrentReadingHighlight();
    void deleteCurrentReadingHighlight();
    void editCurrentReadingHighlightComment();
    void deleteCurrentReadingHighlightComment();
    void copyHighlightsAsCriticMarkup();
    // The count the page last reported.
    int readingHighlightCount() const;
    void readingHighlightsForCriticMarkup(std::function<void(const QJsonArray&)> done);
    // The comment prompt's informative text: the passage (cut at 117 + "..." past 120).
    static QString commentInformativeText(const QString& text);

    // ---- Exchange file and TextBundle sidecar ----
    QString textBundleSidecarPath() const;      // "" unless the sidecar applies (reading)
    // The sidecar's bytes, read only when the file, its links resolved, stays inside the bundle.
    VTResult<QByteArray> readSidecarInBundle(const QString& path) const;
    bool sidecarAutosaves() const;               // a ".textbundle" package, not a TextPack
    QUrl documentStateURLForPersistence() const;
    void exportReadingHighlights();
    void importReadingHighlights();
    // Validates and merges the text into the page; done gets the error (null on success).
    void mergeReadingHighlightsJSON(const QByteArray& text, std::function<void(const VTError&)> done);
    void scheduleTextBundleHighlightsAutosave();
    // Writes the sidecar now when the page reported a change since the last write.
    void flushTextBundleHighlightsAutosave(bool synchronous = false);
    void mergeTextBundleHighlightsFromDiskIfNeeded();
    void mergePendingTextBundleHighlightsIfNeeded();
    void repaintOrphanedReadingHighlights();
    bool autosavePending() const { return m_autosave.isActive(); }
    bool sidecarDirty() const { return m_sidecarDirty; }
    QString pendingSidecarText() const { return m_pendingSidecar; }
    void setPendingSidecarText(const QString& text) { m_pendingSidecar = text; }
    static constexpr int kAutosaveDelayMs = 500;

    // ---- Writing highlights into the source ----
    void injectHighlightsIntoDocument();

    // ---- Reading, book and speed-read modes ----
    void toggleReadingMode();
    void toggleBookMode();
    void toggleSpeedRead();
    void toggleShowComments();
    bool persistReadingModeState(const QString& stateJSON, const QString& optionsJSON);
    bool persistBookModeState(const QString& json);
    void flushDocumentStateQueue();
    void hydrateReadingModeStateFromPersistedState();
    void hydrateBookModeStateFromPersistedState();
    void setBookModeConsumingScrollWheel(bool wanted);
    bool bookModeConsumesScrollWheel() const { return m_wheelFilter != nullptr; }
    // The wheel script for the deltas as sent (already negated) and the phase.
    static QString wheelScript(double dx, double dy, bool begin);
    // The deltas of a wheel event as sent: precise (pixel) deltas, else lines x 16; negated.
    static std::pair<double, double> wheelDeltas(const QWheelEvent& event);
    static constexpr qsizetype kMaxStateBytes = qsizetype(4) * 1024 * 1024;

    // The page loaded a new document (full load): hydration, then the sidecar merge.
    void pageDidStartLoading();
    void pageDidFinishLoading();

  private:
    class WheelFilter;
    void runScript(const QString& script, std::function<void(const QString&)> done = {}, bool safe = false);
    void statusBar(const QString& script);
    void readingStatus(const QString& message);
    void runOnCurrentHighlight(const char* scriptTemplate);
    QWidget* window() const;
    void beep() const;
    void writeSidecar(const QString& text);
    void finishInjection(const QJsonArray& highlights);
    bool notHTML() const;

    QPointer<MarkdownDocument> m_document;
    QTimer m_autosave;
    bool m_sidecarDirty = false;
    bool m_pageLoading = false;
    quint64 m_pageGeneration = 0;
    QString m_pendingSidecar;
    bool m_sidecarMerged = false;  // the sidecar on disk reached this document's pages
    WheelFilter* m_wheelFilter = nullptr;
};
