/*
 * Turns a tree of ArchiveValue into a keyed archive held as a binary property list, and back.
 * encode() has Encoder number the objects and collect them in a table, while BinaryWriter stores
 * scalars at once and containers as lists of references; finish() then lays out the bytes, when
 * the entry count is known. decode() works in a fixed order: BinaryShape checks the raw bytes,
 * libplist parses them, the outer dictionary is checked, and Decoder follows UIDs from the root.
 * UID 0 means nil on both sides, so real objects are numbered from 1.
 */
#include "platform/core/KeyedArchive.h"

#include <QHash>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <plist/plist.h>

namespace platform {

// ---------------------------------------------------------------------------------------------
// ArchiveValue

ArchiveValue ArchiveValue::boolean(bool value) {
    ArchiveValue v;
    v.m_value = value;
    return v;
}

ArchiveValue ArchiveValue::integer(qint64 value) {
    ArchiveValue v;
    v.m_value = value;
    return v;
}

ArchiveValue ArchiveValue::real(double value) {
    ArchiveValue v;
    v.m_value = value;
    return v;
}

ArchiveValue ArchiveValue::string(const QString& value) {
    ArchiveValue v;
    v.m_value = value;
    return v;
}

// The instant is kept and its time zone dropped, so equal instants given in different zones are
// held and archived alike.
ArchiveValue ArchiveValue::date(const QDateTime& value) {
    ArchiveValue v;
    v.m_value = value.toUTC();
    return v;
}

ArchiveValue ArchiveValue::null() {
    ArchiveValue v;
    v.m_value = NullTag{};
    return v;
}

// The container is filled while still mutable and then stored behind a pointer to const. Copies of
// the value share it instead of copying the items, and cannot change it for one another.
ArchiveValue ArchiveValue::array(Items items, const QString& className) {
    auto c = std::make_shared<Container>();
    c->className = className;
    c->items = std::move(items);
    ArchiveValue v;
    v.m_value = std::shared_ptr<const Container>(std::move(c));
    return v;
}

// Arrays and dictionaries share one variant alternative, and isDictionary is what lets type() tell
// them apart. Entries stay in the given order, and a repeated key is kept here and when archived,
// because the keys are written as a plain array.
ArchiveValue ArchiveValue::dictionary(Entries entries, const QString& className) {
    auto c = std::make_shared<Container>();
    c->isDictionary = true;
    c->className = className;
    c->entries = std::move(entries);
    ArchiveValue v;
    v.m_value = std::shared_ptr<const Container>(std::move(c));
    return v;
}

// A null pointer leaves the value nil. className() dereferences the pointer of an Object value
// without a check and relies on this.
ArchiveValue ArchiveValue::object(std::shared_ptr<const ArchiveObject> object) {
    ArchiveValue v;
    if (object) v.m_value = std::move(object);
    return v;
}

// The case numbers are the positions of the alternatives in the variant, so reordering its
// declaration means changing this switch and each std::get<6>.
ArchiveValue::Type ArchiveValue::type() const {
    switch (m_value.index()) {
        case 0: return Type::Nil;
        case 1: return Type::Bool;
        case 2: return Type::Integer;
        case 3: return Type::Real;
        case 4: return Type::String;
        case 5: return Type::Date;
        case 6: {
            return std::get<6>(m_value)->isDictionary ? Type::Dictionary : Type::Array;
        }
        case 7: return Type::Null;
        default: return Type::Object;
    }
}

bool ArchiveValue::isNumber() const {
    const Type t = type();
    return t == Type::Bool || t == Type::Integer || t == Type::Real;
}

// A NaN counts as true, since NaN != 0.0 holds, although toInteger() gives 0 for it. Values that
// are not numbers give false.
bool ArchiveValue::toBool() const {
    if (auto b = std::get_if<bool>(&m_value)) return *b;
    if (auto i = std::get_if<qint64>(&m_value)) return *i != 0;
    if (auto d = std::get_if<double>(&m_value)) return *d != 0.0;
    return false;
}

qint64 ArchiveValue::toInteger() const {
    if (auto i = std::get_if<qint64>(&m_value)) return *i;
    if (auto b = std::get_if<bool>(&m_value)) return *b ? 1 : 0;
    if (auto d = std::get_if<double>(&m_value)) {
        // NaN is the one value that differs from itself. It has to be caught before the range
        // tests, because both are false for it and the cast below would be undefined.
        if (!(*d == *d)) return 0;
        // Casting a double outside the range of qint64 is undefined, so large values are clamped
        // first. The bound lies a little inside 2^63 (about 9.223e18). What is left is truncated
        // toward zero: -2.7 gives -2.
        if (*d >= 9.2e18) return INT64_MAX;
        if (*d <= -9.2e18) return INT64_MIN;
        return qint64(*d);
    }
    return 0;
}

// Integers beyond 2^53 may be rounded, as a double has 53 bits of precision.
double ArchiveValue::toReal() const {
    if (auto d = std::get_if<double>(&m_value)) return *d;
    if (auto i = std::get_if<qint64>(&m_value)) return double(*i);
    if (auto b = std::get_if<bool>(&m_value)) return *b ? 1.0 : 0.0;
    return 0.0;
}

QString ArchiveValue::toString() const {
    if (auto s = std::get_if<QString>(&m_value)) return *s;
    return QString();
}

QDateTime ArchiveValue::toDate() const {
    if (auto d = std::get_if<QDateTime>(&m_value)) return *d;
    return QDateTime();
}

// The reference points into the shared container and holds only while some value keeps that
// container alive. A dictionary gives its own empty item list, and a value that is no container
// gives the static empty one.
const ArchiveValue::Items& ArchiveValue::items() const {
    static const Items empty;
    if (auto c = std::get_if<std::shared_ptr<const Container>>(&m_value)) return (*c)->items;
    return empty;
}

const ArchiveValue::Entries& ArchiveValue::entries() const {
    static const Entries empty;
    if (auto c = std::get_if<std::shared_ptr<const Container>>(&m_value)) return (*c)->entries;
    return empty;
}

const ArchiveObject* ArchiveValue::object() const {
    if (auto o = std::get_if<std::shared_ptr<const ArchiveObject>>(&m_value)) return o->get();
    return nullptr;
}

// Nil and inline scalars have no class and give an empty string, which encodeEntry() refuses. An
// Object gives whatever name it carries, which may be empty too.
QString ArchiveValue::className() const {
    switch (type()) {
        case Type::Array:
        case Type::Dictionary: return std::get<6>(m_value)->className;
        case Type::Null: return QStringLiteral("NSNull");
        case Type::Date: return QStringLiteral("NSDate");
        case Type::Object: return object()->className;
        default: return QString();
    }
}

// Fields are searched in order and the first match wins. The pointer goes into `fields`, so it is
// good only until that vector changes or the object goes away.
const ArchiveValue* ArchiveObject::field(const QString& key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

namespace KeyedArchive {

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00 UTC, the epoch of archived dates.
constexpr qint64 kReferenceDateOffsetMs = 978307200000LL;

VTError makeError(ErrorCode code, const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), code, message);
}

bool isArrayClass(const QString& c) {
    return c == QLatin1String("NSArray") || c == QLatin1String("NSMutableArray");
}
bool isDictionaryClass(const QString& c) {
    return c == QLatin1String("NSDictionary") || c == QLatin1String("NSMutableDictionary");
}

// Declared classes are used as they stand. Otherwise the chain is built from the name:
// NSMutableArray gives NSMutableArray, NSArray, NSObject, while NSDate gives NSDate, NSObject.
QStringList chainFor(const QString& className, const QStringList& declared) {
    if (!declared.isEmpty()) return declared;
    if (className == QLatin1String("NSMutableArray"))
        return {className, QStringLiteral("NSArray"), QStringLiteral("NSObject")};
    if (className == QLatin1String("NSMutableDictionary"))
        return {className, QStringLiteral("NSDictionary"), QStringLiteral("NSObject")};
    return {className, QStringLiteral("NSObject")};
}

// ---------------------------------------------------------------------------------------------
// Writing: the binary property list is made in one pass. Scalars are written out as they are
// met, each distinct value once; containers are kept as lists of references and written at the
// end, when the number of entries (and so the width of a reference) is known.

class BinaryWriter {
  public:
    using Ref = uint64_t;

