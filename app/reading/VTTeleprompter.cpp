/*
 * Runs one document's teleprompter: it switches the mode on in the page, lets speech recognition
 * move the script, and records the microphone to an audio file. Page calls arrive through the
 * window's bridge, and scripts sent back answer asynchronously, so late answers are checked
 * against counters before they count. Voice following and recording share one audio input, whose
 * capture thread reads its targets from a small state under a mutex; file writes run on a serial
 * queue. A take goes in order: the prompt authorises it, start arms it, resume opens the file and
 * writes, pause suspends, finish closes and delivers.
 */
#include "app/reading/VTTeleprompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>
#include <utility>

#include "app/document/VTDeckRenderState.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/reading/VTDeckMode.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"

namespace {

using platform::defaults;

QString tp(const char* key) {
    return teleprompter_localized_string(QString::fromLatin1(key));
}

// The prompt writes these settings. The device is read again when the input opens and the save
// mode when a take is delivered, so both act through the store and not through the page.
const char* const kDeviceKey = "VTTeleprompterRecordingDeviceUID";
const char* const kStartKey = "VTTeleprompterRecordingStart";
const char* const kCountdownKey = "VTTeleprompterRecordingCountdown";
const char* const kSaveModeKey = "VTTeleprompterRecordingSaveMode";
const char* const kEndAtEndKey = "VTTeleprompterRecordingEndAtScriptEnd";
// Holds the folder's absolute path as UTF-8 bytes; storeRecordingFolder writes it and
// resolvedRecordingFolder reads it.
const char* const kFolderKey = "VTTeleprompterRecordingFolderBookmark";
// Not a stored setting: it names the delayed renewal, so that cancelPrevious can withdraw that
// call.
const char* const kRenewKey = "renewVoiceRecognition";

// Answers with text in each case: 'active', the page's own failure word, or 'missing' when the
// script is absent or throws. toggleTeleprompter picks its message from that word.
const char* const kEnterScript =
    "(function(){try{if(!window.Vantry||!Vantry.teleprompter||typeof Vantry.teleprompter.enter!=='function')"
    "return 'missing';if(Vantry.teleprompter.enter())return 'active';return "
    "Vantry.teleprompter.failure||'missing';}catch(e){return 'missing';}})()";
const char* const kExitScript = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.exit();";
const char* const kReenterScript = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.enter();";
const char* const kEnteredCheck =
    "(window.Vantry&&Vantry.teleprompter&&typeof Vantry.teleprompter.isActive==='function'&&"
    "Vantry.teleprompter.isActive())?'entered':'no'";
// The value of the whole expression is the answer. Where the page lacks followVoice it is not
// true, so the caller's comparison with "true" also covers a page without the script.
const char* const kStartCheck = "window.Vantry && Vantry.followVoice && Vantry.followVoice.start()";
const char* const kListening = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.setListening(true);";
// The placeholder takes the transcript as a quoted JSON string. The page's answer decides whether
// following goes on.
const char* const kAccept = "window.Vantry && Vantry.followVoice && Vantry.followVoice.accept(%1)";
const char* const kReset = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.resetTranscript();";
const char* const kStop = "if (window.Vantry && Vantry.followVoice) Vantry.followVoice.stop();";
const char* const kSettings = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.applyRecordingSettings(%1)";
const char* const kArmed = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.sync()";
const char* const kFailed = "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.recordingFailed()";

// Weak pointers keyed by the document's address. The entry has to go when the teleprompter does,
// or a later document at the same address would find a stale one; the destructor sees to that.
QHash<const MarkdownDocument*, QPointer<VTTeleprompter>>& registry() {
    static QHash<const MarkdownDocument*, QPointer<VTTeleprompter>> r;
    return r;
}

// The folder chosen for recordings, held for the whole process.
QString& heldFolder() {
    static QString held;
    return held;
}

// Fits the platform's writer to the interface that the openWriter prompt returns, so a replaced
// prompt can hand out a different writer.
class AACWriter : public VTRecordingFileWriter {
  public:
    explicit AACWriter(std::unique_ptr<platform::AudioFileWriter> w) : m_writer(std::move(w)) {}
    bool write(const platform::AudioBuffer& b, QString* e) override { return m_writer->write(b, e); }
    bool close(QString* e) override { return m_writer->close(e); }
    qint64 framesWritten() const override { return m_writer->framesWritten(); }

  private:
    std::unique_ptr<platform::AudioFileWriter> m_writer;
};

// Moves src to dest, replacing dest only once the new file is complete there: an existing file
// survives every failure.
bool placeReplacing(const QString& src, const QString& dest) {
    if (QFileInfo(src).absoluteFilePath() == QFileInfo(dest).absoluteFilePath()) return true;
    // A rename swaps the file in one step, but it fails between two file systems; the copy below
    // is for that case.
    if (::rename(QFile::encodeName(src).constData(), QFile::encodeName(dest).constData()) == 0) return true;
    // The copy is staged in the destination's own folder, so the last rename stays within one file
    // system. For "talk.m4a" the staged name is like ".talk.m4a.1a2b3c4d", with eight random hex
    // digits against a clash.
    const QString staged = QFileInfo(dest).absolutePath() + QStringLiteral("/.") + QFileInfo(dest).fileName() +
                           QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    if (!QFile::copy(src, staged)) return false;
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(dest).constData()) != 0) {
        QFile::remove(staged);
        return false;
    }
    // The source goes last, once the destination is in place; a failure before this point leaves
    // it where it was.
    QFile::remove(src);
    return true;
}

// Moves src into folder under its own name, or the first free "name 2.m4a", "name 3.m4a", ...
// Never replaces a file. The destination, "" on failure (src then stays where it is).
QString placeUnderFreeName(const QString& src, const QString& folder) {
    const QFileInfo info(src);
    // Everything up to the last dot counts as the name: "a.b.m4a" gives "a.b" and ".m4a", so the
    // second candidate is "a.b 2.m4a".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + base + (n > 1 ? QStringLiteral(" %1").arg(n) : QString()) + suffix;
        // The file already lies in the folder under this name. Without this test the link would
        // fail on the file itself and the take would be renamed to "name 2".
        if (QFileInfo(candidate).absoluteFilePath() == info.absoluteFilePath()) return candidate;
        // A hard link fails on an existing name, so a file that appears meanwhile is never replaced.
        if (::link(QFile::encodeName(src).constData(), QFile::encodeName(candidate).constData()) == 0) {
            ::unlink(QFile::encodeName(src).constData());
            return candidate;
        }
        if (errno == EEXIST) continue;
        // The link can also fail for other reasons, for instance on a file system without hard
        // links. A name that is taken is still passed over before the copy is tried.
        if (QFileInfo::exists(candidate)) continue;
        if (QFile::copy(src, candidate)) {  // QFile::copy never overwrites
            QFile::remove(src);
            return candidate;
        }
        // Neither link nor copy worked for a free name, so a higher number would not help either.
        return QString();
    }
    return QString();
}

}  // namespace

