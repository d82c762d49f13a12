/*
 * Reads the notes kept in the extended attributes of a PDF and turns them into a Markdown section.
 * A main attribute gives a key and a number of fragments; the fragments are joined, unpacked if
 * they are bzip2 data, parsed as a property list, and the dictionaries in it become notes. Limits
 * on size, nesting and the number of values apply along the way, and a missing fragment gives an
 * empty list, not a partial one. The notes are then sorted, grouped by page and written between a
 * heading and a closing marker, by which a later run finds the section and replaces it.
 */
#include "app/pdf/VTSkimNotes.h"

#include <QDateTime>
#include <QRectF>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <dlfcn.h>
#include <mutex>

#include "platform/core/ExtendedAttributes.h"
#include "platform/core/PropertyList.h"
#include "platform/core/RTFReader.h"

namespace VTSkimNotes {
namespace {

using Bz2Decompress = int (*)(char*, unsigned int*, char*, unsigned int, int, int);
// These repeat BZ_OK and BZ_OUTBUFF_FULL of bzlib.h, which is not included because the library is
// loaded at run time.
constexpr int kBzOk = 0;
constexpr int kBzOutbuffFull = -8;

// Concurrent first calls wait for a single lookup. A failed lookup is remembered too: `fn` stays
// null and the library is not tried again in this run.
Bz2Decompress loadBzip2() {
    static Bz2Decompress fn = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: the lookup is made once per run.
        void* lib = dlopen("libbz2.so.1.0", RTLD_LAZY);
        // Systems differ in the name under which they install the library, so the shorter one is
        // tried second.
        if (!lib) lib = dlopen("libbz2.so.1", RTLD_LAZY);
        if (lib) fn = reinterpret_cast<Bz2Decompress>(dlsym(lib, "BZ2_bzBuffToBuffDecompress"));
    });
    return fn;
}

std::optional<QByteArray> decompress(const QByteArray& in) {
    const Bz2Decompress fn = loadBzip2();
    if (!fn) return std::nullopt;
    // The unpacked size is not known beforehand, so the first guess is eight times the input
    // within the two bounds. An input of 1000 bytes starts at 8000, then tries 32000, 128000 and
    // so on, as far as the limit allows.
    qint64 size = std::clamp<qint64>(qint64(in.size()) * 8, 4096, kMaxDecompressedBytes);
    // The C function takes a non-const pointer, so it gets an array of our own.
    QByteArray source = in;
    // Six tries with five steps of four reach 1024 times the first guess, unless the limit ends
    // them sooner.
    for (int attempt = 0; attempt < 6; ++attempt) {
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        // Holds the room in the buffer before the call and the bytes written after it, hence the
        // truncate.
        unsigned int outLen = unsigned(size);
        const int rc = fn(out.data(), &outLen, source.data(), unsigned(source.size()), 0, 0);
        if (rc == kBzOk) {
            out.truncate(qsizetype(outLen));
            return out;
        }
        // Only a buffer that was too small is worth another try. Damaged data fails at once, and
        // so does a buffer that already has the largest size.
        if (rc != kBzOutbuffFull || size >= kMaxDecompressedBytes) return std::nullopt;
        size = std::min(size * 4, kMaxDecompressedBytes);
    }
    return std::nullopt;
}

// Binary property lists ("bplist00"), read with bounds of our own: nesting, the number of
// values made (shared references could otherwise expand without end) and every offset.
class BinaryPlist {
  public:
    explicit BinaryPlist(const QByteArray& d) : m_d(d) {}