    // Keys and string values alike.
    Ref string(const QString& s) {
        // Equal text gives the same reference. closeDictionary() depends on this, since it finds
        // repeated keys by comparing references instead of text.
        auto it = m_strings.constFind(s);
        if (it != m_strings.constEnd()) return it.value();
        const Ref r = newScalar();
        const ushort* units = s.utf16();
        const qsizetype n = s.size();
        bool ascii = true;
        // An empty string passes as ASCII and becomes the single byte 0x50. One unit of 0x80 or
        // above turns the whole string into UTF-16.
        for (qsizetype i = 0; i < n && ascii; ++i) ascii = units[i] < 0x80;
        appendMarker(m_scalars, ascii ? 0x50 : 0x60, uint64_t(n));  // UTF-16 counts its units
        if (ascii) {
            for (qsizetype i = 0; i < n; ++i) m_scalars.append(char(units[i]));
        } else {
            // Two bytes per unit, high byte first. A character outside the basic plane is two
            // units and adds 2 to the count in the marker.
            for (qsizetype i = 0; i < n; ++i) appendBE(m_scalars, units[i], 2);
        }
        m_strings.insert(s, r);
        return r;
    }

    Ref integer(qint64 v) {
        auto it = m_integers.constFind(v);
        if (it != m_integers.constEnd()) return it.value();
        const Ref r = newScalar();
        appendInteger(m_scalars, v);
        m_integers.insert(v, r);
        return r;
    }

    Ref real(double v) {
        uint64_t bits;
        // Reals are looked up by their bits, not by value: 0.0 and -0.0 stay separate entries, and
        // a NaN finds itself again, which a comparison of doubles would not allow.
        std::memcpy(&bits, &v, sizeof bits);
        auto it = m_reals.constFind(bits);
        if (it != m_reals.constEnd()) return it.value();
        const Ref r = newScalar();
        m_scalars.append(char(0x23));
        appendBE(m_scalars, bits, 8);
        m_reals.insert(bits, r);
        return r;
    }

    Ref boolean(bool v) {
        // A reference to the slot, so that the entry made on first use is remembered for later
        // calls.
        Ref& r = m_booleans[v ? 1 : 0];
        if (r == kNone) {
            r = newScalar();
            m_scalars.append(char(v ? 0x09 : 0x08));
        }
        return r;
    }

    // UIDs have a table of their own because UID 5 and the integer 5 are different entries with
    // different markers. The low nibble holds the width less one: UID 300 is written 0x81 0x01
    // 0x2C.
    Ref uid(uint64_t v) {
        auto it = m_uids.constFind(v);
        if (it != m_uids.constEnd()) return it.value();
        const Ref r = newScalar();
        const int width = widthOf(v);
        m_scalars.append(char(0x80 | (width - 1)));
        appendBE(m_scalars, v, width);
        m_uids.insert(v, r);
        return r;
    }

    // The members of a container are pushed after mark(); closing takes the references pushed
    // since then (a dictionary's as key, value, key, value, ...), so containers nest.
    size_t mark() const { return m_pending.size(); }
    void push(Ref r) { m_pending.push_back(r); }

    // Containers must be closed innermost first, because closing cuts the pending list back to the
    // mark. With a, b, c, d pending and a mark of 2, the array takes c and d and leaves a and b to
    // the container around it. The caller pushes the returned reference itself if that container
    // is to hold it.
    Ref closeArray(size_t mark) {
        const uint64_t n = m_pending.size() - mark;
        const Ref r = newContainer(0xA0, n);
        m_refs.insert(m_refs.end(), m_pending.begin() + qsizetype(mark), m_pending.end());
        m_pending.resize(mark);
        return r;
    }

    // A key set again keeps its first place and takes the later value.
    Ref closeDictionary(size_t mark) {
        const size_t pairs = (m_pending.size() - mark) / 2;
        std::vector<size_t> kept;  // pair numbers, in order
        kept.reserve(pairs);
        QHash<Ref, size_t> places;  // only for large dictionaries
        // Up to 16 pairs are compared by a plain scan. Larger dictionaries use the hash, since
        // scanning all earlier keys for each key would take quadratic time.
        const bool hashed = pairs > 16;
        if (hashed) places.reserve(qsizetype(pairs));
        for (size_t i = 0; i < pairs; ++i) {
            const Ref k = m_pending[mark + 2 * i];
            // A position in `kept`, not a pair number, and so are the values in `places`. For the
            // keys a, b, a with values 1, 2, 3, the third pair finds position 0 and puts 3 in the
            // value slot of the first pair, giving a=3, b=2 and a count of 2.
            std::optional<size_t> earlier;
            if (hashed) {
                auto it = places.constFind(k);
                if (it != places.constEnd()) earlier = it.value();
                else places.insert(k, kept.size());
            } else {
                for (size_t j = 0; j < kept.size() && !earlier; ++j)
                    if (m_pending[mark + 2 * kept[j]] == k) earlier = j;
            }
            if (earlier) m_pending[mark + 2 * kept[*earlier] + 1] = m_pending[mark + 2 * i + 1];
            else kept.push_back(i);
        }
        const Ref r = newContainer(0xD0, kept.size());
        // The format wants all key references first and then all value references in the same
        // order, unlike the pending list, where they alternate.
        for (size_t i : kept) m_refs.push_back(m_pending[mark + 2 * i]);
        for (size_t i : kept) m_refs.push_back(m_pending[mark + 2 * i + 1]);
        m_pending.resize(mark);
        return r;
    }

