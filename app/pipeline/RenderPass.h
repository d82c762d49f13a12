#pragma once
// One run of the render body (MarkdownDocument::readAndProcessMarkdown) on the worker thread:
// the values kept for this render only, and its sections in order. Results reach the
// document's fields; html, sourceText and the text are published under the document lock.
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <future>
#include <memory>

#include "app/pipeline/RenderServices.h"

class MarkdownDocument;

namespace platform {
class UserDefaults;
}

// The environment a render starts with (HOME, PATH, VANTRY_EXT, VANTRY_PATH, VANTRY_ORIGIN,
// VANTRY_INCLUDES empty, OUTLINE, LANGUAGE); the later steps add their keys to it.
QMap<QString, QString> VTCreateProcessingEnvironment(const MarkdownDocument& document,
                                                     const QString& documentPath,
                                                     const QString& extension,
                                                     const QString& originFolder);

class VTRenderPass {
  public:
    explicit VTRenderPass(MarkdownDocument& document);
    void run();

    // Runs `work` on the main thread and waits for it; gives up (false) once the document
    // closes, so a worker never waits for a main thread that will not answer.
    bool waitOnMainThread(const std::function<void()>& work);
    // Posts `work` to the main thread (at once when already there), if the document lives.
    // The work may run after this pass is gone: it captures copies, never the pass itself.
    void onMainThread(std::function<void(MarkdownDocument&)> work);
    // Leaves work on the document for after this render's report (it runs on the main thread,
    // while the document lives; see VTProcessorOperation::afterReport). False outside a render:
    // the caller does it then.
    bool afterReport(std::function<void(MarkdownDocument&)> work);

  private:
    // Sections; false ends the render.
    bool gates();
    void prepare();
    bool sourceByKind();
    bool commonRead();
    void htmlDocument();
    void markdownStage();
    bool markdownSteps();
    void processAndPostProcess();
    void finish();

    // Source branches.
    void scrivenerSource();
    void rtfSource();
    void pdfImportSource();
    void marsEditSource();
    void skimSource();
    void voodooPadSource();
    void playgroundSource();
    bool packageSource();
    void startWatch(const QString& openingLine);
    QString writePlaceholder(const QString& folder, const QString& text);

    void leanpubConversions();
    // The deck parse of this render, when it runs beside the render (deck mode off): joined
    // and published before the render ends or anything reads the deck.
    void takeDeckSource();
    void postProcess();
    void finishingSteps();
    void setRecordIncludes(bool on);
    bool setting(const char* key) const;

    MarkdownDocument& m_doc;
    VTRenderServices m_services;
    platform::UserDefaults& m_defaults;

    QString m_documentPath;
    QString m_originFolder;
    QString m_extension;
    QString m_previousText;
    quint64 m_savedScrivenerGeneration = 0;
    quint64 m_savedWatchGeneration = 0;
    QString m_previewFormat;
    bool m_formatChanged = false;
    QString m_preDeckText;  // null when deck processing is off
    bool m_deckSwitched = false;  // this render enters or leaves deck mode
    std::future<std::shared_ptr<VTDeckSource>> m_pendingDeck;
    QString m_taskMarkdown;
    QString m_processorName;
    bool m_processorChosenByDocument = false;
    bool m_forced = false;
    QString m_scriptHead;
    QString m_title;
    QVariantMap m_extractedScripts;
    QString m_cleanText;
    QString m_processedSource;
    QString m_cssPath;
    QString m_processorHTML;
    QString m_bodyFragment;
    // The render's own copies of what it publishes at the end.
    QString m_text;
    QString m_html;
    QString m_sourceText;
    bool m_reachedProcessor = false;
    bool m_cancelledBeforeProcessor = false;
};