    std::optional<QVariant> parse() {
        if (m_d.size() < 8 + 32 || !m_d.startsWith("bplist00")) return std::nullopt;
        // The last 32 bytes describe the file: the width of a table offset, the width of an object
        // reference, then the object count, the top object and the place of the offset table as
        // big-endian numbers.
        const uchar* t = reinterpret_cast<const uchar*>(m_d.constData()) + m_d.size() - 32;
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = qFromBigEndian<quint64>(t + 8);
        const quint64 top = qFromBigEndian<quint64>(t + 16);
        m_tableOffset = qFromBigEndian<quint64>(t + 24);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) return std::nullopt;
        // An object takes at least one byte, so a count above the file size cannot be true.
        if (m_count == 0 || top >= m_count || m_count > quint64(m_d.size())) return std::nullopt;
        if (m_tableOffset >= quint64(m_d.size()) || (quint64(m_d.size()) - 32 - m_tableOffset) / m_offsetSize < m_count)
            return std::nullopt;
        // Reading starts at the top object and follows references, so objects nobody refers to are
        // not looked at.
        return object(top, 0);
    }

  private:
    // Reads a big-endian number, or nothing if it would run past the end. The bytes 01 2C give
    // 300.
    std::optional<quint64> uint(quint64 at, int bytes) const {
        if (bytes < 1 || bytes > 8 || at + quint64(bytes) > quint64(m_d.size())) return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | uchar(m_d[qsizetype(at) + i]);
        return v;
    }
    // The length of an object whose low nibble is 0xF: an integer object follows.
    std::optional<quint64> length(quint64& at, uchar marker) const {
        const quint64 low = marker & 0x0F;
        // A short length sits in the marker itself, and `at` stays put: 0x53 is a string of 3
        // characters.
        if (low != 0x0F) return low;
        // For the bytes 5F 10 14, 0x10 announces a one-byte integer and 0x14 is the length 20.
        // `at` then moves on by 2, to the first byte of the contents.
        const std::optional<quint64> m = uint(at, 1);
        if (!m || (*m & 0xF0) != 0x10) return std::nullopt;
        const int bytes = 1 << (*m & 0x0F);
        const std::optional<quint64> v = uint(at + 1, bytes);
        at += 1 + quint64(bytes);
        return v;
    }
    std::optional<QVariant> object(quint64 ref, int depth) {
        // The depth limit also ends cycles, such as an array that refers to itself. m_made counts
        // visits, not distinct objects: one that is referred to three times counts three times.
        if (depth > kMaxPropertyListDepth || ref >= m_count || ++m_made > 2000000) return std::nullopt;
        // The table turns an object number into a position. With the table at 500 and offsets of 2
        // bytes, object 3 is looked up at 506.
        const std::optional<quint64> off = uint(m_tableOffset + ref * m_offsetSize, m_offsetSize);
        if (!off || *off >= quint64(m_d.size())) return std::nullopt;
        const uchar marker = uchar(m_d[qsizetype(*off)]);
        quint64 at = *off + 1;
        const quint64 size = quint64(m_d.size());
        // The high half of the marker is the kind of object; the low half is a length, a width or
        // a constant.
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return QVariant(false);
                if (marker == 0x09) return QVariant(true);
                // Null (0x00) ends here too, so a list that holds one fails as a whole.
                return std::nullopt;
            case 0x1: {
                const int bytes = 1 << (marker & 0x0F);
                if (bytes > 16) return std::nullopt;
                // Of a 16-byte integer only the low 8 bytes are kept. They come second, as the
                // high part is stored first.
                const std::optional<quint64> v = uint(at + (bytes == 16 ? 8 : 0), std::min(bytes, 8));
                if (!v) return std::nullopt;
                return QVariant(bytes >= 8 ? qint64(*v) : qint64(*v));
            }
            case 0x2: {
                const int bytes = 1 << (marker & 0x0F);
                const std::optional<quint64> v = uint(at, bytes);
                if (!v) return std::nullopt;
                if (bytes == 4) {
                    const quint32 b = quint32(*v);
                    float f;
                    // Copies the bit pattern instead of converting the number: 0x3FC00000 becomes
                    // 1.5.
                    memcpy(&f, &b, 4);
                    return QVariant(double(f));
                }
                if (bytes == 8) {
                    const quint64 b = *v;
                    double f;
                    memcpy(&f, &b, 8);
                    return QVariant(f);
                }
                return std::nullopt;
            }
            case 0x3: {
                const std::optional<quint64> v = uint(at, 8);
                if (!v) return std::nullopt;
                double s;
                const quint64 b = *v;
                memcpy(&s, &b, 8);
                // Dates count seconds from the start of 2001 in UTC, which is 978307200 in Unix
                // time. Adding milliseconds keeps fractions: 0.5 adds 500.
                return QVariant(QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC).addMSecs(qint64(s * 1000)));
            }
            case 0x4: case 0x5: case 0x6: {
                const std::optional<quint64> n = length(at, marker);
                // The length of a 0x6 string counts UTF-16 units of two bytes; for the other two
                // kinds it counts bytes.
                const quint64 unit = (marker >> 4) == 0x6 ? 2 : 1;
                // The length alone is tested first, because the product could wrap: 2^63 units of
                // two bytes would come out as 0 and pass.
                if (!n || *n > size || at + *n * unit > size) return std::nullopt;
                const char* p = m_d.constData() + at;
                if ((marker >> 4) == 0x4) return QVariant(QByteArray(p, qsizetype(*n)));
                if ((marker >> 4) == 0x5) return QVariant(QString::fromLatin1(p, qsizetype(*n)));
                QString s(qsizetype(*n), Qt::Uninitialized);
                for (quint64 i = 0; i < *n; ++i)
                    s[qsizetype(i)] = QChar(qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(p) + 2 * i));
                return QVariant(s);
            }
            case 0x8: return QVariant(qint64(uint(at, (marker & 0x0F) + 1).value_or(0)));
            case 0xA: case 0xD: {
                const std::optional<quint64> n = length(at, marker);
                const bool dict = (marker >> 4) == 0xD;
                // A dictionary needs two references for each entry, so 3 entries with one-byte
                // references take 6 bytes.
                if (!n || *n > m_count || at + *n * m_refSize * (dict ? 2 : 1) > size) return std::nullopt;
                if (!dict) {
                    QVariantList list;
                    for (quint64 i = 0; i < *n; ++i) {
                        const std::optional<quint64> r = uint(at + i * m_refSize, m_refSize);
                        if (!r) return std::nullopt;
                        std::optional<QVariant> v = object(*r, depth + 1);
                        if (!v) return std::nullopt;
                        list.append(*v);
                    }
                    return QVariant(list);
                }
                QVariantMap map;
                for (quint64 i = 0; i < *n; ++i) {
                    const std::optional<quint64> kr = uint(at + i * m_refSize, m_refSize);
                    // All keys come first, then all values. With 3 entries and one-byte
                    // references, entry 1 has its key at offset 1 and its value at offset 4.
                    const std::optional<quint64> vr = uint(at + (*n + i) * m_refSize, m_refSize);
                    if (!kr || !vr) return std::nullopt;
                    const std::optional<QVariant> k = object(*kr, depth + 1);
                    if (!k || k->typeId() != QMetaType::QString) return std::nullopt;
                    std::optional<QVariant> v = object(*vr, depth + 1);
                    if (!v) return std::nullopt;
                    // If a key occurs twice, the later value replaces the earlier one.
                    map.insert(k->toString(), *v);
                }
                return QVariant(map);
            }
            default: return std::nullopt;
        }
    }

    // A reference, not a copy, so the bytes must outlive the parser.
    const QByteArray& m_d;
    int m_offsetSize = 0, m_refSize = 0;
    quint64 m_count = 0, m_tableOffset = 0;
    // Runs on through the whole parse and is not reset for each container, so it limits the total
    // work.
    quint64 m_made = 0;
};

