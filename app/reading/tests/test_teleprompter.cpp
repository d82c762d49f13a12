// The teleprompter's native side with a recording fake of the page, fake audio input and
// speech recognition, a counting file writer and answered prompts; then the page modules in a
// real headless page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTTeleprompter.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/Dispatch.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Accepting the prompt stores the choices in the defaults, which outlive a single test. Without
// this a test could start from the device, countdown or folder that an earlier one chose.
void clearRecordingDefaults() {
    for (const char* key : {"VTTeleprompterRecordingDeviceUID", "VTTeleprompterRecordingStart",
                            "VTTeleprompterRecordingCountdown", "VTTeleprompterRecordingSaveMode",
                            "VTTeleprompterRecordingEndAtScriptEnd", "VTTeleprompterRecordingFolderBookmark"})
        defaults().removeObjectForKey(QString::fromLatin1(key));
}

// ---- Audio fakes ----

// Delivers buffers of synthetic PCM on its own thread when asked (deliver), until stopped.
class FakeInput : public platform::AudioInput {
  public:
    // Registers itself with the Audio that made it: the counter tells how many inputs were
    // created, and the pointer lets a test reach the newest one. Both belong to that Audio, which
    // has to outlive the input.
    FakeInput(platform::AudioFormat f, std::atomic<int>* opened, std::atomic<FakeInput*>* last)
        : m_format(f), m_last(last) {
        ++*opened;
        *last = this;
    }
    // The thread uses the mutex, the condition and the tap, so it is joined before these members
    // are destroyed.
    ~FakeInput() override {
        stop();
        FakeInput* self = this;
        // Clears the pointer just when it still names this object. If a second input was made
        // before the first one is destroyed, the pointer already names the second and must be left
        // alone.
        m_last->compare_exchange_strong(self, nullptr);
    }
    void selectDevice(const QString&) override {}
    platform::AudioFormat format() const override { return m_format; }
    bool start(Tap tap, int frames) override {
        // A format that can't be used makes the start fail, which is how tests play a missing
        // microphone.
        if (!m_format.isUsable()) return false;
        // Set before the thread exists, because the loop tests it first and would otherwise end at
        // once.
        m_running = true;
        // The tap and the frame count are captured by value, since the thread goes on after start
        // has returned.
        m_thread = std::thread([this, tap, frames] {
            std::unique_lock lock(m_mutex);
            while (m_running) {
                if (m_pending == 0) {
                    // After each wake both conditions are tested again, so a wake without a reason
                    // does no harm.
                    m_wake.wait(lock);
                    continue;
                }
                --m_pending;
                // The lock is released while the tap runs, so that deliver and stop can take it in
                // the meantime.
                lock.unlock();
                platform::AudioBuffer buffer;
                buffer.format = m_format;
                buffer.frames = frames;
                // The size has to agree with the frame count: 4096 frames of mono Float32 are 4096
                // * 1 * 4 = 16384 bytes.
                buffer.data = QByteArray(int(frames * m_format.channels * m_format.bytesPerSample()), '\x01');
                tap(buffer);
                // Counted after the tap has returned, so a test that sees the number knows that
                // the tap is done with that buffer.
                ++delivered;
                lock.lock();
            }
        });
        return true;
    }
    // Adds to what is still pending, so calls in a row add up. It returns at once; Audio::deliver
    // is the one that waits.
    void deliver(int buffers) {
        std::lock_guard lock(m_mutex);
        m_pending += buffers;
        m_wake.notify_all();
    }
    void stop() override {
        {
            // The flag changes under the mutex. Otherwise the wake could fall between the thread's
            // test of it and its wait, and the join below would hang.
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_wake.notify_all();
        }
        // May be called again, as the destructor does after an explicit stop, since a joined
        // thread is no longer joinable. It must not be called from inside the tap: a thread can't
        // join itself. Buffers still pending are dropped.
        if (m_thread.joinable()) m_thread.join();
    }
    bool isRunning() const override { return m_running; }
    std::atomic<int> delivered{0};

  private:
    platform::AudioFormat m_format;
    std::atomic<FakeInput*>* m_last;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pending = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// Puts the fake input and a fixed device list in place for as long as it lives. The format is read
// when an input is created, so changing it in the middle of a test affects the next input and not
// the one running. Declare it before the document, so that inputs are gone before the counters
// they point to.
struct Audio {
    platform::AudioFormat format{44100, 1, platform::AudioSampleFormat::Float32};
    std::atomic<int> opened{0};
    std::atomic<FakeInput*> last{nullptr};
    Audio() {
        platform::setAudioInputFactory(
            [this] { return std::make_unique<FakeInput>(format, &opened, &last); });
        platform::setAudioDeviceLister([] {
            return std::vector<platform::AudioDeviceEntry>{{"USB Mic", "usb-1"}, {"Desk", "desk-2"}};
        });
    }
    // Buffers from the running input; true once all of them reached the tap.
    bool deliver(int buffers) {
        FakeInput* input = last.load();
        if (!input) return false;
        const int target = input->delivered + buffers;
        input->deliver(buffers);
        return waitUntil([&] { return last.load() == input && input->delivered == target; }, 60s);
    }
    ~Audio() {
        platform::setAudioInputFactory({});
        platform::setAudioDeviceLister({});
    }
};

// Stands for one recognition request. It counts the audio it is given, remembers how it was ended
// and keeps the handler, so that a test can speak as the recogniser at a moment it picks.
class FakeRequest : public platform::SpeechRequest {
  public:
    explicit FakeRequest(platform::SpeechHandler h) : handler(std::move(h)) {}
    void append(const platform::AudioBuffer&) override { ++appended; }
    void endAudio() override { ended = true; }
    void cancel() override { cancelled = true; }
    // Reports from a worker thread, as the recogniser does.
    void report(std::optional<platform::SpeechResult> r, std::optional<platform::SpeechError> e) {
        std::thread([&] { handler(r, e); }).join();
    }
    platform::SpeechHandler handler;
    std::atomic<int> appended{0};
    std::atomic<bool> ended{false}, cancelled{false};
};

// Makes recognisers whose requests are kept in the order they were started, so requests[1] is the
// first renewal. Sharing ownership keeps an old request usable after the teleprompter has let go
// of it, which the test of late reports needs.
struct Speech {
    bool supported = true;
    std::vector<std::shared_ptr<FakeRequest>> requests;
    Speech() {
        platform::setSpeechRecognizerFactory([this](const QLocale&) {
            struct R : platform::SpeechRecognizer {
                Speech* s;
                explicit R(Speech* s) : s(s) {}
                bool supportsOnDeviceRecognition() const override { return s->supported; }
                bool isAvailable() const override { return s->supported; }
                std::shared_ptr<platform::SpeechRequest> startRequest(platform::SpeechHandler h) override {
                    s->requests.push_back(std::make_shared<FakeRequest>(std::move(h)));
                    return s->requests.back();
                }
            };
            return std::make_unique<R>(this);
        });
    }
    ~Speech() { platform::setSpeechRecognizerFactory({}); }
};

// ---- The file writer: counts frames, can fail, leaves a real file ----

struct Writes {
    // Totals over all the writers a Page opens, kept outside them so that they can still be read
    // once a file is closed. They are atomic because buffers arrive from the input's thread while
    // the test reads.
    std::atomic<qint64> frames{0};
    std::atomic<int> failAfter{-1};  // writes that succeed before every later one fails
    std::atomic<int> written{0};
    std::atomic<bool> failOpen{false};
    platform::AudioFileSettings settings;
};

class CountingWriter : public VTRecordingFileWriter {
  public:
    // Leaves a small real file at the path, so that tests can follow a take by its bytes when it
    // is moved, renamed or removed.
    CountingWriter(const QString& path, Writes* w) : m_path(path), m_w(w) { writeFile(path, "m4a"); }
    bool write(const platform::AudioBuffer& b, QString* error) override {
        // With failAfter at 1 the first buffer is written and each later one fails; at -1 the
        // first test is false and nothing fails. The count runs across writers, so an earlier take
        // in the same test uses it up too.
        if (m_w->failAfter >= 0 && m_w->written >= m_w->failAfter) {
            if (error) *error = QStringLiteral("disk full");
            return false;
        }
        ++m_w->written;
        m_frames += b.frames;
        m_w->frames += b.frames;
        return true;
    }
    // Closing succeeds even after a failed write, so the recorder has to remember the failure from
    // write itself.
    bool close(QString*) override { return true; }
    // Counts this file alone, and stays 0 when the take was played but no buffer arrived.
    qint64 framesWritten() const override { return m_frames; }

