#pragma once
// Summaries, outlines, key points and answers about a document from the on-device language model
// (platform::languageModel()), streamed to a delegate. One service runs at most one request; a
// newer request or cancel() ends the running one silently: each request has a generation
// number, and every step (all of them callbacks on the main thread) first checks that its
// generation is still the current one.
//
// Long documents go to the model section by section (runDocumentRequest); a question about a
// long document is answered from the sections that share most words with it
// (prepareQuestionContext). Lengths count user-perceived characters (grapheme clusters).
// Every text shown or sent is looked up in the "DocumentIntelligence" string table with the
// English text as key.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/services/LanguageModel.h"

enum class VTDocumentIntelligenceRequestKind {
    summarizeDocument = 0,
    summarizeSelection = 1,
    askQuestion = 2,
    outline = 3,
    keyPoints = 4,
};
// The kind of an integer; none outside 0-4.
std::optional<VTDocumentIntelligenceRequestKind> VTDocumentIntelligenceRequestKindFromInt(int value);

class VTDocumentIntelligenceServiceDelegate {
  public:
    virtual ~VTDocumentIntelligenceServiceDelegate();
    virtual void documentIntelligenceDidUpdateStatus(const QString& status) = 0;
    virtual void documentIntelligenceDidUpdatePartialResponse(const QString& wholeResponse) = 0;
    virtual void documentIntelligenceDidFinishWithResponse(const QString& response) = 0;
    virtual void documentIntelligenceDidFailWithMessage(const QString& message) = 0;
};

// The table's text for the English key, else the key.
QString VTDocumentIntelligenceLocalizedString(const QString& key);
// Fills a template of the table in one pass: "%@" and "%ld" take the next argument, "%1$@",
// "%2$@" (and "%1$ld"...) the argument by position, "%%" is a percent sign; anything else stays
// as written. Inserted texts are never read again.
QString VTDocumentIntelligenceFormat(const QString& format, const QStringList& arguments);

class VTDocumentIntelligenceService : public QObject {
    Q_OBJECT
  public:
    // The errors a step of a request ends with.
    struct Failure {
        enum class Kind { cancelled, emptyDocument, tooManySections, model };
        Kind kind = Kind::cancelled;
        platform::LanguageModelError error;
    };
    // A step's outcome: the text, or a failure.
    struct Outcome {
        std::optional<Failure> failure;
        QString text;
    };
    using Continuation = std::function<void(const Outcome&)>;

    // Sections above this many make a document request fail before any model call.
    static constexpr int kMaxSections = 32;

    explicit VTDocumentIntelligenceService(QObject* parent = nullptr);
    ~VTDocumentIntelligenceService() override;

    VTDocumentIntelligenceServiceDelegate* delegate() const;
    // Held weakly: a delegate that is a QObject and goes away receives nothing.
    void setDelegate(VTDocumentIntelligenceServiceDelegate* delegate);

    // Ends the running request, if any, with no report.
    void cancel();
    // Cancels a running request without any report, starts the new one and returns at once.
    void runWithKind(int kind, const QString& documentText, const std::optional<QString>& selectionText,
                     const std::optional<QString>& question);
    bool isRunning() const { return m_running; }

    // ---- The parts of a request (public for tests) ----
    static QString makeInstructions();
    static QString responseLanguageName();
    // The first preferred language's display name in the locale `displayLocale` ("English"
    // without languages; the code itself when there is no name for it).
    static QString responseLanguageName(const QStringList& preferredLanguages,
                                        const QString& displayLocale);
    static QString messageForError(const platform::LanguageModelError& error);
    static QString messageForAvailability(platform::LanguageModelAvailability availability);

    // Grapheme clusters of the text.
    static qsizetype characterCount(const QString& text);
    // Trimmed of white space and line ends at both ends (Unicode classes).
    static QString trimmed(const QString& text);
    // Budgets in tokens for a context size.
    static int documentBudget(int contextSize);   // context − 900, at least 512
    static int questionBudget(int contextSize);   // context − 1200, at least 512
    static qsizetype estimate(qsizetype characters) { return characters / 3 + 384; }
    static QStringList splitIntoSections(const QString& text, int sizeParameter);
    static QStringList keywords(const QString& question);
    // Per section: how many of the question's keywords (each repetition counts) occur in it.
    static std::vector<int> sectionScores(const QStringList& sections, const QString& question);

  private:
    struct Request;
    void startRequest(std::shared_ptr<Request> request);
    bool isCurrent(const std::shared_ptr<Request>& request) const;
    void reportStatus(const std::shared_ptr<Request>& request, const QString& status);
    void reportFailure(const std::shared_ptr<Request>& request, const QString& message);
    void finish(const std::shared_ptr<Request>& request, const Outcome& outcome);

    void runStreamingRequest(const std::shared_ptr<Request>& request, const QString& instructions,
                             const QString& prompt, Continuation next);
    void runOneShotRequest(const std::shared_ptr<Request>& request, const QString& instructions,
                           const QString& prompt, Continuation next);
    void runDocumentRequest(const std::shared_ptr<Request>& request, const QString& instructions,
                            const QString& documentText, const QString& prompt, const QString& label,
                            Continuation next);
    void runSections(const std::shared_ptr<Request>& request, const QString& instructions,
                     const QString& prompt, const QString& label,
                     std::shared_ptr<QStringList> sections, std::shared_ptr<QStringList> summaries,
                     Continuation next);
    void prepareQuestionContext(const std::shared_ptr<Request>& request, const QString& instructions,
                                const QString& documentText, const QString& question,
                                Continuation next);

    VTDocumentIntelligenceServiceDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    quint64 m_generation = 0;
    bool m_running = false;
    std::shared_ptr<platform::LanguageModelTask> m_modelTask;
};
