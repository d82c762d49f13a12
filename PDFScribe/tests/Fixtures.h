#pragma once
// PDFs written at test time: cairo with the Liberation fonts for text, pictures and drawings,
// qpdf for an encrypted copy, and hand-made bytes for damaged files.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

// The folders made by tempFolder, removed when the test program ends.
struct TempFolders {
    std::vector<fs::path> made;
    ~TempFolders() {
        std::error_code ec;
        for (const fs::path& p : made) fs::remove_all(p, ec);
    }
};
inline TempFolders& tempFolders() {
    static TempFolders folders;
    return folders;
}

// A fresh folder under the test's temporary directory.
inline fs::path tempFolder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    fs::path root = fs::path(base ? base : "/tmp") /
                    ("pdfscribe-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    tempFolders().made.push_back(root);
    return root;
}

// Letter pages (612 × 792); y grows downwards in cairo, from the top of the page.
inline void writePDF(const fs::path& path, int pages, const std::function<void(cairo_t*, int)>& draw,
                     double width = 612, double height = 792) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    for (int p = 0; p < pages; ++p) {
        draw(cr, p);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

inline void text(cairo_t* cr, const char* family, bool bold, bool italic, double size, double x,
                 double baseline, const char* s) {
    cairo_select_font_face(cr, family, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, s);
}

enum class Fill { rgb, alpha, gray };

// A picture with varied colours (so it is not all one tone) painted at (x, y).
inline void image(cairo_t* cr, int w, int h, Fill fill, double x, double y) {
    cairo_surface_t* img = cairo_image_surface_create(
        fill == Fill::alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            auto* px = reinterpret_cast<uint32_t*>(data + j * stride) + i;
            const uint32_t r = (i * 255 / w) & 0xff, g = (j * 255 / h) & 0xff, b = 128;
            if (fill == Fill::gray) {
                const uint32_t v = (i + j) & 0xff;
                *px = 0xff000000u | (v << 16) | (v << 8) | v;
            } else if (fill == Fill::alpha) {
                const uint32_t a = (i < w / 2) ? 0x80 : 0xff;  // premultiplied
                *px = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
            } else {
                *px = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        }
    cairo_surface_mark_dirty(img);
    cairo_save(cr);
    cairo_set_source_surface(cr, img, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

// A scanned page: the lines drawn as text into a 144-dpi picture (size in points), painted alone
// over the whole page, so the PDF holds no text of its own.
inline void scannedPage(cairo_t* cr, const std::vector<std::string>& lines, double size = 24,
                        double width = 612, double height = 792) {
    const double scale = 2;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width * scale),
                                                      int(height * scale));
    cairo_t* ic = cairo_create(img);
    cairo_set_source_rgb(ic, 1, 1, 1);
    cairo_paint(ic);
    cairo_scale(ic, scale, scale);
    double baseline = 100;
    for (const auto& line : lines) {
        text(ic, "Liberation Sans", false, false, size, 72, baseline, line.c_str());
        baseline += size * 2;
    }
    cairo_destroy(ic);
    cairo_surface_flush(img);
    cairo_save(cr);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

inline void encryptCopy(const fs::path& in, const fs::path& out, const std::string& userPassword) {
    QPDF pdf;
    pdf.processFile(in.c_str());
    QPDFWriter writer(pdf, out.c_str());
    writer.setR6EncryptionParameters(userPassword.c_str(), "owner-secret", true, true, true, true,
                                     true, true, qpdf_r3p_full, true);
    writer.write();
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A PDF assembled from object bodies ("<< ... >>" or "<< ... >>\nstream...endstream"), object 1
// being the catalog; the cross-reference table is computed.
inline std::string buildPDF(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace fixtures
