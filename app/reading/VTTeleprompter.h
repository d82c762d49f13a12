#pragma once
// The teleprompter of one document: the native side of the page's teleprompter and
// follow-voice modules (Vantry.teleprompter, Vantry.followVoice). It enters and leaves the
// mode and locks the style button meanwhile; it listens to the audio input, runs on-device
// speech recognition and hands the page each transcript; and it records the talk: the
// settings prompt, arming, writing while the page plays, and delivering the finished take
// into a folder, through a save panel or, whatever happens, into the default recordings
// folder.
//
// State lives on the main thread. The audio input's tap runs on the capture thread: it only
// feeds the current speech request and queues copies of its buffers on the document's
// recording queue, which does all the encoding and writing in arrival order.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/services/AudioFileWriter.h"
#include "platform/services/AudioInput.h"
#include "platform/services/SpeechRecognizer.h"

class MarkdownDocument;
class QComboBox;
class QDialog;
class QWidget;
class VTPreviewWindow;

namespace platform {
class SerialQueue;
}

// Where a take is encoded: the AAC writer by default; tests count frames and fail writes.
class VTRecordingFileWriter {
  public:
    virtual ~VTRecordingFileWriter() = default;
    virtual bool write(const platform::AudioBuffer& buffer, QString* error) = 0;
    virtual bool close(QString* error) = 0;
    virtual qint64 framesWritten() const = 0;
};
using VTRecordingWriterFactory = std::function<std::unique_ptr<VTRecordingFileWriter>(
    const QString& path, const platform::AudioFormat& input, const platform::AudioFileSettings& settings,
    QString* error)>;

// What the teleprompter asks of the reader, the page and the desktop; tests replace it.
struct VTTeleprompterPrompts {
    // Runs script in the document's page; `done` gets the answer (null when nothing ran).
    std::function<void(MarkdownDocument& document, const QString& script,
                       std::function<void(const QString&)> done)>
        runScript;
    // An alert with one default button (the "Follow Voice" failures).
    std::function<void(QWidget* parent, const QString& message, const QString& informative)> alert;
    // Asks whether the page may start listening to the microphone; true to go on.
    std::function<bool(QWidget* parent)> confirmListening;
    // Runs the recording settings prompt; QDialog::Accepted for Start.
    std::function<int(QDialog& dialog)> runDialog;
    // The folder panel: the chosen folder, "" cancelled.
    std::function<QString(QWidget* parent, const QString& prompt, const QString& message)> chooseFolder;
    // The save panel: the chosen path, "" cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& message,
                          const QString& directory, const QString& proposedName)>
        savePanel;
    // Shows the file selected in the file manager.
    std::function<void(const QString& path)> reveal;
    // Whether the document's window is the active window of the active application.
    std::function<bool(MarkdownDocument& document)> windowIsFront;
    // The clock of a take's name.
    std::function<QDateTime()> now;
    VTRecordingWriterFactory openWriter;
};

class VTTeleprompter : public QObject {
    Q_OBJECT
  public:
    static VTTeleprompter* forDocument(MarkdownDocument* document);
    static VTTeleprompter* existing(const MarkdownDocument* document);
    static VTTeleprompterPrompts& prompts();
    static void resetPrompts();
    // Bridge handlers of the teleprompter's page names and the page-load hooks of one window.
    static void installInWindow(VTPreviewWindow* window);
    // "toggleTeleprompter" and "toggleFollowVoice" (with or without the colon); false: not ours.
    static bool performCommand(MarkdownDocument& document, const QString& command);

    explicit VTTeleprompter(MarkdownDocument* document);
    ~VTTeleprompter() override;

    // ---- The mode ----
    void toggleTeleprompter();
    void exitTeleprompter();
    void teleprompterDidExit();
    // The mini map steps aside while the teleprompter shows.
    void miniMapPageModeChanged();
    void setTeleprompterStyleLocked(bool locked);
    void showTeleprompterStatus(const QString& message);
    // A finished load of the document page: the mode survives it.
    void documentPageDidFinishLoad();

