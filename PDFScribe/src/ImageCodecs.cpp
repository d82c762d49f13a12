// JPEG, JPEG 2000 and PNG for the asset extractor. Every decoder checks the picture's size
// before it allocates, so a hostile header cannot ask for unbounded memory.
#include "ImageLimits.h"
#include "PDFScribe/AssetExtractor.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

namespace PDFScribe::ImageCodecs {
namespace {

// libjpeg hands its callbacks a pointer to mgr, so mgr has to stay the first member: jpegFail
// casts that pointer back to the whole struct to reach jump.
struct JPEGError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// error_exit must not return to libjpeg, and the library's default one ends the process. The jump
// lands at the setjmp of whichever of decodeJPEG or writeJPEG filled err.jump, which must still be
// on the stack.
void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JPEGError*>(info->err);
    std::longjmp(err->jump, 1);
}

// Warnings go nowhere and do not stop the work, so a JPEG whose data libjpeg can patch over still
// gives a picture.
void jpegSilent(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

// Takes ink amounts, 0 for none and 255 for full, and gives one RGB channel. With c = 51 and k =
// 102 it is 204 * 153 / 255 = 122; full ink in either gives 0.
std::uint8_t cmykToChannel(int c, int k) { return static_cast<std::uint8_t>((255 - c) * (255 - k) / 255); }

}  // namespace

// Gives one component for a grey JPEG and three for the others. libjpeg does not turn CMYK into
// RGB itself, so four-component rows are read as they are and converted here.
std::optional<Bitmap> decodeJPEG(const std::string& bytes) {
    if (bytes.size() < 4) return std::nullopt;
    jpeg_decompress_struct info;
    JPEGError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegSilent;
    err.mgr.output_message = jpegNoMessage;
    // Both buffers are declared above the setjmp because longjmp runs no destructors: a vector
    // declared below it would keep its memory after a libjpeg error.
    Bitmap bitmap;
    std::vector<std::uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this memory and makes no copy, so bytes must stay unchanged
    // until the decompressor is destroyed.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const int comps = info.num_components;
    const bool cmyk = comps == 4;
    // The output colour space has to be set between these two calls: jpeg_read_header fills in a
    // default that would overwrite an earlier choice, and jpeg_start_decompress acts on it.
    if (comps == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        info.out_color_space = JCS_CMYK;
    else
        info.out_color_space = JCS_RGB;
    // jpeg_start_decompress allocates working buffers of its own that grow with the picture, so
    // the test stands before it and not just before the resize.
    if (!withinPixelLimit(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_start_decompress(&info);
    bitmap.width = static_cast<int>(info.output_width);
    bitmap.height = static_cast<int>(info.output_height);
    bitmap.components = comps == 1 ? 1 : 3;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * bitmap.components);
    // The row holds what libjpeg delivers, four bytes a pixel for CMYK, while the bitmap keeps
    // three, so the samples cannot be read into the bitmap directly.
    row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
    // Adobe writes CMYK JPEGs inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        unsigned char* rowPtr = row.data();
        // jpeg_read_scanlines advances output_scanline, so the row number is taken before the
        // call.
        const auto y = info.output_scanline;
        jpeg_read_scanlines(&info, &rowPtr, 1);
        std::uint8_t* out = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width * bitmap.components;
        if (!cmyk) {
            std::memcpy(out, row.data(), static_cast<std::size_t>(bitmap.width) * bitmap.components);
            continue;
        }
        for (int x = 0; x < bitmap.width; ++x) {
            int c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
            // After this step 0 means no ink, as cmykToChannel expects: a stored 255 in all four
            // channels becomes 0 and comes out white.
            if (inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
            out[x * 3] = cmykToChannel(c, k);
            out[x * 3 + 1] = cmykToChannel(m, k);
            out[x * 3 + 2] = cmykToChannel(yy, k);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return bitmap;
}

namespace {

// Borrows the string, which must outlive the stream. The callbacks below keep offset between 0 and
// the string's size.
struct MemoryStream {
    const std::string* bytes;
    std::size_t offset = 0;
};

// OpenJPEG reads -1, not 0, as the end of the stream. A short read is normal: with 10 bytes left
// and 65536 asked for, it copies 10 and returns 10.
OPJ_SIZE_T opjRead(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (s->offset >= s->bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(size, s->bytes->size() - s->offset);
    std::memcpy(buffer, s->bytes->data() + s->offset, n);
    s->offset += n;
    return n;
}

OPJ_OFF_T opjSkip(OPJ_OFF_T count, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (count < 0) {
        // Compared before subtracting because offset is unsigned and would wrap. From offset 10, a
        // count of -25 returns -1 and leaves the offset at 10.
        if (static_cast<std::size_t>(-count) > s->offset) return -1;
        s->offset -= static_cast<std::size_t>(-count);
        return count;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->bytes->size() - s->offset);
    s->offset += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL opjSeek(OPJ_OFF_T pos, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // A position equal to the size is allowed; the next read then reports the end.
    if (pos < 0 || static_cast<std::size_t>(pos) > s->bytes->size()) return OPJ_FALSE;
    s->offset = static_cast<std::size_t>(pos);
    return OPJ_TRUE;
}

void opjQuiet(const char*, void*) {}

}  // namespace

std::optional<Bitmap> decodeJPEG2000(const std::string& bytes) {
    if (bytes.size() < 12) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // A bare codestream starts with these four bytes; everything else goes to the JP2 container
    // decoder, whose header reading turns down what it does not know. The length test above makes
    // the four reads valid.
    const bool codestream = b[0] == 0xff && b[1] == 0x4f && b[2] == 0xff && b[3] == 0x51;
    opj_codec_t* codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec) return std::nullopt;
    opj_set_error_handler(codec, opjQuiet, nullptr);
    opj_set_warning_handler(codec, opjQuiet, nullptr);
    opj_set_info_handler(codec, opjQuiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    MemoryStream memory{&bytes};
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    // The null free function leaves memory to this function, so it has to live until
    // opj_stream_destroy.
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, opjRead);
    opj_stream_set_skip_function(stream, opjSkip);
    opj_stream_set_seek_function(stream, opjSeek);
    opj_image_t* image = nullptr;
    std::optional<Bitmap> result;
    // The order matters: the header creates the image, x1 > x0 and y1 > y0 keep the unsigned
    // differences from wrapping, and the pixel limit is tested before opj_decode allocates the
    // samples. A failure at any step falls through to the shared cleanup with result still empty.
    if (opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image) && image &&
        image->x1 > image->x0 && image->y1 > image->y0 &&
        withinPixelLimit(image->x1 - image->x0, image->y1 - image->y0) && image->numcomps >= 1 &&
        image->numcomps <= 4 && opj_decode(codec, stream, image) &&
        opj_end_decompress(codec, stream)) {
        const int w = static_cast<int>(image->x1 - image->x0);
        const int h = static_cast<int>(image->y1 - image->y0);
        const int n = static_cast<int>(image->numcomps);
        bool usable = true;
        // Components may be subsampled, but the loop below uses one index for all of them, so each
        // must have the full width and height. A precision of at least 1 keeps maxV in sample from
        // being 0, which would divide by zero.
        for (int c = 0; c < n; ++c)
            if (static_cast<int>(image->comps[c].w) != w || static_cast<int>(image->comps[c].h) != h ||
                !image->comps[c].data || image->comps[c].prec < 1 || image->comps[c].prec > 31)
                usable = false;
        if (usable) {
            Bitmap bitmap;
            bitmap.width = w;
            bitmap.height = h;
            // A fourth component marked as alpha makes the picture RGBA and is kept; without that
            // mark it is taken as black ink and the result has three components.
            const bool cmyk = n == 4 && !image->comps[3].alpha;
            bitmap.components = cmyk ? 3 : n;
            bitmap.pixels.resize(static_cast<std::size_t>(w) * h * bitmap.components);
            // Scales a sample of any accepted precision to 0..255. For 12 bits maxV is 4095, so
            // 2048 gives 2048 * 255 / 4095 = 127. The product can pass 32 bits, hence long long.
            auto sample = [&](int c, std::size_t i) {
                const auto& comp = image->comps[c];
                long long v = comp.data[i];
                // Moves signed samples up to start at 0: with 8 bits, -128 becomes 0 and 127
                // becomes 255.
                if (comp.sgnd) v += 1LL << (comp.prec - 1);
                const long long maxV = (1LL << comp.prec) - 1;
                v = std::clamp(v, 0LL, maxV);
                return static_cast<int>(v * 255 / maxV);
            };
            for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
                std::uint8_t* out = bitmap.pixels.data() + i * bitmap.components;
                if (cmyk) {
                    const int k = sample(3, i);
                    for (int c = 0; c < 3; ++c) out[c] = cmykToChannel(sample(c, i), k);
                } else {
                    for (int c = 0; c < n; ++c) out[c] = static_cast<std::uint8_t>(sample(c, i));
                }
            }
            result = std::move(bitmap);
        }
    }
    // Reached on success and failure alike; image is still null when the header could not be read.
    // The bitmap has its own pixels by now.
    if (image) opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return result;
}

namespace {

// Written beside the target and renamed, so a failed write leaves no half picture.
struct TempFile {
    std::string path;
    std::FILE* file = nullptr;
    // file stays null when the open fails, which both writers test before going on.
    explicit TempFile(const std::string& target) : path(target + ".part") {
        file = std::fopen(path.c_str(), "wb");
    }
    bool commit(const std::string& target) {
        if (!file) return false;
        // fclose writes out what is still buffered, so a full disk may show up here for the first
        // time.
        const bool ok = std::fclose(file) == 0;
        // Cleared so that the destructor does not close the file a second time.
        file = nullptr;
        std::error_code ec;
        if (ok) std::filesystem::rename(path, target, ec);
        if (!ok || ec) std::filesystem::remove(path, ec);
        return ok && !ec;
    }
    // Cleans up after a writer that returned without calling commit: the file is closed and the
    // partial picture deleted.
    ~TempFile() {
        if (file) {
            std::fclose(file);
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

// The writers compute row pointers from width, height and components, so a shorter pixel buffer
// would be read past its end. The range of components also keeps the index into the PNG colour
// types valid.
bool validBitmap(const Bitmap& image) {
    return image.width > 0 && image.height > 0 && image.components >= 1 && image.components <= 4 &&
           image.pixels.size() >= static_cast<std::size_t>(image.width) * image.height * image.components;
}

}  // namespace

bool writePNG(const Bitmap& image, const std::string& path) {
    if (!validBitmap(image)) return false;
    TempFile out(path);
    if (!out.file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. out was built earlier, so the return runs its
    // destructor and removes the partial file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out.file);
    // Indexed by the number of components; validBitmap rules out 0, so the first slot is just a
    // filler.
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 types[image.components], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.components;
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // commit closes the file libpng writes to, so it has to follow png_write_end.
    return out.commit(path);
}

// JPEG cannot hold transparency, so a bitmap with alpha is refused rather than flattened. libjpeg
// brings a quality outside 1..100 into that range.
bool writeJPEG(const Bitmap& image, const std::string& path, int quality) {
    if (!validBitmap(image) || image.hasAlpha()) return false;
    TempFile out(path);
    if (!out.file) return false;
    jpeg_compress_struct info;
    JPEGError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegSilent;
    err.mgr.output_message = jpegNoMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out.file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.components;
    info.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the
    // quantisation tables, so the quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.components;
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(image.pixels.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes the last compressed data to the file, so it must come before commit closes it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return out.commit(path);
}

}  // namespace PDFScribe::ImageCodecs
