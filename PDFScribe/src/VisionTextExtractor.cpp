/*
 * Turns PDF pages and bitmaps into text by optical character recognition. A page is rendered to a
 * grey bitmap with Poppler under a shared lock, then read line by line by a Tesseract engine that
 * belongs to the calling thread. Engines are costly to start, so engineFor keeps them in a
 * per-thread map keyed by their start-up settings. extractPageText sorts the lines and joins them
 * into one string, while extractPageResults returns them as recognised and can answer from an
 * optional cache before any rendering. Failures to render or recognise surface as
 * VisionExtractionError.
 */
#include "PDFScribe/VisionTextExtractor.h"

#include "DocumentImpl.h"
#include "ImageLimits.h"
#include "PDFScribe/OCRCache.h"
#include "RenderLock.h"

#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <dlfcn.h>
#include <unistd.h>

#include "TextTrim.h"

namespace PDFScribe {
namespace {

// Engines of this thread, one per set of start-up settings; they end with the thread.
struct EngineKey {
    // Holds what must be fixed when an engine starts. Resolution and minimum confidence are left
    // out because extractText applies them per image, so changing them needs no new engine.
    std::string languages;
    bool languageCorrection;
    std::vector<std::string> customWords;
    // Gives std::map its ordering. Custom words are compared as a sequence, so the same words in
    // another order start another engine.
    auto operator<=>(const EngineKey&) const = default;
};

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The user-words file lives only while the engine starts (Tesseract reads it in Init).
struct UserWordsFile {
    // Stays empty when the file could not be created or fully written; callers must check it
    // before passing it on.
    std::string path;
    explicit UserWordsFile(const std::vector<std::string>& words) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pdfscribe-words-XXXXXX";
        // mkstemp replaces the XXXXXX inside tmpl itself, so afterwards tmpl holds the real file
        // name.
        const int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return;
        std::string body;
        for (const auto& w : words)
            if (!trimmed(w).empty()) body += trimmed(w) + "\n";
        // A short write counts as failure: the partial file is removed at once, so Tesseract does
        // not start with a truncated word list.
        const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        ::close(fd);
        if (ok)
            path = tmpl;
        else
            ::unlink(tmpl.c_str());
    }
    ~UserWordsFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Pages are recognised by several workers at once, each with its own engine; Tesseract's own
// OpenMP threads on top of those only fight over the cores. The OpenMP runtime comes with
// libtesseract when it was built with it, so it is looked up rather than linked.
void oneOpenMPThreadForThisWorker() {
    // One flag per thread, so each worker does the symbol lookup once, at its first request for an
    // engine.
    thread_local bool done = false;
    if (done) return;
    done = true;
    // Tesseract asks for its thread counts explicitly, so only making its parallel regions
    // inactive keeps them on the calling thread.
    using SetInt = void (*)(int);
    // dlsym returns null when no OpenMP runtime is loaded, and the call is then skipped.
    if (auto set = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
    if (auto set = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// The returned pointer is owned by this thread's map: callers must not delete it or hand it to
// another thread, and it is valid until the thread ends.
tesseract::TessBaseAPI* engineFor(const VisionTextExtractor::Configuration& c) {
    oneOpenMPThreadForThisWorker();
    thread_local std::map<EngineKey, Engine> engines;
    // The key uses the translated language string, so the lists {"en"} and {"eng"} share one
    // engine.
    EngineKey key{VisionTextExtractor::tesseractLanguages(c.languages), c.usesLanguageCorrection,
                  c.customWords};
    auto found = engines.find(key);
    if (found != engines.end()) return found->second.get();

    // names and values are parallel lists, matched by position. They go through Init because the
    // dictionary settings take effect while the engine loads; setting them afterwards would be too
    // late.
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (!c.usesLanguageCorrection) {
        names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
        values.insert(values.end(), {"0", "0"});
    }
    // Declared outside the block below so that the file still exists when Init reads it; it is
    // deleted when this function returns. If it could not be written, the engine starts without
    // the custom words.
    std::optional<UserWordsFile> words;
    if (!c.customWords.empty()) {
        words.emplace(c.customWords);
        if (!words->path.empty()) {
            names.push_back("user_words_file");
            values.push_back(words->path);
        }
    }
    // Owned before Init runs, so the throw on a failed start also frees the engine. Nothing has
    // been put in the map by then, and the next call tries again.
    Engine api(new tesseract::TessBaseAPI());
    // A null data path is the library's own tessdata folder (TESSDATA_PREFIX overrides it).
    if (api->Init(nullptr, key.languages.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names,
                  &values, false) != 0)
        throw VisionExtractionError(VisionExtractionError::Kind::textRecognitionFailed,
                                    "Tesseract could not start for the languages \"" +
                                        key.languages + "\"");
    // Map nodes do not move, so pointers returned earlier survive the insertion of further
    // engines.
    return engines.emplace(std::move(key), std::move(api)).first->second.get();
}

}  // namespace

namespace {
std::string extractionErrorText(VisionExtractionErrorKind kind, const std::string& underlying) {
    switch (kind) {
        case VisionExtractionErrorKind::textRecognitionFailed: return "Text recognition failed: " + underlying;
        case VisionExtractionErrorKind::imageRenderingFailed: return "Failed to render PDF page to image";
        case VisionExtractionErrorKind::noTextFound: return "No text found in image";
        case VisionExtractionErrorKind::invalidImage: return "Invalid image data";
    }
    // Reached just for a value outside the four kinds above.
    return {};
}
}  // namespace

VisionExtractionError::VisionExtractionError(Kind kind, std::string underlying)
    : DescribedError(kind, extractionErrorText(kind, underlying)) {}

// The cache may be null; extractPageResults then renders and recognises on each call.
VisionTextExtractor::VisionTextExtractor(Configuration configuration,
                                         std::shared_ptr<const OCRCache> cache)
    : m_configuration(std::move(configuration)), m_cache(std::move(cache)) {}

std::string VisionTextExtractor::tesseractLanguage(const std::string& code) {
    static const std::map<std::string, std::string> table = {
        {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"},
        {"pt", "por"}, {"nl", "nld"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"},
        {"no", "nor"}, {"fi", "fin"}, {"pl", "pol"}, {"cs", "ces"}, {"sk", "slk"},
        {"hu", "hun"}, {"ro", "ron"}, {"tr", "tur"}, {"el", "ell"}, {"ru", "rus"},
        {"uk", "ukr"}, {"bg", "bul"}, {"ar", "ara"}, {"he", "heb"}, {"hi", "hin"},
        {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"zh-hans", "chi_sim"},
        {"zh-cn", "chi_sim"}, {"zh-hant", "chi_tra"}, {"zh-tw", "chi_tra"}, {"vi", "vie"},
        {"th", "tha"}, {"id", "ind"}, {"ca", "cat"}, {"hr", "hrv"}, {"sl", "slv"}};
    std::string lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // Both separators are accepted: "pt_BR" becomes "pt-br", is not in the table, and falls back
    // to its base "pt", which gives "por".
    std::replace(lower.begin(), lower.end(), '_', '-');
    // The full code is tried before the base, otherwise "zh-Hant" would be cut to "zh" and yield
    // chi_sim instead of chi_tra.
    if (auto it = table.find(lower); it != table.end()) return it->second;
    const std::string base = lower.substr(0, lower.find('-'));
    if (auto it = table.find(base); it != table.end()) return it->second;
    return base;  // already a Tesseract code ("eng", "deu_latf") or unknown
}

std::string VisionTextExtractor::tesseractLanguages(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& c : codes) {
        const std::string t = tesseractLanguage(c);
        // Drops codes with characters other than lower-case letters and underscores, so a stray
        // '+' or path character cannot alter the joined string. {"en", "de"} gives "eng+deu"; if
        // nothing is left, "eng" is used.
        if (t.empty() || t.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
            continue;
        if (!out.empty()) out += '+';
        out += t;
    }
    return out.empty() ? "eng" : out;
}

std::vector<VisionTextResult> VisionTextExtractor::extractText(const Bitmap& image) const {
    // SetImage gets a bare pointer, so the buffer must really hold width × height × components
    // bytes. The cast comes first so that the product is computed in size_t rather than int.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * image.components)
        throw VisionExtractionError(VisionExtractionError::Kind::textRecognitionFailed,
                                    "the image is empty");
    tesseract::TessBaseAPI* api = engineFor(m_configuration);
    // The last argument is the row stride: rows are taken as packed without padding, which is how
    // renderPageImage lays them out.
    api->SetImage(image.pixels.data(), image.width, image.height, image.components,
                  image.width * image.components);
    // Must follow SetImage, since the resolution belongs to the image just set.
    api->SetSourceResolution(static_cast<int>(std::lround(m_configuration.dpi)));
    if (api->Recognize(nullptr) != 0) {
        // The engine is reused by later calls, so the failed page is cleared before throwing.
        api->Clear();
        throw VisionExtractionError(VisionExtractionError::Kind::textRecognitionFailed,
                                    "Tesseract could not recognise the page");
    }
    std::vector<VisionTextResult> results;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            const tesseract::PageIteratorLevel level = tesseract::RIL_TEXTLINE;
            // continue in a do-while loop jumps to its condition, so Next still advances and a
            // skipped line cannot stall the loop.
            if (it->Empty(level)) continue;
            // Tesseract hands over a new[] array that the caller must free, hence the array form
            // of unique_ptr.
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
            if (!utf8) continue;
            const std::string text = trimmed(utf8.get());
            if (text.empty()) continue;
            // Tesseract reports percent: 87 becomes 0.87. A line exactly at the minimum is kept.
            const float confidence = std::clamp(it->Confidence(level) / 100.0f, 0.0f, 1.0f);
            if (confidence < m_configuration.minimumConfidence) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(level, &left, &top, &right, &bottom);
            results.push_back({text, confidence,
                               Rect{double(left), double(top), double(right - left),
                                    double(bottom - top)}});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    // Drops the image and recognition data but leaves the engine loaded for the next page; results
    // holds its own copies of the text.
    api->Clear();
    return results;
}

std::optional<Bitmap> VisionTextExtractor::renderPageImage(PDFPage& page, double dpi) {
    const Rect media = page.mediaBox();
    // PDF sizes are in points, 72 to the inch: a 612 × 792 page at 300 dpi comes to 2550 × 3300
    // pixels.
    const double scale = dpi / 72.0;
    const double w = std::trunc(media.width * scale), h = std::trunc(media.height * scale);
    // Written as !(w > 0) so that NaN is rejected too. This has to precede the casts below,
    // because converting a negative, infinite or NaN value to an unsigned integer is undefined.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    // Checked before rendering, so an oversized page is refused before its pixels are allocated.
    if (!withinPixelLimit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return std::nullopt;
    poppler::image rendered;
    {
        // The lock covers the rendering alone; the copy below and the recognition run outside it,
        // so other workers can render meanwhile.
        std::lock_guard<std::mutex> guard(renderLock());
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xffffffff);
        renderer.set_image_format(poppler::image::format_gray8);
        rendered = renderer.render_page(page.impl().page.get(), dpi, dpi);
    }
    if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0 ||
        rendered.format() != poppler::image::format_gray8)
        return std::nullopt;
    Bitmap bitmap;
    bitmap.width = rendered.width();
    bitmap.height = rendered.height();
    bitmap.components = 1;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    const char* data = rendered.const_data();
    // Copied row by row because Poppler's rows may be padded: bytes_per_row can exceed the width,
    // and one single copy would then skew the picture.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width,
                    data + static_cast<std::size_t>(y) * rendered.bytes_per_row(),
                    static_cast<std::size_t>(bitmap.width));
    return bitmap;
}

void VisionTextExtractor::sortIntoReadingOrder(std::vector<VisionTextResult>& results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const VisionTextResult& a, const VisionTextResult& b) {
                         if (std::abs(a.boundingBox.y - b.boundingBox.y) < 10)
                             return a.boundingBox.x < b.boundingBox.x;
                         return a.boundingBox.y < b.boundingBox.y;
                     });
}

std::string VisionTextExtractor::extractPageText(PDFPage& page, const std::string& separator,
                                                 double dpi) const {
    std::optional<Bitmap> image = renderPageImage(page, dpi);
    if (!image) throw VisionExtractionError(VisionExtractionError::Kind::imageRenderingFailed);
    std::vector<VisionTextResult> results = extractText(*image);
    // Frees the bitmap before the text is assembled; a 2550 × 3300 grey page takes about 8.4 MB.
    image.reset();
    sortIntoReadingOrder(results);
    std::string out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i) out += separator;
        out += results[i].text;
    }
    return out;
}

