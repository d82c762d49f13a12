// Previews that follow another application (MarsEdit's post, Skim's notes) start from a
// placeholder file in "Watchers"; the blog book collects a MarsEdit blog into one preview.
// MarsEdit and Skim have no Linux versions: the placeholders say so, and the book command
// says MarsEdit is not available unless a MarsEdit service is installed.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include "platform/core/SaveFile.h"
#include <QScreen>
#include <QGuiApplication>

#include "app/document/VTAccessPrompter.h"
#include "app/shell/AppController.h"
#include "app/importers/MarsEdit/VTMarsEditBooks.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"


namespace {

// Succeeds only if opening, writing every byte and committing all succeed, in that order; a short
// write counts as failure and is not committed. The result of mkpath is not checked, because a
// missing folder makes the open fail and its error is the one reported. The why pointer may be
// null and is set on failure only.
bool writePlaceholder(const QString& name, const QString& text, QString* why) {
    QDir().mkpath(AppController::transientFolderPath());
    platform::SaveFile file(QDir(AppController::transientFolderPath()).filePath(name));
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    if (why) *why = file.errorString();
    return false;
}

// There is a single button, so the answer of the alert carries no information and is not looked
// at.
void warn(const QString& message, const QString& informative) {
    VTAlertRequest alert;
    alert.style = VTAlertRequest::Style::Warning;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

}  // namespace

// The placeholder has to be on disk before its URL is opened, so a failed write ends the command
// with a log entry.
void AppController::startMarsEditWatcher() {
    // Linux has no MarsEdit to look for.
    QString why;
    if (!writePlaceholder(QStringLiteral("MarsEdit Preview"), QStringLiteral("#### MarsEdit not found"), &why)) {
        DDLogError(QStringLiteral("Failure to write temporary MarsEdit preview"));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QDir(transientFolderPath()).filePath(QStringLiteral("MarsEdit Preview")));
    // The callback may run after the controller is gone, so it holds a guarded pointer and tests
    // it before use.
    QPointer<AppController> self(this);
    m_documents->openDocument(url, true, [self](const VTShellDocuments::OpenResult& result) {
        if (!self) return;
        if (result.error) {
            self->beep();
            DDLogError(QStringLiteral("[AppController] MarsEdit preview did not open: %1").arg(result.error.message));
        } else if (result.document && !result.wasAlreadyOpen) {
            // Runs only when a new document was opened; when the placeholder was open already, the
            // open panel is left as it is.
            self->closeAnyOpenPanel();
        }
    });
}

// Follows the same steps as startMarsEditWatcher, with its own file name, so both previews can
// exist side by side.
void AppController::startSkimWatcher() {
    QString why;
    if (!writePlaceholder(QStringLiteral("Skim Preview"), QStringLiteral("#### Looking for Skim"), &why)) {
        DDLogError(QStringLiteral("Failure to write temporary Skim preview: %1").arg(why));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QDir(transientFolderPath()).filePath(QStringLiteral("Skim Preview")));
    QPointer<AppController> self(this);
    m_documents->openDocument(url, true, [self](const VTShellDocuments::OpenResult& result) {
        if (!self) return;
        if (result.error) {
            self->beep();
            DDLogError(QStringLiteral("[AppController] Skim preview did not open: %1").arg(result.error.message));
        } else if (result.document && !result.wasAlreadyOpen) {
            self->closeAnyOpenPanel();
        }
    });
}

// Runs as a chain of callbacks: fetch the blogs, ask which book to make, show the progress window,
// generate, then deliver the result. This function returns after the first request, so each later
// step checks again that the controller still exists.
void AppController::newBookFromMarsEditBlog() {
    std::shared_ptr<VTMarsEditBooks> books = m_services.marsEditBooks;
    if (!books || !books->isMarsEditAvailable()) {
        warn(QStringLiteral("MarsEdit Not Available"),
             QStringLiteral("MarsEdit is not running. Please launch MarsEdit and try again."));
        return;
    }
    QPointer<AppController> self(this);
    // Capturing the shared pointer keeps the service alive until the reply is handled, even if the
    // controller or its services are gone by then.
    books->fetchBlogs([self, books](const QStringList& blogs, const VTError& error) {
        // The rest builds widgets and shows alerts, so it is moved to the main thread whichever
        // thread the reply comes on.
        platform::dispatchMainAsync([self, books, blogs, error] {
            if (!self) return;
            if (error) {
                warn(QStringLiteral("Error Communicating with MarsEdit"), error.message);
                return;
            }
            if (blogs.isEmpty()) {
                warn(QStringLiteral("No Blogs Found"),
                     QStringLiteral("No blogs were found in MarsEdit. Please add a blog in MarsEdit and try again."));
                return;
            }
            const std::optional<VTMarsEditBookRequest> request = books->runBookDialog(blogs);
            // No request means that no book was chosen, so this ends without a message.
            if (!request) return;

            // The progress window of this run.
            auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            window->setWindowTitle(QStringLiteral("Generating Book..."));
            window->setFixedSize(400, 100);
            auto* bar = new QProgressBar(window);
            // The coordinates are worked out from the bottom of the 100-pixel window: the bar's
            // top is at 30 and the label's at 63, which puts the text below the bar.
            bar->setGeometry(20, 100 - 50 - 20, 360, 20);
            // Equal limits make QProgressBar show a busy indicator, used until the first usable
            // fraction arrives.
            bar->setRange(0, 0);
            auto* label = new QLabel(QStringLiteral("Fetching posts from MarsEdit..."), window);
            label->setGeometry(20, 100 - 20 - 17, 360, 17);
            window->setProperty("vtWindowLevel", 8);
            window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                window->move(screen->availableGeometry().center() - window->rect().center());
            window->show();
            window->activateWindow();
            // These members name the latest run. Starting another book overwrites them, which is
            // how callbacks of an earlier run can tell that they are out of date.
            self->m_bookProgressWindow = window;
            self->m_bookStatusLabel = label;
            self->m_bookProgressIndicator = bar;
            // Marks this run in the callbacks below and turns null if the window is destroyed, so
            // a late callback does not touch a dead widget.
            QPointer<QWidget> run(window);
            const QString blog = request->blogName;

            auto progress = [self, run](const QString& status, double fraction) {
                platform::dispatchMainAsync([self, run, status, fraction] {
                    // Drops updates that come too late: the window is gone, belongs to an older
                    // run, or was closed. Closing it only stops the updates; the completion below
                    // still delivers the book.
                    if (!self || !run || run != self->m_bookProgressWindow || !run->isVisible()) return;
                    if (self->m_bookStatusLabel)
                        self->m_bookStatusLabel->setText(status.isEmpty() ? QStringLiteral("Processing...") : status);
                    auto* indicator = qobject_cast<QProgressBar*>(self->m_bookProgressIndicator.data());
                    // A fraction outside 0 to 1, such as -1, changes the text alone and leaves the
                    // bar in its present state.
                    if (indicator && fraction >= 0.0 && fraction <= 1.0) {
                        indicator->setRange(0, 1000);
                        // The bar has 1000 steps and the added half rounds to the nearest: 0.4567
                        // gives 456.7, plus 0.5 is 457.2, cut to 457.
                        indicator->setValue(int(fraction * 1000.0 + 0.5));
                    }
                });
            };
            auto completion = [self, run, blog](const std::optional<QString>& markdown, const VTError& failure) {
                platform::dispatchMainAsync([self, run, blog, markdown, failure] {
                    if (!self) return;
                    if (run) {
                        run->close();
                        run->deleteLater();
                    }
                    // Clears the members only if they still belong to this run, so that finishing
                    // an old run does not cut off the window of a newer one.
                    if (run == self->m_bookProgressWindow) {
                        self->m_bookProgressWindow = nullptr;
                        self->m_bookStatusLabel = nullptr;
                        self->m_bookProgressIndicator = nullptr;
                    }
                    // Tested before the text, so a run that reports both a failure and some
                    // Markdown counts as failed.
                    if (failure) {
                        warn(QStringLiteral("Error Generating Book"),
                             failure.message.isEmpty()
                                 ? QStringLiteral("An unknown error occurred while generating the book.")
                                 : failure.message);
                        return;
                    }
                    // A missing result and an empty one are treated the same and lead to the same
                    // warning.
                    const QString book = markdown.value_or(QString());
                    if (book.isEmpty()) {
                        warn(QStringLiteral("No Content Generated"),
                             QStringLiteral("The book generation completed but produced no content. This might mean "
                                            "there are no posts matching your criteria, or there was an issue "
                                            "retrieving posts from MarsEdit."));
                        return;
                    }
                    // The length is counted in UTF-16 units, not bytes. A book up to the limit
                    // opens as a temporary preview; a longer one must be saved to a file first and
                    // is opened from there.
                    if (book.size() <= kMaxPreviewedBookLength) {
                        QPointer<AppController> later(self);
                        // Queued once more so that the preview is made after this callback has
                        // returned; the controller is therefore guarded and tested again.
                        platform::dispatchMainAsync([later, blog, book] {
                            if (later)
                                later->tempFileWithText(book, QStringLiteral("%1 Book").arg(blog), QString(),
                                                        QString(), true);
                        });
                        return;
                    }
                    VTSavePanelRequest save;
                    save.title = QStringLiteral("Save MarsEdit Book");
                    save.nameFieldValue = QStringLiteral("%1 Book.md").arg(blog);
                    save.allowedExtensions = {QStringLiteral("md"), QStringLiteral("markdown"),
                                              QStringLiteral("mdown"), QStringLiteral("txt")};
                    save.extensionHidden = true;
                    QString path = self->runSavePanel(save);
                    // Cancelling the save panel discards the generated book without a message.
                    if (path.isEmpty()) return;
                    // Adds the extension only where there is none: notes becomes notes.md, while
                    // notes.txt is kept.
                    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".md");
                    platform::SaveFile file(path);
                    const QByteArray bytes = book.toUtf8();
                    // The document is opened only after the commit has succeeded, so it is read
                    // from the finished file.
                    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                        const QString why = file.errorString();
                        warn(QStringLiteral("Error Saving Book"),
                             why.isEmpty() ? QStringLiteral("Failed to save the book file.") : why);
                        return;
                    }
                    self->m_documents->openDocument(QUrl::fromLocalFile(path), true, {});
                });
            };
            QString startError;
            // A false result means that generation did not start, so the progress window is closed
            // here and the reason shown.
            if (!books->generateBook(*request, progress, completion, &startError)) {
                DDLogError(QStringLiteral("[MarsEdit Book] Exception starting book generation: %1").arg(startError));
                if (run) {
                    run->close();
                    run->deleteLater();
                }
                warn(QStringLiteral("Error Starting Book Generation"),
                     QStringLiteral("An exception occurred: %1")
                         .arg(startError.isEmpty() ? QStringLiteral("Unknown error") : startError));
            }
        });
    });
}