    // Call this last, once every container is closed: the width of a reference follows from the
    // final number of entries. At least one entry must exist, or count - 1 would wrap around.
    QByteArray finish(Ref top) {
        const uint64_t count = m_where.size();
        // The largest index decides the width, not the count: 256 entries have indexes up to 255
        // and need one byte, 257 need two.
        const int refSize = bytesFor(count - 1);
        QByteArray out;
        out.reserve(qsizetype(8 + m_scalars.size() + 2 * m_containers.size() +
                              m_refs.size() * size_t(refSize) + count * 4 + 32));
        out.append("bplist00", 8);
        out.append(m_scalars);
        std::vector<uint64_t> containerOffsets;
        containerOffsets.reserve(m_containers.size());
        for (const Container& c : m_containers) {
            // A container's offset is known only when its turn comes, so it is noted here for the
            // offset table written afterwards.
            containerOffsets.push_back(uint64_t(out.size()));
            appendMarker(out, c.marker, c.count);
            const uint64_t refs = c.marker == 0xD0 ? 2 * c.count : c.count;
            for (uint64_t i = 0; i < refs; ++i) appendBE(out, m_refs[c.first + i], refSize);
        }
        const uint64_t tableOffset = uint64_t(out.size());
        // Every object starts before the table, so tableOffset - 1 bounds the offsets that have to
        // fit.
        const int offsetSize = bytesFor(tableOffset - 1);
        for (uint64_t where : m_where) {
            // Entries with the top bit set are looked up by container number. The others are
            // offsets within m_scalars, which starts after the 8-byte header, so a scalar at 5 is
            // found at 13 in the file.
            const uint64_t offset = where & kContainer ? containerOffsets[where & ~kContainer]
                                                       : 8 + where;
            appendBE(out, offset, offsetSize);
        }
        // The trailer is 32 bytes: these six, two widths of one byte, and three 8-byte numbers.
        // BinaryShape::check() reads the same layout back from the end of the data.
        out.append(QByteArray(6, '\0'));  // unused, and no sort version
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBE(out, count, 8);
        appendBE(out, top, 8);
        appendBE(out, tableOffset, 8);
        return out;
    }

  private:
    // No entry can have this index, so it marks a boolean that has not been written yet.
    static constexpr Ref kNone = ~Ref(0);
    // The top bit is free for this flag because sizes of a QByteArray are signed and stay below
    // 2^63.
    static constexpr uint64_t kContainer = uint64_t(1) << 63;

    struct Container {
        uint8_t marker;
        uint64_t count;  // members, or pairs of a dictionary
        uint64_t first;  // in m_refs
    };

    // The bytes a reference or an offset needs.
    static int bytesFor(uint64_t v) {
        // Unlike widthOf(), this may give any width from 1 to 8: 70000 takes 3 bytes. The test n <
        // 8 comes first because shifting a 64-bit value by 64 is undefined.
        int n = 1;
        while (n < 8 && (v >> (8 * n)) != 0) ++n;
        return n;
    }

    // The bytes an integer or a UID is written in: 1, 2, 4 or 8.
    static int widthOf(uint64_t v) {
        return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8;
    }

    // High byte first: 300 in width 2 gives 0x01 0x2C. Bits above the width are dropped without
    // notice, so the caller has to choose one that fits, at most 8.
    static void appendBE(QByteArray& out, uint64_t v, int width) {
        char bytes[8];
        for (int i = 0; i < width; ++i) bytes[i] = char(v >> (8 * (width - 1 - i)));
        out.append(bytes, width);
    }

    // Integers of 1, 2 and 4 bytes are read as unsigned, those of 8 as signed.
    static void appendInteger(QByteArray& out, qint64 v) {
        // A negative number needs all 8 bytes, as a shorter one would be read back as positive: -1
        // in one byte would become 255. So 200 is written 0x10 0xC8, and -1 is 0x13 followed by
        // eight 0xFF bytes.
        const int width = v < 0 ? 8 : widthOf(uint64_t(v));
        out.append(char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
        appendBE(out, uint64_t(v), width);
    }

    // A marker with its count in the low nibble, or 0xF and the count as an integer after it.
    static void appendMarker(QByteArray& out, uint8_t marker, uint64_t count) {
        // The nibble 0xF is the sign that a count follows, so 14 is the largest count that fits in
        // the marker. A 14-character ASCII string starts with 0x5E, a 20-character one with 0x5F
        // 0x10 0x14.
        if (count < 15) {
            out.append(char(marker | count));
            return;
        }
        out.append(char(marker | 0x0F));
        appendInteger(out, qint64(count));
    }

    // Must be called before the entry's bytes are appended, since it takes the current end of
    // m_scalars as the entry's offset.
    Ref newScalar() {
        m_where.push_back(uint64_t(m_scalars.size()));
        return m_where.size() - 1;
    }

    // Must be called before the members are added to m_refs, since its current size is recorded as
    // the place of the first one.
    Ref newContainer(uint8_t marker, uint64_t count) {
        m_where.push_back(kContainer | m_containers.size());
        m_containers.push_back(Container{marker, count, m_refs.size()});
        return m_where.size() - 1;
    }

    // Per entry: its offset in m_scalars, or kContainer and its place in m_containers.
    std::vector<uint64_t> m_where;
    QByteArray m_scalars;
    std::vector<Container> m_containers;
    // The members of closed containers, one unbroken run for each, starting at Container::first.
    std::vector<Ref> m_refs;
    // A stack of the members of containers still open, the innermost on top.
    std::vector<Ref> m_pending;
    QHash<QString, Ref> m_strings;
    QHash<qint64, Ref> m_integers;
    QHash<uint64_t, Ref> m_reals, m_uids;
    Ref m_booleans[2] = {kNone, kNone};
};

// A string as the reader gives it back: it ends at U+0000, and an unpaired surrogate is
// replaced as in UTF-8.
QString storedString(const QString& s) {
    const ushort* units = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ushort u = units[i];
        // Starting again on the part before the NUL still repairs any surrogates in it. The prefix
        // holds no NUL, so this branch is not taken twice.
        if (u == 0) return storedString(s.left(i));
        if (u >= 0xD800 && u <= 0xDFFF) {
            const bool paired = u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
                                units[i + 1] <= 0xDFFF;
            // Going through UTF-8 replaces every unpaired surrogate at once, so the second pass
            // cannot come here again. It is still needed to look for a NUL further on.
            if (!paired) return storedString(QString::fromUtf8(s.toUtf8()));
            // Steps over the low half of the pair, which would look unpaired if it were examined
            // alone.
            ++i;
        }
    }
    return s;
}

// Builds the "$objects" table. Collections, dates, nulls and objects get an entry of their own and
// are referred to by UID, while other scalars are written where they are used. After a failure the
// encoder and its writer must be dropped, as both hold half-built entries.
class Encoder {
  public:
    using Ref = BinaryWriter::Ref;

