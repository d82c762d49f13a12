/*
 * Reads bounded bytes from regular files and decodes them to QString, under an encoding the caller
 * gives or one worked out from the bytes. One table maps platform numbers to ICU converters, a
 * second maps the charset detector's names to both. The two byte readers end in one shared loop,
 * which owns the descriptor it is given and closes it on every way out. The text readers pass
 * those bytes on to the decoders. Failures come back as values, either an error with a code or an
 * absent text, and nothing is remembered between calls.
 */
#include "app/processing/TextFileReading.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "app/document/VTPathUtilities.h"
#include "platform/core/PackageFiles.h"

namespace VTTextFileReading {

namespace FTE = FileTextEncodingAttribute;

namespace {

// Platform numbers of encodings outside the common set: the system's numbers for them
// (0x80000000 plus the core-foundation encoding), so a log line names the same encoding a
// user would see elsewhere.
constexpr StringEncoding kISOLatinCyrillic = 0x80000205;
constexpr StringEncoding kISOLatinArabic = 0x80000206;
constexpr StringEncoding kISOLatinGreek = 0x80000207;
constexpr StringEncoding kISOLatinHebrew = 0x80000208;
constexpr StringEncoding kISOLatin5 = 0x80000209;
constexpr StringEncoding kWindowsHebrew = 0x80000505;
constexpr StringEncoding kWindowsArabic = 0x80000506;
constexpr StringEncoding kGB18030 = 0x80000632;
constexpr StringEncoding kEUCKR = 0x80000940;
constexpr StringEncoding kKOI8R = 0x80000A02;
constexpr StringEncoding kBig5 = 0x80000A03;

// One row of the table converterFor searches. The names are string literals, so the pointers
// handed out stay valid for the whole run.
struct EncodingName {
    StringEncoding encoding;
    const char* converter;  // ICU converter name
};

// Converter names by platform number.
constexpr EncodingName kConverters[] = {
    {FTE::kASCIIStringEncoding, "US-ASCII"},
    {FTE::kJapaneseEUCStringEncoding, "EUC-JP"},
    {FTE::kUTF8StringEncoding, "UTF-8"},
    {FTE::kISOLatin1StringEncoding, "ISO-8859-1"},
    {FTE::kShiftJISStringEncoding, "Shift_JIS"},
    {FTE::kISOLatin2StringEncoding, "ISO-8859-2"},
    {FTE::kUnicodeStringEncoding, "UTF-16"},
    {FTE::kWindowsCP1251StringEncoding, "windows-1251"},
    {FTE::kWindowsCP1252StringEncoding, "windows-1252"},
    {FTE::kWindowsCP1253StringEncoding, "windows-1253"},
    {FTE::kWindowsCP1254StringEncoding, "windows-1254"},
    {FTE::kWindowsCP1250StringEncoding, "windows-1250"},
    {FTE::kISO2022JPStringEncoding, "ISO-2022-JP"},
    {FTE::kMacOSRomanStringEncoding, "macintosh"},
    {FTE::kUTF16BigEndianStringEncoding, "UTF-16BE"},
    {FTE::kUTF16LittleEndianStringEncoding, "UTF-16LE"},
    {FTE::kUTF32StringEncoding, "UTF-32"},
    {FTE::kUTF32BigEndianStringEncoding, "UTF-32BE"},
    {FTE::kUTF32LittleEndianStringEncoding, "UTF-32LE"},
    {kISOLatinCyrillic, "ISO-8859-5"},
    {kISOLatinArabic, "ISO-8859-6"},
    {kISOLatinGreek, "ISO-8859-7"},
    {kISOLatinHebrew, "ISO-8859-8"},
    {kISOLatin5, "ISO-8859-9"},
    {kWindowsHebrew, "windows-1255"},
    {kWindowsArabic, "windows-1256"},
    {kGB18030, "GB18030"},
    {kEUCKR, "EUC-KR"},
    {kKOI8R, "KOI8-R"},
    {kBig5, "Big5"},
};

// What the charset detector's names stand for. Detected UTF-16 of either byte order counts as
// the platform's UTF-16, which is what the system reports for UTF-16 text.
struct DetectedName {
    // Compared exactly, case included, with what ucsdet_getName returns, so it must be spelled as
    // ICU spells it.
    const char* detectorName;
    StringEncoding encoding;
    // Kept apart from the encoding because the two can differ: UTF-16LE text is reported as plain
    // UTF-16, but the plain UTF-16 converter takes text without a mark as big-endian and would
    // swap its bytes.
    const char* converter;
};

// A name the detector reports that is not listed here is passed over, however high its confidence.
constexpr DetectedName kDetected[] = {
    {"UTF-8", FTE::kUTF8StringEncoding, "UTF-8"},
    {"UTF-16BE", FTE::kUnicodeStringEncoding, "UTF-16BE"},
    {"UTF-16LE", FTE::kUnicodeStringEncoding, "UTF-16LE"},
    {"UTF-32BE", FTE::kUTF32StringEncoding, "UTF-32BE"},
    {"UTF-32LE", FTE::kUTF32StringEncoding, "UTF-32LE"},
    {"Shift_JIS", FTE::kShiftJISStringEncoding, "Shift_JIS"},
    {"ISO-2022-JP", FTE::kISO2022JPStringEncoding, "ISO-2022-JP"},
    {"EUC-JP", FTE::kJapaneseEUCStringEncoding, "EUC-JP"},
    {"ISO-8859-1", FTE::kISOLatin1StringEncoding, "ISO-8859-1"},
    {"ISO-8859-2", FTE::kISOLatin2StringEncoding, "ISO-8859-2"},
    {"windows-1250", FTE::kWindowsCP1250StringEncoding, "windows-1250"},
    {"windows-1251", FTE::kWindowsCP1251StringEncoding, "windows-1251"},
    {"windows-1252", FTE::kWindowsCP1252StringEncoding, "windows-1252"},
    {"windows-1253", FTE::kWindowsCP1253StringEncoding, "windows-1253"},
    {"windows-1254", FTE::kWindowsCP1254StringEncoding, "windows-1254"},
    {"ISO-8859-5", kISOLatinCyrillic, "ISO-8859-5"},
    {"ISO-8859-6", kISOLatinArabic, "ISO-8859-6"},
    {"ISO-8859-7", kISOLatinGreek, "ISO-8859-7"},
    {"ISO-8859-8", kISOLatinHebrew, "ISO-8859-8"},
    {"ISO-8859-8-I", kISOLatinHebrew, "ISO-8859-8"},
    {"ISO-8859-9", kISOLatin5, "ISO-8859-9"},
    {"windows-1255", kWindowsHebrew, "windows-1255"},
    {"windows-1256", kWindowsArabic, "windows-1256"},
    {"GB18030", kGB18030, "GB18030"},
    {"EUC-KR", kEUCKR, "EUC-KR"},
    {"KOI8-R", kKOI8R, "KOI8-R"},
    {"Big5", kBig5, "Big5"},
};

// Below this the detector is guessing (it gives every text UTF-16 at 10).
constexpr int32_t kMinimumConfidence = 20;
// The detector reads at most this much of a file; decoding always covers all of it.
constexpr int32_t kDetectionSample = 1024 * 1024;

// Null means the number has no converter. decode then gives nothing, and encodingDisplayName falls
// back to showing the number.
const char* converterFor(StringEncoding encoding) {
    for (const EncodingName& e : kConverters)
        if (e.encoding == encoding) return e.converter;
    return nullptr;
}

// Works by exclusion: a name not listed here counts as single-byte. A multi-byte converter added
// to kDetected must be added here too, or detectWithICU would apply its control-character test to
// it.
bool isSingleByte(const char* converter) {
    return std::strncmp(converter, "UTF", 3) != 0 && std::strcmp(converter, "Shift_JIS") != 0 &&
           std::strcmp(converter, "EUC-JP") != 0 && std::strcmp(converter, "EUC-KR") != 0 &&
           std::strcmp(converter, "ISO-2022-JP") != 0 && std::strcmp(converter, "GB18030") != 0 &&
           std::strcmp(converter, "Big5") != 0;
}

// The range U+0080 to U+009F. For example, byte 0x93 read as ISO-8859-1 becomes U+0093 and is
// caught here, while windows-1252 turns the same byte into a curly quote.
bool hasC1Controls(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) return true;
    return false;
}

// Strict conversion: any byte sequence the converter does not map fails the whole decode.
bool convertInto(const QByteArray& bytes, const char* converter, QString* result) {
    // No bytes give an empty string that is not null, and the converter name is not even looked
    // at.
    if (bytes.isEmpty()) {
        *result = QString(QLatin1String(""));
        return true;
    }
    // ICU counts in int32_t. Holding the input to 1,073,741,823 bytes keeps the casts below and
    // the extra unit in the buffer within range.
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 2) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(converter, &status),
                                                           ucnv_close);
    if (U_FAILURE(status) || !cnv) return false;
    // By default ICU puts a substitute character for bad bytes and reports success. Stopping
    // instead turns them into an error, which is how a wrong encoding guess is told from a right
    // one.
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return false;
    // No supported encoding yields more UTF-16 units than it has bytes.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                      bytes.constData(), int32_t(bytes.size()), &status);
    // On overflow ICU still returns the full length needed, so one retry with that size is enough.
    // The status must be cleared first, because ICU functions do nothing when they are handed a
    // failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length + 1);
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(cnv.get());
        ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                      bytes.constData(), int32_t(bytes.size()), &status);
    }
    // Judges the first call or, after an overflow, the second. *result is written only past this
    // point, so a failure leaves the caller's string as it was.
    if (U_FAILURE(status)) return false;
    out.resize(length);
    // A converter with a fixed byte order can pass the mark through as a character. One is
    // dropped, so FF FE 41 00 under UTF-16LE gives "A"; a second U+FEFF would stay as text.
    if (out.startsWith(QChar(0xFEFF))) out.remove(0, 1);
    *result = std::move(out);
    return true;
}

