/*
 * Reads image streams from a page's resources, turns them into bitmaps, and separately writes such
 * bitmaps as PNG or JPEG files linked from assembled Markdown. extractImages finds the streams
 * through qpdf and passes each to decodeImageStream, which gives JPEG and JPEG 2000 bytes to
 * ImageCodecs and sends other streams through parseColorSpace and decodeRaw. A soft mask takes the
 * same decoding path and is merged in as an extra channel. Decoding helpers report unsupported or
 * damaged input as an empty optional, and the image is then skipped. File numbers come from a
 * per-page counter held by the extractor.
 */
#include "PDFScribe/AssetExtractor.h"

#include "DocumentImpl.h"
#include "ImageLimits.h"
#include "LinkPath.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <filesystem>

namespace PDFScribe {
namespace {

// Collects a stream's decoded bytes up to a limit; the rest is dropped, so a compressed bomb
// cannot grow memory past what the image needs.
class BoundedBuffer : public Pipeline {
  public:
    // Keeps a reference to `out`, so the string must outlive the sink. The null next pipeline
    // makes this the end of the chain.
    BoundedBuffer(std::string& out, std::size_t limit)
        : Pipeline("bounded buffer", nullptr), m_out(out), m_limit(limit) {}
    void write(unsigned char const* data, size_t len) override {
        // Surplus data is swallowed without an error, so the decoder upstream runs to its normal
        // end and an image followed by trailing bytes still decodes.
        if (m_out.size() >= m_limit) return;
        // Only the part that still fits is kept: with 90 bytes held, a limit of 100 and 30
        // arriving, 10 are appended. The subtraction cannot wrap, because the line above returned
        // once the limit was reached.
        m_out.append(reinterpret_cast<const char*>(data), std::min(len, m_limit - m_out.size()));
    }
    void finish() override {}

  private:
    std::string& m_out;
    std::size_t m_limit;
};

// Returns the filters in the order they are undone, so the last entry tells what the innermost
// data is. A missing /Filter gives an empty list.
std::vector<std::string> filterNames(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) names.push_back(filter.getName());
    else if (filter.isArray())
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            QPDFObjectHandle f = filter.getArrayItem(i);
            // An entry that is not a name becomes an empty string instead of being dropped, which
            // keeps the count right for the single-filter test in decodeImageStream.
            names.push_back(f.isName() ? f.getName() : std::string());
        }
    return names;
}

// Missing, non-integer and out-of-range values all give the fallback, so callers pass one they
// would reject (0 for a width) or a usable default (8 for bits per component).
int intValue(QPDFObjectHandle dict, const char* key, int fallback) {
    QPDFObjectHandle v = dict.getKey(key);
    if (!v.isInteger()) return fallback;
    const long long n = v.getIntValue();
    // The range is checked while the value is still 64 bits wide; casting first could turn a huge
    // width into a small, plausible one.
    if (n < INT32_MIN || n > INT32_MAX) return fallback;
    return static_cast<int>(n);
}

enum class Family { gray, rgb, cmyk, indexed };

// Describes how to read one pixel. For Indexed, `components` stays 1 because the stream holds
// table indexes, while `baseComponents` is the number of bytes in each table entry.
struct ColorSpace {
    Family family = Family::gray;
    int components = 1;  // samples per pixel in the stream
    // Indexed: the base space's family and its colour table.
    Family base = Family::rgb;
    int baseComponents = 3;
    // Highest valid table index, so the table has hival + 1 entries.
    int hival = 0;
    std::string palette;
};

// Maps a colour space name, long or abbreviated, to its family and sample count. Calibrated spaces
// are treated as their device counterparts, and an unknown name gives nothing, so the image is
// refused instead of shown in wrong colours.
std::optional<ColorSpace> deviceSpace(const std::string& name) {
    ColorSpace cs;
    // A default ColorSpace already describes gray with one component.
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") return cs;
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB") {
        cs.family = Family::rgb;
        cs.components = 3;
        return cs;
    }
    if (name == "/DeviceCMYK" || name == "/CMYK") {
        cs.family = Family::cmyk;
        cs.components = 4;
        return cs;
    }
    return std::nullopt;
}