  private:
    QString m_path;
    Writes* m_w;
    qint64 m_frames = 0;
};

// ---- The page and the prompts ----

struct Page {
    // Scripts in the order they were sent, text unchanged; many tests compare the whole list, so
    // an extra script fails them as well as a wrong one.
    QStringList scripts;
    QList<std::pair<QString, QString>> answers;  // script prefix -> answer
    QStringList alerts;
    QStringList revealed;
    int confirmations = 0;
    bool confirmAnswer = true;
    int dialogs = 0;
    // Until a test sets its own answer the prompt is cancelled, so a test that means to record has
    // to say so.
    std::function<int(QDialog&)> dialog = [](QDialog&) { return int(QDialog::Rejected); };
    std::function<QString()> folderPanel = [] { return QString(); };
    // An empty path means that the panel was cancelled.
    std::function<QString(const QString& directory, const QString& name)> savePanel =
        [](const QString&, const QString&) { return QString(); };
    bool front = true;
    Writes writes;

    // Replaces the teleprompter's shared prompts, which the destructor puts back. Two of these at
    // a time would undo each other. With fakeScripts false the scripts still go to the real page,
    // while dialogs, panels, the clock and the file writer stay fake.
    explicit Page(bool fakeScripts = true) {
        VTTeleprompterPrompts& p = VTTeleprompter::prompts();
        if (fakeScripts)
            p.runScript = [this](MarkdownDocument&, const QString& script, std::function<void(const QString&)> done) {
                scripts << script;
                // The first matching prefix wins, so a longer prefix has to come before a shorter
                // one. With no match the answer stays empty, which follow voice takes as anything
                // other than "true".
                QString answer;
                for (const auto& [prefix, text] : answers)
                    if (script.startsWith(prefix)) {
                        answer = text;
                        break;
                    }
                // Answers before runScript returns, unlike a real page, whose answer comes later.
                // Tests with fake scripts can therefore check some effects without waiting.
                // Callers that want no answer pass an empty function.
                if (done) done(answer);
            };
        p.alert = [this](QWidget*, const QString& m, const QString& i) { alerts << m + " | " + i; };
        p.confirmListening = [this](QWidget*) {
            ++confirmations;
            return confirmAnswer;
        };
        p.runDialog = [this](QDialog& d) {
            ++dialogs;
            return dialog(d);
        };
        p.chooseFolder = [this](QWidget*, const QString&, const QString&) { return folderPanel(); };
        p.savePanel = [this](QWidget*, const QString&, const QString&, const QString& dir, const QString& name) {
            return savePanel(dir, name);
        };
        p.reveal = [this](const QString& path) { revealed << path; };
        p.windowIsFront = [this](MarkdownDocument&) { return front; };
        // A clock that stands still gives each take of a document the same name, such as "talk
        // 2026-12-20 10-11-12.m4a", which makes name clashes easy to set up.
        p.now = [] { return QDateTime(QDate(2026, 12, 20), QTime(10, 11, 12)); };
        p.openWriter = [this](const QString& path, const platform::AudioFormat&,
                              const platform::AudioFileSettings& s, QString* error) -> std::unique_ptr<VTRecordingFileWriter> {
            writes.settings = s;
            // Returns before a CountingWriter is made, and so before any file exists at the path.
            if (writes.failOpen) {
                if (error) *error = QStringLiteral("no encoder");
                return nullptr;
            }
            return std::make_unique<CountingWriter>(path, &writes);
        };
    }
    ~Page() { VTTeleprompter::resetPrompts(); }
    int count(const QString& prefix) const {
        int n = 0;
        // Each comparison adds 0 or 1, so a script sent twice counts twice.
        for (const QString& s : scripts) n += s.startsWith(prefix);
        return n;
    }
};

// Left open at the end: the transcript follows as a JSON string literal, then the closing bracket.
const QString kAcceptPrefix = "window.Vantry && Vantry.followVoice && Vantry.followVoice.accept(";
// An expression whose value is the page's answer, unlike the statements below. All of these must
// match the native side's text to the character, spaces included, because tests compare them for
// equality.
const QString kStartCheck = "window.Vantry && Vantry.followVoice && Vantry.followVoice.start()";
const QString kReset = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.resetTranscript();";
const QString kStop = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.stop();";
const QString kListening = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.setListening(true);";
const QString kArmed = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.sync()";
const QString kFailed = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.recordingFailed()";

// The text is put between double quotes as it stands: an apostrophe is fine, but a double quote in
// it would not match a properly escaped script.
QString status(const QString& text) {
    return QStringLiteral("if(window.Vantry&&Vantry.message)Vantry.message.statusBar(\"%1\", 2400, 'teleprompter', 'red')")
        .arg(text);
}

// Hidden files are listed too, so a leftover whose name starts with a dot still counts.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Where takes end up when no place was chosen: after a cancelled panel, a lost device or a closed
// window. It lies outside the scratch folders, so tests remove what they leave there.
QString defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Vantry/Teleprompter Recordings";
}

// A document with a file, for names; no window.
struct Doc {
    MarkdownDocument doc;
    VTTeleprompter* t = nullptr;
    // The file's base name becomes the start of the take's name, and its folder is the one the
    // save panel opens in. The pointer t is borrowed and must not be used after doc is gone.
    explicit Doc(const QString& name = "talk.md") {
        doc.setFileURL(QUrl::fromLocalFile(writeFile(scratchDir() + "/" + name, "# Talk\n")));
        t = VTTeleprompter::forDocument(&doc);
    }
};

// Answers the prompt with Start, after setting the pop-ups.
std::function<int(QDialog&)> startWith(const QString& start, int countdown, const QString& save, bool endAtEnd) {
    // Everything is captured by value, because the function is kept in Page::dialog and runs after
    // startWith has returned.
    return [=](QDialog& d) {
        // Finds a pop-up by its object name and picks by the stored value, not by the label shown.
        // A value that isn't there gives index -1, which clears the selection.
        const auto pick = [&](const char* tag, const QVariant& v) {
            auto* p = d.findChild<QComboBox*>(tag);
            p->setCurrentIndex(p->findData(v));
        };
        pick("7402", start);
        pick("7403", countdown);
        pick("7404", save);
        d.findChild<QCheckBox*>("7405")->setChecked(endAtEnd);
        return int(QDialog::Accepted);
    };
}

// Prompt answered with Start, armed, then played: buffers go to the writer.
void armAndPlay(Doc& d, Page& page) {
    // The order matters: the accepted prompt permits one take, starting arms it a little later,
    // and resuming opens the input and the file. An ASSERT that fails in here ends just this
    // helper, not the test that called it.
    page.dialog = startWith("manual", 0, "ask", true);
    d.t->promptTeleprompterRecording();
    d.t->startTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return d.t->recordingArmed(); }, 60s));
    d.t->resumeTeleprompterRecording();
    ASSERT_TRUE(d.t->recordingWriting());
}

}  // namespace

// ---- Recording ----