    // ---- Voice following ----
    void toggleFollowVoice();
    // The page's call: confirmed natively once per document, then toggled on the next turn.
    void toggleFollowVoiceFromPreview();
    void stopFollowingVoiceDeferred();  // the page's "stopFollowingVoice"
    void stopFollowingVoice();
    void followVoiceFailed(const QString& message);
    bool ensureInputEngine();
    void stopInputEngine();
    void releaseVoiceAudio();
    // Cancels and drops the current speech request, the tap's reference included.
    void endSpeechRequest();
    void renewVoiceRecognition();
    // Every device that has input: {"name", "uid"} entries.
    static QList<platform::AudioDeviceEntry> inputAudioDevices();

    // ---- Recording ----
    void promptTeleprompterRecording();
    void startTeleprompterRecording();
    void resumeTeleprompterRecording();
    void pauseTeleprompterRecording();
    void finishTeleprompterRecording();
    void finalizeTeleprompterRecording(bool reveal);
    // The settings prompt's accessory (440 x 248); pop-ups carry their tag as object name
    // ("7401".."7404") and property "tag", the check box "7405".
    QWidget* recordingSettingsView(QWidget* parent);
    static void selectPopup(QComboBox* popup, const QVariant& value);
    void chooseTeleprompterRecordingFolder(QWidget* sender);
    bool openRecordingFile();
    void closeRecordingFile();
    void drainRecordingQueue();
    QString teleprompterRecordingName() const;
    static QString teleprompterRecordingFolder();  // the default folder (made when missing)
    static platform::AudioFileSettings fileSettingsForInput(const platform::AudioFormat& input);
    // A copy of a tap buffer; none for other sample formats, empty or short buffers.
    static std::optional<platform::AudioBuffer> copyPCMBuffer(const platform::AudioBuffer& buffer);
    void deliverRecording(const QString& path);
    void presentRecordingSavePanel(const QString& path);
    // The take moved into the default folder under a free name; the source path when that fails.
    QString keepRecordingAtPath(const QString& path);
    static bool storeRecordingFolder(const QString& path);
    static QString resolvedRecordingFolder();

    // ---- Read by menus, tests and the other modes ----
    bool active() const { return m_active; }
    bool followingVoice() const { return m_following; }
    bool recordingArmed() const { return m_armed; }
    bool recordingWriting() const;
    bool recordingFileOpen() const { return m_target != nullptr; }
    bool takeAuthorized() const { return m_takeAuthorized; }
    bool styleLocked() const { return m_styleLocked; }
    quint64 voiceGeneration() const { return m_voiceGeneration; }
    quint64 recordingGeneration() const { return m_recordingGeneration; }
    bool hasVoiceRequest() const { return m_request != nullptr; }
    bool inputRunning() const;
    QString recordingPath() const { return m_recordingPath; }
    QString recordingQueueLabel() const;
    static constexpr int kRenewalMs = 50000;
    static constexpr double kEarlyErrorSeconds = 10.0;

  private:
    struct Target;
    struct TapState;
    void runScript(const QString& script, std::function<void(const QString&)> done = {});
    QWidget* window() const;
    bool alive() const;
    void beginVoiceRequest();
    void handleSpeech(quint64 requestId, const std::optional<platform::SpeechResult>& result,
                      const std::optional<platform::SpeechError>& error);
    void stopEngineUnlessFollowing();
    void setWriting(bool on);
    void recordingCouldNotStart();
    platform::SerialQueue& recordingQueue();
    void announceDelivered(const QString& message);

    QPointer<MarkdownDocument> m_document;
    bool m_active = false;
    bool m_styleLocked = false;
    // Voice following.
    bool m_following = false;
    bool m_listeningConfirmed = false;
    quint64 m_voiceGeneration = 0;
    std::unique_ptr<platform::SpeechRecognizer> m_recognizer;
    std::shared_ptr<platform::SpeechRequest> m_request;
    quint64 m_requestId = 0;
    double m_requestStart = 0;
    std::unique_ptr<platform::AudioInput> m_input;
    std::shared_ptr<TapState> m_tap;
    // Recording.
    bool m_armed = false;
    bool m_takeAuthorized = false;  // the settings prompt was answered with Start
    quint64 m_recordingGeneration = 0;
    std::shared_ptr<Target> m_target;
    QString m_recordingPath;
    QString m_takeError;  // the first write error of the take
    std::shared_ptr<platform::SerialQueue> m_queue;
};