// A plain value has depth 0, a list of strings 1, a list of dictionaries with strings 2. The walk
// stops one level past the limit, which is enough for the caller to refuse the value.
int depthOf(const QVariant& v, int depth = 0) {
    if (depth > kMaxPropertyListDepth) return depth;
    int deepest = depth;
    if (v.typeId() == QMetaType::QVariantList)
        for (const QVariant& item : v.toList()) deepest = std::max(deepest, depthOf(item, depth + 1));
    else if (v.typeId() == QMetaType::QVariantMap)
        for (const QVariant& item : v.toMap()) deepest = std::max(deepest, depthOf(item, depth + 1));
    return deepest;
}

// A number gives an empty string here, where QVariant itself would convert it to text.
QString stringValue(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

QString trimmed(const QString& s) { return s.trimmed(); }

// "{{x, y}, {w, h}}".
QRectF rectFromString(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return {};
    static const QRegularExpression re(QStringLiteral(
        "^\\s*\\{\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*,\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = re.match(v.toString());
    // Text of another form gives a null rectangle, so such a note gets position 0 in both
    // directions.
    if (!m.hasMatch()) return {};
    return QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble());
}

const QString kMainAttribute = QStringLiteral("net_sourceforge_skim-app_notes#S");

}  // namespace

bool bzip2Available() { return loadBzip2() != nullptr; }

std::optional<QByteArray> readExtendedAttribute(const QString& path, const QString& name) {
    if (path.isEmpty() || name.isEmpty()) return std::nullopt;
    std::optional<QByteArray> v = platform::xattr::get(path, name);
    // The suffix is optional in storage: a search for abc-0#S also finds abc-0, but the full name
    // wins.
    if (!v && name.endsWith(QLatin1String("#S"))) v = platform::xattr::get(path, name.chopped(2));
    // An empty attribute counts as missing.
    if (!v || v->isEmpty()) return std::nullopt;
    return v;
}

std::optional<QVariant> propertyListFromData(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    QByteArray bytes = data;
    // These letters open a bzip2 stream. Other data is taken as it is, so uncompressed lists can
    // be read without the library.
    if (data.size() >= 4 && data.startsWith("BZh")) {
        std::optional<QByteArray> out = decompress(data);
        if (!out) return std::nullopt;
        bytes = *out;
    }
    // Holds uncompressed input to the same limit as unpacked data.
    if (bytes.size() > kMaxDecompressedBytes) return std::nullopt;
    std::optional<QVariant> value;
    if (bytes.startsWith("bplist")) {
        value = BinaryPlist(bytes).parse();
    } else {
        VTResult<QVariant> r = platform::PropertyList::parse(bytes);
        if (r) value = *r.value;
    }
    // Lists read by platform::PropertyList have not gone through the depth count of BinaryPlist,
    // so the result is measured here for both.
    if (!value || depthOf(*value) > kMaxPropertyListDepth) return std::nullopt;
    return value;
}

// An empty list stands for a file without notes as well as for one whose attributes could not be
// read.
QList<VTSkimNote> notesFromPDFAtURL(const QUrl& url) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    const QString path = url.toLocalFile();
    const std::optional<QByteArray> main = readExtendedAttribute(path, kMainAttribute);
    if (!main) return {};
    const std::optional<QVariant> header = propertyListFromData(*main);
    if (!header || header->typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap h = header->toMap();
    const QString key = stringValue(h.value(QStringLiteral("net_sourceforge_skim-app_unique_key")));
    const QVariant count = h.value(QStringLiteral("net_sourceforge_skim-app_number_of_fragments"));
    // The type test is needed because QVariant also offers to convert strings to numbers. The
    // wrapper entry only has to be present; its value is not looked at.
    if (key.isEmpty() || !count.canConvert<qint64>() || count.typeId() == QMetaType::QString ||
        !h.contains(QStringLiteral("net_sourceforge_skim-app_has_wrapper")))
        return {};
    // A count of zero or less is read as one fragment.
    const qint64 fragments = std::max<qint64>(count.toLongLong(), 1);
    if (fragments > kMaxFragments) return {};
    QByteArray joined;
    // With the key K and three fragments, the names are K-0#S, K-1#S and K-2#S.
    for (qint64 i = 0; i < fragments; ++i) {
        const std::optional<QByteArray> part =
            readExtendedAttribute(path, QStringLiteral("%1-%2#S").arg(key, QString::number(i)));
        // The fragments are pieces of one byte stream, so nothing can be read across a gap.
        if (!part) return {};
        joined += *part;
        // Tested after each piece, so an oversized set stops early instead of being joined in full
        // first.
        if (joined.size() > kMaxDecompressedBytes) return {};
    }
    const std::optional<QVariant> list = propertyListFromData(joined);
    if (!list || list->typeId() != QMetaType::QVariantList) return {};
    QList<VTSkimNote> notes;
    for (const QVariant& item : list->toList()) {
        // A stray item costs only itself; the notes around it are kept.
        if (item.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap d = item.toMap();
        const QVariant text = d.value(QStringLiteral("text"));
        QString body;
        // Bytes are read as RTF and strings as plain text; another type leaves the body empty.
        if (text.typeId() == QMetaType::QByteArray) body = platform::RTFReader::plainTextFromRTF(text.toByteArray()).trimmed();
        else if (text.typeId() == QMetaType::QString) body = text.toString();
        const QRectF bounds = rectFromString(d.value(QStringLiteral("bounds")));
        const QVariant page = d.value(QStringLiteral("pageIndex"));
        // A note without a numeric page lands on the first page.
        const qint64 pageIndex = page.canConvert<qint64>() && page.typeId() != QMetaType::QString ? page.toLongLong() : 0;
        // PDF y grows upwards, so the negated top edge puts higher notes first: y 700 with height
        // 20 gives -720, which sorts before -120 for y 100.
        if (std::optional<VTSkimNote> note =
                noteFromRawType(stringValue(d.value(QStringLiteral("type"))), stringValue(d.value(QStringLiteral("contents"))),
                                body, pageIndex, QString(), -(bounds.y() + bounds.height()), bounds.x()))
            notes.append(*note);
    }
    return notes;
}

std::optional<VTSkimNote> noteFromRawType(const QString& rawType, const QString& rawContents, const QString& rawBody,
                                          qint64 pageIndex, const QString& pageLabel, double readingOrder,
                                          double horizontalPosition) {
    const QString type = trimmed(rawType), contents = trimmed(rawContents), bodyText = trimmed(rawBody);
    const QString k = type.toLower();
    VTSkimNote note;
    // A note without a type is treated as an anchored note. It needs contents or a body, otherwise
    // it is dropped.
    if (type.isEmpty() || k == QLatin1String("note") || k == QLatin1String("anchored note") || k == QLatin1String("anchored")) {
        if (contents.isEmpty() && bodyText.isEmpty()) return std::nullopt;
        note.title = contents.isEmpty() ? QStringLiteral("Anchored Note") : contents;
        // A body equal to the title is left out, so the same words do not appear twice.
        note.body = bodyText == note.title ? QString() : bodyText;
    } else {
        // Here the body goes before the contents, and the title comes from the type instead of the
        // text.
        const QString text = bodyText.isEmpty() ? contents : bodyText;
        if (text.isEmpty()) return std::nullopt;
        // The order of the tests matters: "underline" contains "line", so it must be caught before
        // the general line test.
        if (k.contains(QLatin1String("underline"))) note.title = QStringLiteral("Underline");
        else if (k.contains(QLatin1String("strike"))) note.title = QStringLiteral("Strikeout");
        else if (k.contains(QLatin1String("highlight"))) note.title = QStringLiteral("Highlight");
        else if (k.contains(QLatin1String("circle"))) note.title = QStringLiteral("Circle");
        else if (k.contains(QLatin1String("square")) || k == QLatin1String("box") || k == QLatin1String("box note"))
            note.title = QStringLiteral("Box");
        else if (k.contains(QLatin1String("freehand")) || k.contains(QLatin1String("ink"))) note.title = QStringLiteral("Freehand");
        else if (k.contains(QLatin1String("line"))) note.title = QStringLiteral("Line");
        else if (k.contains(QLatin1String("text"))) note.title = QStringLiteral("Text Note");
        else note.title = type;
        note.body = text == note.title ? QString() : text;
    }
    note.pageIndex = pageIndex;
    note.pageLabel = trimmed(pageLabel);
    note.readingOrder = readingOrder;
    note.horizontalPosition = horizontalPosition;
    return note;
}

// Sorts its own copy, so the caller's list keeps its order.
QList<VTSkimNote> sortedNotes(QList<VTSkimNote> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const VTSkimNote& a, const VTSkimNote& b) {
        if (a.pageIndex != b.pageIndex) return a.pageIndex < b.pageIndex;
        if (a.readingOrder < b.readingOrder - 4) return true;
        if (a.readingOrder > b.readingOrder + 4) return false;
        return a.horizontalPosition < b.horizontalPosition;
    });
    return notes;
}