std::optional<QString> convert(const QByteArray& bytes, const char* converter) {
    QString text;
    if (!convertInto(bytes, converter, &text)) return std::nullopt;
    return text;
}

// Puts the shared domain on the error, so a code has to be unique only within ErrorCode.
VTError makeError(int code, const QString& message) {
    return VTError{QString::fromLatin1(kErrorDomain), code, message};
}

// What the byte-order mark says, with the mark's length; 0 when there is none.
StringEncoding encodingFromByteOrderMark(const QByteArray& b, const char** converter) {
    // Gives -1 past the end, which equals no byte, so short input needs no length checks. The two
    // bytes FF FE fail the UTF-32 test at index 2 and are then recognised as UTF-16.
    auto at = [&](qsizetype i) { return i < b.size() ? quint8(b.at(i)) : -1; };
    if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF) {
        *converter = "UTF-32";
        return FTE::kUTF32StringEncoding;
    }
    // Has to come before the UTF-16 test: this mark begins with FF FE, so the shorter test would
    // claim it first.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x00 && at(3) == 0x00) {
        *converter = "UTF-32";
        return FTE::kUTF32StringEncoding;
    }
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        *converter = "UTF-8";
        return FTE::kUTF8StringEncoding;
    }
    // Both byte orders share one converter, since ICU's UTF-16 converter reads the mark itself to
    // choose the order.
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE)) {
        *converter = "UTF-16";
        return FTE::kUnicodeStringEncoding;
    }
    // *converter is left untouched here, so it may be used only when the returned encoding is not
    // 0.
    return 0;
}