TEST(TeleprompterRecording, FileFormatFollowsTheInput) {
    // Usable rates such as 44100 and 96000 are kept, and 11024 snaps to 11025. The others, 88200,
    // 192000 and 7000, fall back to 48000. Channels stop at two, and each one adds 64000 to the
    // bit rate, so four input channels give 2 * 64000 = 128000.
    const struct {
        int rate, channels;
        int fileRate, fileChannels, bitRate;
    } cases[] = {
        {44100, 1, 44100, 1, 64000}, {88200, 2, 48000, 2, 128000}, {48000, 4, 48000, 2, 128000},
        {192000, 5, 48000, 2, 128000}, {11024, 1, 11025, 1, 64000}, {96000, 2, 96000, 2, 128000},
        {7000, 1, 48000, 1, 64000},
    };
    for (const auto& c : cases) {
        const platform::AudioFileSettings s =
            VTTeleprompter::fileSettingsForInput({c.rate, c.channels, platform::AudioSampleFormat::Float32});
        EXPECT_EQ(s.sampleRate, c.fileRate) << c.rate;
        EXPECT_EQ(s.channels, c.fileChannels) << c.channels;
        EXPECT_EQ(s.bitRate, c.bitRate) << c.rate << " " << c.channels;
    }
    // Copies: float and 16-bit PCM only, never past the data.
    platform::AudioBuffer b{{8000, 2, platform::AudioSampleFormat::Int16}, 4, QByteArray(16, 'x')};
    ASSERT_TRUE(VTTeleprompter::copyPCMBuffer(b));
    EXPECT_EQ(VTTeleprompter::copyPCMBuffer(b)->data.size(), 16);
    // With 15 bytes for a claimed 16 the copy is refused, not cut short, because reading on would
    // pass the end of the data.
    b.data.chop(1);
    EXPECT_FALSE(VTTeleprompter::copyPCMBuffer(b));
    b.format.sample = platform::AudioSampleFormat::Other;
    EXPECT_FALSE(VTTeleprompter::copyPCMBuffer(b));
    // Zero frames are refused as well, so a caller has to expect an empty result and not an empty
    // buffer.
    EXPECT_FALSE(VTTeleprompter::copyPCMBuffer({{8000, 1, platform::AudioSampleFormat::Float32}, 0, {}}));
}

TEST(TeleprompterRecording, ThePromptShowsTheDefaultsAndStoresTheChoice) {
    clearRecordingDefaults();
    Audio audio;
    Page page;
    Doc d;
    // Two settings are stored beforehand and the rest left unset, so the prompt has to show stored
    // values and built-in ones side by side.
    defaults().setObject(QStringLiteral("desk-2"), "VTTeleprompterRecordingDeviceUID");
    defaults().setInteger(5, "VTTeleprompterRecordingCountdown");
    QStringList shown;
    page.dialog = [&](QDialog& dialog) {
        QWidget* view = dialog.findChild<QWidget*>("recordingSettings");
        EXPECT_EQ(view->size(), QSize(440, 248));
        auto* device = dialog.findChild<QComboBox*>("7401");
        EXPECT_EQ(device->property("tag").toInt(), 7401);
        // The vertical place is worked out from the bottom edge: 248 - 206 - 26 puts the top of
        // the control at 16.
        EXPECT_EQ(device->geometry(), QRect(140, 248 - 206 - 26, 290, 26));
        for (int i = 0; i < device->count(); ++i) shown << device->itemText(i);
        EXPECT_EQ(device->currentData().toString(), "desk-2");
        EXPECT_EQ(dialog.findChild<QComboBox*>("7402")->currentData().toString(), "scroll");
        EXPECT_EQ(dialog.findChild<QComboBox*>("7403")->currentData().toInt(), 5);
        EXPECT_EQ(dialog.findChild<QComboBox*>("7404")->currentData().toString(), "ask");
        EXPECT_EQ(dialog.findChild<QComboBox*>("7404")->itemText(1), "Chosen folder");
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("7405")->isChecked());
        EXPECT_EQ(dialog.findChild<QLabel*>("message")->text(), "Record");
        return startWith("voice", 10, "folder", false)(dialog);
    };
    // "folder" without a folder opens the folder panel; cancelling it stores "ask".
    int panels = 0;
    // Returning an empty path stands for a cancelled folder panel; the counter shows that it was
    // really opened.
    page.folderPanel = [&] {
        ++panels;
        return QString();
    };
    d.t->promptTeleprompterRecording();
    EXPECT_EQ(shown, QStringList({"System Default", "USB Mic", "Desk"}));
    EXPECT_EQ(panels, 1);
    // The answer leaves the device pop-up alone, so the stored device has to come through
    // unchanged.
    EXPECT_EQ(defaults().stringForKey("VTTeleprompterRecordingDeviceUID"), "desk-2");
    EXPECT_EQ(defaults().stringForKey("VTTeleprompterRecordingStart"), "voice");
    EXPECT_EQ(defaults().integerForKey("VTTeleprompterRecordingCountdown"), 10);
    EXPECT_EQ(defaults().stringForKey("VTTeleprompterRecordingSaveMode"), "ask");
    EXPECT_FALSE(defaults().boolForKey("VTTeleprompterRecordingEndAtScriptEnd"));
    ASSERT_EQ(page.scripts.size(), 1);
    // The page is told just what it acts on: the countdown, the start and the end. The device and
    // the save mode stay on the native side. The flag travels as 0, not as false.
    EXPECT_EQ(page.scripts[0], "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.applyRecordingSettings("
                               "{\"countdown\":10,\"endAtEnd\":0,\"start\":\"voice\"})");
    EXPECT_TRUE(d.t->takeAuthorized());
    // The prompt alone must not open the microphone; that waits until the armed take is played.
    EXPECT_EQ(audio.opened, 0);

    // Cancel leaves nothing to arm.
    Doc other("other.md");
    page.dialog = [](QDialog&) { return int(QDialog::Rejected); };
    other.t->promptTeleprompterRecording();
    EXPECT_FALSE(other.t->takeAuthorized());
    clearRecordingDefaults();
}

// Arming needs a prompt that the reader accepted. The page can ask to start and to resume, but
// without that permission both calls leave no trace, not even a change of generation.
TEST(TeleprompterRecording, PageCallsAloneArmNothingAndOpenNoInput) {
    Audio audio;
    Page page;
    Doc d;
    d.t->startTeleprompterRecording();
    d.t->resumeTeleprompterRecording();
    // Arming happens a little after the call, so checking at once would prove nothing. The pause
    // gives a wrongly queued arming time to show itself.
    testsupport::spin(50ms);
    EXPECT_FALSE(d.t->recordingArmed());
    EXPECT_FALSE(d.t->recordingWriting());
    EXPECT_EQ(audio.opened, 0);
    EXPECT_EQ(page.count(kArmed), 0);
    EXPECT_EQ(d.t->recordingGeneration(), 0u);
}

TEST(TeleprompterRecording, TwoStretchesMakeOneTakeKeptUnderAFreeNameWhenThePanelIsCancelled) {
    clearRecordingDefaults();
    Audio audio;
    // Set before the input is created. At 88200 Hz in stereo the file settings must differ from
    // the input's: 48000 Hz, still two channels.
    audio.format = {88200, 2, platform::AudioSampleFormat::Float32};
    Page page;
    Doc d;
    // Takes the name that this take is going to want in the default folder.
    const QString existing = writeFile(defaultFolder() + "/talk 2026-12-20 10-11-12.m4a", "earlier take");
    armAndPlay(d, page);
    EXPECT_EQ(page.count(kArmed), 1);
    EXPECT_EQ(page.writes.settings.sampleRate, 48000);
    EXPECT_EQ(page.writes.settings.channels, 2);
    EXPECT_EQ(page.writes.settings.bitRate, 128000);
    EXPECT_EQ(d.t->recordingQueueLabel(), "com.quenfield.vantry.teleprompter-recording");
    // Read while the take is running, to check later that the temporary file is gone.
    const QString temp = d.t->recordingPath();
    EXPECT_TRUE(temp.endsWith("/Vantry-Teleprompter/talk 2026-12-20 10-11-12.m4a")) << temp.toStdString();
    ASSERT_TRUE(audio.deliver(3));
    // deliver waits for the tap, but the writing may come after it, so the frames are waited for
    // separately: 3 * 4096 = 12288.
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 3 * 4096; }, 60s));
    // A pause closes the input and keeps the file open. Resuming makes a second input that writes
    // on into the same file, hence two inputs opened and 6 * 4096 = 24576 frames.
    d.t->pauseTeleprompterRecording();
    EXPECT_FALSE(d.t->inputRunning());
    EXPECT_TRUE(d.t->recordingFileOpen());
    d.t->resumeTeleprompterRecording();
    ASSERT_TRUE(audio.deliver(3));
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 6 * 4096; }, 60s));
    EXPECT_EQ(audio.opened, 2);

    QString proposed, directory;
    page.savePanel = [&](const QString& dir, const QString& name) {
        directory = dir;
        proposed = name;
        return QString();
    };
    // The file is closed before this returns; the save panel and the move come later, so the test
    // waits for the file to be shown.
    d.t->finishTeleprompterRecording();
    EXPECT_FALSE(d.t->recordingFileOpen());
    ASSERT_TRUE(waitUntil([&] { return !page.revealed.isEmpty(); }, 60s));
    EXPECT_EQ(proposed, "talk 2026-12-20 10-11-12.m4a");
    EXPECT_EQ(directory, QFileInfo(d.doc.fileURL().toLocalFile()).absolutePath());
    // The cancelled panel doesn't throw the take away: it goes to the default folder, with " 2"
    // added because the plain name is taken.
    EXPECT_EQ(page.revealed[0], defaultFolder() + "/talk 2026-12-20 10-11-12 2.m4a");
    EXPECT_EQ(readFile(page.revealed[0]), QByteArray("m4a"));
    EXPECT_EQ(readFile(existing), QByteArray("earlier take"));
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(page.scripts.last(), status("Kept the recording."));
    // Left behind, these files would change the numbering that another test gets in the same
    // folder.
    QFile::remove(page.revealed[0]);
    QFile::remove(existing);
}

