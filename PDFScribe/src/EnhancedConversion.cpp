// The enhanced conversion of PDFMarkdownConverter.
#include "PDFScribe/AITextProcessor.h"
#include "PDFScribe/AssetExtractor.h"
#include "PDFScribe/Log.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"
#include "PDFScribe/PDFPageProcessor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

namespace fs = std::filesystem;

namespace PDFScribe {
namespace {

using PageResult = PDFPageProcessor::EnhancedPageResult;

// Results of the page workers in completion order; a page the document cannot deliver
// arrives as an empty value.
class ResultQueue {
  public:
    // Stores the result under the lock but notifies after releasing it, so the woken reader does
    // not at once block on the same mutex.
    void push(std::optional<PageResult> r) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_items.push_back(std::move(r));
        }
        m_ready.notify_one();
    }
    // Blocks until an item arrives; the predicate also covers spurious wakeups. There is no
    // closing signal, so the reader must pop no more often than the workers push, or it waits
    // forever.
    std::optional<PageResult> pop() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_ready.wait(guard, [&] { return !m_items.empty(); });
        std::optional<PageResult> r = std::move(m_items.front());
        m_items.pop_front();
        return r;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::optional<PageResult>> m_items;
};

// Opened in binary mode so the PDF bytes arrive unchanged. A file that cannot be opened gives an
// empty optional, and convertEnhanced then carries on with a null `pdfData`.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

}  // namespace

// Picks OCR text when it is longer than the PDF text by the threshold factor, or when the page has
// almost no text of its own. At threshold 1.2, 250 characters beat 200 since 250 > 240. At
// threshold 3, 101 against 49 fails the first test (147) but passes the second.
bool PDFMarkdownConverter::prefersVisionText(std::size_t pdfLength, std::size_t visionLength,
                                             double threshold) {
    if (visionLength == 0) return false;
    return static_cast<double>(visionLength) > static_cast<double>(pdfLength) * threshold ||
           (visionLength > 100 && pdfLength < 50);
}