// What the tap reads on the capture thread, under its own lock.
struct VTTeleprompter::TapState {
    // Guards all the fields below. The main thread sets them; the capture thread copies the
    // pointers under the lock and does its work after letting go.
    std::mutex mutex;
    std::shared_ptr<platform::SpeechRequest> request;
    // Buffers go to the file only while this is set. A pause clears it and leaves the target in
    // place, so the same file can go on.
    bool writing = false;
    std::shared_ptr<Target> target;
    std::shared_ptr<platform::SerialQueue> queue;
};

// The open take: touched only on the recording queue, and on the main thread once drained.
struct VTTeleprompter::Target {
    std::unique_ptr<VTRecordingFileWriter> writer;
    // The first failure is kept and later ones do not replace it.
    QString firstError;
    // Filled in when the file is closed; zero there means that there is nothing to deliver.
    qint64 frames = 0;
    // The capture thread may have copied the target just before it was detached and queue a write
    // behind the close. That write sees this flag and does nothing.
    bool closed = false;
};

// ---- Life ----

VTTeleprompter* VTTeleprompter::forDocument(MarkdownDocument* document) {
    // Creates the teleprompter on first use and returns the same one afterwards. It is a child of
    // the document, which therefore deletes it.
    if (!document) return nullptr;
    if (VTTeleprompter* t = registry().value(document)) return t;
    auto* t = new VTTeleprompter(document);
    registry().insert(document, t);
    return t;
}

// Looks up without creating: null when the document has had no teleprompter so far.
VTTeleprompter* VTTeleprompter::existing(const MarkdownDocument* document) {
    return registry().value(document);
}

VTTeleprompter::VTTeleprompter(MarkdownDocument* document)
    : QObject(document), m_document(document), m_tap(std::make_shared<TapState>()) {
    // Following stops first; with that over, closing the take also stops the input. The take is
    // finalized here and now rather than finished, because finishing delivers on a later turn,
    // when the document may be gone.
    connect(document, &MarkdownDocument::documentWillClose, this, [this] {
        stopFollowingVoice();
        finalizeTeleprompterRecording(true);
        releaseVoiceAudio();
    });
}

VTTeleprompter::~VTTeleprompter() {
    // Withdraws the delayed renewal that is still waiting for this object.
    platform::cancelPrevious(this);
    releaseVoiceAudio();
    {
        std::lock_guard lock(m_tap->mutex);
        m_tap->target.reset();
        m_tap->queue.reset();
    }
    m_queue.reset();  // joins the queue's thread after the writes still queued
    // The search goes by value and not by the document's address, and it takes entries whose
    // teleprompter is already gone along with it.
    for (auto it = registry().begin(); it != registry().end();) {
        if (it.value() == this || !it.value()) it = registry().erase(it);
        else ++it;
    }
}

// One set of hooks for all documents, filled on first use; an empty runScript is the sign that the
// defaults are not in yet.
VTTeleprompterPrompts& VTTeleprompter::prompts() {
    static VTTeleprompterPrompts p;
    if (!p.runScript) resetPrompts();
    return p;
}