TEST(TeleprompterRecording, FinishingWithoutPlayLeavesNothing) {
    Audio audio;
    Page page;
    Doc d;
    page.dialog = startWith("manual", 0, "ask", true);
    d.t->promptTeleprompterRecording();
    d.t->startTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return d.t->recordingArmed(); }, 60s));
    // Finished while armed but not played: neither an input nor a file was opened, so there is
    // nothing to save or to remove.
    d.t->finishTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return page.scripts.last() == status("Nothing was recorded."); }, 60s));
    EXPECT_FALSE(d.t->recordingArmed());
    // Finishing uses up the permission, so another take needs another prompt.
    EXPECT_FALSE(d.t->takeAuthorized());
    EXPECT_TRUE(page.revealed.isEmpty());
    EXPECT_EQ(audio.opened, 0);

    // Played, but nothing reached the file: no file either.
    armAndPlay(d, page);
    // No buffer is delivered in this part. The file exists because opening the writer made it, and
    // finishing has to remove it as it holds no frames.
    const QString temp = d.t->recordingPath();
    EXPECT_TRUE(QFileInfo::exists(temp));
    d.t->finishTeleprompterRecording();
    EXPECT_FALSE(QFileInfo::exists(temp));
    // Two, because the first half of this test has already sent the same message once.
    ASSERT_TRUE(waitUntil([&] { return page.count(status("Nothing was recorded.")) == 2; }, 60s));
}

TEST(TeleprompterRecording, FailuresToStartAndToWriteAreReported) {
    clearRecordingDefaults();
    Audio audio;
    Page page;
    Doc d;
    // No usable input: the take is disarmed and the page told.
    audio.format = {0, 0, platform::AudioSampleFormat::Float32};
    page.dialog = startWith("manual", 0, "ask", true);
    d.t->promptTeleprompterRecording();
    d.t->startTeleprompterRecording();
    // Arming succeeds even without a usable input, as the input is not opened until the take is
    // played.
    ASSERT_TRUE(waitUntil([&] { return d.t->recordingArmed(); }, 60s));
    d.t->resumeTeleprompterRecording();
    // Disarmed before resume returns, while the messages to the page may come later and are waited
    // for.
    EXPECT_FALSE(d.t->recordingArmed());
    ASSERT_TRUE(waitUntil([&] { return page.count(kFailed) == 1; }, 60s));
    EXPECT_EQ(page.count(status("Vantry couldn't start the recording.")), 1);

    // The encoder cannot open: the same, and nothing left behind.
    audio.format = {44100, 1, platform::AudioSampleFormat::Int16};
    page.writes.failOpen = true;
    // The failed take used up its permission, so the prompt is answered again before the next
    // attempt.
    d.t->promptTeleprompterRecording();
    d.t->startTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return d.t->recordingArmed(); }, 60s));
    d.t->resumeTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return page.count(kFailed) == 2; }, 60s));
    // The take failed before a writer existed, so no temporary file may remain.
    EXPECT_TRUE(filesIn(platform::privateTempFolder() + "/Vantry-Teleprompter").isEmpty());

    // A write that fails is not reported as saved.
    page.writes.failOpen = false;
    // The first of the three buffers is written and the rest fail, so the file is good but
    // incomplete.
    page.writes.failAfter = 1;
    armAndPlay(d, page);
    ASSERT_TRUE(audio.deliver(3));
    ASSERT_TRUE(waitUntil([&] { return page.writes.written == 1; }, 60s));
    d.t->pauseTeleprompterRecording();
    const QString chosen = scratchDir() + "/mine.m4a";
    writeFile(chosen, "older");
    page.savePanel = [&](const QString&, const QString&) { return chosen; };
    d.t->finishTeleprompterRecording();
    // The part that was written is still put in the chosen place. Just the message differs, so the
    // reader isn't told that the whole take was saved.
    ASSERT_TRUE(waitUntil([&] { return page.scripts.last().contains("Part of the recording could not be written"); }, 60s));
    EXPECT_EQ(readFile(chosen), QByteArray("m4a"));  // the place confirmed in the panel is replaced
    EXPECT_EQ(page.count(status("Saved the recording.")), 0);
}

TEST(TeleprompterRecording, AVanishedDeviceKeepsWhatWasWritten) {
    clearRecordingDefaults();
    Audio audio;
    Page page;
    Doc d("vanish.md");
    armAndPlay(d, page);
    ASSERT_TRUE(audio.deliver(2));
    // Stops the input behind the teleprompter's back, as a pulled cable would. The loss comes to
    // light at the resume below, when a new input can't be started.
    audio.last.load()->stop();  // unplugged mid-take
    audio.format = {};          // and no input left
    d.t->resumeTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return !page.revealed.isEmpty(); }, 60s));
    // The two buffers written before the loss, 8192 frames, are enough to keep the take, unlike a
    // start that fails before anything was written.
    EXPECT_EQ(page.writes.frames, 2 * 4096);
    // Just the start of the name is compared, since a number may follow when the name is already
    // taken.
    EXPECT_TRUE(page.revealed[0].startsWith(defaultFolder() + "/vanish 2026-12-20")) << page.revealed[0].toStdString();
    EXPECT_EQ(page.count(kFailed), 1);
    EXPECT_FALSE(d.t->recordingFileOpen());
    EXPECT_FALSE(d.t->takeAuthorized());
    QFile::remove(page.revealed[0]);
}

TEST(TeleprompterRecording, TheChosenFolderTakesTheFileUnderAFreeName) {
    clearRecordingDefaults();
    Audio audio;
    Page page;
    Doc d("notes.md");
    const QString folder = QFileInfo(scratchDir("chosen")).absoluteFilePath();
    writeFile(folder + "/notes 2026-12-20 10-11-12.m4a", "keep me");
    page.folderPanel = [&] { return folder; };
    page.dialog = [&](QDialog& dialog) {
        // The click opens the folder panel, answered above with folder. The pop-up must then
        // switch to "folder" by itself and show the folder's own name.
        dialog.findChild<QPushButton*>("chooseFolder")->click();
        EXPECT_EQ(dialog.findChild<QComboBox*>("7404")->currentData().toString(), "folder");
        EXPECT_EQ(dialog.findChild<QComboBox*>("7404")->currentText(), QFileInfo(folder).fileName());
        return int(QDialog::Accepted);
    };
    d.t->promptTeleprompterRecording();
    EXPECT_EQ(defaults().stringForKey("VTTeleprompterRecordingSaveMode"), "folder");
    // Read back from the stored defaults, not from the dialog, so it shows that the choice would
    // outlast this document.
    EXPECT_EQ(VTTeleprompter::resolvedRecordingFolder(), folder);
    d.t->startTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return d.t->recordingArmed(); }, 60s));
    d.t->resumeTeleprompterRecording();
    ASSERT_TRUE(audio.deliver(3));
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 3 * 4096; }, 60s));
    // No save panel is asked in this mode. Had it been, its empty answer would have sent the take
    // to the default folder and the path below would differ.
    d.t->finishTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return !page.revealed.isEmpty(); }, 60s));
    EXPECT_EQ(page.revealed[0], folder + "/notes 2026-12-20 10-11-12 2.m4a");
    EXPECT_EQ(readFile(folder + "/notes 2026-12-20 10-11-12.m4a"), QByteArray("keep me"));
    EXPECT_EQ(page.scripts.last(), status("Saved the recording."));

    // A folder that went away: the save panel instead.
    QDir(folder).removeRecursively();
    // The stored choice is still there, but a folder that no longer exists resolves to nothing.
    EXPECT_EQ(VTTeleprompter::resolvedRecordingFolder(), QString());
    clearRecordingDefaults();
}