// Runs the whole conversion in fixed phases: workers extract pages in parallel, this thread sorts
// them and chooses a text source for each, the optional AI stage corrects the texts, and the
// Markdown is assembled and then previewed or written.
void PDFMarkdownConverter::convertEnhanced() {
    std::unique_ptr<PDFDocument> document = openPDF();
    const int pageCount = document->pageCount();
    int pagesToProcess = pageCount;
    if (m_options.maxPages) {
        // A negative limit counts as none at all.
        const std::int64_t limit = std::max<std::int64_t>(0, *m_options.maxPages);
        // Compared in 64 bits, so a limit beyond the int range is cut to the page count before the
        // cast. A limit of -5 has become 0 by now and processes no pages.
        pagesToProcess = static_cast<int>(std::min<std::int64_t>(pageCount, limit));
    }

    // One read-only copy of the file is shared by every page processor through the shared pointer.
    std::shared_ptr<const std::string> pdfData;
    if (auto bytes = readWholeFile(m_pdfPath)) pdfData = std::make_shared<const std::string>(std::move(*bytes));

    // Must exist before the first result arrives, as the receive loop and updateProgress both use
    // it.
    m_progress = std::make_shared<ProgressTracker>(pagesToProcess);
    m_progress->isEnabled = m_options.showProgress;
    const std::string fileName = fs::path(m_pdfPath).filename().string();
    if (m_options.maxPages && pagesToProcess < pageCount)
        log("Processing " + std::to_string(pagesToProcess) + " of " + std::to_string(pageCount) +
            " page(s) from " + fileName);
    else
        log("Processing " + std::to_string(pagesToProcess) + " page(s) from " + fileName);
    log(std::string("Mode: ") + (m_options.fastMode ? "fast (PDF only)" : "standard (PDF + OCR)"));
    m_progress->setPhase(ProgressTracker::Phase::extraction);

    // Pages go to a bounded pool of workers; each worker parses its own copy of the document
    // (poppler documents are not shared between threads) and keeps its own OCR engine.
    std::vector<PageResult> results;
    int recognised = 0;
    {
        // The queue, counter, lambda and document copies are declared before `threads`, so the
        // threads are destroyed first. If this block is left by an exception, each jthread asks
        // its worker to stop and joins it while everything the worker refers to is still alive.
        ResultQueue queue;
        std::atomic<int> next{0};
        auto work = [&](std::stop_token stop, PDFDocument* own) {
            // The atomic increment hands each page index to exactly one worker, whichever is free
            // next. A worker ends when it draws an index past the last page.
            for (int i = next++; i < pagesToProcess; i = next++) {
                // After a stop request the remaining indexes are still drawn, but each is answered
                // with an empty result instead of being processed.
                if (stop.stop_requested()) {
                    queue.push(std::nullopt);
                    continue;
                }
                std::optional<PageResult> result;
                try {
                    // Both a missing document copy and a missing page lead to a null page, and the
                    // result stays empty.
                    if (std::unique_ptr<PDFPage> page = own ? own->page(i) : nullptr) {
                        PDFPageProcessor processor(*page, i, m_dpi, m_assetsPath, m_options, pdfData);
                        result = processor.process();
                    }
                } catch (const std::exception&) {
                    // A page that cannot be read is left out, like one the document lacks.
                }
                // Every index drawn must produce exactly one push, even after a failure, because
                // the receiver counts to `pagesToProcess` and would otherwise wait forever.
                queue.push(std::move(result));
            }
        };
        const int workers = pageWorkerCount(pagesToProcess);
        std::vector<std::unique_ptr<PDFDocument>> copies;
        // The document already open serves the first worker, so a single worker needs no second
        // parse. `document` is null from here on.
        copies.push_back(std::move(document));
        // The copies are made on this thread before any worker starts, so the first document is
        // not in use elsewhere while it is being reopened.
        for (int w = 1; w < workers; ++w) copies.push_back(copies.front()->reopened());
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers && pagesToProcess > 0; ++w)
            threads.emplace_back(work, copies[static_cast<std::size_t>(w)].get());
        // Only this thread touches `results`, `recognised` and the progress tracker, so they need
        // no lock.
        for (int received = 0; received < pagesToProcess; ++received) {
            std::optional<PageResult> r = queue.pop();
            // Pages without a result are neither stored nor counted, so the progress can finish
            // below its total.
            if (!r) continue;
            m_progress->increment();
            m_progress->printStatusLine();
            if (r->visionText && !r->visionText->empty()) ++recognised;
            results.push_back(std::move(*r));
        }
        threads.clear();  // joins
    }
    // Results arrive in completion order, which varies from run to run; sorting by page index
    // makes the output the same each time.
    std::stable_sort(results.begin(), results.end(),
                     [](const PageResult& a, const PageResult& b) { return a.pageIndex < b.pageIndex; });

    std::vector<PageTextContent> contents;
    std::vector<ImageElement> images;
    contents.reserve(results.size());
    for (auto& r : results) {
        PageTextContent c;
        c.pageIndex = r.pageIndex;
        // Decided before the moves below, which would leave both texts empty or unspecified and
        // make the length comparison meaningless.
        const bool vision =
            r.visionText && prefersVisionText(characterCount(r.pdfText), characterCount(*r.visionText),
                                              m_options.visionPreferenceThreshold);
        // Both texts are kept whichever one is selected, so the correction stage receives the two
        // versions.
        c.pdfText = std::move(r.pdfText);
        c.visionText = std::move(r.visionText);
        c.selectedSource = vision ? TextExtractionSource::vision : TextExtractionSource::pdfKit;
        c.pdfElements = std::move(r.pdfElements);
        // Images go into one flat list, in page order and then extraction order; each element
        // carries its own page index.
        for (auto& image : r.imageElements) images.push_back(std::move(image));
        contents.push_back(std::move(c));
    }
    results.clear();
    if (recognised == 0)
        log("Extraction complete: " + std::to_string(contents.size()) + " pages");
    else
        log("Extraction complete: " + std::to_string(contents.size()) + " pages (" +
            std::to_string(recognised) + " with OCR)");

    std::vector<std::string> pageTexts;
    // Used both when the AI stage is skipped and as the fallback when its answer cannot be used.
    auto selectedTexts = [&] {
        std::vector<std::string> texts;
        texts.reserve(contents.size());
        for (const auto& c : contents) texts.push_back(c.selectedText());
        return texts;
    };
    // A dry run skips the AI stage even when it is enabled, so a preview makes no model calls.
    if (m_options.dryRun || !m_options.enableAI) {
        pageTexts = selectedTexts();
    } else {
        // A non-empty list of configurations wins over the single one, and with neither set the
        // on-device model is used. The processor is chosen below in the same order; keep the two
        // in step, or the log will name the wrong model.
        if (!m_options.apiConfigs.empty()) {
            std::string names;
            for (const auto& config : m_options.apiConfigs) {
                if (!names.empty()) names += ", ";
                names += config ? config->model : "system";
            }
            log("AI correction using " + names + "...");
        } else if (!m_options.apiConfig) {
            log("AI correction using the on-device model (multi-pass)...");
        } else {
            log("AI correction using " + m_options.apiConfig->model + " (multi-pass)...");
        }
        m_progress->setPhase(ProgressTracker::Phase::aiProcessing);
        const auto progress = [this](int current) { updateProgress(current); };
        std::vector<std::string> corrected;
        try {
            // A supplied corrector replaces the built-in processor entirely, including the prompt
            // template and the model settings.
            if (m_corrector) {
                corrected = m_corrector(contents, progress);
            } else {
                const PromptTemplate& prompts =
                    m_options.promptTemplate ? *m_options.promptTemplate : PromptTemplate::defaultTemplate();
                std::unique_ptr<AITextProcessor> processor;
                if (!m_options.apiConfigs.empty())
                    processor = std::make_unique<AITextProcessor>(m_options.apiConfigs, prompts, m_options.verbose);
                else if (!m_options.apiConfig)
                    processor = std::make_unique<AITextProcessor>(nullptr, prompts, m_options.verbose);
                else
                    processor = std::make_unique<AITextProcessor>(
                        std::make_shared<const OpenAIClient>(m_options.apiConfig->baseURL, m_options.apiConfig->apiKey,
                                                             m_options.apiConfig->model),
                        prompts, m_options.verbose);
                // The total passed by the processor is dropped, because the tracker already knows
                // how many pages there are.
                corrected = processor->correctPages(contents, [&](int current, int) { progress(current); });
            }
        } catch (const std::exception& e) {
            // A provider that cannot even be set up (a refused base URL) keeps the page texts.
            log(std::string("AI correction unavailable: ") + e.what());
            // Discards anything partly filled in, so the size check below falls back to the page
            // texts.
            corrected.clear();
        }
        // The AI stage never fails the run: a short or failed answer keeps the page texts.
        pageTexts = corrected.size() == contents.size() ? std::move(corrected) : selectedTexts();
        log("AI correction complete");
    }

    m_progress->setPhase(ProgressTracker::Phase::generation);
    const std::string basename = fs::path(m_pdfPath).stem().string();
    // Built before the dry-run branch because the preview reports the length of the Markdown.
    const std::string markdown = AssetExtractor::assembleMarkdown(pageTexts, images, m_assetsPath, basename);

    if (m_options.dryRun) {
        m_progress->finish();
        printDryRunPreview(static_cast<int>(contents.size()), recognised,
                           static_cast<int>(images.size()),
                           static_cast<long long>(characterCount(markdown)), m_options.enableAI);
        return;
    }
    writeOutput(markdown);
    m_progress->finish();
    // Logged only when there is an output path, and only after writeOutput has returned.
    if (m_outputPath) log("Saved " + *m_outputPath);
}