void VTTeleprompter::resetPrompts() {
    // prompts and resetPrompts call each other. On first use prompts finds runScript empty and
    // calls resetPrompts, which calls prompts for the object; that inner call comes back here, and
    // the flag ends the circle.
    static bool resetting = false;
    if (resetting) return;
    resetting = true;
    VTTeleprompterPrompts& p = prompts();
    resetting = false;
    p.runScript = [](MarkdownDocument& d, const QString& script, std::function<void(const QString&)> done) {
        d.runJavascript(script, std::move(done));
    };
    p.alert = [](QWidget* parent, const QString& message, const QString& informative) {
        VTAlertRequest request;
        request.messageText = message;
        request.informativeText = informative;
        request.style = VTAlertRequest::Style::Warning;
        VTSharedAccessPrompter()->runAlert(request, parent);
    };
    p.confirmListening = [](QWidget* parent) {
        VTAlertRequest request;
        request.messageText = tp("tp.follow");
        request.informativeText = QStringLiteral(
            "The teleprompter asks to listen to the microphone and follow your voice. Speech is "
            "recognised on this computer.");
        request.buttons = {QStringLiteral("Listen"), tp("tp.rec.cancel")};
        // Just the first button, "Listen", counts as consent; any other way of closing the alert
        // is a refusal.
        return VTSharedAccessPrompter()->runAlert(request, parent) == kAlertFirstButtonReturn;
    };
    p.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    p.chooseFolder = [](QWidget*, const QString& prompt, const QString& message) {
        VTOpenPanelRequest request;
        request.message = message;
        request.prompt = prompt;
        request.canChooseFiles = false;
        request.canChooseDirectories = true;
        request.canCreateDirectories = true;
        const VTOpenPanelResult r = VTSharedAccessPrompter()->runOpenPanel(request);
        // An empty path stands for a cancelled panel, and the caller then leaves the stored folder
        // as it is.
        return r.chosen && !r.urls.isEmpty() ? r.urls.first().toLocalFile() : QString();
    };
    p.savePanel = [](QWidget* parent, const QString& title, const QString&, const QString& directory,
                     const QString& name) {
        QFileDialog dialog(parent, title, directory.isEmpty() ? name : directory + QLatin1Char('/') + name,
                           QStringLiteral("MPEG-4 Audio (*.m4a)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("m4a"));
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };
    p.reveal = [](const QString& path) { platform::Workspace::revealFile(path); };
    p.windowIsFront = [](MarkdownDocument& d) {
        QWidget* w = VTPreviewWindow::forDocument(&d);
        if (!w || QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
        // Just after a dialog of ours closes no window may be active yet: that counts as ours.
        QWidget* active = QApplication::activeWindow();
        return !active || active == w;
    };
    p.now = [] { return QDateTime::currentDateTime(); };
    p.openWriter = [](const QString& path, const platform::AudioFormat& input,
                      const platform::AudioFileSettings& settings,
                      QString* error) -> std::unique_ptr<VTRecordingFileWriter> {
        auto writer = platform::AudioFileWriter::open(path, input, settings, error);
        if (!writer) return nullptr;
        return std::make_unique<AACWriter>(std::move(writer));
    };
}

// Asked by the page's handlers and by queued turns before they act: false once the document is
// gone or being torn down, or while the application quits.
bool VTTeleprompter::alive() const {
    return m_document && !m_document->flags().isDeallocating() && !VTApplicationIsTerminating();
}

QWidget* VTTeleprompter::window() const {
    return m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
}

void VTTeleprompter::runScript(const QString& script, std::function<void(const QString&)> done) {
    // The callback still runs when the document is gone, with an empty answer. That equals none of
    // the words the callers wait for.
    if (!m_document) {
        if (done) done(QString());
        return;
    }
    prompts().runScript(*m_document, script, std::move(done));
}

// ---- Window hooks ----

void VTTeleprompter::installInWindow(VTPreviewWindow* window) {
    MarkdownDocument* document = window ? window->document() : nullptr;
    if (!document || !window->bridge()) return;
    VTTeleprompter* t = forDocument(document);
    QPointer<VTTeleprompter> self(t);
    VTPageBridge* bridge = window->bridge();
    // Ties a page function name to a method without arguments. The handler holds a weak pointer,
    // since the bridge may outlast the teleprompter, and the page gets null back whatever happens.
    const auto on = [&](const char* name, void (VTTeleprompter::*fn)()) {
        bridge->setHandler(QString::fromLatin1(name), [self, fn](const QJsonArray&) {
            if (self && self->alive()) (self.data()->*fn)();
            return QJsonValue(QJsonValue::Null);
        });
    };
    on("teleprompterDidExit", &VTTeleprompter::teleprompterDidExit);
    on("toggleFollowVoiceFromPreview", &VTTeleprompter::toggleFollowVoiceFromPreview);
    on("stopFollowingVoice", &VTTeleprompter::stopFollowingVoiceDeferred);
    on("startTeleprompterRecording", &VTTeleprompter::startTeleprompterRecording);
    on("pauseTeleprompterRecording", &VTTeleprompter::pauseTeleprompterRecording);
    on("resumeTeleprompterRecording", &VTTeleprompter::resumeTeleprompterRecording);
    on("finishTeleprompterRecording", &VTTeleprompter::finishTeleprompterRecording);
    // The prompt is modal: it runs on a turn of its own, not inside the page's call.
    bridge->setHandler(QStringLiteral("promptTeleprompterRecording"), [self](const QJsonArray&) {
        platform::dispatchMainAsync([self] {
            if (self && self->alive()) self->promptTeleprompterRecording();
        });
        return QJsonValue(QJsonValue::Null);
    });
    // A new page in the view has a new bridge: the old page's listening ends.
    connect(window->webView(), &platform::WebView::loadStarted, t, [self] {
        if (self) self->stopFollowingVoiceDeferred();
    });
    connect(window->webView(), &platform::WebView::loadFinished, t,
            [self](bool) {
                if (self) self->documentPageDidFinishLoad();
            },
            Qt::QueuedConnection);
    // The window giving up the focus ends listening while an input runs.
    class ResignFilter : public QObject {
      public:
        // Owned by the teleprompter, while the window is held weakly, so either of the two may go
        // first.
        ResignFilter(QWidget* w, VTTeleprompter* t) : QObject(t), m_window(w), m_t(t) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // This asks whether an input runs, not whether following is on. During a plain
            // recording stopFollowingVoice returns at once, so a take goes on when the reader
            // switches to another window.
            if (watched == m_window && event->type() == QEvent::ActivationChange && m_window &&
                !m_window->isActiveWindow() && m_t && m_t->inputRunning())
                m_t->stopFollowingVoice();
            // The event is watched, not consumed: the window still handles its own activation.
            return false;
        }

      private:
        QPointer<QWidget> m_window;
        QPointer<VTTeleprompter> m_t;
    };
    window->installEventFilter(new ResignFilter(window, t));
}

bool VTTeleprompter::performCommand(MarkdownDocument& document, const QString& command) {
    QString name = command;
    // A command may come with a trailing colon: "toggleTeleprompter:" and "toggleTeleprompter" are
    // the same. For unknown names the answer is false and no teleprompter is created.
    if (name.endsWith(u':')) name.chop(1);
    if (name == u"toggleTeleprompter") forDocument(&document)->toggleTeleprompter();
    else if (name == u"toggleFollowVoice") forDocument(&document)->toggleFollowVoice();
    else return false;
    return true;
}

// ---- The mode ----

void VTTeleprompter::toggleTeleprompter() {
    if (!m_document || m_document->isHTML() || !m_document->webView()) return;
    // An active deck is left before the page is asked to enter the teleprompter, so the two modes
    // do not overlap.
    if (VTDeckRenderState::of(*m_document).deckActive()) VTDeckMode::forDocument(m_document)->exitDeck();
    if (m_active) {
        exitTeleprompter();
        return;
    }
    QPointer<VTTeleprompter> self(this);
    runScript(QString::fromLatin1(kEnterScript), [self](const QString& answer) {
        if (!self) return;
        if (answer == u"active") {
            // The mode counts as on once the page has confirmed it, not when it was asked. The
            // style lock and the minimap follow this flag's change.
            self->m_active = true;
            self->setTeleprompterStyleLocked(true);
            self->miniMapPageModeChanged();
            return;
        }
        // "horizontal" has a message of its own. Every other answer, an empty one included, is
        // reported as a theme that did not load.
        const QString text = answer == u"horizontal"
                                 ? QStringLiteral("Open a vertically scrolling preview to use Teleprompter.")
                                 : QStringLiteral("The teleprompter theme could not be loaded.");
        self->showTeleprompterStatus(vtlocalized::lookup(text, QStringLiteral("Localizable"), {}));
    });
}

void VTTeleprompter::exitTeleprompter() {
    if (!m_active) return;
    runScript(QString::fromLatin1(kExitScript));
    // The native side is switched back at once, without waiting for the page. If the page reports
    // its exit through the bridge as well, the same values are set a second time.
    teleprompterDidExit();
}

void VTTeleprompter::teleprompterDidExit() {
    m_active = false;
    setTeleprompterStyleLocked(false);
    miniMapPageModeChanged();
}

void VTTeleprompter::miniMapPageModeChanged() {
    if (auto* map = VTMiniMapController::forWindow(m_document ? VTPreviewWindow::forDocument(m_document) : nullptr))
        map->pageModeChanged();
}

void VTTeleprompter::setTeleprompterStyleLocked(bool locked) {
    // The state is noted even when there is no button to act on; a hidden button keeps its enabled
    // state.
    m_styleLocked = locked;
    if (!m_document) return;
    VTStylePopupButton* button = VTDocumentPreviewStyle::of(*m_document).previewStyleButton();
    if (!button || button->isHidden()) return;
    button->setEnabled(!locked);
}

void VTTeleprompter::showTeleprompterStatus(const QString& message) {
    if (message.isEmpty()) return;
    // The message is passed as a JSON string literal, so quotes or line breaks in a translated
    // text cannot end the script's string early.
    runScript(QStringLiteral("if(window.Vantry&&Vantry.message)Vantry.message.statusBar(%1, 2400, 'teleprompter', 'red')")
                  .arg(VTNSString::jsonStringLiteral(message)));
}

void VTTeleprompter::documentPageDidFinishLoad() {
    if (!m_active || !alive()) return;
    // A page already entered is left as it is: the engine can report one page's finish twice,
    // and entering again would end the voice following the reader started since and move the
    // script to another line. A new page has ended following as its load started.
    QPointer<VTTeleprompter> self(this);
    runScript(QString::fromLatin1(kEnteredCheck), [self](const QString& answer) {
        if (!self || !self->m_active || !self->alive() || answer == u"entered") return;
        // Following belongs to the page that was replaced, so it ends before the new page enters
        // the mode; the script that re-enters does not start it again.
        self->stopFollowingVoice();
        self->runScript(QString::fromLatin1(kReenterScript));
        self->setTeleprompterStyleLocked(true);
    });
}

// ---- Voice following ----

void VTTeleprompter::toggleFollowVoice() {
    if (!m_document) return;
    if (m_following) {
        stopFollowingVoice();
        return;
    }
    // Set before the checks on purpose: followVoiceFailed cleans up through stopFollowingVoice,
    // which does nothing while this is false.
    m_following = true;
    // Each start and each stop raises the counter. With start 1, stop 2 and start 3, a turn queued
    // by the first start still carries 1, finds 3 and gives up, although following is on again.
    const quint64 g = ++m_voiceGeneration;
    m_recognizer = platform::makeDocumentSpeechRecognizer(QLocale());
    // A recognizer that cannot work on this computer is refused, which keeps what the confirmation
    // text promises about where speech is recognised.
    if (!m_recognizer || !m_recognizer->supportsOnDeviceRecognition() || !m_recognizer->isAvailable()) {
        followVoiceFailed(tp("tp.voice.unavailable"));
        return;
    }
    // The desktop asks for neither speech recognition nor the microphone: both answer
    // "granted", each on a later turn of the main queue as a system's answer would come.
    QPointer<VTTeleprompter> self(this);
    const auto current = [self, g] { return self && self->m_following && self->m_voiceGeneration == g; };
    platform::dispatchMainAsync([self, g, current] {
        if (!current()) return;
        platform::dispatchMainAsync([self, g, current] {
            if (!current()) return;
            // The reader may have turned to another window in the meantime. Following then ends
            // without an alert.
            if (!prompts().windowIsFront(*self->m_document)) {
                self->stopFollowingVoice();
                return;
            }
            // The page must agree before the microphone opens; any answer but "true" is reported
            // as the need for a vertical preview.
            self->runScript(QString::fromLatin1(kStartCheck), [self, current](const QString& answer) {
                if (!current()) return;
                if (answer == u"true") self->beginVoiceRequest();
                else self->followVoiceFailed(tp("tp.voice.needVertical"));
            });
        });
    });
}

void VTTeleprompter::toggleFollowVoiceFromPreview() {
    QPointer<VTTeleprompter> self(this);
    platform::dispatchMainAsync([self] {
        if (!self || !self->alive()) return;
        // Page script alone never opens the microphone: the reader agrees once per document.
        if (!self->m_following && !self->m_listeningConfirmed) {
            // The document can be closed while the question is open, so the pointer is tested
            // again before a member is written. A refusal is not remembered: the next request from
            // the page asks again.
            if (!prompts().confirmListening(self->window()) || !self) return;
            self->m_listeningConfirmed = true;
        }
        self->toggleFollowVoice();
    });
}

void VTTeleprompter::stopFollowingVoiceDeferred() {
    // The counter is read when the stop is asked for. If following has been stopped and started
    // again before the turn runs, the numbers differ and the new session is left alone.
    const quint64 g = m_voiceGeneration;
    QPointer<VTTeleprompter> self(this);
    platform::dispatchMainAsync([self, g] {
        if (self && self->m_voiceGeneration == g) self->stopFollowingVoice();
    });
}

void VTTeleprompter::stopFollowingVoice() {
    if (!m_following) return;
    // Cleared before the audio is let go, and the counter raised with it, so that answers still
    // under way find the session over.
    m_following = false;
    ++m_voiceGeneration;
    platform::cancelPrevious(this, QString::fromLatin1(kRenewKey));
    if (recordingWriting()) {
        // The input keeps feeding the recording; only the speech request ends.
        endSpeechRequest();
    } else {
        releaseVoiceAudio();
    }
    m_recognizer.reset();
    runScript(QString::fromLatin1(kStop));
}

void VTTeleprompter::followVoiceFailed(const QString& message) {
    // Stopping comes before the alert, so the microphone is not held open while the reader looks
    // at the message.
    stopFollowingVoice();
    prompts().alert(window(), tp("tp.follow"), message);
}

bool VTTeleprompter::inputRunning() const {
    return m_input && m_input->isRunning();
}

bool VTTeleprompter::ensureInputEngine() {
    // Following and recording both come through here. Whichever is second finds the input running
    // and shares it.
    if (inputRunning()) return true;
    // An input that exists but no longer runs, such as one whose device went away, is dropped
    // before a new one is made.
    stopInputEngine();
    std::unique_ptr<platform::AudioInput> input = platform::makeAudioInput();
    if (!input) return false;
    // An empty or unplugged device's id leaves the system's default input.
    input->selectDevice(defaults().stringForKey(QString::fromLatin1(kDeviceKey)));
    if (!input->format().isUsable()) return false;
    // The callback holds the shared state weakly and never touches the teleprompter itself, which
    // lives on the main thread and may be destroyed while a buffer is being handled.
    std::weak_ptr<TapState> weak = m_tap;
    const bool started = input->start(
        [weak](const platform::AudioBuffer& buffer) {
            std::shared_ptr<TapState> tap = weak.lock();
            if (!tap) return;
            std::shared_ptr<platform::SpeechRequest> request;
            std::shared_ptr<Target> target;
            std::shared_ptr<platform::SerialQueue> queue;
            {
                // The lock is held just long enough to copy three pointers. Recognition and
                // copying happen after it, so the main thread does not wait on audio work and the
                // copied objects stay alive until they are used.
                std::lock_guard lock(tap->mutex);
                request = tap->request;
                if (tap->writing) {
                    target = tap->target;
                    queue = tap->queue;
                }
            }
            if (request) request->append(buffer);
            if (!target || !queue) return;
            // The write happens later on another thread, so it needs bytes of its own rather than
            // the callback's buffer.
            std::optional<platform::AudioBuffer> copy = copyPCMBuffer(buffer);
            if (!copy) return;
            // The block shares ownership of the target, which therefore lives until its last
            // queued write has run.
            queue->async([target, pcm = std::move(*copy)] {
                if (target->closed || !target->writer) return;
                QString error;
                // A failed write does not end the take: later buffers are still tried, and the
                // error comes up when the file is closed.
                if (!target->writer->write(pcm, &error) && target->firstError.isEmpty())
                    target->firstError = error.isEmpty() ? QStringLiteral("write failed") : error;
            });
        },
        4096);
    if (!started) {
        input->stop();
        return false;
    }
    // The member is set once the input has started; an input that failed to start is stopped and
    // dropped above, and m_input stays empty.
    m_input = std::move(input);
    return true;
}

void VTTeleprompter::stopInputEngine() {
    if (!m_input) return;
    m_input->stop();
    m_input.reset();
}

void VTTeleprompter::endSpeechRequest() {
    // The tap lets go first, so no buffer reaches the request once it is cancelled.
    std::shared_ptr<platform::SpeechRequest> request = std::move(m_request);
    m_request.reset();
    {
        std::lock_guard lock(m_tap->mutex);
        m_tap->request.reset();
    }
    if (request) {
        // The request's callbacks reach handleSpeech on a later turn. By then m_request is empty
        // or the id has moved on, so a late result or error of the cancelled request is ignored.
        request->cancel();
        request->endAudio();
    }
}

void VTTeleprompter::releaseVoiceAudio() {
    // This takes the input away from a recording too, which is why stopFollowingVoice asks
    // recordingWriting before it comes here.
    stopInputEngine();
    endSpeechRequest();
}

QList<platform::AudioDeviceEntry> VTTeleprompter::inputAudioDevices() {
    QList<platform::AudioDeviceEntry> list;
    // Devices without an id are left out, because the choice is stored and found again by id.
    for (const platform::AudioDeviceEntry& e : platform::listAudioInputDevices())
        if (!e.uid.isEmpty()) list.append(e);
    return list;
}

void VTTeleprompter::beginVoiceRequest() {
    if (!ensureInputEngine()) {
        followVoiceFailed(tp("tp.voice.noMic"));
        return;
    }
    // Sets this request apart from earlier ones of the same session. The voice counter cannot do
    // that, as it does not change on a renewal.
    const quint64 id = ++m_requestId;
    QPointer<VTTeleprompter> self(this);
    std::shared_ptr<platform::SpeechRequest> request =
        m_recognizer ? m_recognizer->startRequest([self, id](const std::optional<platform::SpeechResult>& result,
                                                             const std::optional<platform::SpeechError>& error) {
              // The result and the error are copied into the block, and all handling moves to the
              // main queue, where the members may be read.
              platform::dispatchMainAsync([self, id, result, error] {
                  if (self) self->handleSpeech(id, result, error);
              });
          })
                     : nullptr;
    if (!request) {
        followVoiceFailed(tp("tp.voice.unavailable"));
        return;
    }
    m_request = request;
    {
        std::lock_guard lock(m_tap->mutex);
        // From here on the capture thread feeds the request. Until then its buffers pass the
        // recognizer by.
        m_tap->request = request;
    }
    runScript(QString::fromLatin1(kListening));
    // handleSpeech measures from here to tell an error right at the start from one after a longer
    // run.
    m_requestStart = platform::absoluteTime();
    // While following goes on, a request is replaced after kRenewalMs at the latest. The id test
    // drops the call if another renewal came first.
    platform::performAfterDelay(this, QString::fromLatin1(kRenewKey), kRenewalMs, [self, id] {
        if (self && self->m_request && self->m_requestId == id) self->renewVoiceRecognition();
    });
}

void VTTeleprompter::handleSpeech(quint64 id, const std::optional<platform::SpeechResult>& result,
                                  const std::optional<platform::SpeechError>& error) {
    QPointer<VTTeleprompter> self(this);
    // Tested before and after each script call, because following may end or the request be
    // renewed while the page is answering.
    const auto current = [self, id] {
        return self && self->m_following && self->m_request && self->m_requestId == id;
    };
    if (!current()) return;
    // Runs once the page has taken the text. A final result leads to a new request, even if an
    // error came with it; a partial result without an error needs nothing more.
    const auto rest = [self, current, result, error] {
        if (!current()) return;
        if (result && result->isFinal) {
            self->renewVoiceRecognition();
        } else if (error) {
            // A late error just renews the request. An early one ends following with an alert;
            // otherwise a recognizer that fails at once would be restarted over and over.
            if (platform::absoluteTime() - self->m_requestStart > kEarlyErrorSeconds) {
                self->renewVoiceRecognition();
            } else {
                self->followVoiceFailed(QStringLiteral("%1\n%2 (%3 %4)")
                                            .arg(tp("tp.voice.stopped"), error->description, error->domain,
                                                 QString::number(error->code)));
            }
        }
    };
    // An error without text has nothing for the page to accept and is handled directly.
    if (!result) {
        rest();
        return;
    }
    runScript(QString::fromLatin1(kAccept).arg(VTNSString::jsonStringLiteral(result->text)),
              [self, current, rest](const QString& answer) {
                  if (!current()) return;
                  // The page refuses text when it no longer follows, so the native side ends as
                  // well, without an alert.
                  if (answer != u"true") {
                      self->stopFollowingVoice();
                      return;
                  }
                  rest();
              });
}

void VTTeleprompter::renewVoiceRecognition() {
    if (!m_following) return;
    platform::cancelPrevious(this, QString::fromLatin1(kRenewKey));
    // The input keeps running through a renewal, so beginVoiceRequest finds it ready. The page
    // forgets the old transcript before the next request can deliver text.
    endSpeechRequest();
    runScript(QString::fromLatin1(kReset));
    beginVoiceRequest();
}

// ---- Recording ----

bool VTTeleprompter::recordingWriting() const {
    // The flag is shared with the capture thread, so even this plain read takes the lock.
    std::lock_guard lock(m_tap->mutex);
    return m_tap->writing;
}

void VTTeleprompter::setWriting(bool on) {
    std::lock_guard lock(m_tap->mutex);
    m_tap->writing = on;
}

void VTTeleprompter::stopEngineUnlessFollowing() {
    // The input is shared: when a recording pauses or ends, it has to stay open for a reader whose
    // voice is still followed.
    if (!m_following) stopInputEngine();
}

platform::SerialQueue& VTTeleprompter::recordingQueue() {
    // Made on first use. Being serial, the queue writes buffers in the order they were queued and
    // runs a close after the writes ahead of it.
    if (!m_queue) {
        m_queue = std::make_shared<platform::SerialQueue>(
            QStringLiteral("com.quenfield.vantry.teleprompter-recording"));
    }
    return *m_queue;
}

QString VTTeleprompter::recordingQueueLabel() const {
    return m_queue ? m_queue->label() : QString();
}

void VTTeleprompter::drainRecordingQueue() {
    // An empty block run synchronously returns after everything queued before it, so all those
    // writes are done.
    if (m_queue) m_queue->sync([] {});
}

void VTTeleprompter::selectPopup(QComboBox* popup, const QVariant& value) {
    if (!popup || popup->count() == 0) return;
    for (int i = 0; i < popup->count(); ++i) {
        const QVariant item = popup->itemData(i);
        // An invalid value looks for an item without data. When nothing matches, the first item is
        // chosen: a stored countdown of 7 is not among 0, 3, 5 and 10 and falls back to the first
        // entry.
        if (value.isValid() ? (item.isValid() && item == value) : !item.isValid()) {
            popup->setCurrentIndex(i);
            return;
        }
    }
    popup->setCurrentIndex(0);
}

QWidget* VTTeleprompter::recordingSettingsView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("recordingSettings"));
    view->setFixedSize(440, 248);
    // Frames are given from the bottom left, as the prompt's layout was drawn.
    const auto place = [](QWidget* w, int x, int y, int width, int height) {
        // Turns a bottom-left position into Qt's top-left one: the label at y 210 with height 20
        // lands at 248 - 210 - 20 = 18 from the top.
        w->setGeometry(x, 248 - y - height, width, height);
    };
    const struct {
        const char* key;
        int y;
    } labels[] = {{"tp.rec.mic", 210}, {"tp.rec.startWith", 168}, {"tp.rec.countdown", 126}, {"tp.rec.save", 84}};
    for (const auto& l : labels) place(new QLabel(tp(l.key), view), 0, l.y, 130, 20);
    const auto popup = [&](int tag, int y, int width) {
        auto* p = new QComboBox(view);
        // The number serves as the object name, by which the prompt and the folder chooser find
        // the control again. A change here has to be made there as well.
        p->setObjectName(QString::number(tag));
        p->setProperty("tag", tag);
        place(p, 140, y, width, 26);
        return p;
    };
    QComboBox* device = popup(7401, 206, 290);
    device->addItem(tp("tp.rec.systemDefault"), QString(QLatin1String("")));
    for (const platform::AudioDeviceEntry& e : inputAudioDevices()) device->addItem(e.name, e.uid);
    const QVariant storedDevice = defaults().objectForKey(QString::fromLatin1(kDeviceKey));
    // With nothing stored the value is invalid. No item here lacks data, so selectPopup falls back
    // to the first entry, the system's default.
    selectPopup(device, storedDevice.isValid() ? QVariant(storedDevice.toString()) : QVariant());

    QComboBox* start = popup(7402, 164, 290);
    start->addItem(tp("tp.rec.autoscroll"), QStringLiteral("scroll"));
    start->addItem(tp("tp.follow"), QStringLiteral("voice"));
    start->addItem(tp("tp.rec.nothingElse"), QStringLiteral("manual"));
    const QString storedStart = defaults().stringForKey(QString::fromLatin1(kStartKey));
    selectPopup(start, storedStart.isEmpty() ? QStringLiteral("scroll") : storedStart);

    QComboBox* countdown = popup(7403, 122, 290);
    countdown->addItem(tp("tp.rec.none"), 0);
    countdown->addItem(tp("tp.rec.sec3"), 3);
    countdown->addItem(tp("tp.rec.sec5"), 5);
    countdown->addItem(tp("tp.rec.sec10"), 10);
    selectPopup(countdown, int(defaults().integerForKey(QString::fromLatin1(kCountdownKey))));

    QComboBox* save = popup(7404, 80, 170);
    save->addItem(tp("tp.rec.ask"), QStringLiteral("ask"));
    // The entry carries the folder's name as long as that folder still exists, and a general title
    // otherwise.
    const QString folder = resolvedRecordingFolder();
    save->addItem(folder.isEmpty() ? tp("tp.rec.chosenFolder") : QFileInfo(folder).fileName(),
                  QStringLiteral("folder"));
    const QString storedMode = defaults().stringForKey(QString::fromLatin1(kSaveModeKey));
    selectPopup(save, storedMode.isEmpty() ? QStringLiteral("ask") : storedMode);

    auto* choose = new QPushButton(tp("tp.rec.chooseEllipsis"), view);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    place(choose, 318, 78, 112, 28);
    QPointer<VTTeleprompter> self(this);
    connect(choose, &QPushButton::clicked, this, [self, choose] {
        // The button passes itself along, so that the chooser can find the popup beside it and
        // update its text.
        if (self) self->chooseTeleprompterRecordingFolder(choose);
    });

    auto* stopAtEnd = new QCheckBox(tp("tp.rec.stopAtEnd"), view);
    stopAtEnd->setObjectName(QStringLiteral("7405"));
    stopAtEnd->setProperty("tag", 7405);
    place(stopAtEnd, 0, 36, 420, 24);
    const QVariant storedEnd = defaults().objectForKey(QString::fromLatin1(kEndAtEndKey));
    // Stopping at the end of the script is on until the reader has stored another choice.
    stopAtEnd->setChecked(storedEnd.isValid() ? storedEnd.toBool() : true);
    return view;
}

