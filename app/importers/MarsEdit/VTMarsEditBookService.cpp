/*
 * Connects the service interface to the MarsEdit generator and dialog by means of two small
 * delegates. One keeps what the user chose in the modal dialog, and the other passes generator
 * progress to a plain callback. The service itself holds no state: fetching and generating create
 * a new generator per call, so runs do not share a converter or a delegate.
 */
#include "app/importers/MarsEdit/VTMarsEditBookService.h"

#include "app/importers/MarsEdit/VTMarsEditBookDialogController.h"
#include "app/importers/MarsEdit/VTMarsEditBookGenerator.h"

namespace {

// Keeps the dialog's answer after it closes. An empty request means cancelled, which is also the
// result when neither callback comes.
struct DialogChoice : VTMarsEditBookDialogControllerDelegate {
    std::optional<VTMarsEditBookRequest> request;
    void marsEditBookDialogControllerDidSelectBlog(VTMarsEditBookDialogController*, const QString& blog,
                                                   const QString& scope, bool drafts, bool tags, bool permalink,
                                                   bool pageBreaks) override {
        request = VTMarsEditBookRequest{blog, scope, drafts, tags, permalink, pageBreaks};
    }
    void marsEditBookDialogControllerDidCancel(VTMarsEditBookDialogController*) override { request.reset(); }
};

struct ProgressRelay : VTMarsEditBookGeneratorDelegate {
    VTMarsEditBooks::Progress progress;
    void marsEditBookGeneratorDidUpdateProgress(VTMarsEditBookGenerator*, const QString& message,
                                                double fraction) override {
        // An empty callback is allowed and drops the update; calling an empty std::function would
        // throw.
        if (progress) progress(message, fraction);
    }
};

}  // namespace

bool VTMarsEditBookService::isMarsEditAvailable() {
    return VTMarsEditBookGenerator::isMarsEditAvailable();
}

void VTMarsEditBookService::fetchBlogs(std::function<void(const QStringList&, const VTError&)> completion) {
    // The temporary generator is enough here, because the fetch is synchronous and calls the
    // completion before returning.
    VTMarsEditBookGenerator::create()->fetchBlogsWithCompletion(completion);
}

std::optional<VTMarsEditBookRequest> VTMarsEditBookService::runBookDialog(const QStringList& blogs) {
    // Declared before the dialog so that it is destroyed after it; the dialog is handed a bare
    // pointer to it.
    DialogChoice choice;
    VTMarsEditBookDialogController dialog(blogs);
    dialog.setDelegate(&choice);
    dialog.showDialog();
    return choice.request;
}

// Returns true once the run is queued; later failures arrive through the completion, and the start
// error text is left untouched.
bool VTMarsEditBookService::generateBook(const VTMarsEditBookRequest& request, Progress progress,
                                         Completion completion, QString*) {
    const std::shared_ptr<VTMarsEditBookGenerator> generator = VTMarsEditBookGenerator::create();
    auto relay = std::make_shared<ProgressRelay>();
    relay->progress = std::move(progress);
    // The generator keeps a weak reference only, so without the capture in the completion below
    // the relay would die when this function returns, and progress would stop.
    generator->setDelegate(relay);
    // The relay lives as long as the run: the completion holds it.
    generator->generateBookFromBlog(request.blogName, request.postScope, request.includeDrafts, request.includeTags,
                                    request.includePermalink, request.pageBreakBeforeH2,
                                    [relay, completion](const std::optional<QString>& markdown, const VTError& error) {
                                        if (completion) completion(markdown, error);
                                    });
    return true;
}
