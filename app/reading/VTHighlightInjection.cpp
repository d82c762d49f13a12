/*
 * Plans and performs the writing of reading highlights into a Markdown source as CriticMarkup. The
 * usual path is highlightsFromJSON() for the page's objects, readSource() for the file, plan() for
 * the new text and writeSource() to put it back. plan() works on strings alone and leans on
 * protectedRanges(), whose offsets refer to the unedited source. The Source made by readSource()
 * ties the two file steps together: encode() takes the encoding and byte-order mark from it, and
 * writeSource() compares its stamp and digest with the disk before replacing anything. Failures
 * come back as a VTError in one domain or, for plan(), as a count of skipped highlights.
 */
#include "app/reading/VTHighlightInjection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include "app/processing/TextFileReading.h"

namespace VTHighlightInjection {

namespace FTE = FileTextEncodingAttribute;

namespace {

// The cast comes first so that the product is computed in 64 bits. The limit itself is still
// accepted, as the check uses ">", and the same value bounds the reread in writeSource().
constexpr qint64 kMaxSourceBytes = qint64(64) * 1024 * 1024;

// A missing key gives an undefined value, which is not a string either, so absent and wrongly
// typed fields both end up empty.
QString stringField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

using Range = std::pair<qsizetype, qsizetype>;

// Collects the extent of one capture group for each match; group 0 is the whole match. A group
// that took no part in a match reports -1 as its start and is left out.
void addMatches(QList<Range>& out, const QString& source, const QRegularExpression& re, int group = 0) {
    auto it = re.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(group) >= 0) out.append({m.capturedStart(group), m.capturedEnd(group)});
    }
}

// Line starts and ends of the source, for the block-level scans.
struct Line {
    // Both offsets count UTF-16 units from the start of the whole source, not of the line, so they
    // can go straight into a Range.
    qsizetype start;
    qsizetype end;  // before the line break
};

// The loop runs one step past the last character so that a final line without a break is recorded
// too. "a\r\nb" gives {0,1} and {3,4}. An empty source gives the single line {0,0}, and a source
// ending in a break gets an empty last line.
QList<Line> linesOf(const QString& s) {
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s.at(i) == u'\n') {
            qsizetype end = i;
            if (end > start && s.at(end - 1) == u'\r') --end;
            lines.append({start, end});
            start = i + 1;
        }
    }
    return lines;
}

bool isBlank(const QString& s, const Line& l) {
    for (qsizetype i = l.start; i < l.end; ++i)
        if (!s.at(i).isSpace()) return false;
    return true;
}

// The platform numbers we write, with their ICU converters (UTF-8 and UTF-16 are written by hand).
const char* converterFor(FTE::StringEncoding encoding) {
    switch (encoding) {
    case FTE::kASCIIStringEncoding: return "US-ASCII";
    case FTE::kJapaneseEUCStringEncoding: return "EUC-JP";
    case FTE::kISOLatin1StringEncoding: return "ISO-8859-1";
    case FTE::kShiftJISStringEncoding: return "Shift_JIS";
    case FTE::kISOLatin2StringEncoding: return "ISO-8859-2";
    case FTE::kWindowsCP1251StringEncoding: return "windows-1251";
    case FTE::kWindowsCP1252StringEncoding: return "windows-1252";
    case FTE::kWindowsCP1253StringEncoding: return "windows-1253";
    case FTE::kWindowsCP1254StringEncoding: return "windows-1254";
    case FTE::kWindowsCP1250StringEncoding: return "windows-1250";
    case FTE::kISO2022JPStringEncoding: return "ISO-2022-JP";
    case FTE::kMacOSRomanStringEncoding: return "macintosh";
    case FTE::kUTF32BigEndianStringEncoding: return "UTF-32BE";
    case FTE::kUTF32LittleEndianStringEncoding: return "UTF-32LE";
    case 0x80000205: return "ISO-8859-5";
    case 0x80000206: return "ISO-8859-6";
    case 0x80000207: return "ISO-8859-7";
    case 0x80000208: return "ISO-8859-8";
    case 0x80000209: return "ISO-8859-9";
    case 0x80000505: return "windows-1255";
    case 0x80000506: return "windows-1256";
    case 0x80000632: return "GB18030";
    case 0x80000940: return "EUC-KR";
    case 0x80000A02: return "KOI8-R";
    case 0x80000A03: return "Big5";
    // Null makes encode() refuse with NotEncodable instead of writing the file in some other
    // encoding.
    default: return nullptr;
    }
}