TEST(TeleprompterRecording, ClosingTheWindowKeepsTheTakeAndShowsIt) {
    Audio audio;
    Page page;
    // Made on the heap so that closing and destroying are separate steps, each of which is
    // checked.
    auto* doc = new MarkdownDocument;
    doc->setFileURL(QUrl::fromLocalFile(writeFile(scratchDir() + "/closing.md", "x")));
    VTTeleprompter* t = VTTeleprompter::forDocument(doc);
    page.dialog = startWith("manual", 0, "ask", true);
    t->promptTeleprompterRecording();
    t->startTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return t->recordingArmed(); }, 60s));
    t->resumeTeleprompterRecording();
    ASSERT_TRUE(audio.deliver(3));
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 3 * 4096; }, 60s));
    doc->close();
    // Checked without waiting: the take must be in its place by the time close returns, as the
    // document may be destroyed straight afterwards.
    ASSERT_EQ(page.revealed.size(), 1);
    EXPECT_TRUE(page.revealed[0].startsWith(defaultFolder() + "/closing 2026-12-20")) << page.revealed[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(page.revealed[0]));
    QFile::remove(page.revealed[0]);
    delete doc;
    // The destructor must find the take already handled and not keep or show it a second time.
    EXPECT_EQ(page.revealed.size(), 1);
}

// ---- Voice following ----

TEST(FollowVoice, TranscriptsGoToThePageAndRequestsRenew) {
    // The fakes come before the document, so they are destroyed after it and the teleprompter can
    // still stop its input and request through them.
    Audio audio;
    Speech speech;
    Page page;
    page.answers = {{kStartCheck, "true"}, {kAcceptPrefix, "true"}};
    Doc d;
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    EXPECT_TRUE(d.t->followingVoice());
    // The page is asked first whether it can follow. It is told that listening has begun after it
    // agreed and a request exists.
    EXPECT_EQ(page.scripts, QStringList({kStartCheck, kListening}));
    ASSERT_EQ(speech.requests.size(), 1u);
    ASSERT_TRUE(audio.deliver(2));
    EXPECT_EQ(speech.requests[0]->appended, 2);

    speech.requests[0]->report(platform::SpeechResult{"four score and \"seven\"", false}, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return page.count(kAcceptPrefix) == 1; }, 60s));
    // The quotes inside the transcript arrive escaped. Put in raw, they would end the string early
    // and run spoken words as script.
    EXPECT_EQ(page.scripts.last(), kAcceptPrefix + "\"four score and \\\"seven\\\"\")");
    // A final result starts a fresh request after the reset.
    speech.requests[0]->report(platform::SpeechResult{"four score and seven years", true}, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return speech.requests.size() == 2; }, 60s));
    EXPECT_TRUE(speech.requests[0]->cancelled);
    // The page's transcript is reset before listening goes on, because the new request starts its
    // text from the beginning.
    EXPECT_EQ(page.scripts.mid(page.scripts.size() - 2), QStringList({kReset, kListening}));
    // Reports of the old request change nothing.
    speech.requests[0]->report(platform::SpeechResult{"late", false}, std::nullopt);
    testsupport::spin(30ms);
    // Two are the partial and the final result of the first request. The late report adds none, so
    // a replaced request can't move the page.
    EXPECT_EQ(page.count(kAcceptPrefix), 2);

    // A page that answers anything but "true" ends following.
    page.answers = {{kAcceptPrefix, "false"}};
    speech.requests[1]->report(platform::SpeechResult{"years ago", false}, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !d.t->followingVoice(); }, 60s));
    EXPECT_EQ(page.scripts.last(), kStop);
    EXPECT_FALSE(d.t->inputRunning());
    EXPECT_TRUE(page.alerts.isEmpty());
}

// The real recogniser on real speech: a sentence spoken by espeak-ng, read from a WAV file as
// if from the microphone, reaches the page's follow-voice module as JSON string literals.
TEST(FollowVoice, SpokenEnglishReachesThePage) {
    const QString wav = scratchDir("speech") + "/sentence.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-s", "120", "-w", wav, "the weather is nice today"});
    ASSERT_TRUE(espeak.waitForFinished(testsupport::kEndsWithinMillis) && espeak.exitCode() == 0) << "espeak-ng could not speak";
    const QLocale before;
    // The recogniser is picked by the default locale, so the machine's own setting must not decide
    // this test. The old default, copied above, is put back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    platform::setAudioInputFactory([wav] { return platform::makeFileAudioInput(wav); });
    Page page;
    page.answers = {{kStartCheck, "true"}, {kAcceptPrefix, "true"}};
    {
        // The document ends with this block, before the input factory is taken away.
        Doc d;
        d.t->toggleFollowVoice();
        // One of these words is enough, as recognition may mishear the rest. The script's end is
        // checked too, so just a complete string literal counts.
        const QStringList spoken = {"weather", "nice", "today"};
        const bool heard = waitUntil(
            [&] {
                for (const QString& script : page.scripts) {
                    if (!script.startsWith(kAcceptPrefix) || !script.endsWith("\")")) continue;
                    for (const QString& word : spoken)
                        if (script.contains(word)) return true;
                }
                return false;
            },
            // pocketsphinx on the sentence takes seconds; in the sanitizer build beside a full
            // parallel run of the suites it has taken over a minute.
            180s);
        EXPECT_TRUE(heard) << page.scripts.join("\n").toStdString();
        EXPECT_TRUE(page.alerts.isEmpty()) << page.alerts.join("\n").toStdString();
        // The test on following matters: if it had already ended by itself, this toggle would
        // start it again.
        if (d.t->followingVoice()) d.t->toggleFollowVoice();
        EXPECT_FALSE(d.t->followingVoice());
    }
    platform::setAudioInputFactory({});
    QLocale::setDefault(before);
}

TEST(FollowVoice, EveryFiftySecondsTheRequestIsRenewedAndLateErrorsRenewToo) {
    Audio audio;
    Speech speech;
    Page page;
    page.answers = {{kStartCheck, "true"}};
    Doc d;
    // Switched on before following starts, so that the renewal is scheduled on the clock that the
    // test moves by hand.
    platform::setTestClockEnabled(true);
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    // One millisecond short of the renewal nothing may change; the single step after it must
    // renew.
    platform::advanceTestClock(VTTeleprompter::kRenewalMs - 1);
    EXPECT_EQ(speech.requests.size(), 1u);
    platform::advanceTestClock(1);
    ASSERT_EQ(speech.requests.size(), 2u);
    EXPECT_EQ(page.count(kReset), 1);
    // Lets the second request run for a while before its error. An error this late renews the
    // request, while one straight after the start stops following, as the next test shows.
    platform::advanceTestClock(11000);
    speech.requests[1]->report(std::nullopt, platform::SpeechError{"pocketsphinx", -1, "decoder"});
    ASSERT_TRUE(waitUntil([&] { return speech.requests.size() == 3; }, 60s));
    EXPECT_TRUE(d.t->followingVoice());
    d.t->toggleFollowVoice();
    EXPECT_FALSE(d.t->followingVoice());
    // The renewal is the teleprompter's only delayed call; the document's own may be pending.
    EXPECT_EQ(platform::testClockPendingCount(d.t), 0);
    // The clock is shared by the whole process, so later tests would otherwise wait for timers
    // that don't run.
    platform::setTestClockEnabled(false);
}