void VTTeleprompter::promptTeleprompterRecording() {
    // One take at a time: the prompt does not open while one is armed or its file is open.
    if (m_armed || m_target || !m_document) return;
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("recordingPrompt"));
    dialog.setWindowTitle(tp("tp.rec.title"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(tp("tp.rec.title"), &dialog);
    message->setObjectName(QStringLiteral("message"));
    auto* informative = new QLabel(tp("tp.rec.explain"), &dialog);
    informative->setObjectName(QStringLiteral("informative"));
    informative->setWordWrap(true);
    layout->addWidget(message);
    layout->addWidget(informative);
    QWidget* view = recordingSettingsView(&dialog);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* startButton = buttons->addButton(tp("tp.rec.start"), QDialogButtonBox::AcceptRole);
    startButton->setDefault(true);
    buttons->addButton(tp("tp.rec.cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    QPointer<VTTeleprompter> self(this);
    const int answer = prompts().runDialog(dialog);
    // The dialog runs an event loop of its own, in which the document may close or a take may
    // begin, so every condition is tested again.
    if (!self || answer != QDialog::Accepted || !alive() || m_armed || m_target) return;
    const auto pick = [view](int tag) {
        auto* popup = view->findChild<QComboBox*>(QString::number(tag));
        return popup ? popup->currentData() : QVariant();
    };
    // Guards against a popup that is missing or carries no text: the default is used instead.
    const auto text = [](const QVariant& v, const QString& otherwise) {
        return v.typeId() == QMetaType::QString ? v.toString() : otherwise;
    };
    QString saveMode = text(pick(7404), QStringLiteral("ask"));
    // "Folder" was picked but no usable folder is stored, so one is asked for now. If none
    // results, the take falls back to asking at the end. No sender is passed, as the dialog is
    // over and its popup needs no update.
    if (saveMode == u"folder" && resolvedRecordingFolder().isEmpty()) {
        chooseTeleprompterRecordingFolder(nullptr);
        if (resolvedRecordingFolder().isEmpty()) saveMode = QStringLiteral("ask");
    }
    const QString uid = text(pick(7401), QString(QLatin1String("")));
    const QString start = text(pick(7402), QStringLiteral("scroll"));
    const int countdown = pick(7403).toInt();
    auto* box = view->findChild<QCheckBox*>(QStringLiteral("7405"));
    const bool endAtEnd = box && box->isChecked();

    // Stored before the page is told: its script may start the take, and opening the input reads
    // the device from here.
    defaults().setObject(uid, QString::fromLatin1(kDeviceKey));
    defaults().setObject(start, QString::fromLatin1(kStartKey));
    defaults().setInteger(countdown, QString::fromLatin1(kCountdownKey));
    defaults().setObject(saveMode, QString::fromLatin1(kSaveModeKey));
    defaults().setBool(endAtEnd, QString::fromLatin1(kEndAtEndKey));
    // The take the page may now arm and play; choosing Follow Voice here is the reader's
    // consent to listening as well.
    m_takeAuthorized = true;
    if (start == u"voice") m_listeningConfirmed = true;
    // The page receives compact JSON with sorted keys, for example
    // {"countdown":3,"endAtEnd":1,"start":"voice"}; the checkbox travels as 1 or 0.
    const QJsonObject settings{{"start", start}, {"countdown", countdown}, {"endAtEnd", endAtEnd ? 1 : 0}};
    runScript(QString::fromLatin1(kSettings)
                  .arg(QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))));
}

void VTTeleprompter::startTeleprompterRecording() {
    if (m_armed || m_target) return;
    if (!m_takeAuthorized) {
        DDLogWarn(QStringLiteral("[Teleprompter] Recording start refused: no take was started in the prompt"));
        return;
    }
    // Finishing raises the same counter, so a start that is still waiting for its turn cannot arm
    // a take already ended.
    const quint64 g = ++m_recordingGeneration;
    // No microphone permission on this desktop: granted, answered on a later turn.
    QPointer<VTTeleprompter> self(this);
    platform::dispatchMainAsync([self, g] {
        if (!self || !self->alive() || self->m_recordingGeneration != g || !self->m_takeAuthorized) return;
        // Arming opens neither the microphone nor a file; the page is told to sync, and
        // resumeTeleprompterRecording does the opening.
        self->m_armed = true;
        self->runScript(QString::fromLatin1(kArmed));
    });
}

void VTTeleprompter::resumeTeleprompterRecording() {
    // Without an authorised take that is armed or open, a call from the page has no effect.
    if (!m_takeAuthorized || (!m_armed && !m_target)) return;
    // Both have to hold. If the flag is set but the input has stopped, the code goes on, opens the
    // input again and continues in the same file.
    if (recordingWriting() && inputRunning()) return;
    // The input comes first because the file's settings are taken from its format. Writing is
    // switched on last, when the tap already has its target.
    if (ensureInputEngine() && openRecordingFile()) {
        setWriting(true);
        return;
    }
    recordingCouldNotStart();
}

void VTTeleprompter::recordingCouldNotStart() {
    m_armed = false;
    setWriting(false);
    stopEngineUnlessFollowing();
    QPointer<VTTeleprompter> self(this);
    // The page hears of the failure on a later turn, after the call in which it asked for the
    // recording has returned.
    platform::dispatchMainAsync([self] {
        if (!self) return;
        self->showTeleprompterStatus(tp("tp.rec.couldntStart"));
        self->runScript(QString::fromLatin1(kFailed));
    });
    // What an earlier stretch wrote (the input went away since) is delivered, not left open.
    if (m_target) finishTeleprompterRecording();
    else m_takeAuthorized = false;
}

void VTTeleprompter::pauseTeleprompterRecording() {
    if (!recordingWriting()) return;
    // The flag goes first so that new buffers stay out, and the drain comes last so that the
    // queued ones are on disk. The file stays open for the next resume.
    setWriting(false);
    stopEngineUnlessFollowing();
    drainRecordingQueue();
}

platform::AudioFileSettings VTTeleprompter::fileSettingsForInput(const platform::AudioFormat& input) {
    platform::AudioFileSettings s;
    // Files are mono or stereo: an input with 6 channels is recorded with 2.
    s.channels = std::clamp(input.channels, 1, 2);
    s.sampleRate = 48000;
    // Snaps to a listed rate within 1 Hz: 44099.6 becomes 44100. A rate not in the list, such as
    // 192000, keeps the 48000 set above.
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000})
        if (std::abs(input.sampleRate - rate) <= 1) {
            s.sampleRate = rate;
            break;
        }
    // 64000 bits per second for each channel: 64000 for mono, 128000 for stereo.
    s.bitRate = s.channels * 64000;
    return s;
}

