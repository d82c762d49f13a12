// PDFScribe: the basic conversion of generated text PDFs of 100 and 400 pages (a heading and
// 40 body lines per page). Pages per second are reported as the "pages/s" counter.
#ifdef VANTRY_HAVE_PDFScribe

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "PDFScribe/PDFMarkdownConverter.h"

namespace {

namespace fs = std::filesystem;

// Writes a PDF by hand. The entry at index i becomes object i + 1, so the order of the pushes
// fixes the numbers: 1 is the catalog, 2 the page tree, 3 and 4 the fonts. Moving one of them
// breaks the references written as text.
std::string textPDF(int pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F2 18 Tf 72 740 Td (Chapter " + std::to_string(p + 1) + ") Tj ET\n";
        for (int line = 0; line < 40; ++line)
            content += "BT /F1 11 Tf 72 " + std::to_string(710 - line * 15) +
                       " Td (Body line " + std::to_string(line) +
                       " of the page, with enough words to look like prose in a report.) Tj ET\n";
        // The number is taken before the push and names the object about to be added. For the
        // first page the list holds 4 entries, so its content is object 5 and its page object 6.
        const int contentObj = static_cast<int>(objects.size()) + 1;
        // Length covers the content alone; the line break before endstream is not part of it.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const int pageObj = static_cast<int>(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(contentObj) + " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>");
        kids += std::to_string(pageObj) + " 0 R ";
    }
    // The page tree was left empty at the start because its list of kids is complete only after
    // the last page.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, so it points at the first digit of
        // its number.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The table has one entry more than there are objects, since entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes long, which is why a space stands
        // before the line break: 10 digits, space, 5 digits, space, n, space, line feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void BM_PDFScribeConvert(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("pdfscribe-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path pdf = dir / ("text-" + std::to_string(pages) + ".pdf");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the first conversion opens it.
    std::ofstream(pdf, std::ios::binary) << textPDF(pages);
    for (auto _ : state) {
        PDFScribe::ProcessingOptions options;
        PDFScribe::PDFMarkdownConverter converter(pdf.string(), (dir / "out.md").string(),
                                                  (dir / "assets").string(), options);
        converter.convert();
    }
    // kIsRate divides the total by the elapsed time: 100 pages in 5 passes over 2 seconds would
    // show as 250 pages/s.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_PDFScribeConvert)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // VANTRY_HAVE_PDFScribe