    Encoder(BinaryWriter& writer, const Limits& limits) : m_out(writer), m_limits(limits) {
        // Taking slot 0 for "$null" lets UID 0 stand for nil and lets encodeEntry() return 0 for
        // failure without clashing with a real object.
        m_entries.push_back(m_out.string(QStringLiteral("$null")));
    }

    VTError error;

    // The UID of the root's entry, or 0 on failure.
    uint64_t encodeRoot(const ArchiveValue& root) {
        // The root is referred to by UID from "$top", so it must be a value that gets an entry.
        // Nil and inline scalars have none; a Null value does, as an object of class NSNull.
        switch (root.type()) {
            case ArchiveValue::Type::Nil:
            case ArchiveValue::Type::Bool:
            case ArchiveValue::Type::Integer:
            case ArchiveValue::Type::Real:
            case ArchiveValue::Type::String:
                error = makeError(CannotEncode, QStringLiteral("The root of an archive must be an "
                                                               "object"));
                return 0;
            default: return encodeEntry(root, 0);
        }
    }

    // The "$objects" array.
    Ref objects() {
        // Only meaningful after encodeRoot() has succeeded: until an entry is complete, its slot
        // holds the placeholder 0, which would be taken for a reference to the writer's first
        // entry.
        const size_t mark = m_out.mark();
        for (Ref r : m_entries) m_out.push(r);
        return m_out.closeArray(mark);
    }

  private:
    // What stands where the value is used: inline scalars, else a UID.
    std::optional<Ref> encodeUse(const ArchiveValue& v, int depth) {
        switch (v.type()) {
            case ArchiveValue::Type::Nil: return m_out.uid(0);
            case ArchiveValue::Type::Bool: return m_out.boolean(v.toBool());
            case ArchiveValue::Type::Integer: return m_out.integer(v.toInteger());
            case ArchiveValue::Type::Real: return m_out.real(v.toReal());
            // Text is reduced to what a reader will get back before it is looked up, so strings
            // that would read the same share one entry.
            case ArchiveValue::Type::String: return m_out.string(storedString(v.toString()));
            default: {
                const uint64_t uid = encodeEntry(v, depth);
                if (!uid) return std::nullopt;
                return m_out.uid(uid);
            }
        }
    }

    void pushPair(const QString& key, Ref value) {
        // The key goes first, as closeDictionary() expects. The value must already be a finished
        // reference, with its own containers closed.
        m_out.push(m_out.string(key));
        m_out.push(value);
    }

    uint64_t classUID(const QString& className, const QStringList& declared) {
        const QStringList chain = chainFor(className, declared);
        // Each distinct chain is described once, and later objects reuse its UID. Joining with
        // U+0000 keeps the chains "AB" and "A", "B" apart.
        const QString key = chain.join(QChar(0));
        auto it = m_classUIDs.constFind(key);
        if (it != m_classUIDs.constEnd()) return it.value();
        const size_t mark = m_out.mark();
        pushPair(QStringLiteral("$classname"), m_out.string(storedString(className)));
        // The names form an array inside the open class dictionary. Marking after the "$classname"
        // pair has been pushed keeps that pair out of the array.
        const size_t names = m_out.mark();
        for (const QString& c : chain) m_out.push(m_out.string(storedString(c)));
        const Ref classes = m_out.closeArray(names);
        pushPair(QStringLiteral("$classes"), classes);
        const uint64_t uid = m_entries.size();
        m_entries.push_back(m_out.closeDictionary(mark));
        m_classUIDs.insert(key, uid);
        return uid;
    }