// The tracker is created inside convertEnhanced, so a call made before that does nothing.
void PDFMarkdownConverter::updateProgress(int current) const {
    if (!m_progress) return;
    m_progress->setCompleted(current);
    m_progress->printStatusLine();
}

void PDFMarkdownConverter::printDryRunPreview(int pages, int recognisedPages, int images,
                                              long long markdownLength, bool aiEnabled) const {
    std::string rule;
    // Appended in a loop because this character takes several bytes in UTF-8, and the string
    // constructor can repeat only a single char.
    for (int i = 0; i < 47; ++i) rule += "\u2501";
    writeToErrorSink("\n[pdfscribe] DRY RUN PREVIEW\n" + rule + "\nInput:  " +
                     fs::path(m_pdfPath).filename().string() + "\nPages:  " + std::to_string(pages) +
                     " (" + std::to_string(recognisedPages) + " with OCR)\nImages: " +
                     std::to_string(images) + " extracted\nOutput: ~" +
                     formatByteCount(markdownLength) + " Markdown\n");
    // The estimate is shown only when AI is enabled, as the dry run itself has not called a model.
    if (aiEnabled) writeToErrorSink("[pdfscribe] AI Cost Estimate: " + estimateCost(pages) + "\n");
    writeToErrorSink("[pdfscribe] Would write to: " + (m_outputPath ? *m_outputPath : std::string("stdout")) +
                     "\n");
    writeToErrorSink("[pdfscribe] Run without dryRun to execute\n");
}

// A rough figure that assumes 1000 tokens per page, whatever the text length: 12 pages count as
// 12000 tokens.
std::string PDFMarkdownConverter::estimateCost(int pages) const {
    const long long tokens = static_cast<long long>(pages) * 1000;
    // Must come before the model name is read, since there is no configuration to read it from in
    // this case.
    if (!m_options.apiConfig) return "On-device model (free, ~" + std::to_string(tokens) + " tokens)";
    const std::string& model = m_options.apiConfig->model;
    char buf[128];
    // Matches any model name containing this text. The factor is the printed rate per single
    // token, so 12000 tokens * 0.00003 gives $0.3600.
    if (model.find("gpt-4") != std::string::npos) {
        std::snprintf(buf, sizeof buf, "$%.4f (%lld tokens @ $0.03/1K)", tokens * 0.00003, tokens);
        return buf;
    }
    // Works the same way at the lower rate: 12000 tokens * 0.000002 gives $0.0240.
    if (model.find("gpt-3.5") != std::string::npos) {
        std::snprintf(buf, sizeof buf, "$%.4f (%lld tokens @ $0.002/1K)", tokens * 0.000002, tokens);
        return buf;
    }
    // For other models only the token count is given, because no rate is known here.
    return "~" + std::to_string(tokens) + " tokens (pricing varies by model)";
}

}  // namespace PDFScribe