TEST(FollowVoice, FailuresStopAndShowASheet) {
    const QString stopped = "Speech recognition stopped. Start Follow Voice again to resume.";
    // Each row breaks one thing and leaves the others in order, so the alert can come from just
    // that cause. The expected text is title and message joined by " | ", as Page records them; a
    // recogniser error adds its message, then its domain and code in brackets.
    struct Case {
        const char* name;
        bool supported;
        bool usableInput;
        QString startCheck;
        bool earlyError;
        QString alert;
    } cases[] = {
        {"unsupported language", false, true, "true", false,
         "Follow Voice | On-device speech recognition is unavailable for your current language."},
        {"horizontal page", true, true, "false", false,
         "Follow Voice | Open a vertically scrolling preview and position the script where you want to start reading."},
        {"no microphone", true, false, "true", false, "Follow Voice | No microphone input is available."},
        {"early error", true, true, "true", true, "Follow Voice | " + stopped + "\nbad model (pocketsphinx -3)"},
    };
    for (const Case& c : cases) {
        Audio audio;
        // Has to be set before following starts, as the format is read when the input is created.
        if (!c.usableInput) audio.format = {};
        Speech speech;
        speech.supported = c.supported;
        Page page;
        page.answers = {{kStartCheck, c.startCheck}};
        Doc d;
        d.t->toggleFollowVoice();
        if (c.earlyError) {
            ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s)) << c.name;
            // Reported as soon as the request exists, so it counts as a failure to start and not
            // as one to renew after.
            speech.requests[0]->report(std::nullopt, platform::SpeechError{"pocketsphinx", -3, "bad model"});
        }
        ASSERT_TRUE(waitUntil([&] { return !page.alerts.isEmpty(); }, 60s)) << c.name;
        EXPECT_EQ(page.alerts, QStringList({c.alert})) << c.name;
        EXPECT_FALSE(d.t->followingVoice()) << c.name;
        EXPECT_FALSE(d.t->inputRunning()) << c.name;
    }
    // Another window in front once "permission" came: stops without a word.
    Audio audio;
    Speech speech;
    Page page;
    // Permission can arrive while the reader is at another window; following must not begin there
    // out of sight.
    page.front = false;
    Doc d;
    const quint64 before = d.t->voiceGeneration();
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return !d.t->followingVoice(); }, 60s));
    // The generation moves by two over the start and the stop. Answers that belong to an older
    // number can be told apart and dropped.
    EXPECT_EQ(d.t->voiceGeneration(), before + 2);
    EXPECT_TRUE(page.alerts.isEmpty());
    EXPECT_EQ(page.count(kStartCheck), 0);
}

TEST(FollowVoice, ThePageStartsListeningOnlyAfterTheReaderAgreesOncePerDocument) {
    Audio audio;
    Speech speech;
    Page page;
    page.answers = {{kStartCheck, "true"}};
    Doc d;
    page.confirmAnswer = false;
    // This route, taken by the page, asks the reader first; toggleFollowVoice, used directly
    // elsewhere, doesn't.
    d.t->toggleFollowVoiceFromPreview();
    ASSERT_TRUE(waitUntil([&] { return page.confirmations == 1; }, 60s));
    testsupport::spin(30ms);
    EXPECT_FALSE(d.t->followingVoice());
    // The refusal comes before the microphone is opened, not after.
    EXPECT_EQ(audio.opened, 0);
    page.confirmAnswer = true;
    d.t->toggleFollowVoiceFromPreview();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    d.t->toggleFollowVoiceFromPreview();  // stopping needs no question
    ASSERT_TRUE(waitUntil([&] { return !d.t->followingVoice(); }, 60s));
    d.t->toggleFollowVoiceFromPreview();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    // The refusal was not remembered, so the second start asked again. The agreement was, so the
    // third start didn't ask.
    EXPECT_EQ(page.confirmations, 2);
    // A deferred stop gives way to a newer start or stop.
    d.t->stopFollowingVoiceDeferred();
    // Both toggles run before the deferred stop gets its turn: the first stops following, the
    // second starts it anew. If the queued stop ignored that, it would end the new session.
    d.t->toggleFollowVoice();
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    testsupport::spin(30ms);
    EXPECT_TRUE(d.t->followingVoice());
}

TEST(FollowVoice, StoppingDuringATakeKeepsTheInputForTheRecording) {
    Audio audio;
    Speech speech;
    Page page;
    page.answers = {{kStartCheck, "true"}};
    Doc d;
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    armAndPlay(d, page);
    EXPECT_EQ(audio.opened, 1);  // one input feeds both
    ASSERT_TRUE(audio.deliver(1));
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 4096; }, 60s));
    EXPECT_EQ(speech.requests[0]->appended, 1);
    // Stopping cancels the recognition request but must leave the shared input open, since the
    // take is still writing from it.
    d.t->toggleFollowVoice();
    EXPECT_TRUE(d.t->inputRunning());
    EXPECT_TRUE(speech.requests[0]->cancelled);
    d.t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return d.t->hasVoiceRequest(); }, 60s));
    // The reverse case: the paused take gives up its claim on the input, while voice following
    // still holds one.
    d.t->pauseTeleprompterRecording();
    EXPECT_TRUE(d.t->inputRunning());  // still listening
    d.t->finishTeleprompterRecording();
    ASSERT_TRUE(waitUntil([&] { return !page.revealed.isEmpty(); }, 60s));
    QFile::remove(page.revealed[0]);
}

// ---- The mode and the page modules in a real page ----

namespace {

using testsupport::g_schemes;

// A script that gives no answer in time yields an invalid value, which reads as false, 0 or an
// empty string. Inside waitUntil that just means another try.
QVariant evaluate(platform::WebView* view, const QString& script) {
    return platform::runJavaScriptSync(view, script, 60s).value_or(QVariant());
}

VTPreviewWindow* openPage(const QByteArray& text) {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool frontEnd = true;
    EXPECT_TRUE(frontEnd && g_schemes);
    VTPreviewWindow* window = VTPreviewWindow::open(writeFile(scratchDir() + "/script.md", text));
    if (!window) return nullptr;
    platform::WebView* view = window->webView();
    // Two waits are needed: the scripts being present doesn't show that the document's text has
    // been rendered, which the readiness check after it covers.
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, "typeof Vantry!=='undefined'&&!!document.getElementById('wrapper')&&"
                                                      "typeof Cocoa!=='undefined'").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    return window;
}

// The paragraphs differ just in their numbers, so a transcript with "river number 3" points at one
// of them, and the last line is unlike the rest so that it can mark the end.
QByteArray script() {
    QByteArray text = "# Speech\n\n";
    for (int i = 0; i < 6; ++i)
        text += "Paragraph " + QByteArray::number(i) + " tells of river number " + QByteArray::number(i) +
                " and the boats that sail along it every morning.\n\n";
    return text + "The very last words are here.\n";
}

}  // namespace