// Writes each UTF-16 unit as two bytes, without a byte-order mark; encode() adds that. "A" becomes
// 41 00 when little-endian and 00 41 otherwise. A character outside the basic plane is already two
// units in a QString and so takes four bytes.
QByteArray utf16(const QString& text, bool little) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (little) {
            out.append(char(u & 0xff));
            out.append(char(u >> 8));
        } else {
            out.append(char(u >> 8));
            out.append(char(u & 0xff));
        }
    }
    return out;
}

// What stat says about a file at one moment. The size and time taken in readSource() are compared
// with a fresh stamp in writeSource().
struct FileStamp {
    bool ok = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    mode_t mode = 0;
};

// Uses stat, not lstat, so a link is described by its target. When the call fails, ok stays false
// and the other fields mean nothing.
FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.ok = true;
    s.regular = S_ISREG(st.st_mode);
    s.size = qint64(st.st_size);
    // Nanoseconds rather than seconds, so that a second save within the same second can still be
    // noticed where the file system records it.
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type;
    // writeSource() hands this value to chmod.
    s.mode = st.st_mode & 07777;
    return s;
}

VTError error(int code, const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), code, message);
}

}  // namespace

// The result has one entry for each array element, in order. An element that is not an object
// becomes a Highlight with empty text, which plan() then counts as skipped.
QList<Highlight> highlightsFromJSON(const QJsonArray& array) {
    QList<Highlight> out;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        out.append({stringField(o, "text"), stringField(o, "comment"), stringField(o, "signature")});
    }
    return out;
}

// A comment made of white space alone counts as no comment. With text "x", signature "AB" and
// comment " see p. 2 " the result is "{==x==}{>>AB: see p. 2<<}".
QString markupFor(const Highlight& h) {
    const QString comment = h.comment.trimmed();
    const QString& signature = h.signature;
    QString annotation;
    if (!signature.isEmpty() && !comment.isEmpty())
        annotation = QStringLiteral("{>>%1: %2<<}").arg(signature, comment);
    else if (!comment.isEmpty())
        annotation = QStringLiteral("{>>%1<<}").arg(comment);
    else if (!signature.isEmpty())
        annotation = QStringLiteral("{>>%1<<}").arg(signature);
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the
    // highlighted text stays as it is. Chained calls would replace it.
    return QStringLiteral("{==%1==}%2").arg(h.text, annotation);
}

