/*
 * Converts one PDF into one Markdown text and writes it to a file or to standard output. convert()
 * drives the whole run: openPDF() yields an unlocked document, a pool of threads fills one slot
 * per page, and the slots are then joined in page order. Heading sizes are worked out only after
 * that, because they depend on the type sizes of the whole document. Failures and cancellation
 * leave convert() as exceptions, before writeOutput() has touched the target.
 */
#include "PDFScribe/PDFMarkdownConverter.h"

#include "PDFScribe/Log.h"
#include "PDFScribe/MarkdownGenerator.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFPageProcessor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PDFScribe {

PDFMarkdownConverter::PDFMarkdownConverter(std::string pdfPath, std::optional<std::string> outputPath,
                                           std::optional<std::string> assetsPath, double dpi)
    : m_pdfPath(std::move(pdfPath)),
      m_outputPath(std::move(outputPath)),
      m_assetsPath(std::move(assetsPath)),
      m_dpi(dpi) {
    m_options.fastMode = true;
    m_options.dpi = dpi;
}

PDFMarkdownConverter::PDFMarkdownConverter(std::string pdfPath, std::optional<std::string> outputPath,
                                           std::optional<std::string> assetsPath,
                                           ProcessingOptions options)
    : m_pdfPath(std::move(pdfPath)),
      m_outputPath(std::move(outputPath)),
      m_assetsPath(std::move(assetsPath)),
      m_dpi(options.dpi),
      m_options(std::move(options)) {}

// Never returns null: each failure is thrown with its own kind. Whether a password was given is
// judged by the optional, so an empty string is still tried on a locked document.
std::unique_ptr<PDFDocument> PDFMarkdownConverter::openPDF() const {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(m_pdfPath);
    if (!document) throw PDFConversionError(PDFConversionError::Kind::invalidPDF);
    if (document->isLocked()) {
        if (!m_options.password) throw PDFConversionError(PDFConversionError::Kind::passwordRequired);
        if (!document->unlock(*m_options.password))
            throw PDFConversionError(PDFConversionError::Kind::incorrectPassword);
    }
    return document;
}

int pageWorkerCount(int pageCount) {
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. With 16
    // cores, 3 pages get 3 workers and 200 pages get 8.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min({pageCount, cores, 8}));
}

void PDFMarkdownConverter::convert() {
    std::unique_ptr<PDFDocument> document = openPDF();
    const int n = document->pageCount();
    // A page tree poppler cannot count (it claims more pages than the file has objects) reads
    // as no page at all: converted, the document's words would be missing from an empty page.
    if (n <= 0)
        throw PDFConversionError::conversionFailed(
            "no page of this PDF could be read, its list of pages is damaged.");

    // Pages go to a bounded pool; each worker parses its own copy of the document, and the
    // results land in their page's slot, so the output never depends on finishing order.
    std::vector<std::vector<PDFElement>> pages(static_cast<std::size_t>(n));
    // The shared counter hands each page index to exactly one worker, so no two of them write to
    // the same slot of pages.
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::mutex progressLock;
    int done = 0;
    // Runs on whichever worker finished the page. The lock keeps the callbacks from overlapping
    // and makes the count they see rise by one each time; once a callback has returned false, no
    // further one is made.
    const auto pageDone = [&] {
        if (!m_pageProgress) return;
        std::lock_guard<std::mutex> guard(progressLock);
        if (stopped) return;
        if (!m_pageProgress(++done, n)) stopped = true;
    };
    auto work = [&](PDFDocument* own) {
        // Cancellation is looked at between pages, so a page already begun is still finished.
        for (int i = next++; i < n && !stopped; i = next++) {
            // A page that cannot be had leaves its slot empty but still counts as progress, so the
            // count can reach n.
            std::unique_ptr<PDFPage> page = own ? own->page(i) : nullptr;
            if (page) {
                PDFPageProcessor processor(*page, i, m_dpi, m_assetsPath, ProcessingOptions::standard());
                pages[static_cast<std::size_t>(i)] = processor.extractElements();
            }
            pageDone();
        }
    };
    const int workers = pageWorkerCount(n);
    if (workers <= 1) {
        work(document.get());
    } else {
        std::vector<std::unique_ptr<PDFDocument>> copies;
        copies.push_back(std::move(document));
        // A copy that does not open takes no pages: its pages go to the workers that have one.
        for (int w = 1; w < workers; ++w)
            if (std::unique_ptr<PDFDocument> copy = copies.front()->reopened()) copies.push_back(std::move(copy));
        std::vector<std::thread> threads;
        // The threads hold plain pointers into copies, which therefore has to outlive the joins
        // below.
        for (std::size_t w = 1; w < copies.size(); ++w) threads.emplace_back(work, copies[w].get());
        // The calling thread works too, on the first document, so one thread fewer than there are
        // copies is started.
        work(copies.front().get());
        for (auto& t : threads) t.join();
    }
    // Tested after all workers have ended. A false answer for the very last page also discards the
    // result.
    if (stopped) throw PDFConversionError(PDFConversionError::Kind::cancelled);

    std::vector<PDFElement> all;
    for (auto& page : pages)
        for (auto& e : page) all.push_back(std::move(e));
    const FontSizeStatistics stats = analyzeFontSizes(all);
    const std::string basename = fs::path(m_pdfPath).stem().string();
    writeOutput(generateMarkdown(all, stats.headingSizes, m_assetsPath, basename));
}