TEST(TeleprompterMode, EnteringAnswersExactlyAndLeavesADeckFirst) {
    VTPreviewWindow* window = openPage("# Hi\n\ntext\n");
    ASSERT_TRUE(window);
    MarkdownDocument* doc = window->document();
    VTTeleprompter* t = VTTeleprompter::forDocument(doc);
    // The script has three kinds of answer: "active", the page's own reason for refusing, or
    // "missing" when the module is absent, gives no reason or throws.
    const QString enter =
        "(function(){try{if(!window.Vantry||!Vantry.teleprompter||typeof Vantry.teleprompter.enter!=='function')"
        "return 'missing';if(Vantry.teleprompter.enter())return 'active';return "
        "Vantry.teleprompter.failure||'missing';}catch(e){return 'missing';}})()";
    // "horizontal" has a message of its own; any other refusal shown here, a thrown error's text
    // included, gets the one about the theme. The row that succeeds comes last, because the block
    // after the loop needs the mode to be on.
    const struct {
        const char* answer;
        bool active;
        QString status;
    } cases[] = {
        {"horizontal", false, status("Open a vertically scrolling preview to use Teleprompter.")},
        {"missing", false, status("The teleprompter theme could not be loaded.")},
        {"error: boom", false, status("The teleprompter theme could not be loaded.")},
        {"active", true, QString()},
    };
    for (const auto& c : cases) {
        // A new one for each row, so scripts[0] is the script that this row's toggle sent.
        Page page;
        page.answers = {{enter, c.answer}};
        t->toggleTeleprompter();
        ASSERT_FALSE(page.scripts.isEmpty());
        EXPECT_EQ(page.scripts[0], enter);
        EXPECT_EQ(t->active(), c.active) << c.answer;
        EXPECT_EQ(t->styleLocked(), c.active) << c.answer;
        // A refusal sends the question and a status message; success sends the question alone.
        EXPECT_EQ(page.scripts.size(), c.status.isEmpty() ? 1 : 2) << c.answer;
        if (!c.status.isEmpty()) {
            EXPECT_EQ(page.scripts.last(), c.status);
        }
    }
    {
        // Again: leaves; a reload while on enters again and keeps the lock.
        Page page;
        t->toggleTeleprompter();
        EXPECT_EQ(page.scripts, QStringList({"if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.exit();"}));
        EXPECT_FALSE(t->active());
        EXPECT_FALSE(t->styleLocked());
        page.answers = {{enter, "active"}};
        // A deck and the teleprompter can't share the page, so entering has to switch the deck off
        // first.
        VTDeckRenderState::of(*doc).setDeckActive(true);
        t->toggleTeleprompter();
        EXPECT_FALSE(VTDeckRenderState::of(*doc).deckActive());
        EXPECT_TRUE(t->active());
        // A page that is not entered yet (a new one) is entered again; one entered already is
        // left as it is.
        const QString entered = "(window.Vantry&&Vantry.teleprompter&&typeof Vantry.teleprompter.isActive==="
                                "'function'&&Vantry.teleprompter.isActive())?'entered':'no'";
        page.scripts.clear();
        page.answers = {{entered, "no"}};
        t->documentPageDidFinishLoad();
        EXPECT_EQ(page.scripts,
                  QStringList({entered, "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.enter();"}));
        EXPECT_TRUE(t->styleLocked());
        page.scripts.clear();
        page.answers = {{entered, "entered"}};
        t->documentPageDidFinishLoad();
        // Just the question is sent. A second enter here would restart a page that is already set
        // up.
        EXPECT_EQ(page.scripts, QStringList({entered}));
        EXPECT_TRUE(t->active());
        // The page's own exit.
        t->teleprompterDidExit();
        // When the page leaves by itself, the native side has to drop both the mode and the style
        // lock, or the style would stay fixed with nothing on screen to explain it.
        EXPECT_FALSE(t->active());
        EXPECT_FALSE(t->styleLocked());
    }
    window->close();
}

TEST(TeleprompterPage, EnterFollowAndControlsInARealPage) {
    Audio audio;
    Speech speech;
    VTPreviewWindow* window = openPage(script());
    ASSERT_TRUE(window);
    MarkdownDocument* doc = window->document();
    platform::WebView* view = window->webView();
    VTTeleprompter* t = VTTeleprompter::forDocument(doc);
    // Just the prompts are faked here, so no real dialog or panel can hold up the test.
    Page page(false);  // the real page answers

    // Sideways pages refuse, with the message.
    evaluate(view, "document.body.style.writingMode='vertical-rl'");
    t->toggleTeleprompter();
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "(document.getElementById('vt-status-note')||{}).textContent||''")
                                           .toString() == "Open a vertically scrolling preview to use Teleprompter."; },
                          10s));
    EXPECT_FALSE(t->active());
    evaluate(view, "document.body.style.writingMode=''");
    t->toggleTeleprompter();
    ASSERT_TRUE(waitUntil([&] { return t->active(); }, 60s));
    EXPECT_TRUE(evaluate(view, "!!document.getElementById('vt-teleprompter-controls')").toBool());
    EXPECT_EQ(evaluate(view, "document.querySelector('[data-tp=play]').textContent").toString(), "Play");
    // A page load still coming (a late render of the file) would end following and re-enter:
    // follow starts once the shown page has settled with the teleprompter on.
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading() && !doc->isProcessorOperationActive() &&
                                       evaluate(view, "!!(window.Vantry&&Vantry.teleprompter&&"
                                                      "Vantry.teleprompter.isActive())").toBool(); },
                          testsupport::kEndsWithin));

    // Follow voice: the page starts, and the words of a transcript move the place ahead.
    t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return t->hasVoiceRequest(); }, 60s));
    EXPECT_TRUE(evaluate(view, "Vantry.followVoice.listening()").toBool());
    const double before = evaluate(view, "Vantry.followVoice.place()").toDouble();
    speech.requests[0]->report(platform::SpeechResult{"tells of river number 3", false}, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "Vantry.followVoice.place()").toDouble() > before + 30; }, 60s));
    EXPECT_GT(evaluate(view, "(document.scrollingElement||document.documentElement).scrollTop").toDouble(), 0);
    EXPECT_TRUE(t->followingVoice());
    // The last words of the script end following.
    speech.requests[0]->report(platform::SpeechResult{"the very last words are here", false}, std::nullopt);
    // Here the real page decides: at the last words its answer is no longer "true", and that ends
    // following.
    ASSERT_TRUE(waitUntil([&] { return !t->followingVoice(); }, 60s));

    // The controls call the bridge: Record asks for the prompt, Exit leaves.
    evaluate(view, "document.querySelector('[data-tp=record]').click()");
    // The default answer cancels the prompt, so this first click shows that the question is asked
    // while nothing gets armed.
    ASSERT_TRUE(waitUntil([&] { return page.dialogs == 1; }, 60s));
    page.dialog = startWith("scroll", 0, "ask", true);
    evaluate(view, "document.querySelector('[data-tp=record]').click()");
    ASSERT_TRUE(waitUntil([&] { return t->recordingWriting(); }, 60s));  // armed, then play resumed
    EXPECT_TRUE(evaluate(view, "Vantry.teleprompter.isPlaying()").toBool());
    ASSERT_TRUE(audio.deliver(2));
    // Sound passes through the whole chain, from the click in the page to the writer: two buffers,
    // 8192 frames.
    ASSERT_TRUE(waitUntil([&] { return page.writes.frames == 2 * 4096; }, 60s));
    // The button now pauses, and pausing the script pauses the take with it, without ending it.
    evaluate(view, "document.querySelector('[data-tp=play]').click()");
    ASSERT_TRUE(waitUntil([&] { return !t->recordingWriting(); }, 60s));
    evaluate(view, "document.querySelector('[data-tp=exit]').click()");
    ASSERT_TRUE(waitUntil([&] { return !t->active(); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return !page.revealed.isEmpty(); }, 60s));  // the page finished the take
    QFile::remove(page.revealed[0]);
    // Every other script the native side sends runs in the page without throwing.
    for (const QString& call : {kReset, kStop, kListening, kArmed, kFailed,
                                QString("if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.exit();"),
                                kAcceptPrefix + "\"words\")", kStartCheck})
        EXPECT_EQ(evaluate(view, "(function(){try{" + call + ";return 'ok';}catch(e){return String(e);}})()").toString(),
                  "ok")
            << call.toStdString();
    window->close();
}

