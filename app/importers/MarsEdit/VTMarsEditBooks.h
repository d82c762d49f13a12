#pragma once
// What the blog book needs of MarsEdit: whether it runs, its blogs, the dialog that picks a
// blog and the options, and the generator that collects the posts into one Markdown text.
// MarsEdit has no Linux version, so nothing installs this by default and the book command
// says MarsEdit is not available; the generator behind it belongs to the importers.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/core/VTError.h"

struct VTMarsEditBookRequest {
    QString blogName;
    QString postScope;  // "all" or "selected"
    bool includeDrafts = false;
    bool includeTags = false;
    bool includePermalink = false;
    bool pageBreakBeforeH2 = false;
};

class VTMarsEditBooks {
  public:
    // (status text, fraction 0...1); any thread.
    using Progress = std::function<void(const QString& status, double fraction)>;
    // (the book, or an error); any thread.
    using Completion = std::function<void(const std::optional<QString>& markdown, const VTError& error)>;

    virtual ~VTMarsEditBooks() = default;
    virtual bool isMarsEditAvailable() = 0;
    // The blog names, or an error; the completion may run on any thread.
    virtual void fetchBlogs(std::function<void(const QStringList& blogs, const VTError& error)> completion) = 0;
    // Runs the blog dialog modally; nullopt when cancelled.
    virtual std::optional<VTMarsEditBookRequest> runBookDialog(const QStringList& blogs) = 0;
    // Starts one generation (a new generator each time); false when it could not start.
    virtual bool generateBook(const VTMarsEditBookRequest& request, Progress progress,
                              Completion completion, QString* startError) = 0;
};