QString markdownForNotes(const QList<VTSkimNote>& notes) {
    QString text;
    QString currentPage;
    bool havePage = false;
    for (const VTSkimNote& note : sortedNotes(notes)) {
        // Page indexes start at 0 and printed numbers at 1, so index 4 without a label reads "Page
        // 5".
        const QString page = note.pageLabel.isEmpty() ? QString::number(note.pageIndex + 1) : note.pageLabel;
        // A heading is written when the page differs from the one before, so the notes must
        // already be sorted or a page would get several headings.
        if (!havePage || page != currentPage) {
            if (!text.isEmpty()) text += QLatin1Char('\n');
            text += QStringLiteral("## Page %1\n\n").arg(page);
            currentPage = page;
            havePage = true;
        }
        QString label = note.title.trimmed();
        // The pair goes first, so a Windows line end becomes one space, not two. A line break left
        // in the label would split the bold line.
        label.replace(QLatin1String("\r\n"), QLatin1String(" "));
        label.replace(QLatin1Char('\n'), QLatin1Char(' '));
        label.replace(QLatin1Char('\r'), QLatin1Char(' '));
        // An asterisk in the title could end the bold text early: a*b is written as a\*b.
        label.replace(QLatin1Char('*'), QLatin1String("\\*"));
        if (label.isEmpty()) label = QStringLiteral("Note");
        text += QStringLiteral("**%1**\n").arg(label);
        if (!note.body.isEmpty()) text += QStringLiteral("\n%1\n\n").arg(note.body.trimmed());
        else text += QLatin1Char('\n');
    }
    return text.trimmed();
}