TEST(TeleprompterPage, StartsAtTheReadingPlaceClosingTheOpaqueContentsMovesAtOnceAndFitsTheWidth) {
    QByteArray text = "# Speech\n\n";
    for (int i = 0; i < 40; ++i)
        text += "Paragraph " + QByteArray::number(i) + " tells of river number " + QByteArray::number(i) + ".\n\n";
    // Three things that don't fit a window by themselves: a word of 300 letters, a code line of
    // 400 and, below, a table of 40 columns. The width check near the end rests on them.
    text += QByteArray(300, 'W') + "\n\n    " + QByteArray(400, 'c') + "\n\n";
    text += "|" + QByteArray("column |").repeated(40) + "\n|" + QByteArray("---|").repeated(40) + "\n|" +
            QByteArray("cell |").repeated(40) + "\n";
    VTPreviewWindow* window = openPage(text);
    ASSERT_TRUE(window);
    platform::WebView* view = window->webView();
    VTTeleprompter* t = VTTeleprompter::forDocument(window->document());
    Page page(false);
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading() && !window->document()->isProcessorOperationActive(); }, 60s));
    // The reader is at paragraph 20, with the contents panel open.
    const QString paragraph = "document.querySelectorAll('#wrapper p')[20]";
    evaluate(view, "window.scrollTo(0, " + paragraph + ".getBoundingClientRect().top + window.scrollY)");
    ASSERT_TRUE(waitUntil([&] { return std::abs(evaluate(view, paragraph + ".getBoundingClientRect().top").toDouble()) < 2; }, 60s));
    // The contents panel is opaque and a key press of Escape closes it.
    QWebEngineView* engine = view->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    // The web view hands the keyboard to an inner widget, its focus proxy, so keys sent to the
    // outer one would miss the page.
    QWidget* keys = engine->focusProxy() ? engine->focusProxy() : engine;
    keys->setFocus();
    ASSERT_TRUE(evaluate(view, "Vantry.toc.show()").toBool());
    EXPECT_EQ(evaluate(view, "var p=getComputedStyle(document.getElementById('vt-toc-panel'));"
                             "p.opacity+' '+p.backgroundColor").toString(), "1 rgb(250, 250, 250)");
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !evaluate(view, "Vantry.toc.showing").toBool(); }, 60s));
    // Opened again after Escape closed it, so that entering the teleprompter has a panel to close.
    ASSERT_TRUE(evaluate(view, "Vantry.toc.show()").toBool());

    t->toggleTeleprompter();
    ASSERT_TRUE(waitUntil([&] { return t->active(); }, 60s));
    EXPECT_FALSE(evaluate(view, "Vantry.toc.showing").toBool());
    // Display must be none at once: a panel merely fading out would still cover the script.
    EXPECT_EQ(evaluate(view, "document.getElementById('vt-toc-panel').style.display").toString(), "none");
    // Paragraph 20 is where the script's first line starts, in the view.
    const double top = evaluate(view, paragraph + ".getBoundingClientRect().top").toDouble();
    const double line = evaluate(view, "parseFloat(getComputedStyle(document.getElementById('wrapper')).paddingTop)").toDouble();
    // The wrapper's top padding is where the first line of the script starts, so the paragraph the
    // reader was at has to sit there, within two pixels. The next check rules out a padding of 0,
    // which would make this one say little.
    EXPECT_NEAR(top, line, 2);
    EXPECT_GT(line, 0);
    // No line is wider than the window.
    EXPECT_TRUE(evaluate(view, "var r=document.scrollingElement;r.scrollWidth<=r.clientWidth+1").toBool())
        << evaluate(view, "document.scrollingElement.scrollWidth+' > '+document.scrollingElement.clientWidth").toString().toStdString();
    // Play moves the script at once; before it the clock stands at nought.
    EXPECT_EQ(evaluate(view, "document.querySelector('.vt-tp-elapsed').textContent").toString(), "Elapsed 0:00");
    const double start = evaluate(view, "document.scrollingElement.scrollTop").toDouble();
    evaluate(view, "document.querySelector('[data-tp=play]').click()");
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, "document.scrollingElement.scrollTop").toDouble() > start; }, 60s));
    evaluate(view, "document.querySelector('[data-tp=exit]').click()");
    ASSERT_TRUE(waitUntil([&] { return !t->active(); }, 60s));
    window->close();
}

// The engine can report one page's finish twice: the second report leaves the entered page as
// it is, the voice following the reader started and the script's place kept.
TEST(TeleprompterPage, APageReportedLoadedAgainKeepsFollowingAndThePlace) {
    Audio audio;
    Speech speech;
    VTPreviewWindow* window = openPage(script());
    ASSERT_TRUE(window);
    platform::WebView* view = window->webView();
    VTTeleprompter* t = VTTeleprompter::forDocument(window->document());
    Page page(false);
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading() && !window->document()->isProcessorOperationActive(); }, 60s));
    t->toggleTeleprompter();
    ASSERT_TRUE(waitUntil([&] { return t->active(); }, 60s));
    // Below the script's first line, between two blocks' tops: entering again would move it.
    const QString top = "document.scrollingElement.scrollTop";
    evaluate(view, "document.scrollingElement.scrollTop=document.querySelectorAll('#wrapper p')[3]"
                   ".getBoundingClientRect().top+document.scrollingElement.scrollTop+7");
    // Read back instead of calculated, since the browser may round or limit the position it was
    // given.
    const double place = evaluate(view, top).toDouble();
    ASSERT_GT(place, 0);
    t->toggleFollowVoice();
    ASSERT_TRUE(waitUntil([&] { return t->hasVoiceRequest(); }, 60s));
    ASSERT_TRUE(evaluate(view, "Vantry.followVoice.listening()").toBool());
    t->documentPageDidFinishLoad();
    // Scripts run in the order asked: the report's question is answered, and what the answer
    // asked of the page is done, before the second of these.
    evaluate(view, "1");
    evaluate(view, "1");
    EXPECT_TRUE(t->followingVoice());
    EXPECT_TRUE(t->hasVoiceRequest());
    EXPECT_TRUE(evaluate(view, "Vantry.followVoice.listening()").toBool());
    // Equal, not merely near: a page left alone doesn't move at all.
    EXPECT_EQ(evaluate(view, top).toDouble(), place);
    // Entering a second time could add another set of controls, so exactly one is expected.
    EXPECT_EQ(evaluate(view, "document.querySelectorAll('#vt-teleprompter-controls').length").toInt(), 1);
    t->toggleFollowVoice();
    t->toggleTeleprompter();
    ASSERT_TRUE(waitUntil([&] { return !t->active(); }, 60s));
    window->close();
}

TEST(ReadingModePage, TheModeChangesWhatTheReaderSeesAndKeepsThePlace) {
    QByteArray text = "# Essay\n\n";
    for (int i = 0; i < 40; ++i)
        text += "Paragraph " + QByteArray::number(i) + " tells of river number " + QByteArray::number(i) +
                " and of the boats that sail along it every morning before the sun is up.\n\n";
    VTPreviewWindow* window = openPage(text);
    ASSERT_TRUE(window);
    platform::WebView* view = window->webView();
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading() && !window->document()->isProcessorOperationActive(); }, 60s));
    VTReadingTools* tools = VTReadingTools::forDocument(window->document());
    // Gives font size, width and line height as one string. A line height of "normal" has no
    // number and becomes 0, so splitting still gives three parts.
    const QString look = "var w=document.getElementById('wrapper'),s=getComputedStyle(w);"
                         "[parseFloat(s.fontSize),w.getBoundingClientRect().width,parseFloat(s.lineHeight)||0].join(' ')";
    const QString paragraph = "document.querySelectorAll('#wrapper p')[20]";
    evaluate(view, "window.scrollTo(0, " + paragraph + ".getBoundingClientRect().top + window.scrollY)");
    ASSERT_TRUE(waitUntil([&] { return std::abs(evaluate(view, paragraph + ".getBoundingClientRect().top").toDouble()) < 2; }, 60s));
    const QStringList before = evaluate(view, look).toString().split(' ');
    ASSERT_EQ(before.size(), 3);

    tools->toggleReadingMode();
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, "Vantry.readingmode.active()").toBool(); }, 60s));
    const QStringList on = evaluate(view, look).toString().split(' ');
    ASSERT_EQ(on.size(), 3);
    // Larger type on a measure of at most 38 of its ems (padding included), the place kept.
    EXPECT_GT(on[0].toDouble(), before[0].toDouble());
    // The limit follows the new type size: at 20 pixels the text may be 38 * 20 = 760 wide, with
    // one more pixel allowed for rounding.
    EXPECT_LE(on[1].toDouble(), 38 * on[0].toDouble() + 1);
    // Larger type on a narrower measure changes the height of all the text above, so the scroll
    // position has to be corrected for the paragraph to stay at the top.
    EXPECT_LT(std::abs(evaluate(view, paragraph + ".getBoundingClientRect().top").toDouble()), 2);

    tools->toggleReadingMode();
    ASSERT_TRUE(waitUntil([&] { return !evaluate(view, "Vantry.readingmode.active()").toBool(); }, 60s));
    // Compared as text, so leaving the mode has to bring back exactly the earlier size, width and
    // line height.
    EXPECT_EQ(evaluate(view, look).toString().split(' '), before);
    window->close();
}