QString VTTeleprompter::teleprompterRecordingName() const {
    // The file's name is preferred, then the display name, then a fixed word, so the recording's
    // name does not begin empty.
    QString name = m_document ? QFileInfo(m_document->fileURL().toLocalFile()).completeBaseName() : QString();
    if (name.isEmpty() && m_document) name = QFileInfo(m_document->displayName()).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("Teleprompter");
    // A slash in a display name would otherwise be read as a folder in the path.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Digits only, the same in every locale.
    const QString stamp = QLocale::c().toString(prompts().now(), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    // Both values are filled in one pass, so a document called "50%2" keeps its name and does not
    // swallow the time.
    return QStringLiteral("%1 %2.m4a").arg(name, stamp);
}

QString VTTeleprompter::teleprompterRecordingFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/Vantry/Teleprompter Recordings");
    // An empty result means that the folder could not be made; keepRecordingAtPath then leaves the
    // take where it is.
    return QDir().mkpath(folder) ? folder : QString();
}

std::optional<platform::AudioBuffer> VTTeleprompter::copyPCMBuffer(const platform::AudioBuffer& buffer) {
    const int bytes = buffer.format.bytesPerSample();
    // No copy is made for a format without a sample size, for an empty buffer, or below for data
    // shorter than its frame count claims; reading on would run past the end.
    if (bytes == 0 || buffer.frames <= 0 || buffer.format.channels <= 0) return std::nullopt;
    // For example, 4096 frames of 2 channels at 4 bytes each need 32768 bytes.
    const qint64 size = buffer.frames * buffer.format.channels * bytes;
    if (buffer.data.size() < size) return std::nullopt;
    platform::AudioBuffer copy;
    copy.format = buffer.format;
    copy.frames = buffer.frames;
    // Built from the raw pointer to force a real copy; assigning the byte array would merely share
    // its storage.
    copy.data = QByteArray(buffer.data.constData(), qsizetype(size));
    return copy;
}