    uint64_t encodeEntry(const ArchiveValue& v, int depth) {
        // The root is at depth 0 and its members at 1, so a maxDepth of 2 lets through three
        // levels of objects.
        if (depth > m_limits.maxDepth) {
            error = makeError(TooDeep, QStringLiteral("The value is nested too deeply to archive"));
            return 0;
        }
        // The count includes "$null" and the class descriptions, not only the values being
        // archived.
        if (qsizetype(m_entries.size()) >= m_limits.maxObjects) {
            error = makeError(TooLarge, QStringLiteral("The value has too many objects to archive"));
            return 0;
        }
        // The number is reserved before the class and the members are encoded, because both add
        // entries. For a root array the array is 1, its class 2 and the first nested object 3.
        // Objects are not recognised by identity, so one that is reached twice is written twice.
        const uint64_t uid = m_entries.size();
        m_entries.push_back(0);

        const QString className = v.className();
        QStringList declared;
        if (const ArchiveObject* o = v.object()) declared = o->classes;
        if (className.isEmpty()) {
            error = makeError(CannotEncode, QStringLiteral("An object without a class name"));
            return 0;
        }
        const Ref classRef = m_out.uid(classUID(className, declared));
        // A failure leaves the writer's pending references behind; the archive is given up.
        const size_t mark = m_out.mark();
        pushPair(QStringLiteral("$class"), classRef);

        switch (v.type()) {
            case ArchiveValue::Type::Date: {
                // Archived dates are seconds since 2001 with a fraction: 978307201500 ms after the
                // Unix epoch becomes 1.5.
                const double seconds =
                    double(v.toDate().toMSecsSinceEpoch() - kReferenceDateOffsetMs) / 1000.0;
                pushPair(QStringLiteral("NS.time"), m_out.real(seconds));
                break;
            }
            case ArchiveValue::Type::Null: break;
            case ArchiveValue::Type::Array: {
                const size_t items = m_out.mark();
                for (const ArchiveValue& item : v.items()) {
                    const std::optional<Ref> r = encodeUse(item, depth + 1);
                    if (!r) return 0;
                    m_out.push(*r);
                }
                const Ref array = m_out.closeArray(items);
                pushPair(QStringLiteral("NS.objects"), array);
                break;
            }
            case ArchiveValue::Type::Dictionary: {
                const size_t values = m_out.mark();
                for (const auto& entry : v.entries()) {
                    const std::optional<Ref> r = encodeUse(entry.second, depth + 1);
                    if (!r) return 0;
                    m_out.push(*r);
                }
                // Keys are stacked on top of the values, so they are closed first, and the values
                // can then be closed down to their own mark. No pair may be pushed before both are
                // closed, or it would end up among the values.
                const size_t keyMark = m_out.mark();
                for (const auto& entry : v.entries())
                    m_out.push(m_out.string(storedString(entry.first)));
                const Ref keys = m_out.closeArray(keyMark);
                const Ref objects = m_out.closeArray(values);
                pushPair(QStringLiteral("NS.keys"), keys);
                pushPair(QStringLiteral("NS.objects"), objects);
                break;
            }
            case ArchiveValue::Type::Object: {
                for (const auto& [key, value] : v.object()->fields) {
                    // "$class" already holds the class reference. A field of that name would
                    // replace it, as the later value of a repeated key wins.
                    if (key == QLatin1String("$class") || key.isEmpty()) {
                        error = makeError(CannotEncode,
                                          QStringLiteral("A field may not be called \"%1\"").arg(key));
                        return 0;
                    }
                    const std::optional<Ref> r = encodeUse(value, depth + 1);
                    if (!r) return 0;
                    // Names are shortened like other text, so two fields that become equal end up
                    // as one, with the place of the first and the value of the last.
                    pushPair(storedString(key), *r);
                }
                break;
            }
            // Scalars do not get this far: encodeRoot() refuses them and encodeUse() writes them
            // inline.
            default: return 0;
        }
        // The slot is reached by index because m_entries may have been reallocated while the
        // members were encoded.
        m_entries[uid] = m_out.closeDictionary(mark);
        return uid;
    }

    BinaryWriter& m_out;
    Limits m_limits;
    std::vector<Ref> m_entries;  // of "$objects", by UID
    QHash<QString, uint64_t> m_classUIDs;
};

// ---------------------------------------------------------------------------------------------
// The shape of a binary property list, checked before libplist parses it: libplist descends
// recursively and copies shared entries, so deep nesting would exhaust the stack and a small
// file of shared references could expand without bound.

class BinaryShape {
  public:
    // Only a pointer to the bytes is kept, so they must outlive this object and stay unchanged.
    BinaryShape(const QByteArray& bytes, const Limits& limits)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())),
          m_size(bytes.size()),
          m_limits(limits) {}

    VTError check() {
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return makeError(NotAPropertyList, QStringLiteral("Not a binary property list"));
        const uchar* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const uint64_t count = readBE(trailer + 8, 8);
        const uint64_t top = readBE(trailer + 16, 8);
        m_tableOffset = readBE(trailer + 24, 8);
        // The order matters. The widths are checked before one of them is used as a divisor, and
        // the table offset is compared with the file size before it is subtracted, or the
        // difference could wrap. Dividing the space left by the width avoids the overflow that
        // count * m_offsetSize could cause. Afterwards the offset of any index below count can be
        // read within the data.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 ||
            count == 0 || top >= count || m_tableOffset < 8 ||
            m_tableOffset > uint64_t(m_size) - 32 ||
            count > (uint64_t(m_size) - 32 - m_tableOffset) / m_offsetSize)
            return malformed(QStringLiteral("its trailer is damaged"));
        // Checked before the per-entry tables are allocated, since their size follows from this
        // count.
        if (count > uint64_t(m_limits.maxObjects))
            return makeError(TooLarge, QStringLiteral("The property list has too many entries"));
        m_count = count;
        m_state.assign(count, 0);
        m_height.assign(count, 0);
        m_expanded.assign(count, 0);
        return walk(top);
    }

  private:
    // High byte first, for n up to 8: 0x01 0x2C gives 300.
    static uint64_t readBE(const uchar* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    // Damage to the property list itself is reported as NotAPropertyList. Malformed is used later,
    // for a sound list that is not a proper archive.
    VTError malformed(const QString& why) const {
        return makeError(NotAPropertyList, QStringLiteral("The property list is damaged: ") + why);
    }

    // The length an entry's marker gives (in the marker, or in the integer after it) and where
    // its content starts; false when that integer is damaged or runs past the objects.
    bool lengthOf(uint64_t offset, uint64_t* length, uint64_t* pos) const {
        *length = m_data[offset] & 0x0F;
        *pos = offset + 1;
        // A nibble below 0xF is the length itself. For the bytes 0x5F 0x10 0x14 the length is 20
        // and the content starts three bytes after the offset.
        if (*length != 0x0F) return true;
        if (*pos >= m_tableOffset) return false;
        const uchar intMarker = m_data[*pos];
        // Only integer markers 0x10 to 0x13 are taken, for 1, 2, 4 or 8 bytes. On success the
        // content position is not past the offset table, so callers may subtract it from
        // m_tableOffset without wrapping.
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
        const int bytes = 1 << (intMarker & 0x0F);
        if (*pos + 1 + bytes > m_tableOffset) return false;
        *length = readBE(m_data + *pos + 1, bytes);
        *pos += 1 + bytes;
        return true;
    }

    // Where the references of a container entry start and how many there are (0 for others).
    bool references(uint64_t index, uint64_t* start, uint64_t* n) const {
        *start = 0;
        *n = 0;
        // The index must be below m_count; check() tests this for the top entry and walk() for the
        // others.
        const uint64_t offset = readBE(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset) return false;
        const uchar marker = m_data[offset];
        const int high = marker >> 4;
        if (high == 0x5 || high == 0x6) return textWithoutNUL(offset);
        // Arrays, sets and dictionaries are the entries that refer to others. The rest are leaves
        // for walk().
        if (high != 0xA && high != 0xC && high != 0xD) return true;
        uint64_t length = 0, pos = 0;
        if (!lengthOf(offset, &length, &pos)) return false;
        const uint64_t refs = high == 0xD ? length * 2 : length;
        // The first test is needed because doubling a huge length can wrap: 2^63 pairs would give
        // 0 references and pass the second test.
        if (length > m_tableOffset || refs > (m_tableOffset - pos) / m_refSize) return false;
        *start = pos;
        *n = refs;
        return true;
    }

    // libplist hands strings out as C strings and aborts the program on one that holds a NUL,
    // so such an entry (ASCII or UTF-16 text whose bytes run past the objects, or hold a zero
    // character) counts as damaged here.
    bool textWithoutNUL(uint64_t offset) const {
        const uchar marker = m_data[offset];
        uint64_t length = 0, pos = 0;
        if (!lengthOf(offset, &length, &pos)) return false;
        const int unit = (marker >> 4) == 0x6 ? 2 : 1;
        if (length > (m_tableOffset - pos) / unit) return false;
        for (uint64_t i = 0; i < length; ++i) {
            const uchar* c = m_data + pos + i * unit;
            // A UTF-16 unit is zero only if both of its bytes are. "A" is stored as 0x00 0x41 and
            // has to pass.
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
        return true;
    }

    VTError walk(uint64_t top) {
        // One entry on the path from the top to the entry in hand. `next` counts the references
        // already followed, and childExpanded adds up the sizes of the children finished so far.
        struct Frame {
            uint64_t index, start, n, next;
            int childHeight;
            uint64_t childExpanded;
        };
        // References by UID are leaves here, so nested objects do not deepen the list. Archives
        // from encode() reach five levels: outer dictionary, "$objects", an object, its member
        // array and a member.
        const int maxDepth = 16;  // keyed archives nest containers only a few levels deep
        std::vector<Frame> stack;
        auto push = [&](uint64_t index) -> VTError {
            uint64_t start, n;
            if (!references(index, &start, &n)) return malformed(QStringLiteral("a bad entry"));
            if (int(stack.size()) >= maxDepth)
                return makeError(TooDeep, QStringLiteral("The property list nests too deeply"));
            // The mark stays until the frame is popped, so a reference to an entry marked 1 leads
            // back to one of its own ancestors.
            m_state[index] = 1;
            stack.push_back(Frame{index, start, n, 0, 0, 0});
            return VTError();
        };
        if (VTError e = push(top)) return e;
        // Sums are cut off at one above the limit. Shared entries can double the total at every
        // level, and without the cut the sum could overflow and look small.
        const uint64_t cap = uint64_t(m_limits.maxExpandedNodes) + 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.n) {
                const uint64_t child =
                    readBE(m_data + f.start + f.next * m_refSize, m_refSize);
                // Advanced before push(child), which can reallocate the stack and leave `f`
                // dangling. For the same reason nothing uses `f` after that call.
                ++f.next;
                if (child >= m_count) return malformed(QStringLiteral("a reference out of range"));
                if (m_state[child] == 1)
                    return makeError(Cycle, QStringLiteral("The property list contains itself"));
                if (m_state[child] == 2) {
                    f.childHeight = std::max<int>(f.childHeight, m_height[child]);
                    // A shared entry is walked once but counted at each use: an array with two
                    // references to the same child of 100 nodes counts as 201.
                    f.childExpanded = std::min(cap, f.childExpanded + m_expanded[child]);
                    continue;
                }
                if (VTError e = push(child)) return e;
                continue;
            }
            // Copied, because pop_back() destroys the frame that `f` refers to.
            const Frame done = f;
            stack.pop_back();
            m_state[done.index] = 2;
            m_height[done.index] = uint8_t(done.childHeight + 1);
            m_expanded[done.index] = uint32_t(std::min(cap, done.childExpanded + 1));
            if (m_expanded[done.index] >= cap)
                return makeError(TooLarge, QStringLiteral("The property list expands too far"));
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.childHeight = std::max<int>(parent.childHeight, m_height[done.index]);
                parent.childExpanded = std::min(cap, parent.childExpanded + m_expanded[done.index]);
            }
        }
        return VTError();
    }

    const uchar* m_data;
    qsizetype m_size;
    Limits m_limits;
    int m_offsetSize = 0, m_refSize = 0;
    uint64_t m_tableOffset = 0, m_count = 0;
    std::vector<uint8_t> m_state;  // 0 unseen, 1 on the current path, 2 done
    std::vector<uint8_t> m_height;
    // The nodes an entry turns into when each use of a shared entry is copied, with the entry
    // itself included.
    std::vector<uint32_t> m_expanded;
};

