#pragma once
// The shell's blog-book service over the MarsEdit book generator and dialog. Whether MarsEdit
// is there is the scripting bridge's answer; the default bridge finds it nowhere.
#include "app/importers/MarsEdit/VTMarsEditBooks.h"

class VTMarsEditBookService : public VTMarsEditBooks {
  public:
    bool isMarsEditAvailable() override;
    void fetchBlogs(std::function<void(const QStringList& blogs, const VTError& error)> completion) override;
    std::optional<VTMarsEditBookRequest> runBookDialog(const QStringList& blogs) override;
    bool generateBook(const VTMarsEditBookRequest& request, Progress progress, Completion completion,
                      QString* startError) override;
};