bool VTTeleprompter::openRecordingFile() {
    // A take that was paused goes on in the file it already has.
    if (m_target) return true;
    const platform::AudioFormat input = m_input ? m_input->format() : platform::AudioFormat();
    if (!input.isUsable()) return false;
    // The take is written to a temporary folder and moved when it is finished, so no half-written
    // file shows up among the reader's own.
    const QString folder = platform::privateTempFolder() + QStringLiteral("/Vantry-Teleprompter");
    if (!QDir().mkpath(folder)) {
        DDLogError(QStringLiteral("Teleprompter recording file failed: cannot make %1").arg(folder));
        return false;
    }
    QString path = folder + QLatin1Char('/') + teleprompterRecordingName();
    // Names carry the time to the second, so a second take within the same second gets " 2" added,
    // the next one " 3".
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = folder + QLatin1Char('/') + QFileInfo(teleprompterRecordingName()).completeBaseName() +
               QStringLiteral(" %1.m4a").arg(n);
    QString error;
    std::unique_ptr<VTRecordingFileWriter> writer =
        prompts().openWriter(path, input, fileSettingsForInput(input), &error);
    if (!writer) {
        DDLogError(QStringLiteral("Teleprompter recording file failed: %1").arg(error));
        // A writer that failed to open may have left a file behind.
        QFile::remove(path);
        return false;
    }
    auto target = std::make_shared<Target>();
    target->writer = std::move(writer);
    // Called for its side effect: the queue must exist before m_queue is handed to the tap below.
    recordingQueue();
    m_target = target;
    m_recordingPath = path;
    // Target and queue are published together under the lock. The writing flag is still off, so no
    // buffer is taken until resumeTeleprompterRecording sets it.
    std::lock_guard lock(m_tap->mutex);
    m_tap->target = target;
    m_tap->queue = m_queue;
    return true;
}