// Standard output gets a line feed after the text, while a file holds exactly the bytes of
// markdown.
void PDFMarkdownConverter::writeOutput(const std::string& markdown) const {
    if (!m_outputPath) {
        std::cout << markdown << '\n';
        std::cout.flush();
        return;
    }
    const fs::path target(*m_outputPath);
    const fs::path parent = target.parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec)) fs::create_directories(parent);

    // A temporary file in the same folder, renamed over the target: the old file survives any
    // failure.
    std::string tmpl = (parent.empty() ? fs::path(".") : parent).string() + "/." +
                       target.filename().string() + ".XXXXXX";
    // mkstemp writes the name it chose into tmpl, so the rename and the removal below use the real
    // file. For "out.md" the template is "./.out.md.XXXXXX".
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw fs::filesystem_error("Cannot write Markdown file", target,
                                           std::error_code(errno, std::generic_category()));
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < markdown.size()) {
        // write may take fewer bytes than offered, so the loop goes on from what was taken; an
        // interrupted call is simply repeated.
        const ssize_t r = ::write(fd, markdown.data() + written, markdown.size() - written);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else
            written += static_cast<std::size_t>(r);
    }
    const int savedErrno = errno;
    // The content is flushed before the rename gives it the target's name. mkstemp makes a file
    // for its owner alone, hence the wider mode set next.
    if (::fsync(fd) != 0 && ok) ok = false;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) ok = false;
    if (ok) {
        fs::rename(tmpl, target, ec);
        if (!ec) return;
    }
    // A separate error code, so that a failed removal does not overwrite the rename's error
    // reported below.
    std::error_code ignore;
    fs::remove(tmpl, ignore);
    throw fs::filesystem_error("Cannot write Markdown file", target,
                               ec ? ec : std::error_code(savedErrno ? savedErrno : EIO, std::generic_category()));
}

void PDFMarkdownConverter::log(const std::string& message) const {
    if (m_options.showProgress) writeToErrorSink("[pdfscribe] " + message + "\n");
}

// Depends on verbose, not on showProgress, so warnings and progress lines are switched separately.
void PDFMarkdownConverter::logWarning(const std::string& message) const {
    if (m_options.verbose) writeToErrorSink("[pdfscribe] Warning: " + message + "\n");
}

}  // namespace PDFScribe