// The ranges are half-open, may overlap and are not sorted by position, since block ranges come
// first and inline matches follow pattern by pattern. Callers have to test against the whole list.
QList<Range> protectedRanges(const QString& s) {
    QList<Range> out;
    const QList<Line> lines = linesOf(s);
    qsizetype first = 0;
    // Metadata: YAML front matter, or a MultiMarkdown header up to the first blank line.
    if (!lines.isEmpty()) {
        static const QRegularExpression mmdKey(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 _.-]*:\\s"));
        const QString head = s.mid(lines[0].start, lines[0].end - lines[0].start);
        // Front matter counts only when a closing "---" or "..." follows. Without one nothing is
        // guarded here, and the block scan below begins at the first line.
        if (head.trimmed() == QLatin1String("---")) {
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QString t = s.mid(lines[i].start, lines[i].end - lines[i].start).trimmed();
                if (t == QLatin1String("---") || t == QLatin1String("...")) {
                    out.append({0, lines[i].end});
                    first = i + 1;
                    break;
                }
            }
        } else if (mmdKey.match(head).hasMatch()) {
            // Starting at 1 takes the key line itself as part of the header, which also keeps
            // lines[i - 1] valid when the next line is already blank.
            qsizetype i = 1;
            while (i < lines.size() && !isBlank(s, lines[i])) ++i;
            out.append({0, lines[i - 1].end});
            first = i;
        }
    }
    // Fenced and indented code blocks.
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(`{3,}|~{3,})"));
    // The start of the body counts as following a blank line, so an indented first line is code.
    // An indented line directly below a paragraph only continues that paragraph and is not
    // guarded.
    bool previousBlank = true;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QString text = s.mid(lines[i].start, lines[i].end - lines[i].start);
        const QRegularExpressionMatch m = fence.match(text);
        if (m.hasMatch()) {
            const QString marker = m.captured(1);
            qsizetype j = i + 1;
            for (; j < lines.size(); ++j) {
                const QString t = s.mid(lines[j].start, lines[j].end - lines[j].start).trimmed();
                // A closing fence: only the fence character, at least as many as opened.
                if (t.size() >= marker.size() && QString(t).remove(marker.at(0)).isEmpty()) break;
            }
            // A fence that is never closed leaves j at lines.size(); the minimum then guards
            // everything up to the last line.
            out.append({lines[i].start, lines[qMin(j, lines.size() - 1)].end});
            // The loop's own increment steps past the closing fence, which would otherwise be
            // taken as the opening of a new block.
            i = j;
            previousBlank = false;
            continue;
        }
        const bool indented = text.startsWith(QLatin1String("    ")) || text.startsWith(u'\t');
        if (indented && previousBlank && !isBlank(s, lines[i])) {
            // Blank lines do not end an indented block, so the range runs on until a line that is
            // neither blank nor indented.
            qsizetype j = i;
            while (j + 1 < lines.size()) {
                const QString t = s.mid(lines[j + 1].start, lines[j + 1].end - lines[j + 1].start);
                if (t.startsWith(QLatin1String("    ")) || t.startsWith(u'\t') || isBlank(s, lines[j + 1]))
                    ++j;
                else
                    break;
            }
            out.append({lines[i].start, lines[j].end});
            i = j;
            previousBlank = false;
            continue;
        }
        previousBlank = isBlank(s, lines[i]);
    }
    // Inline code spans, HTML comments and tags, link and image destinations, reference
    // definitions and autolinks.
    static const QRegularExpression codeSpan(QStringLiteral("(`+)(?!`)[\\s\\S]*?[^`]\\1(?!`)"));
    static const QRegularExpression comment(QStringLiteral("<!--[\\s\\S]*?-->"));
    static const QRegularExpression tag(QStringLiteral("</?[A-Za-z][^<>]*>"));
    static const QRegularExpression destination(QStringLiteral("\\]\\(([^()\\s]*(?:\\([^()]*\\)[^()\\s]*)*(?:\\s+(?:\"[^\"]*\"|'[^']*'|\\([^)]*\\)))?\\s*)\\)"));
    // A footnote's definition ("[^label]: text") holds prose the reader may have marked; only a
    // link's reference definition holds an address.
    static const QRegularExpression reference(QStringLiteral("^ {0,3}\\[(?!\\^)[^\\]]+\\]:[ \\t]*(\\S.*)$"),
                                              QRegularExpression::MultilineOption);
    addMatches(out, s, codeSpan);
    addMatches(out, s, comment);
    addMatches(out, s, tag);
    // Group 1 is the part between the parentheses, so the link's visible text can still be
    // highlighted. The pattern admits one level of nested parentheses and an optional title.
    addMatches(out, s, destination, 1);
    addMatches(out, s, reference, 1);
    return out;
}

// Each highlight ends up in exactly one of the two counts, so injected plus skipped equals the
// number passed in.
Plan plan(const QString& source, const QList<Highlight>& highlights) {
    Plan result;
    const QList<Range> guarded = protectedRanges(source);
    QList<Edit> edits;
    for (const Highlight& h : highlights) {
        // indexOf() finds an empty string at position 0, so it has to be turned away before the
        // search.
        if (h.text.isEmpty()) {
            ++result.skipped;
            continue;
        }
        const qsizetype at = source.indexOf(h.text);
        // Searching again from at + 1 also finds a repeat that overlaps the first hit: "aa" in
        // "aaa" occurs at 0 and 1 and is therefore ambiguous.
        if (at < 0 || source.indexOf(h.text, at + 1) >= 0) {
            ++result.skipped;
            continue;
        }
        const qsizetype end = at + h.text.size();
        // Touching is not overlapping: a passage at 5 to 9 beside a guarded range 9 to 12 is
        // wrapped, while one at 5 to 10 is skipped.
        const bool inside = std::any_of(guarded.begin(), guarded.end(),
                                        [&](const Range& r) { return at < r.second && r.first < end; });
        if (inside) {
            ++result.skipped;
            continue;
        }
        edits.append({at, h.text.size(), markupFor(h)});
    }
    // Edits are applied from the end of the text backwards, because each replacement shifts what
    // lies behind it. With edits at 10 and 40, doing 40 first leaves offset 10 valid. The stable
    // sort lets the earlier of two highlights on the same passage win.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.location > b.location; });
    QString text = source;
    QList<Range> applied;
    for (const Edit& e : edits) {
        const qsizetype end = e.location + e.length;
        // The comparison uses offsets of the unedited source. Given passages 0 to 10 and 5 to 12,
        // the later one is applied first and the other is skipped, so markup is never placed
        // inside markup.
        const bool overlaps = std::any_of(applied.begin(), applied.end(),
                                          [&](const Range& r) { return e.location < r.second && r.first < end; });
        if (overlaps) {
            ++result.skipped;
            continue;
        }
        text.replace(e.location, e.length, e.markup);
        applied.append({e.location, end});
        ++result.injected;
    }
    result.text = text;
    return result;
}

VTResult<Source> readSource(const QString& path) {
    const QFileInfo info(path);
    // With links resolved here, the later replacement hits the real file and leaves a link
    // pointing to it in place.
    const QString file = info.exists() ? info.canonicalFilePath() : path;
    // The stamp is taken before the bytes are read. A change that slips in between then shows as a
    // mismatch in writeSource(); a stamp taken afterwards would hide it.
    const FileStamp before = stampOf(file);
    if (!before.ok || !before.regular)
        return VTResult<Source>::fail(error(ReadFailed, QStringLiteral("“%1” is not a readable file.").arg(info.fileName())));
    if (before.size > kMaxSourceBytes)
        return VTResult<Source>::fail(error(ReadFailed, QStringLiteral("“%1” is larger than 64 MB.").arg(info.fileName())));
    const VTResult<QByteArray> bytes = VTTextFileReading::readFileBytes(file, kMaxSourceBytes);
    if (!bytes.value) return VTResult<Source>::fail(bytes.error);
    const VTTextFileReading::TextReadResult read = VTTextFileReading::decodeDetectingEncoding(*bytes.value, file);
    if (!read.text) return VTResult<Source>::fail(read.error);
    // Such a file is shown with its stray bytes as U+FFFD; written back, they would be gone.
    if (read.invalidUTF8Bytes > 0)
        return VTResult<Source>::fail(
            error(NotEncodable, QStringLiteral("“%1” has bytes that are not UTF-8, which writing the highlights "
                                               "into it would replace. Nothing was written.")
                                    .arg(info.fileName())));
    Source s;
    s.path = file;
    s.text = *read.text;
    s.encoding = read.encoding;
    s.size = before.size;
    s.modifiedNs = before.modifiedNs;
    // The digest covers the raw bytes and not the decoded text, so a change that decodes to the
    // same text is noticed as well.
    s.digest = QCryptographicHash::hash(*bytes.value, QCryptographicHash::Sha256);
    const QByteArray& b = *bytes.value;
    if (b.startsWith("\xEF\xBB\xBF"))
        s.bom = b.left(3);
    else if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF"))
        s.bom = b.left(2);
    if (s.bom.isEmpty() && b.size() >= 2) {
        // UTF-16 without a mark: ASCII text has its zero bytes on the odd places when little-endian.
        int oddZeros = 0, evenZeros = 0;
        for (qsizetype i = 0; i + 1 < qMin<qsizetype>(b.size(), 4096); i += 2) {
            evenZeros += b.at(i) == 0;
            oddZeros += b.at(i + 1) == 0;
        }
        // "A" in little-endian order is 41 00, which adds to oddZeros. A tie, such as text without
        // zero bytes, counts as little-endian. Only the UTF-16 branch of encode() reads this.
        s.littleEndian = oddZeros >= evenZeros;
    }
    return VTResult<Source>::ok(s);
}

// Returns the complete file contents, including the mark the file began with. An encoding of 0 is
// treated as UTF-8.
VTResult<QByteArray> encode(const QString& text, const Source& source) {
    QByteArray out;
    const FTE::StringEncoding e = source.encoding;
    if (e == 0 || e == FTE::kUTF8StringEncoding) {
        out = source.bom.startsWith("\xEF\xBB\xBF") ? source.bom + text.toUtf8() : text.toUtf8();
    } else if (e == FTE::kUnicodeStringEncoding || e == FTE::kUTF16LittleEndianStringEncoding ||
               e == FTE::kUTF16BigEndianStringEncoding) {
        // Later lines override earlier ones: the guess from readSource() gives way to the file's
        // mark, and that to an encoding which names its byte order.
        bool little = source.littleEndian;
        if (source.bom == QByteArray("\xFF\xFE", 2)) little = true;
        if (source.bom == QByteArray("\xFE\xFF", 2)) little = false;
        if (e == FTE::kUTF16LittleEndianStringEncoding) little = true;
        if (e == FTE::kUTF16BigEndianStringEncoding) little = false;
        out = (source.bom.size() == 2 ? source.bom : QByteArray()) + utf16(text, little);
    } else if (const char* name = converterFor(e)) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name, &status);
        if (U_FAILURE(status) || !converter)
            return VTResult<QByteArray>::fail(error(NotEncodable, QStringLiteral("The file's text encoding cannot be written.")));
        // By default ICU puts a substitute in place of a character the encoding lacks. The stop
        // callback turns that into an error, which is reported below.
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
        status = U_ZERO_ERROR;
        // The first call has no buffer and only measures. It normally ends in
        // U_BUFFER_OVERFLOW_ERROR, which U_FAILURE counts as a failure, so the status is reset
        // before the real conversion.
        const int32_t needed = ucnv_fromUChars(converter, nullptr, 0, chars, int32_t(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
            status = U_ZERO_ERROR;
            out.resize(needed);
            ucnv_fromUChars(converter, out.data(), needed, chars, int32_t(text.size()), &status);
        }
        // Closed ahead of the status check so that the converter is released on failure too.
        ucnv_close(converter);
        if (U_FAILURE(status))
            return VTResult<QByteArray>::fail(
                error(NotEncodable, QStringLiteral("The highlights hold characters the file's text encoding cannot store.")));
        out.prepend(source.bom);
    } else {
        return VTResult<QByteArray>::fail(error(NotEncodable, QStringLiteral("The file's text encoding cannot be written.")));
    }
    // Whatever we write must read back as exactly this text.
    const std::optional<QString> back = VTTextFileReading::decode(out, e == 0 ? FTE::kUTF8StringEncoding : e);
    if (!back || *back != text)
        return VTResult<QByteArray>::fail(
            error(NotEncodable, QStringLiteral("The highlights hold characters the file's text encoding cannot store.")));
    return VTResult<QByteArray>::ok(out);
}

VTError writeSource(const QString& text, const Source& source) {
    // Encoding comes first, so text that cannot be stored is refused before the file is looked at.
    const VTResult<QByteArray> bytes = encode(text, source);
    if (!bytes.value) return bytes.error;
    const QString name = QFileInfo(source.path).fileName();
    const VTError changed = error(
        ChangedOnDisk, QStringLiteral("“%1” changed on disk after it was read; it was left as it is.").arg(name));
    const FileStamp now = stampOf(source.path);
    // The stamp is the cheap test. The digest below catches an edit that kept both size and
    // modification time.
    if (!now.ok || !now.regular || now.size != source.size || now.modifiedNs != source.modifiedNs) return changed;
    const VTResult<QByteArray> current = VTTextFileReading::readFileBytes(source.path, kMaxSourceBytes);
    if (!current.value || QCryptographicHash::hash(*current.value, QCryptographicHash::Sha256) != source.digest)
        return changed;
    platform::SaveFile out(source.path);
    out.setDirectWriteFallback(false);
    // A short write counts as a failure like a failed open or commit, and commit() is reached only
    // once all bytes have been accepted.
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes.value) != bytes.value->size() || !out.commit())
        return error(WriteFailed, QStringLiteral("“%1” could not be written: %2").arg(name, out.errorString()));
    ::chmod(QFile::encodeName(source.path).constData(), now.mode);
    return VTError();
}

}  // namespace VTHighlightInjection