std::vector<VisionTextResult> VisionTextExtractor::extractPageResults(PDFPage& page,
                                                                      const std::string& pdfData,
                                                                      std::int64_t pageIndex,
                                                                      double dpi) const {
    // pdfData and pageIndex must describe the same page as the page argument, since they identify
    // the cached text. A hit returns one result holding the whole text, with confidence 1 and an
    // empty box, so callers cannot rely on one entry per line.
    if (m_cache) {
        if (auto text = m_cache->lookup(pdfData, pageIndex, dpi, m_configuration.languages))
            return {VisionTextResult{std::move(*text), 1.0f, Rect{}}};
    }
    std::optional<Bitmap> image = renderPageImage(page, dpi);
    if (!image) throw VisionExtractionError(VisionExtractionError::Kind::imageRenderingFailed);
    std::vector<VisionTextResult> results = extractText(*image);
    image.reset();
    // Reached just after successful recognition; an exception above leaves the cache as it was. A
    // page without lines passes an empty list.
    if (m_cache) {
        std::vector<std::string> texts;
        texts.reserve(results.size());
        for (const auto& r : results) texts.push_back(r.text);
        m_cache->store(pdfData, pageIndex, dpi, m_configuration.languages, texts);
    }
    return results;
}

}  // namespace PDFScribe
