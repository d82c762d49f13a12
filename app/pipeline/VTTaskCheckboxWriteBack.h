#pragma once
// Task checkboxes ticked in the preview, written back to the file that holds the item: the
// document's source or a file it includes. Each render records which files its boxes may
// write; a toggle from the page is accepted only for those, asks the user's permission (once
// per file, or never) and before changing nested items, then reads, plans and writes the file
// on a worker while the watch ignores the program's own write for 2 s, and updates the page
// (or reverts the box, or re-renders when the file no longer matches the page).
//
// Linux has no file coordination: the worker reads the file again and writes only when the
// new plan has the same change signature as the one the user confirmed. The replacement is
// atomic, keeps the file's permission bits and extended attributes (its text-encoding
// attribute among them) and writes through a symbolic link to its target.
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/core/VTError.h"

class MarkdownDocument;

namespace platform {
class UserDefaults;
}

// An alert of the write-back; answered with the index of the chosen button (-1: none) and
// the state of the suppression check box.
struct VTTaskCheckboxAlert {
    QString message;
    QString informativeText;
    QStringList buttons;
    bool showsSuppressionButton = false;
    QString suppressionTitle;
};

class VTTaskCheckboxWriteBack {
  public:
    // The write-back state of a document, made on first use (any thread).
    static std::shared_ptr<VTTaskCheckboxWriteBack> forDocument(MarkdownDocument& document);
    // The state when one exists (no creation).
    static std::shared_ptr<VTTaskCheckboxWriteBack> existingForDocument(const MarkdownDocument& document);

    // The file a document's checkboxes write: the standardized path of its file URL, or the
    // rendered file of a folder document; "" when there is none.
    static QString taskCheckboxSourcePath(const MarkdownDocument& document);

    // ---- Recording, on the render's thread ----
    void taskCheckboxBeginWritablePathsForRender();
    void taskCheckboxSetRecordIncludes(bool record);
    // True only while recording is on and asked from the recording thread.
    bool taskCheckboxRecordsIncludesForPreview() const;
    void taskCheckboxRecordIncludeAbsolutePath(const QString& absolutePath,
                                               const QString& relativePath = QString());
    QSet<QString> taskCheckboxWritablePaths() const;
    QHash<QString, QString> taskCheckboxRelativePaths() const;

    // ---- A toggle from the page ----
    // Any thread. True when accepted (the rest runs on the main thread).
    bool toggleTaskCheckboxAtIndex(qint64 index, bool checked, const QString& filePath,
                                   const QString& expectedText);
    bool taskCheckboxSheetOpen() const { return m_sheetOpen.load(); }

    // ---- The program's own writes, kept from the watch for 2 s ----
    void taskCheckboxSuppressWatchForPath(const QString& path);
    bool taskCheckboxWatchIsSuppressedForPath(const QString& path) const;
    // The watch's question; false for a document without write-back state.
    static bool watchIsSuppressed(const MarkdownDocument& document, const QString& path);

    // How alerts are shown: the default is a window-modal message box on the document's
    // window (no window: the second button at once). Tests install their own; null restores.
    using AlertPresenter = std::function<void(MarkdownDocument& document, const VTTaskCheckboxAlert&,
                                              std::function<void(int button, bool suppressed)>)>;
    static void setAlertPresenter(AlertPresenter presenter);

    // The page-update script for a box ("file", "index", "checked", "descendants").
    static QString applyDOMScript(const QString& path, qint64 index, bool checked,
                                  bool includeDescendants);

    explicit VTTaskCheckboxWriteBack(MarkdownDocument* document);

  private:
    struct Toggle;
    void perform(std::shared_ptr<Toggle> toggle);
    void confirmPermission(std::shared_ptr<Toggle> toggle, std::function<void(bool)> done);
    void confirmCascade(std::shared_ptr<Toggle> toggle, std::function<void(bool)> done);
    void write(std::shared_ptr<Toggle> toggle);
    void showFailure(const QString& description, std::function<void()> done);
    void present(const VTTaskCheckboxAlert& alert, std::function<void(int, bool)> done);
    void applyDOM(const QString& path, qint64 index, bool checked, bool includeDescendants);
    void revert(std::shared_ptr<Toggle> toggle);
    void finish(bool refresh);
    QStringList suppressionKeys(const QString& path) const;

    MarkdownDocument* m_document;  // owns this state through the registry
    mutable QMutex m_lock;
    QSet<QString> m_writablePaths;
    QHash<QString, QString> m_relativePaths;
    bool m_recordIncludes = false;
    std::thread::id m_recordingThread;
    QHash<QString, quint64> m_suppressTokens;
    std::atomic<bool> m_sheetOpen{false};
};

namespace MultiMarkdown {

// The permission records in the user defaults ("taskCheckboxEditDontAsk",
// "taskCheckboxEditAllowedPaths").
bool taskCheckboxShouldPromptForPath(const QString& path, platform::UserDefaults& defaults);
void taskCheckboxRecordContinueForPath(const QString& path, bool dontAsk,
                                       platform::UserDefaults& defaults);
void taskCheckboxResetAlertsInDefaults(platform::UserDefaults& defaults);

}  // namespace MultiMarkdown

namespace VTTaskCheckboxFiles {

// A text file read for write-back: its text, the encoder that gives its bytes back, and the
// byte-order mark it began with.
struct TextFile {
    QString text;
    QByteArray encoderName;
    QByteArray byteOrderMark;
};
// The file's text in its detected encoding; refused (with a clear error) when the text would
// not give the same bytes back, so that writing can never change anything but the marks.
std::optional<TextFile> read(const QString& path, VTError* error);
// The text in the file's encoding, or nothing when it has characters the encoding lacks.
std::optional<QByteArray> encode(const TextFile& file, const QString& text);
// Replaces the file atomically: a symbolic link is written through to its target (and stays
// a link), the permission bits and extended attributes are kept. The old file stays in place
// on any failure.
bool writeAtomically(const QString& path, const QByteArray& bytes, VTError* error);

}  // namespace VTTaskCheckboxFiles

// The render's stamping of a page: when "convertGithubCheckboxes" is on, the assembled
// Markdown is not empty and the document has a source path, every checkbox of the page is
// stamped with its file, index and text (files read from the assembled Markdown, else from
// disk). Any thread.
QString VTStampTaskCheckboxesInPage(const MarkdownDocument& document, const QString& html,
                                    const QString& assembledMarkdown);
// Makes the processors' task-item conversion the stamping one (once per process).
void VTInstallTaskCheckboxConversion();