void VTTeleprompter::closeRecordingFile() {
    // New buffers are shut out and the target is detached before the close is queued; the close
    // then follows the writes already waiting.
    setWriting(false);
    stopEngineUnlessFollowing();
    std::shared_ptr<Target> target = std::move(m_target);
    m_target.reset();
    {
        std::lock_guard lock(m_tap->mutex);
        m_tap->target.reset();
    }
    qint64 frames = 0;
    if (target) {
        // Queued writes go first; the file is finished on the same queue.
        recordingQueue().sync([target] {
            QString error;
            // The writer is closed even after a failed write, and an error from closing is noted
            // if none came earlier.
            if (target->writer && !target->writer->close(&error) && target->firstError.isEmpty())
                target->firstError = error.isEmpty() ? QStringLiteral("close failed") : error;
            target->frames = target->writer ? target->writer->framesWritten() : 0;
            target->closed = true;
        });
        frames = target->frames;
        if (!target->firstError.isEmpty()) {
            DDLogError(QStringLiteral("Teleprompter recording write failed: %1").arg(target->firstError));
            // Kept beyond the target's life, so the delivery can still say that a write failed.
            if (m_takeError.isEmpty()) m_takeError = target->firstError;
        }
    }
    const QString path = std::exchange(m_recordingPath, QString());
    if (path.isEmpty()) return;
    // The path is put back if audio was written. An empty path afterwards tells the callers that
    // there is no take, and the empty file is removed.
    if (frames > 0) m_recordingPath = path;
    else QFile::remove(path);
}