// ---------------------------------------------------------------------------------------------
// Reading

QString stringOf(plist_t node) {
    // libplist hands over an allocated copy, which has to be freed here. A node that is not a
    // string leaves the pointer null and gives a null QString.
    char* s = nullptr;
    plist_get_string_val(node, &s);
    QString out = s ? QString::fromUtf8(s) : QString();
    std::free(s);
    return out;
}

bool isString(plist_t node, const char* value) {
    return node && plist_get_node_type(node) == PLIST_STRING && stringOf(node) == QLatin1String(value);
}

// Decodes entries of "$objects" on demand, starting from the root's UID. Each entry is decoded at
// most once, and later uses get a copy of the finished value that shares its contents. The nodes
// belong to the parsed list and the allowed set is held by reference, so both must outlive the
// decoder.
class Decoder {
  public:
    Decoder(plist_t objects, const QSet<QString>& allowed, const Limits& limits)
        : m_objects(membersOf(objects)), m_allowed(allowed), m_limits(limits) {
        m_count = m_objects.size();
        m_state.assign(m_count, 0);
        m_memo.resize(m_count);
    }

    VTError error;

    std::optional<ArchiveValue> resolve(uint64_t uid, int depth) {
        // UID 0 is nil without a look at the entry; decode() has already made sure that it is
        // "$null".
        if (uid == 0) return ArchiveValue();
        if (uid >= m_count) return fail(Malformed, QStringLiteral("a UID out of range"));
        if (m_state[uid] == 2) return m_memo[uid];
        // Still marked as being decoded, so this UID was reached from inside its own entry. Such a
        // value could not be built, because contents are finished before they are shared.
        if (m_state[uid] == 1) {
            error = makeError(Cycle, QStringLiteral("The archive has an object that contains itself"));
            return std::nullopt;
        }
        if (depth > m_limits.maxDepth) {
            error = makeError(TooDeep, QStringLiteral("The archive nests objects too deeply"));
            return std::nullopt;
        }
        m_state[uid] = 1;
        std::optional<ArchiveValue> v = decodeEntry(m_objects[uid], depth);
        // The mark stays at 1 after a failure, so a decoder cannot be used again once it has
        // failed; decode() stops at the first error.
        if (!v) return std::nullopt;
        m_state[uid] = 2;
        m_memo[uid] = *v;
        return v;
    }