// The detector's candidates, best first, that decode the whole text.
std::optional<std::pair<StringEncoding, QString>> detectWithICU(const QByteArray& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status),
                                                                            ucsdet_close);
    if (U_FAILURE(status) || !detector) return std::nullopt;
    // The cut may fall inside a character. That can only sway the confidence, because a candidate
    // must still decode all the bytes below.
    const int32_t sample = int32_t(std::min<qsizetype>(bytes.size(), kDetectionSample));
    // The detector keeps a pointer to the bytes instead of copying them, so they must outlive it.
    ucsdet_setText(detector.get(), bytes.constData(), sample, &status);
    int32_t count = 0;
    // The matches belong to the detector and are valid only as long as it is; they must not be
    // freed here.
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    // Also catches a failure of ucsdet_setText, since the same status runs through both calls.
    if (U_FAILURE(status) || !matches) return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        // A fresh status for each match, so that trouble with one does not rule out those after
        // it.
        UErrorCode s = U_ZERO_ERROR;
        const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
        const char* name = ucsdet_getName(matches[i], &s);
        if (U_FAILURE(s) || !name || confidence < kMinimumConfidence) continue;
        for (const DetectedName& d : kDetected) {
            if (std::strcmp(d.detectorName, name) != 0) continue;
            QString text;
            // This break, like the one below, leaves only the table loop; the next candidate of
            // the detector is then tried.
            if (!convertInto(bytes, d.converter, &text)) break;
            // A single-byte guess that yields C1 control characters has hit bytes the
            // encoding leaves undefined: it is not this encoding.
            if (isSingleByte(d.converter) && hasC1Controls(text)) break;
            return std::make_pair(d.encoding, std::move(text));
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Declared ahead because readFileBytes calls it before its definition further down.
VTResult<QByteArray> readOpenFileBytes(int fd, const QString& path, qint64 maxBytes);

}  // namespace

