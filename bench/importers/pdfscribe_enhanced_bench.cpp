// PDFScribe: the enhanced conversion of a generated 10-page scanned PDF (each page a 144-dpi
// gray picture of a text page, no text layer), with the OCR cache off and then warm. A cache
// hit skips rendering and recognition. Pages per second are the "pages/s" counter.
#ifdef VANTRY_HAVE_PDFScribe

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"
#include "PDFScribe/VisionTextExtractor.h"

namespace {

namespace fs = std::filesystem;

// Joins object bodies into a whole file. Entry 0 has to be the catalog, as the trailer names
// object 1 as the root. Bodies may hold raw binary data, since they are handled by their length
// and not as C strings.
std::string assemble(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Offsets count from the start of the file, header included, so nothing may be put in
        // front of out after this loop.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // The fixed width matters: readers find an entry by multiplying its number by 20 bytes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A text page rendered by the module itself becomes the scan.
std::string scannedPDF(int pages, const fs::path& dir) {
    // The source page has its references written out by hand: page 3, content 4, font 5. The
    // pushes below must keep that order.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    std::string content;
    for (int line = 0; line < 20; ++line)
        content += "BT /F1 14 Tf 72 " + std::to_string(720 - line * 30) + " Td (Line " + std::to_string(line) +
                   " of a scanned report page with ordinary words.) Tj ET\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const fs::path textFile = dir / "text.pdf";
    // The temporary stream is closed here, before the document is opened from the same path.
    std::ofstream(textFile, std::ios::binary) << assemble(objects);
    auto doc = PDFScribe::PDFDocument::open(textFile.string());
    auto page = doc->page(0);
    // At 144 dpi a point is two pixels, so the 612 by 792 page becomes 1224 by 1584.
    const auto scan = PDFScribe::VisionTextExtractor::renderPageImage(*page, 144);
    // The gray values are copied as raw bytes and go into the PDF uncompressed. The image object
    // declares 8 bits and one gray channel, so a reader expects width times height bytes.
    const std::string pixels(scan->pixels.begin(), scan->pixels.end());

    // The list starts over for the scanned file, and so does the numbering. No font is added,
    // which leaves the new pages without text.
    objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        // Each page takes three objects in a row: image, drawing commands, page. Page 0 gets 3, 4
        // and 5, page 1 gets 6, 7 and 8; the + 1 and + 2 below rely on that order.
        const int image = static_cast<int>(objects.size()) + 1;
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(scan->width) +
                          " /Height " + std::to_string(scan->height) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
        // An image is drawn into a unit square, so the matrix stretches it to 612 by 792 points
        // and the scan fills the page.
        const std::string draw = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
        objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(image + 1) + " 0 R /Resources << /XObject << /Im0 " +
                          std::to_string(image) + " 0 R >> >> >>");
        kids += std::to_string(image + 2) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return assemble(objects);
}

void BM_PDFScribeEnhancedScanned(benchmark::State& state) {
    const bool cache = state.range(0) != 0;
    const fs::path dir = fs::temp_directory_path() / ("pdfscribe-ocr-bench-" + std::to_string(::getpid()));
    // The cache folder set next lies inside this one, so a cache that follows the variable starts
    // empty and goes away with the folder at the end.
    fs::create_directories(dir);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const fs::path pdf = dir / "scanned.pdf";
    std::ofstream(pdf, std::ios::binary) << scannedPDF(10, dir);
    PDFScribe::ProcessingOptions options;
    options.disableCache = !cache;
    // Both the untimed and the timed runs go through this lambda, so the warm cache is filled with
    // the very options that are measured.
    auto run = [&] {
        PDFScribe::PDFMarkdownConverter converter(pdf.string(), (dir / "out.md").string(), std::nullopt, options);
        converter.convertEnhanced();
    };
    // This run stands outside the loop and is not timed. It is needed in each call of the
    // function, because the folder is deleted at the end of the previous one.
    if (cache) run();  // warms the cache
    for (auto _ : state) run();
    // The 10.0 repeats the page count given to scannedPDF above; the two have to change together.
    state.counters["pages/s"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}

}  // namespace

// The argument shows in the benchmark's name as cache:0 or cache:1.
BENCHMARK(BM_PDFScribeEnhancedScanned)->ArgName("cache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // VANTRY_HAVE_PDFScribe