  private:
    // A read array is a linked list and libplist finds its n-th member by walking from the
    // start: members are taken in one walk, or a large archive is read in quadratic time.
    static std::vector<plist_t> membersOf(plist_t array) {
        std::vector<plist_t> members;
        members.reserve(plist_array_get_size(array));
        plist_array_iter it = nullptr;
        plist_array_new_iter(array, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(array, it, &item);
            // A null item marks the end of the array. The members still belong to the array; only
            // the iterator has to be freed.
            if (!item) break;
            members.push_back(item);
        }
        std::free(it);
        return members;
    }

    // Returns an empty optional, so that functions with this result type can return the call
    // directly. The others call it for the error alone and return std::nullopt themselves.
    std::optional<ArchiveValue> fail(ErrorCode code, const QString& why) {
        error = makeError(code, code == Malformed ? QStringLiteral("The archive is damaged: ") + why
                                                  : why);
        return std::nullopt;
    }

    // An empty result means only that the node is not a scalar. `error` is left alone, and the
    // caller decides whether that is a failure.
    std::optional<ArchiveValue> scalar(plist_t node) {
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t b = 0;
                plist_get_bool_val(node, &b);
                return ArchiveValue::boolean(b != 0);
            }
            case PLIST_UINT: {
                uint64_t u = 0;
                plist_get_uint_val(node, &u);
                return ArchiveValue::integer(qint64(u));  // 8-byte integers are signed
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(node, &d);
                return ArchiveValue::real(d);
            }
            case PLIST_STRING: return ArchiveValue::string(stringOf(node));
            default: return std::nullopt;
        }
    }

    // A value where it is used: a UID or an inline scalar.
    std::optional<ArchiveValue> decodeUse(plist_t node, int depth) {
        if (!node) return fail(Malformed, QStringLiteral("a missing value"));
        if (plist_get_node_type(node) == PLIST_UID) {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            // This is the one place where depth grows: by one for each UID followed, while inline
            // scalars add nothing.
            return resolve(uid, depth + 1);
        }
        if (auto s = scalar(node)) return s;
        return fail(Malformed, QStringLiteral("a value of an unexpected kind"));
    }

    struct ClassInfo {
        QString name;
        QStringList chain;
    };

    std::optional<ClassInfo> classOf(plist_t dict) {
        plist_t ref = plist_dict_get_item(dict, "$class");
        if (!ref || plist_get_node_type(ref) != PLIST_UID) {
            fail(Malformed, QStringLiteral("an object without a class"));
            return std::nullopt;
        }
        uint64_t uid = 0;
        plist_get_uid_val(ref, &uid);
        // Objects of one class share a description, so it is read once per UID. It is taken
        // straight from the table instead of through resolve(), which would fail on it for having
        // no "$class".
        auto it = m_classes.constFind(uid);
        if (it != m_classes.constEnd()) return it.value();
        plist_t info = uid < m_count ? m_objects[uid] : nullptr;
        plist_t name = info && plist_get_node_type(info) == PLIST_DICT
                           ? plist_dict_get_item(info, "$classname")
                           : nullptr;
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail(Malformed, QStringLiteral("a damaged class description"));
            return std::nullopt;
        }
        ClassInfo c;
        c.name = stringOf(name);
        // The chain is optional. Without it the list stays empty, and encoding the object again
        // builds one from the class name.
        if (plist_t chain = plist_dict_get_item(info, "$classes")) {
            if (plist_get_node_type(chain) != PLIST_ARRAY) {
                fail(Malformed, QStringLiteral("a damaged class description"));
                return std::nullopt;
            }
            for (uint32_t i = 0, n = plist_array_get_size(chain); i < n; ++i) {
                plist_t item = plist_array_get_item(chain, i);
                if (plist_get_node_type(item) != PLIST_STRING) {
                    fail(Malformed, QStringLiteral("a damaged class description"));
                    return std::nullopt;
                }
                c.chain << stringOf(item);
            }
        }
        // Stored only when complete, so a damaged description does not get into the table.
        m_classes.insert(uid, c);
        return c;
    }

    std::optional<ArchiveValue::Items> decodeList(plist_t array, int depth) {
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            fail(Malformed, QStringLiteral("a collection without its members"));
            return std::nullopt;
        }
        ArchiveValue::Items items;
        const std::vector<plist_t> members = membersOf(array);
        items.reserve(members.size());
        for (plist_t member : members) {
            // The depth is passed on unchanged, as decodeUse() adds the step. One bad member fails
            // the whole list.
            auto v = decodeUse(member, depth);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
        }
        return items;
    }

    std::optional<ArchiveValue> decodeEntry(plist_t node, int depth) {
        if (!node) return fail(Malformed, QStringLiteral("a missing entry"));
        // encode() writes strings and numbers inline, but a UID that leads to a scalar entry is
        // accepted too. Scalars have no class and need no place in the allowed set.
        if (auto s = scalar(node)) return s;
        if (plist_get_node_type(node) != PLIST_DICT)
            return fail(Malformed, QStringLiteral("an entry of an unexpected kind"));
        auto info = classOf(node);
        if (!info) return std::nullopt;
        // The exact class name has to be listed; an allowed parent in the chain does not admit a
        // subclass. The test comes before any member is decoded and applies to NSArray, NSNull and
        // NSDate like any other class.
        if (!m_allowed.contains(info->name))
            return fail(ClassNotAllowed,
                        QStringLiteral("The archive holds an object of class \"%1\", which is not "
                                       "allowed here")
                            .arg(info->name));
        if (isArrayClass(info->name)) {
            auto items = decodeList(plist_dict_get_item(node, "NS.objects"), depth);
            if (!items) return std::nullopt;
            return ArchiveValue::array(std::move(*items), info->name);
        }
        if (isDictionaryClass(info->name)) {
            auto keys = decodeList(plist_dict_get_item(node, "NS.keys"), depth);
            if (!keys) return std::nullopt;
            auto values = decodeList(plist_dict_get_item(node, "NS.objects"), depth);
            if (!values) return std::nullopt;
            if (keys->size() != values->size())
                return fail(Malformed, QStringLiteral("a dictionary with unpaired keys"));
            ArchiveValue::Entries entries;
            entries.reserve(keys->size());
            for (size_t i = 0; i < keys->size(); ++i) {
                // Checked after decoding, so a key may be an inline string or a UID that leads to
                // one. Order and repeated keys are kept.
                if ((*keys)[i].type() != ArchiveValue::Type::String)
                    return fail(Malformed, QStringLiteral("a dictionary key that is not a string"));
                entries.emplace_back((*keys)[i].toString(), std::move((*values)[i]));
            }
            return ArchiveValue::dictionary(std::move(entries), info->name);
        }
        if (info->name == QLatin1String("NSNull")) return ArchiveValue::null();
        if (info->name == QLatin1String("NSDate")) {
            plist_t time = plist_dict_get_item(node, "NS.time");
            auto seconds = time ? scalar(time) : std::nullopt;
            // Whole seconds may be stored as an integer, so both number kinds are accepted.
            // Booleans are excluded separately because isNumber() counts them.
            if (!seconds || !seconds->isNumber() || seconds->type() == ArchiveValue::Type::Bool)
                return fail(Malformed, QStringLiteral("a date without its time"));
            const double s = seconds->toReal();
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused as well. The bound is about 3,169 years either side of 2001 and keeps the
            // milliseconds far inside qint64.
            if (!(s > -1e11 && s < 1e11)) return fail(Malformed, QStringLiteral("a date out of range"));
            // The cast truncates toward zero, so half a millisecond is first added away from zero:
            // 1.2346 s becomes 1235.1 and then 1235, and -1.2346 s becomes -1235.
            return ArchiveValue::date(QDateTime::fromMSecsSinceEpoch(
                kReferenceDateOffsetMs + qint64(s * 1000.0 + (s < 0 ? -0.5 : 0.5)),
                Qt::UTC));
        }
        auto object = std::make_shared<ArchiveObject>();
        object->className = info->name;
        object->classes = info->chain;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary. Each key is a copy that has to be
            // freed, which is done before anything can return from the loop.
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            // The class is already kept in className and classes, and encodeEntry() refuses a
            // field of this name.
            if (name == QLatin1String("$class")) continue;
            auto v = decodeUse(value, depth);
            if (!v) {
                // The iterator is freed on this path as well as after the loop.
                std::free(it);
                return std::nullopt;
            }
            object->fields.emplace_back(name, std::move(*v));
        }
        std::free(it);
        return ArchiveValue::object(std::move(object));
    }

    std::vector<plist_t> m_objects;
    const QSet<QString>& m_allowed;
    Limits m_limits;
    uint64_t m_count = 0;
    std::vector<uint8_t> m_state;  // 0 unseen, 1 being decoded, 2 done
    // A slot holds a decoded value only where m_state is 2.
    std::vector<ArchiveValue> m_memo;
    QHash<uint64_t, ClassInfo> m_classes;
};

