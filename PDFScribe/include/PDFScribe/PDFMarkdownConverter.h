#pragma once
// One conversion of one PDF file: open (and unlock), extract every page's elements on a
// bounded pool of workers, find the heading sizes, generate the Markdown and write it.
#include "PDFScribe/Models.h"
#include "PDFScribe/ProgressTracker.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PDFScribe {

class PDFDocument;

class PDFMarkdownConverter {
  public:
    PDFMarkdownConverter(std::string pdfPath, std::optional<std::string> outputPath,
                         std::optional<std::string> assetsPath, double dpi);
    PDFMarkdownConverter(std::string pdfPath, std::optional<std::string> outputPath,
                         std::optional<std::string> assetsPath, ProcessingOptions options);

    // The basic conversion; throws PDFConversionError or std::filesystem::filesystem_error.
    void convert();

    // The enhanced conversion: whole-page texts, PDF text or recognised text per page, the
    // optional AI stage, page pictures, and the Markdown written or (dry run) only reported.
    // Throws like convert().
    void convertEnhanced();
    void printDryRunPreview(int pages, int recognisedPages, int images, long long markdownLength,
                            bool aiEnabled) const;
    std::string estimateCost(int pages) const;
    void updateProgress(int current) const;

    // The AI correction stage: page contents in page order in, one text per page out, with a
    // callback for the position reached. Without one installed, the stage is the provider chain
    // the options name (AITextProcessor).
    using PageCorrector = std::function<std::vector<std::string>(
        const std::vector<PageTextContent>& pages, const std::function<void(int)>& progress)>;
    void setPageCorrector(PageCorrector corrector) { m_corrector = std::move(corrector); }

    // Told after each page of the basic conversion has been read, with the pages done and the
    // document's page count, one call at a time from any worker; answering false stops the
    // conversion, which then throws PDFConversionError (cancelled) and writes nothing.
    using PageProgress = std::function<bool(int done, int total)>;
    void setPageProgress(PageProgress progress) { m_pageProgress = std::move(progress); }

    // True when recognised text of `visionLength` characters wins over `pdfLength` characters
    // of PDF text.
    static bool prefersVisionText(std::size_t pdfLength, std::size_t visionLength,
                                  double threshold);

    // Throws PDFConversionError (invalidPDF, passwordRequired, incorrectPassword).
    std::unique_ptr<PDFDocument> openPDF() const;
    // Atomic write to outputPath (its folder created when missing), or standard output.
    void writeOutput(const std::string& markdown) const;
    void log(const std::string& message) const;
    void logWarning(const std::string& message) const;

    const std::string& pdfPath() const { return m_pdfPath; }
    const std::optional<std::string>& outputPath() const { return m_outputPath; }
    const std::optional<std::string>& assetsPath() const { return m_assetsPath; }
    double dpi() const { return m_dpi; }
    const ProcessingOptions& options() const { return m_options; }
    std::shared_ptr<ProgressTracker> progress() const { return m_progress; }

  private:
    std::string m_pdfPath;
    std::optional<std::string> m_outputPath;
    std::optional<std::string> m_assetsPath;
    double m_dpi;
    ProcessingOptions m_options;
    std::shared_ptr<ProgressTracker> m_progress;
    PageCorrector m_corrector;
    PageProgress m_pageProgress;
};

// Upper bound of page workers one conversion runs at once.
int pageWorkerCount(int pageCount);

}  // namespace PDFScribe