VTResult<QByteArray> readFileBytes(const QString& path, qint64 maxBytes) {
    if (path.isEmpty())
        return VTResult<QByteArray>::fail(
            makeError(FileNotReadable, QStringLiteral("No file path")));
    // O_NONBLOCK matters for a named pipe: a plain open would wait for a writer, before the check
    // for a regular file could refuse it. O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return VTResult<QByteArray>::fail(makeError(
            FileNotReadable, QStringLiteral("Cannot open %1: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)))));
    return readOpenFileBytes(fd, path, maxBytes);
}

namespace {

// Reads the open file to its end and closes it.
VTResult<QByteArray> readOpenFileBytes(int fd, const QString& path, qint64 maxBytes) {
    struct stat st;
    // Asks the descriptor, not the path, so the file checked is the one read even if the path is
    // replaced in between. Folders, pipes and devices are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return VTResult<QByteArray>::fail(
            makeError(FileNotReadable, QStringLiteral("%1 is not a regular file").arg(path)));
    }
    const qint64 size = qint64(st.st_size);
    // A file of exactly maxBytes passes. A reported size of 0 passes as well, and the loop below
    // then finds out how much there really is.
    if (size > maxBytes) {
        ::close(fd);
        return VTResult<QByteArray>::fail(makeError(
            FileTooLarge, QStringLiteral("%1 is too large to read as text (%2 bytes, limit %3)")
                              .arg(path)
                              .arg(size)
                              .arg(maxBytes)));
    }
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qint64 got = 0;
    // Read to the end even when the file grew or shrank since fstat, within the limit.
    for (;;) {
        // The buffer is full, which happens at once for a size of 0 and otherwise after the
        // expected bytes have come. The end of the file is known only once a read returns 0, so
        // room for another read is needed.
        if (got == bytes.size()) {
            if (bytes.size() >= maxBytes) {
                // At the limit one byte is read outside the buffer. With a limit of 10, a file of
                // 10 bytes gives nothing more and is accepted, while one that has grown to 11
                // gives a byte and is refused.
                char probe;
                const ssize_t more = ::read(fd, &probe, 1);
                if (more > 0) {
                    ::close(fd);
                    return VTResult<QByteArray>::fail(makeError(
                        FileTooLarge, QStringLiteral("%1 grew past the read limit").arg(path)));
                }
                break;
            }
            // The size is below the limit here, so this adds at least one byte of room. The read
            // that follows never asks for 0 bytes, and its 0 can only mean the end of the file.
            bytes.resize(qsizetype(std::min<qint64>(maxBytes, bytes.size() + 65536)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        // A signal came before any data; the same read is repeated at the same offset.
        if (n < 0 && errno == EINTR) continue;
        // A file on disk never answers "try again"; a system file that does (/proc/kmsg) gives
        // its text only as events come, and waiting for them would hold the render for good.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ::close(fd);
            return VTResult<QByteArray>::fail(makeError(
                FileNotReadable, QStringLiteral("Cannot read %1: it gives its text only as events arrive").arg(path)));
        }
        if (n < 0) {
            // Saved first, because close may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            return VTResult<QByteArray>::fail(makeError(
                FileNotReadable, QStringLiteral("Cannot read %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(err)))));
        }
        if (n == 0) break;
        // A read may return less than asked for; the loop goes on from the new offset.
        got += n;
    }
    ::close(fd);
    // Cuts off the room that was never filled. A file of 100 bytes has its buffer grown to 65,636
    // to find the end, and then cut back to 100.
    bytes.resize(qsizetype(got));
    return VTResult<QByteArray>::ok(std::move(bytes));
}

}  // namespace

VTResult<QByteArray> readPackageFileBytes(const QString& path, const QString& packageRoot,
                                          qint64 maxBytes) {
    // A missing file, or a link whose target is missing, goes to the plain reader, so that the
    // message tells why the open failed instead of saying the path leads outside.
    if (!QFileInfo::exists(path)) return readFileBytes(path, maxBytes);
    // Checked and read on the same descriptor: a link swapped in between cannot lead out.
    const int fd = platform::openInsidePackage(path, packageRoot);
    if (fd < 0)
        return VTResult<QByteArray>::fail(makeError(
            FileNotReadable, QStringLiteral("%1 leads outside its package %2").arg(path, packageRoot)));
    return readOpenFileBytes(fd, path, maxBytes);
}

// Four encodings have fixed names; the others show their converter's name, such as "Shift_JIS",
// and a number without a converter shows as the number itself.
QString encodingDisplayName(StringEncoding encoding) {
    switch (encoding) {
        case FTE::kMacOSRomanStringEncoding:
            return QStringLiteral("Mac OS Roman");
        case FTE::kISOLatin1StringEncoding:
            return QStringLiteral("Western (ISO Latin 1)");
        case FTE::kWindowsCP1252StringEncoding:
            return QStringLiteral("Western (Windows Latin 1)");
        case FTE::kUnicodeStringEncoding:
            return QStringLiteral("UTF-16");
        default:
            break;
    }
    const char* converter = converterFor(encoding);
    return converter ? QString::fromLatin1(converter) : QStringLiteral("encoding %1").arg(encoding);
}

std::optional<QString> decode(const QByteArray& bytes, StringEncoding encoding) {
    const char* converter = converterFor(encoding);
    // Comes before the bytes are looked at, so an unknown encoding gives nothing even for empty
    // input.
    if (!converter) return std::nullopt;
    if (encoding == FTE::kUTF8StringEncoding) {
        QByteArray body = bytes;
        // The strict UTF-8 decoder is given the text without its mark; for the other encodings
        // convertInto drops the mark after decoding.
        if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
        return VTPath::decodeUtf8Strict(body);
    }
    return convert(bytes, converter);
}

// Goes from firm evidence to guesswork and returns at the first step that settles the matter.
// Every way out sets either text or error, and only the detector's answers set guessed.
TextReadResult decodeDetectingEncoding(const QByteArray& bytes, const QString& path) {
    TextReadResult result;
    // Settled before the attribute is consulted, so an empty file is UTF-8 whatever its attribute
    // says.
    if (bytes.isEmpty()) {
        result.text = QString(QLatin1String(""));
        result.encoding = FTE::kUTF8StringEncoding;
        return result;
    }

    const char* bomConverter = nullptr;
    // A mark is binding: when the bytes do not fit it, the result is NotDecodable with the
    // encoding still filled in, and no later step is tried.
    if (const StringEncoding bom = encodingFromByteOrderMark(bytes, &bomConverter)) {
        result.encoding = bom;
        result.text =
            bom == FTE::kUTF8StringEncoding ? decode(bytes, bom) : convert(bytes, bomConverter);
        if (!result.text)
            result.error = makeError(NotDecodable,
                                     QStringLiteral("The text does not match its byte-order mark"));
        return result;
    }

    if (!path.isEmpty()) {
        const StringEncoding named = FTE::textEncodingAttributeOfPath(path);
        if (named != 0) {
            // The attribute, unlike the mark, is only a hint. If the bytes do not decode under the
            // encoding it names, detection goes on as if there were no attribute.
            if (std::optional<QString> text = decode(bytes, named)) {
                result.text = text;
                result.encoding = named;
                return result;
            }
        }
    }

    // Zero bytes are valid UTF-8 but almost always mean UTF-16 or UTF-32 without a mark, so
    // the detector is asked first then.
    const bool hasZeroBytes = bytes.contains('\0');
    // "A" in little-endian UTF-16 is 41 00, which strict UTF-8 would accept as "A" and a zero
    // character. When no candidate fits, the bytes still get their chance as UTF-8 below.
    if (hasZeroBytes) {
        if (auto detected = detectWithICU(bytes)) {
            result.encoding = detected->first;
            result.text = detected->second;
            result.guessed = true;
            return result;
        }
    }
    if (std::optional<QString> utf8 = VTPath::decodeUtf8Strict(bytes)) {
        result.text = utf8;
        result.encoding = FTE::kUTF8StringEncoding;
        return result;
    }
    // Mostly UTF-8, a few bytes not: a stray byte in a UTF-8 file. Read in another encoding,
    // every other character outside ASCII would show wrong.
    if (!hasZeroBytes) {
        // The decoder puts one U+FFFD for each byte or broken sequence it cannot read.
        QString text = QString::fromUtf8(bytes);
        // U+FFFD characters the file itself contains, which are not damage. Starting from minus
        // their number cancels them: one written and one stray byte count as -1 + 2 = 1.
        const qsizetype written = bytes.count("\xEF\xBF\xBD");
        qsizetype invalid = -written, multibyte = 0;
        for (const QChar c : std::as_const(text)) {
            if (c.unicode() == 0xFFFD) ++invalid;
            else if (c.unicode() >= 0x80 && !c.isLowSurrogate()) ++multibyte;
        }
        // At most one bad spot for every four characters outside ASCII. Two bad spots with eight
        // such characters pass (8 <= 8), with seven they do not, and the detector is asked. A high
        // surrogate was counted and its low one skipped, so an emoji counts once.
        if (multibyte >= 2 && invalid > 0 && invalid * 4 <= multibyte) {
            result.text = std::move(text);
            result.encoding = FTE::kUTF8StringEncoding;
            result.invalidUTF8Bytes = invalid;
            return result;
        }
    }
    // With zero bytes the detector has already been asked above, and the same bytes would get the
    // same answer.
    if (!hasZeroBytes) {
        if (auto detected = detectWithICU(bytes)) {
            result.encoding = detected->first;
            result.text = detected->second;
            result.guessed = true;
            return result;
        }
    }
    // Text stays absent and encoding stays 0, which tells this failure from a mark that did not
    // fit.
    result.error = makeError(EncodingNotDetected,
                             QStringLiteral("The text encoding of %1 could not be determined")
                                 .arg(path.isEmpty() ? QStringLiteral("the text") : path));
    return result;
}

TextReadResult readDetectingEncoding(const QString& path, qint64 maxBytes) {
    VTResult<QByteArray> bytes = readFileBytes(path, maxBytes);
    if (!bytes) {
        TextReadResult failed;
        failed.error = bytes.error;
        return failed;
    }
    // The path goes along so that the file's encoding attribute can be consulted.
    return decodeDetectingEncoding(*bytes.value, path);
}

TextReadResult readWithEncoding(const QString& path, StringEncoding encoding, qint64 maxBytes) {
    TextReadResult result;
    // Set before reading, so the result names the encoding asked for after a failure too. No other
    // encoding is tried in its place.
    result.encoding = encoding;
    VTResult<QByteArray> bytes = readFileBytes(path, maxBytes);
    if (!bytes) {
        result.error = bytes.error;
        return result;
    }
    result.text = decode(*bytes.value, encoding);
    if (!result.text)
        result.error = makeError(
            NotDecodable,
            QStringLiteral("%1 is not valid text in encoding %2").arg(path).arg(encoding));
    return result;
}

}  // namespace VTTextFileReading