// Frees the whole parsed tree, whichever way decode() returns. It must not be copied, or the tree
// would be freed twice.
struct PlistHolder {
    plist_t p = nullptr;
    ~PlistHolder() {
        if (p) plist_free(p);
    }
};

}  // namespace

VTResult<QByteArray> encode(const ArchiveValue& root, const Limits& limits) {
    BinaryWriter out;
    Encoder encoder(out, limits);
    const uint64_t rootUID = encoder.encodeRoot(root);
    if (!rootUID) return VTResult<QByteArray>::fail(encoder.error);
    const size_t archive = out.mark();
    out.push(out.string(QStringLiteral("$version")));
    // decode() asks only that an unsigned integer stands here; it does not compare the value.
    out.push(out.integer(100000));
    out.push(out.string(QStringLiteral("$archiver")));
    out.push(out.string(QStringLiteral("NSKeyedArchiver")));
    // The "$top" dictionary is built and closed while the outer one is open, which works because
    // its mark lies above the outer one.
    const size_t topMark = out.mark();
    out.push(out.string(QStringLiteral("root")));
    out.push(out.uid(rootUID));
    const BinaryWriter::Ref top = out.closeDictionary(topMark);
    out.push(out.string(QStringLiteral("$top")));
    out.push(top);
    // Taken only after encodeRoot() has returned, when the slots of all objects and classes are
    // filled.
    const BinaryWriter::Ref objects = encoder.objects();
    out.push(out.string(QStringLiteral("$objects")));
    out.push(objects);
    return VTResult<QByteArray>::ok(out.finish(out.closeDictionary(archive)));
}

VTResult<ArchiveValue> decode(const QByteArray& bytes, const QSet<QString>& allowedClasses,
                              const Limits& limits) {
    using R = VTResult<ArchiveValue>;
    // Has to come before plist_from_bin(), which recurses and expands shared entries as it parses.
    if (VTError e = BinaryShape(bytes, limits).check()) return R::fail(e);
    // The parser takes a 32-bit length, and the cast below would silently shorten a larger one.
    if (bytes.size() > qsizetype(UINT32_MAX))
        return R::fail(makeError(TooLarge, QStringLiteral("The archive is too large")));
    PlistHolder root;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root.p);
    if (!root.p)
        return R::fail(makeError(NotAPropertyList, QStringLiteral("The property list is damaged")));
    auto damaged = [](const QString& why) {
        return R::fail(makeError(Malformed, QStringLiteral("The archive is damaged: ") + why));
    };
    if (plist_get_node_type(root.p) != PLIST_DICT) return damaged(QStringLiteral("no archive"));
    if (!isString(plist_dict_get_item(root.p, "$archiver"), "NSKeyedArchiver"))
        return damaged(QStringLiteral("not written by a keyed archiver"));
    plist_t version = plist_dict_get_item(root.p, "$version");
    if (!version || plist_get_node_type(version) != PLIST_UINT)
        return damaged(QStringLiteral("no version"));
    // Entry 0 has to be "$null" because the decoder treats UID 0 as nil without looking at it.
    plist_t objects = plist_dict_get_item(root.p, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY ||
        plist_array_get_size(objects) == 0 || !isString(plist_array_get_item(objects, 0), "$null"))
        return damaged(QStringLiteral("no object table"));
    plist_t top = plist_dict_get_item(root.p, "$top");
    plist_t rootRef = top && plist_get_node_type(top) == PLIST_DICT
                          ? plist_dict_get_item(top, "root")
                          : nullptr;
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return damaged(QStringLiteral("no root object"));
    uint64_t rootUID = 0;
    plist_get_uid_val(rootRef, &rootUID);
    // Declared after the holder and so destroyed before it, which keeps the nodes it borrows alive
    // for as long as it exists.
    Decoder decoder(objects, allowedClasses, limits);
    auto value = decoder.resolve(rootUID, 0);
    if (!value) return R::fail(decoder.error);
    return R::ok(*value);
}

}  // namespace KeyedArchive

}  // namespace platform