QString markdownStrippingSkimNotes(const QString& markdown) {
    if (markdown.isEmpty()) return QString();
    const qsizetype marker = markdown.indexOf(QLatin1String(kSectionMarker));
    if (marker < 0) return markdown;
    const QString before = markdown.left(marker);
    // The last such heading before the marker starts the section, so a "# Notes" heading further
    // up in the document is kept. What follows the marker goes with the section.
    const qsizetype heading = before.lastIndexOf(QLatin1String("\n# Notes\n"));
    if (heading >= 0) return before.left(heading).trimmed();
    // When the document begins with the section, no line break precedes the heading and the search
    // above does not find it. Nothing is left then.
    if (before.startsWith(QLatin1String("# Notes\n"))) return QString();
    return before.trimmed();
}

QString markdownByAppendingNotes(const QList<VTSkimNote>& notes, const QString& markdown) {
    // Removing the old section first means that repeated calls leave one section, not several.
    const QString stripped = markdownStrippingSkimNotes(markdown);
    const QString rendered = markdownForNotes(notes);
    // With no notes to write, an earlier section is still taken out.
    if (rendered.isEmpty()) return stripped;
    // Both texts go in through one arg() call. With two calls in a row, a "%2" inside a note would
    // be taken for the second placeholder.
    const QString section = QStringLiteral("# Notes\n\n%1\n\n%2").arg(rendered, QLatin1String(kSectionMarker));
    return stripped.isEmpty() ? section : QStringLiteral("%1\n\n%2").arg(stripped, section);
}

}  // namespace VTSkimNotes