// Accepts a plain name or an array whose first item names the kind. ICCBased and Indexed refer to
// further spaces, which are resolved by recursion.
std::optional<ColorSpace> parseColorSpace(QPDFObjectHandle obj, int depth = 0) {
    // Bounds the recursion, since a damaged file can make a colour space refer to itself.
    if (depth > 3) return std::nullopt;
    if (obj.isName()) return deviceSpace(obj.getName());
    if (!obj.isArray() || obj.getArrayNItems() < 1 || !obj.getArrayItem(0).isName())
        return std::nullopt;
    const std::string kind = obj.getArrayItem(0).getName();
    if (kind == "/CalGray" || kind == "/CalRGB") return deviceSpace(kind);
    if (kind == "/ICCBased" && obj.getArrayNItems() >= 2 && obj.getArrayItem(1).isStream()) {
        QPDFObjectHandle dict = obj.getArrayItem(1).getDict();
        // The ICC profile itself is not applied; its component count picks the matching device
        // space. /Alternate is consulted only when the count is not 1, 3 or 4.
        const int n = intValue(dict, "/N", 0);
        if (n == 1) return deviceSpace("/DeviceGray");
        if (n == 3) return deviceSpace("/DeviceRGB");
        if (n == 4) return deviceSpace("/DeviceCMYK");
        QPDFObjectHandle alt = dict.getKey("/Alternate");
        return alt.isNull() ? std::nullopt : parseColorSpace(alt, depth + 1);
    }
    if ((kind == "/Indexed" || kind == "/I") && obj.getArrayNItems() >= 4) {
        auto base = parseColorSpace(obj.getArrayItem(1), depth + 1);
        // A table must lead to real colours, so an Indexed base is refused. decodeRaw relies on
        // this when it takes `base` as the output family.
        if (!base || base->family == Family::indexed || !obj.getArrayItem(2).isInteger())
            return std::nullopt;
        ColorSpace cs;
        cs.family = Family::indexed;
        cs.components = 1;
        cs.base = base->family;
        cs.baseComponents = base->components;
        const long long hival = obj.getArrayItem(2).getIntValue();
        if (hival < 0 || hival > 255) return std::nullopt;
        cs.hival = static_cast<int>(hival);
        QPDFObjectHandle lookup = obj.getArrayItem(3);
        try {
            // The colour table may be a string or a stream; both end up as the same flat bytes,
            // entry after entry.
            if (lookup.isString()) cs.palette = lookup.getStringValue();
            else if (lookup.isStream()) {
                std::shared_ptr<Buffer> buf = lookup.getStreamData(qpdf_dl_specialized);
                cs.palette.assign(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
            } else
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // A short table is refused here so decodeRaw can index it without checking again. With
        // hival 255 over RGB, 256 * 3 = 768 bytes are required.
        if (cs.palette.size() < static_cast<std::size_t>(cs.hival + 1) * cs.baseComponents)
            return std::nullopt;
        return cs;
    }
    return std::nullopt;
}

// A stream's bytes with every filter undone (Flate, LZW, RunLength, ASCII), at most `limit`.
std::optional<std::string> decodedData(QPDFObjectHandle stream, std::size_t limit) {
    std::string out;
    BoundedBuffer sink(out, limit);
    try {
        // A false result means the filters were not undone, so whatever reached the sink is not
        // usable as samples.
        if (!stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// Combines one ink with black and inverts to light: no ink gives 255, full black gives 0, and c =
// 100 with k = 55 gives 155 * 200 / 255 = 121.
std::uint8_t cmykChannel(int c, int k) { return static_cast<std::uint8_t>((255 - c) * (255 - k) / 255); }

// Raw samples read as the image dictionary declares them: colour space, bits per component;
// data shorter than height × stride is refused rather than read past its end.
std::optional<Bitmap> decodeRaw(QPDFObjectHandle stream, int width, int height, const ColorSpace& cs,
                                int bpc) {
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return std::nullopt;
    // Checked before any size is computed or memory reserved, because width and height come
    // straight from the file. The caller has already ruled out values of zero or less, which would
    // turn into huge numbers in these casts.
    if (!withinPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return std::nullopt;
    // Each row starts on a byte boundary, so bits are rounded up: 10 gray pixels at 1 bit take (10
    // + 7) / 8 = 2 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * cs.components * bpc + 7) / 8;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(height);
    auto data = decodedData(stream, static_cast<std::size_t>(needed));
    if (!data || data->size() < needed) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
    // Largest value `sample` can return. It is capped at 8 bits because 16-bit samples are cut to
    // their high byte, so that depth also yields 255.
    const int maxSample = (1 << std::min(bpc, 8)) - 1;
    auto sample = [&](std::uint64_t row, std::uint64_t index) -> int {
        const std::uint8_t* r = bytes + row * stride;
        switch (bpc) {
            case 16: return r[index * 2];  // high byte
            case 8: return r[index];
            default: {
                // Packed samples run from the high bit down. At 2 bits, index 5 starts at bit 10,
                // which is byte 1 with a shift of 8 - 2 - 2 = 4.
                const std::uint64_t bit = index * bpc;
                const int shift = 8 - bpc - static_cast<int>(bit % 8);
                return (r[bit / 8] >> shift) & maxSample;
            }
        }
    };
    // Stretches small depths to the full 0 to 255 range: at 4 bits, 7 becomes 7 * 255 / 15 = 119
    // and 15 becomes 255.
    auto scaled = [&](int v) { return bpc >= 8 ? v : v * 255 / maxSample; };

    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // Indexed pixels come out in their base family. CMYK is converted to RGB below, so the bitmap
    // has either one or three components.
    const Family out = cs.family == Family::indexed ? cs.base : cs.family;
    bitmap.components = out == Family::gray ? 1 : 3;
    bitmap.pixels.resize(static_cast<std::size_t>(width) * height * bitmap.components);
    std::uint8_t* dst = bitmap.pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint64_t i = static_cast<std::uint64_t>(x) * cs.components;
            int c[4] = {0, 0, 0, 0};
            if (cs.family == Family::indexed) {
                // The index is used unscaled, since it is a position and not a brightness. One
                // beyond the table is clamped to the last entry, which keeps the palette read in
                // bounds: with hival 3, a sample of 7 reads entry 3.
                const int index = std::min(sample(y, i), cs.hival);
                for (int k = 0; k < cs.baseComponents; ++k)
                    c[k] = static_cast<std::uint8_t>(cs.palette[static_cast<std::size_t>(index) * cs.baseComponents + k]);
            } else {
                for (int k = 0; k < cs.components; ++k) c[k] = scaled(sample(y, i + k));
            }
            if (out == Family::gray) *dst++ = static_cast<std::uint8_t>(c[0]);
            else if (out == Family::rgb) {
                *dst++ = static_cast<std::uint8_t>(c[0]);
                *dst++ = static_cast<std::uint8_t>(c[1]);
                *dst++ = static_cast<std::uint8_t>(c[2]);
            } else {
                *dst++ = cmykChannel(c[0], c[3]);
                *dst++ = cmykChannel(c[1], c[3]);
                *dst++ = cmykChannel(c[2], c[3]);
            }
        }
    return bitmap;
}

// Declared ahead because decodeImageStream and applySoftMask call each other.
std::optional<Bitmap> decodeImageStream(QPDFObjectHandle stream, int depth);

// The soft mask becomes the picture's alpha channel (sampled to the picture's size).
void applySoftMask(Bitmap& image, QPDFObjectHandle smask, int depth) {
    // Only the top-level image gets a mask. A mask is decoded at depth 1, so its own /SMask is
    // ignored and a mask naming itself cannot recurse forever.
    if (!smask.isStream() || depth > 0) return;
    auto mask = decodeImageStream(smask, depth + 1);
    // If the mask cannot be decoded, the picture is left as it was.
    if (!mask || mask->width <= 0 || mask->height <= 0) return;
    const int mc = mask->components;
    const int ic = image.components;
    Bitmap out;
    out.width = image.width;
    out.height = image.height;
    out.components = ic + 1;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
    for (int y = 0; y < image.height; ++y) {
        // Nearest-sample scaling: with 100 image rows over a 50-row mask, row 99 reads mask row
        // 49. The product is taken in 64 bits to avoid overflow, and the result stays below the
        // mask height because y is below the image height.
        const int my = static_cast<int>(static_cast<long long>(y) * mask->height / image.height);
        for (int x = 0; x < image.width; ++x) {
            const int mx = static_cast<int>(static_cast<long long>(x) * mask->width / image.width);
            const std::size_t src = (static_cast<std::size_t>(y) * image.width + x) * ic;
            const std::size_t dst = (static_cast<std::size_t>(y) * out.width + x) * out.components;
            for (int k = 0; k < ic; ++k) out.pixels[dst + k] = image.pixels[src + k];
            // Only the mask's first component is used, so a mask that decodes to several channels
            // still supplies one alpha value.
            out.pixels[dst + ic] =
                mask->pixels[(static_cast<std::size_t>(my) * mask->width + mx) * mc];
        }
    }
    image = std::move(out);
}

// The last filter decides the route: picture codecs get the still-encoded bytes, and everything
// else is unpacked and read as samples. Size and colour space from the dictionary matter only on
// the second route.
std::optional<Bitmap> decodeImageStream(QPDFObjectHandle stream, int depth) {
    QPDFObjectHandle dict = stream.getDict();
    const int width = intValue(dict, "/Width", 0);
    const int height = intValue(dict, "/Height", 0);
    const std::vector<std::string> filters = filterNames(dict);
    const std::string last = filters.empty() ? std::string() : filters.back();
    std::optional<Bitmap> image;
    if (last == "/DCTDecode" || last == "/DCT" || last == "/JPXDecode") {
        // Only a lone picture filter is read; chains in front of it are too rare to matter.
        if (filters.size() != 1) return std::nullopt;
        std::string bytes;
        try {
            std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            bytes.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (bytes.empty()) return std::nullopt;
        image = last == "/JPXDecode" ? ImageCodecs::decodeJPEG2000(bytes) : ImageCodecs::decodeJPEG(bytes);
    } else {
        if (width <= 0 || height <= 0) return std::nullopt;
        QPDFObjectHandle mask = dict.getKey("/ImageMask");
        // A stencil mask holds no colours of its own, only where to paint, so it is not extracted
        // as a picture.
        if (mask.isBool() && mask.getBoolValue()) return std::nullopt;
        auto cs = parseColorSpace(dict.getKey("/ColorSpace"));
        if (!cs) return std::nullopt;
        image = decodeRaw(stream, width, height, *cs, intValue(dict, "/BitsPerComponent", 8));
    }
    if (image) applySoftMask(*image, dict.getKey("/SMask"), depth);
    return image;
}

// Builds the path written into the Markdown, which can differ from the path used on disk:
// "./assets" becomes "assets/name.png", while an absolute folder stays absolute.
std::string linkPath(const std::string& assetsPath, const std::string& fileName) {
    if (!assetsPath.empty() && assetsPath.front() == '/')
        return (std::filesystem::path(assetsPath) / fileName).string();
    std::string base = assetsPath;
    if (base.rfind("./", 0) == 0) base.erase(0, 2);
    return (std::filesystem::path(base) / fileName).string();
}

}  // namespace

// Creates the folder up front. A failure is caught in `ec` instead of thrown, leaving it to the
// writers in saveImage to report that a file could not be written.
AssetExtractor::AssetExtractor(std::optional<std::string> assetsPath, std::string pdfBasename)
    : m_assetsPath(std::move(assetsPath)), m_pdfBasename(std::move(pdfBasename)) {
    if (m_assetsPath && !m_assetsPath->empty()) {
        std::error_code ec;
        std::filesystem::create_directories(*m_assetsPath, ec);
    }
}

std::vector<ImageElement> AssetExtractor::extractImages(PDFPage& page, std::int64_t pageIndex) {
    std::vector<ImageElement> images;
    // Without an owning document or a qpdf view of the page there is nothing to read, and the
    // result is empty.
    QPDFPageObjectHelper* helper = page.impl().owner ? page.impl().owner->qpdfPage(page.index()) : nullptr;
    if (!helper) return images;
    try {
        QPDFObjectHandle resources = helper->getObjectHandle().getKey("/Resources");
        if (!resources.isDictionary()) return images;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return images;
        // Looks only at images listed directly in the page's resources; the contents of form
        // XObjects are not searched. Keys come in sorted order, which is the order of the returned
        // images.
        for (const std::string& key : xobjects.getKeys()) {
            QPDFObjectHandle obj = xobjects.getKey(key);
            if (!obj.isStream()) continue;
            QPDFObjectHandle dict = obj.getDict();
            if (!dict.isDictionary()) continue;
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (!subtype.isName() || subtype.getName() != "/Image") continue;
            std::optional<Bitmap> bitmap;
            // This inner catch limits a failure to one image; the outer one would end the whole
            // loop.
            try {
                bitmap = decodeImageStream(obj, 0);
            } catch (const std::exception&) {
                continue;
            }
            if (!bitmap) continue;
            ImageElement element;
            element.image = std::make_shared<const Bitmap>(std::move(*bitmap));
            // The bounds hold the declared pixel size at the origin, not the place or size at
            // which the page draws the image.
            element.bounds = {0, 0, static_cast<double>(std::max(0, intValue(dict, "/Width", 0))),
                              static_cast<double>(std::max(0, intValue(dict, "/Height", 0)))};
            element.pageIndex = pageIndex;
            images.push_back(std::move(element));
        }
    } catch (const std::exception&) {
        // A damaged resource tree yields the images read so far.
    }
    return images;
}

// JPEG is kept for large colour pictures. An alpha channel, a side under 300 pixels or 8 bits per
// pixel and less leads to PNG, which is lossless and can store alpha.
bool AssetExtractor::prefersJPEG(const Bitmap& image) {
    return !image.hasAlpha() && image.width >= 300 && image.height >= 300 && image.bitsPerPixel() >= 9;
}

std::optional<std::string> AssetExtractor::saveImage(const Bitmap& image, std::int64_t pageIndex) {
    if (!m_assetsPath) return std::nullopt;
    // Counted before writing, so a failed write leaves a gap in the numbers and later files never
    // take over its name.
    const int n = ++m_pageImageCounts[pageIndex];
    const bool jpeg = prefersJPEG(image);
    char name[64];
    // Pages are numbered from 1 in file names: page index 4 with count 2 gives "-005-02.png" after
    // the base name.
    std::snprintf(name, sizeof name, "-%03lld-%02d.%s", static_cast<long long>(pageIndex + 1), n,
                  jpeg ? "jpg" : "png");
    const std::string fileName = m_pdfBasename + name;
    const std::string fullPath = (std::filesystem::path(*m_assetsPath) / fileName).string();
    const bool ok = jpeg ? ImageCodecs::writeJPEG(image, fullPath, 85) : ImageCodecs::writePNG(image, fullPath);
    if (!ok) return std::nullopt;
    return linkPath(*m_assetsPath, fileName);
}

std::string AssetExtractor::assembleMarkdown(const std::vector<std::string>& pageTexts,
                                             const std::vector<ImageElement>& images,
                                             const std::optional<std::string>& assetsPath,
                                             const std::string& pdfBasename) {
    AssetExtractor extractor(assetsPath, pdfBasename);
    std::map<std::int64_t, std::vector<const ImageElement*>> byPage;
    // Holds pointers into `images`, which stay valid because the vector is const here and outlives
    // the map. Images keep their given order within a page.
    for (const auto& image : images) byPage[image.pageIndex].push_back(&image);
    std::string out;
    for (std::size_t i = 0; i < pageTexts.size(); ++i) {
        if (i > 0) out += "\n\n---\n\n";
        out += pageTexts[i];
        auto it = byPage.find(static_cast<std::int64_t>(i));
        // Without an assets folder nothing can be saved, so the text goes out with no image links.
        if (it == byPage.end() || !assetsPath) continue;
        for (const ImageElement* image : it->second) {
            if (!image->image) continue;
            // The link is added only after the file has been written, so a failed save leaves no
            // dead link.
            if (auto path = extractor.saveImage(*image->image, image->pageIndex))
                out += "\n\n![" + std::string(image->isVectorSource ? "Vector graphic" : "Image") +
                       "](" + angleLinkDestination(*path) + ")";
        }
    }
    const char* ws = " \t\r\n\f\v";
    const auto first = out.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    // Trims the joined text as a whole: for "  ab\n" first is 2 and last is 3, so the length is 3
    // - 2 + 1 = 2. Text of nothing but whitespace has already returned above.
    return out.substr(first, out.find_last_not_of(ws) - first + 1);
}

}  // namespace PDFScribe
