#pragma once
// A Skim-notes document shows, as Markdown, the notes of the PDF frontmost in the Skim reader
// and follows them with a poll every 2 s. Skim is reached through VTAppScriptingBridge; on
// Linux the bridge in force finds Skim not running, so the preview shows that message.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class VTSkimPreviewHost {
  public:
    virtual ~VTSkimPreviewHost() = default;
    virtual bool isSkimDocument() const = 0;
    virtual bool isBeingTornDown() const = 0;
    virtual bool isUpdating() const = 0;
    virtual bool isProcessorOperationActive() const = 0;
    virtual void setShouldReload(bool reload) = 0;
    virtual void queueProcessorReloadFromCompiledText() = 0;
};

class VTSkimPreview : public QObject {
    Q_OBJECT

  public:
    explicit VTSkimPreview(VTSkimPreviewHost& host, QObject* parent = nullptr);

    static constexpr const char* kSkimBundleIdentifier = "net.sourceforge.skim-app.skim";
    static const QString& notRunningMarkdown();
    static const QString& noDocumentMarkdown();
    static const QString& permissionMarkdown();
    static const QString& couldNotReadMarkdown();
    static const QString& noNotesMarkdown();
    // The AppleScript run against Skim. It answers "SKIM:empty" without documents, otherwise
    // one row per note of the frontmost document: page index, top, type, text, extended text,
    // page label, left; rows end with ASCII 30, items with ASCII 31.
    static const QString& skimScript();

    // Markdown of the notes of Skim's frontmost document, or one of the messages. Any thread.
    static QString vt_skimPreviewMarkdown();

    // Text for the render: the pending poll result, else a fresh read (the caller is the
    // render; it then starts the poll).
    QString readForRender();
    void vt_startSkimPreviewTimer();
    void vt_refreshSkimPreviewIfNeeded();

    bool refreshInFlight() const { return m_refreshInFlight; }
    std::optional<QString> lastFetched() const { return m_lastFetched; }
    std::optional<QString> pendingMarkdown() const { return m_pendingMarkdown; }
    QTimer* timer() const { return m_timer; }

  Q_SIGNALS:
    // A poll has ended (whatever it found).
    void refreshFinished();

  private:
    VTSkimPreviewHost& m_host;
    QPointer<QTimer> m_timer;
    bool m_refreshInFlight = false;
    std::optional<QString> m_lastFetched;
    std::optional<QString> m_pendingMarkdown;
};