void VTTeleprompter::finishTeleprompterRecording() {
    // This and the next line run even when there is nothing to finish: a waiting start is called
    // off, and another take needs the prompt again.
    ++m_recordingGeneration;
    m_takeAuthorized = false;
    if (!m_armed && !m_target && m_recordingPath.isEmpty()) return;
    m_armed = false;
    closeRecordingFile();
    // Path and error leave the members before the later turn, so the state is free for another
    // take in the meantime.
    const QString path = std::exchange(m_recordingPath, QString());
    const QString note = std::exchange(m_takeError, QString());
    QPointer<VTTeleprompter> self(this);
    platform::dispatchMainAsync([self, path, note] {
        if (!self) return;
        if (path.isEmpty()) {
            self->showTeleprompterStatus(tp("tp.rec.empty"));
            return;
        }
        self->m_takeError = note;
        self->deliverRecording(path);
        self->m_takeError.clear();
    });
}

void VTTeleprompter::announceDelivered(const QString& message) {
    // A take with a failed write is not reported as saved.
    showTeleprompterStatus(m_takeError.isEmpty() || message != tp("tp.rec.saved") ? message
                                                                                   : tp("tp.rec.writeFailed"));
}

void VTTeleprompter::deliverRecording(const QString& path) {
    // If the chosen folder is gone or the file cannot be placed there, the take is still at its
    // old path and the save panel is offered instead.
    if (defaults().stringForKey(QString::fromLatin1(kSaveModeKey)) == u"folder") {
        const QString folder = resolvedRecordingFolder();
        if (!folder.isEmpty()) {
            const QString placed = placeUnderFreeName(path, folder);
            if (!placed.isEmpty()) {
                announceDelivered(tp("tp.rec.saved"));
                prompts().reveal(placed);
                return;
            }
        }
    }
    presentRecordingSavePanel(path);
}

void VTTeleprompter::presentRecordingSavePanel(const QString& path) {
    QString directory;
    if (m_document && m_document->fileURL().isLocalFile())
        directory = QFileInfo(m_document->fileURL().toLocalFile()).absolutePath();
    QPointer<VTTeleprompter> self(this);
    QString chosen = prompts().savePanel(window(), tp("tp.rec.saveTitle"), tp("tp.rec.saveMessage"), directory,
                                         QFileInfo(path).fileName());
    if (!self) return;
    // Cancelling does not throw the take away: it goes to the application's own recordings folder
    // and is shown there.
    if (chosen.isEmpty()) {
        const QString kept = keepRecordingAtPath(path);
        showTeleprompterStatus(tp("tp.rec.kept"));
        prompts().reveal(kept);
        return;
    }
    // "talk" becomes "talk.m4a"; a name that already has an ending keeps it.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".m4a");
    // Here an existing file is replaced, as the reader named it in the panel; delivery to the
    // fixed folder picks a free name instead.
    if (placeReplacing(path, chosen)) {
        announceDelivered(tp("tp.rec.saved"));
        return;
    }
    const QString kept = keepRecordingAtPath(path);
    showTeleprompterStatus(tp("tp.rec.saveFailed"));
    prompts().reveal(kept);
}

QString VTTeleprompter::keepRecordingAtPath(const QString& path) {
    if (path.isEmpty()) return QString();
    const QString folder = teleprompterRecordingFolder();
    // The result says where the file is now. If it cannot be moved, that is its old path, so the
    // caller can still show it.
    if (folder.isEmpty()) return path;
    const QString placed = placeUnderFreeName(path, folder);
    return placed.isEmpty() ? path : placed;
}

void VTTeleprompter::chooseTeleprompterRecordingFolder(QWidget* sender) {
    const QString path = prompts().chooseFolder(window(), tp("tp.rec.choose"), tp("tp.rec.folderMessage"));
    // Without a sender the folder is stored and no control is updated; a path that is refused
    // changes nothing.
    if (path.isEmpty() || !storeRecordingFolder(path) || !sender) return;
    QWidget* parent = sender->parentWidget();
    // The button and the popup share one parent, so its direct children are enough to search.
    auto* popup = parent ? parent->findChild<QComboBox*>(QStringLiteral("7404"), Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!popup) return;
    const int index = popup->findData(QStringLiteral("folder"));
    if (index >= 0) popup->setItemText(index, QFileInfo(path).fileName());
    selectPopup(popup, QStringLiteral("folder"));
}

bool VTTeleprompter::storeRecordingFolder(const QString& path) {
    const QFileInfo info(path);
    // A relative path would depend on the current directory the next time it is read, so it is
    // refused, as is a path that is not a directory.
    if (path.isEmpty() || !info.isAbsolute() || !info.isDir()) return false;
    const QString canonical = info.absoluteFilePath();
    // Written as bytes because resolvedRecordingFolder reads it back as data. If storing fails,
    // the folder held so far stays.
    if (!defaults().setObject(canonical.toUtf8(), QString::fromLatin1(kFolderKey))) return false;
    heldFolder() = canonical;
    return true;
}

QString VTTeleprompter::resolvedRecordingFolder() {
    const QByteArray stored = defaults().dataForKey(QString::fromLatin1(kFolderKey));
    if (stored.isEmpty()) return QString();
    const QString path = QString::fromUtf8(stored);
    // Checked at every use: a folder that was removed or is not mounted counts as none. The
    // setting stays, so the folder works again once it is back.
    if (!QFileInfo(path).isDir()) return QString();
    heldFolder() = path;
    return path;
}

void VTTeleprompter::finalizeTeleprompterRecording(bool reveal) {
    // Ends a take without questions: unlike finishTeleprompterRecording it works at once, opens no
    // save panel, sends the page no message and moves the file straight to the application's own
    // folder.
    ++m_recordingGeneration;
    m_takeAuthorized = false;
    if (!m_armed && !m_target && m_recordingPath.isEmpty()) return;
    m_armed = false;
    closeRecordingFile();
    const QString path = std::exchange(m_recordingPath, QString());
    // The note about a failed write is dropped, since no message is shown here and it must not
    // carry over into the next take.
    m_takeError.clear();
    if (path.isEmpty()) return;
    const QString kept = keepRecordingAtPath(path);
    if (reveal && !kept.isEmpty()) prompts().reveal(kept);
}
