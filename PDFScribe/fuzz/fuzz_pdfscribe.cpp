// PDF to Markdown: the input is a PDF; its first pages are read for text runs, pictures and
// vector regions (written into a scratch assets folder), their font sizes analysed and the
// Markdown generated, without text recognition.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PDFScribe/MarkdownGenerator.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFPageProcessor.h"
#include "fuzz/FuzzEntry.h"

namespace {

// A folder of this process, removed when it ends.
struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vantry-fuzz-pdfscribe-" + std::to_string(getpid()));
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const std::filesystem::path& scratch() {
    static const Scratch folder;
    return folder.dir;
}

int fuzzPdfScribe(const uint8_t* data, size_t size) {
    const std::filesystem::path pdf = scratch() / "input.pdf";
    const std::filesystem::path assets = scratch() / "assets";
    std::error_code ignored;
    std::filesystem::remove_all(assets, ignored);
    std::filesystem::create_directories(assets, ignored);
    {
        std::ofstream out(pdf, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto document = PDFScribe::PDFDocument::open(pdf.string());
    if (!document || document->isLocked()) return 0;
    std::vector<PDFScribe::PDFElement> elements;
    const int pages = std::min(document->pageCount(), 3);
    for (int i = 0; i < pages; ++i) {
        auto page = document->page(i);
        if (!page) continue;
        PDFScribe::PDFPageProcessor processor(*page, i, 36, assets.string(),
                                              PDFScribe::ProcessingOptions::fast());
        for (auto& e : processor.extractElements()) elements.push_back(std::move(e));
    }
    const PDFScribe::FontSizeStatistics sizes = PDFScribe::analyzeFontSizes(elements);
    (void)PDFScribe::generateMarkdown(elements, sizes.headingSizes, assets.string(), "input");
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(pdfscribe, fuzzPdfScribe)
