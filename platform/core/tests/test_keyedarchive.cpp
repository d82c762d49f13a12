// Keyed archives: the layout written, round trips, allowed classes, and refusal of damaged,
// cyclic, deep and exploding input.
#include <QDateTime>
#include <QRandomGenerator>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/core/KeyedArchive.h"
#include "tests/support/TimeBounds.h"

using namespace platform;
using platform::KeyedArchive::decode;
using platform::KeyedArchive::encode;

namespace {

// Containers, null and dates are read only when their classes are on the caller's list, so almost
// every decode here starts from this set. Strings, numbers and booleans need no entry, because
// they are stored as plain property-list values without a class.
const QSet<QString> kFoundation = {"NSArray", "NSMutableArray", "NSDictionary",
                                   "NSMutableDictionary", "NSNull", "NSDate"};

// Works on a copy of the shared set, so one test's extra names never reach another. allowing({})
// gives just the Foundation names.
QSet<QString> allowing(std::initializer_list<const char*> extra) {
    QSet<QString> s = kFoundation;
    for (const char* c : extra) s.insert(QString::fromLatin1(c));
    return s;
}

// Builds a value whose class chain runs from the most derived name to the root: object("Thing", …)
// gets Thing, Base, NSObject. WritesTheKeyedArchiverLayout and the first round trip rely on
// exactly these three names in this order.
ArchiveValue object(const QString& name, ArchiveValue::Entries fields) {
    auto o = std::make_shared<ArchiveObject>();
    o->className = name;
    o->classes = {name, "Base", "NSObject"};
    o->fields = std::move(fields);
    return ArchiveValue::object(o);
}

// Owns one libplist tree and frees it on destruction. Nodes fetched from p with
// plist_dict_get_item or plist_array_get_item belong to that tree: they must not be freed on their
// own, and they die with this object.
struct Plist {
    plist_t p = nullptr;
    // A failed parse leaves p null, so tests assert on p.p before using the tree, and
    // rewrittenByLibplist turns it into an empty result.
    explicit Plist(const QByteArray& bytes) {
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &p);
    }
    // Takes ownership of a tree built by hand; the caller must not free the node or pass it to a
    // second Plist.
    explicit Plist(plist_t node) : p(node) {}
    ~Plist() {
        if (p) plist_free(p);
    }
    QByteArray binary() const {
        char* bin = nullptr;
        uint32_t n = 0;
        plist_to_bin(p, &bin, &n);
        // The QByteArray constructor copies the n bytes, so the buffer can go back to libplist
        // right after. The explicit length matters because binary lists contain zero bytes.
        QByteArray out(bin, n);
        plist_to_bin_free(bin);
        return out;
    }
};

// libplist hands out a heap copy that the caller must free. If the node holds no string, s stays
// null, the result is an empty QString and free does nothing, so a wrong node shows up as a failed
// comparison.
QString str(plist_t node) {
    char* s = nullptr;
    plist_get_string_val(node, &s);
    QString out = QString::fromUtf8(s);
    free(s);
    return out;
}

// A UID is an index into "$objects", so callers cast the result to uint32_t and pass it straight
// to plist_array_get_item.
uint64_t uid(plist_t node) {
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return v;
}

// An archive written by hand: "$objects" as given, the root at UID 1.
QByteArray archiveOf(plist_t objects) {
    // The setters attach each child to its parent, so the temporary Plist at the end frees the
    // whole tree, including the caller's objects array. An array passed in here can therefore be
    // used for one archive only.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);
    return Plist(root).binary();
}

// Builds the "$objects" entry that an object's "$class" UID has to point at. The chain is just the
// name and NSObject, without the Base that object() adds. The caller owns the result until it is
// appended to an array.
plist_t classEntry(const char* name) {
    plist_t c = plist_new_dict();
    plist_dict_set_item(c, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_dict_set_item(c, "$classes", chain);
    return c;
}

// A binary property list of `levels` arrays, each holding `fanout` references to the next.
QByteArray nestedArrays(int levels, int fanout) {
    // The bytes are assembled by hand because a tree this deep should not pass through libplist's
    // own recursive code. The size stays small while the number of paths explodes: 40 levels with
    // a fanout of 2 take 765 bytes but have 2^40 paths to the innermost value.
    QByteArray b("bplist00");
    QList<quint32> offsets;
    // Runs one step past levels, since the last object is the leaf that ends the chain.
    // nestedArrays(2, 1) writes three objects, at offsets 8, 18 and 28, with the offset table at
    // 29.
    for (int i = 0; i <= levels; ++i) {
        offsets << quint32(b.size());
        if (i == levels) {
            b.append(char(0x08));  // false
            continue;
        }
        // A low nibble of 15 says that the count follows as a separate integer, which lets one
        // layout serve any fanout, even 1.
        b.append(char(0xA0 | 0x0F));
        b.append(char(0x12));  // count as a 4-byte integer
        for (int k = 3; k >= 0; --k) b.append(char((fanout >> (8 * k)) & 0xFF));
        // Object i refers only to object i + 1, so there is no cycle and the reader has to notice
        // depth or size instead. References are 4 bytes, big-endian, which the trailer has to
        // announce.
        for (int f = 0; f < fanout; ++f)
            for (int k = 3; k >= 0; --k) b.append(char(((i + 1) >> (8 * k)) & 0xFF));
    }
    const quint64 table = quint64(b.size());
    for (quint32 o : offsets)
        for (int k = 3; k >= 0; --k) b.append(char((o >> (8 * k)) & 0xFF));
    // Bytes 16 to 23 stay zero and name object 0, the outermost array, as the top object.
    QByteArray trailer(32, 0);
    // The widths of an offset and of a reference, in bytes. Both must match the 4-byte loops
    // above, or the reader would take the table and references apart at the wrong places.
    trailer[6] = 4;
    trailer[7] = 4;
    const quint64 count = quint64(offsets.size());
    // Both numbers are 64-bit big-endian, high byte first. For nestedArrays(40, 2) the table
    // starts at 569, or 0x239, so trailer[30] becomes 0x02 and trailer[31] 0x39.
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = char((count >> (56 - 8 * k)) & 0xFF);
        trailer[24 + k] = char((table >> (56 - 8 * k)) & 0xFF);
    }
    return b + trailer;
}

}  // namespace

// Reads the encoder's output with libplist instead of decode, so a mistake made the same way in
// both directions can't hide. The root has one field for each way a value can be stored.
TEST(KeyedArchive, WritesTheKeyedArchiverLayout) {
    const ArchiveValue root = object("Thing", {{"name", ArchiveValue::string("Ann")},
                                               {"count", ArchiveValue::integer(3)},
                                               {"child", object("Thing", {})},
                                               {"missing", ArchiveValue()}});
    auto bytes = encode(root);
    ASSERT_TRUE(bytes) << bytes.error.message.toStdString();
    ASSERT_TRUE(bytes.value->startsWith("bplist00"));

    Plist p(*bytes.value);
    ASSERT_TRUE(p.p);
    EXPECT_EQ(str(plist_dict_get_item(p.p, "$archiver")), "NSKeyedArchiver");
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(p.p, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    EXPECT_EQ(uid(plist_dict_get_item(plist_dict_get_item(p.p, "$top"), "root")), 1u);
    plist_t objects = plist_dict_get_item(p.p, "$objects");
    EXPECT_EQ(str(plist_array_get_item(objects, 0)), "$null");

    plist_t first = plist_array_get_item(objects, 1);
    // Strings and numbers inline, objects by UID, nil as UID 0.
    EXPECT_EQ(str(plist_dict_get_item(first, "name")), "Ann");
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(first, "count")), PLIST_UINT);
    // The child has to be a reference and not a nested dictionary; the checks below then follow
    // its UID back into "$objects".
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(first, "child")), PLIST_UID);
    EXPECT_EQ(uid(plist_dict_get_item(first, "missing")), 0u);
    // The class description is an entry of its own, reached through the "$class" UID, so its
    // position in the array is not assumed.
    plist_t cls = plist_array_get_item(objects, uint32_t(uid(plist_dict_get_item(first, "$class"))));
    EXPECT_EQ(str(plist_dict_get_item(cls, "$classname")), "Thing");
    plist_t chain = plist_dict_get_item(cls, "$classes");
    ASSERT_EQ(plist_array_get_size(chain), 3u);
    EXPECT_EQ(str(plist_array_get_item(chain, 2)), "NSObject");
    // One class description for both objects of the class.
    plist_t child = plist_array_get_item(objects, uint32_t(uid(plist_dict_get_item(first, "child"))));
    EXPECT_EQ(uid(plist_dict_get_item(child, "$class")), uid(plist_dict_get_item(first, "$class")));
}

TEST(KeyedArchive, RoundTripsEveryKindOfValue) {
    // A quarter of a second is exact in binary floating point, so the equality check below still
    // holds when the time is kept as a fractional number of seconds.
    const QDateTime when = QDateTime::fromString("2024-03-05T10:11:12.250Z", Qt::ISODateWithMs);
    const ArchiveValue root = object(
        "Thing",
        {{"text", ArchiveValue::string(QString::fromUtf8("Grüße 😀"))},
         {"negative", ArchiveValue::integer(-42)},
         {"big", ArchiveValue::integer(INT64_MAX)},
         {"real", ArchiveValue::real(2.5)},
         {"flag", ArchiveValue::boolean(true)},
         {"when", ArchiveValue::date(when)},
         {"nothing", ArchiveValue::null()},
         {"list", ArchiveValue::array({ArchiveValue::string("a"), ArchiveValue::integer(1),
                                       ArchiveValue::array({}, "NSMutableArray")},
                                      "NSMutableArray")},
         {"map", ArchiveValue::dictionary({{"k", ArchiveValue::string("v")},
                                           {"inner", object("Thing", {})}})}});
    auto bytes = encode(root);
    ASSERT_TRUE(bytes);
    auto back = decode(*bytes.value, allowing({"Thing"}));
    ASSERT_TRUE(back) << back.error.message.toStdString();
    // Points into the decoded value, so it is valid only as long as back is.
    const ArchiveObject* o = back.value->object();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->className, "Thing");
    EXPECT_EQ(o->classes, QStringList({"Thing", "Base", "NSObject"}));
    EXPECT_EQ(o->field("text")->toString(), QString::fromUtf8("Grüße 😀"));
    EXPECT_EQ(o->field("negative")->toInteger(), -42);
    EXPECT_EQ(o->field("big")->toInteger(), INT64_MAX);
    EXPECT_EQ(o->field("real")->toReal(), 2.5);
    // Checks the type and not only the value, so that a boolean coming back as the integer 1 would
    // fail.
    EXPECT_EQ(o->field("flag")->type(), ArchiveValue::Type::Bool);
    EXPECT_EQ(o->field("when")->toDate(), when);
    EXPECT_EQ(o->field("nothing")->type(), ArchiveValue::Type::Null);
    const ArchiveValue* list = o->field("list");
    EXPECT_EQ(list->className(), "NSMutableArray");
    ASSERT_EQ(list->items().size(), 3u);
    EXPECT_EQ(list->items()[1].toInteger(), 1);
    EXPECT_EQ(list->items()[2].type(), ArchiveValue::Type::Array);
    const ArchiveValue* map = o->field("map");
    // Entries are compared by position, because a dictionary has to keep the order in which it was
    // written.
    ASSERT_EQ(map->entries().size(), 2u);
    EXPECT_EQ(map->entries()[0].first, "k");
    EXPECT_EQ(map->entries()[1].second.object()->className, "Thing");
    // A field that was never written gives a null pointer, which sets it apart from a field that
    // holds null.
    EXPECT_EQ(o->field("absent"), nullptr);
}

// Thing is allowed and the nested Gadget is not, so the check has to cover each referenced object
// and not just the root. The message must name the refused class.
TEST(KeyedArchive, RefusesClassesThatAreNotAllowed) {
    auto bytes = encode(object("Thing", {{"other", object("Gadget", {})}}));
    ASSERT_TRUE(bytes);
    auto back = decode(*bytes.value, allowing({"Thing"}));
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error.code, KeyedArchive::ClassNotAllowed);
    EXPECT_TRUE(back.error.message.contains("Gadget"));
    // Foundation classes too are only read when allowed.
    auto dates = encode(object("Thing", {{"when", ArchiveValue::date(QDateTime::currentDateTimeUtc())}}));
    // Passes a bare set instead of allowing(), which leaves NSDate off the list; the same kind of
    // field decodes in RoundTripsEveryKindOfValue.
    EXPECT_FALSE(decode(*dates.value, {"Thing"}));
}

// Entry 1 is met again through its own field while it is still being read. The expected code is
// Cycle, so the decoder must recognise the loop itself and not merely run into the depth limit.
TEST(KeyedArchive, RefusesObjectsThatContainThemselves) {
    // $objects: "$null", {Thing, self: UID 1}, class.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t thing = plist_new_dict();
    plist_dict_set_item(thing, "$class", plist_new_uid(2));
    plist_dict_set_item(thing, "self", plist_new_uid(1));
    plist_array_append_item(objects, thing);
    plist_array_append_item(objects, classEntry("Thing"));
    auto back = decode(archiveOf(objects), allowing({"Thing"}));
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error.code, KeyedArchive::Cycle);
}

TEST(KeyedArchive, SharedEntriesAreDecodedOnce) {
    // 40 levels, each referring twice to the next: 2^40 paths, 40 entries.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    const int levels = 40;
    for (int i = 1; i <= levels; ++i) {
        plist_t d = plist_new_dict();
        // Entries 1 to 40 are the objects and 0 is "$null", so the shared class description
        // appended after the loop lands at 41, which is levels + 1.
        plist_dict_set_item(d, "$class", plist_new_uid(levels + 1));
        if (i < levels) {
            plist_dict_set_item(d, "a", plist_new_uid(i + 1));
            plist_dict_set_item(d, "b", plist_new_uid(i + 1));
        }
        plist_array_append_item(objects, d);
    }
    plist_array_append_item(objects, classEntry("Thing"));
    // Started once the tree is built, so the limit covers writing the small archive and decoding
    // it. Walking all the paths could not finish within any sensible limit.
    const auto start = std::chrono::steady_clock::now();
    auto back = decode(archiveOf(objects), allowing({"Thing"}));
    ASSERT_TRUE(back) << back.error.message.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(testsupport::kEndsWithinMillis));
    // Compares addresses, not contents: both fields must lead to the same decoded object, which
    // shows that the second reference reused the first result.
    EXPECT_EQ(back.value->object()->field("a")->object(), back.value->object()->field("b")->object());
}

// Forty wraps around the innermost object make 41 nested objects. A limit of 30 refuses them in
// both directions, while the default limit lets the same bytes through, so it is the limit and not
// the data that decides.
TEST(KeyedArchive, RefusesObjectsNestedBeyondTheLimit) {
    ArchiveValue v = object("Thing", {});
    for (int i = 0; i < 40; ++i) v = object("Thing", {{"child", v}});
    auto bytes = encode(v);
    ASSERT_TRUE(bytes);
    KeyedArchive::Limits limits;
    limits.maxDepth = 30;
    auto back = decode(*bytes.value, allowing({"Thing"}), limits);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error.code, KeyedArchive::TooDeep);
    EXPECT_TRUE(decode(*bytes.value, allowing({"Thing"})));
    EXPECT_FALSE(encode(v, limits));
}

// Each case breaks one thing, from the outer bytes to single references. All of them must come
// back as an error with a message, never as a value or a crash.
TEST(KeyedArchive, RefusesDamagedInput) {
    auto good = encode(object("Thing", {{"name", ArchiveValue::string("x")},
                                        {"list", ArchiveValue::array({ArchiveValue::integer(1)})}}));
    ASSERT_TRUE(good);
    const QByteArray bytes = *good.value;

    // These trees are handed to a Plist or to archiveOf in the table below, which frees them, so
    // nothing here calls plist_free.
    plist_t plainDict = plist_new_dict();
    plist_dict_set_item(plainDict, "rules", plist_new_string("none"));
    plist_t wrongArchiver = plist_new_dict();
    plist_dict_set_item(wrongArchiver, "$archiver", plist_new_string("Other"));

    plist_t outOfRange = plist_new_array();
    plist_array_append_item(outOfRange, plist_new_string("$null"));
    plist_t thing = plist_new_dict();
    plist_dict_set_item(thing, "$class", plist_new_uid(2));
    // The array has three entries, 0 to 2, so 99 points past its end. The rest of the archive is
    // valid, which leaves this reference as the only reason for refusal.
    plist_dict_set_item(thing, "far", plist_new_uid(99));
    plist_array_append_item(outOfRange, thing);
    plist_array_append_item(outOfRange, classEntry("Thing"));

    plist_t noClass = plist_new_array();
    plist_array_append_item(noClass, plist_new_string("$null"));
    // The root entry is a dictionary without "$class", so there is no class name to check against
    // the allowed set.
    plist_array_append_item(noClass, plist_new_dict());

    const QList<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"magic only", QByteArray("bplist00")},
        {"xml", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")},
        {"first half", bytes.left(bytes.size() / 2)},
        {"without trailer", bytes.left(bytes.size() - 1)},
        {"not an archive", Plist(plainDict).binary()},
        {"another archiver", Plist(wrongArchiver).binary()},
        {"uid out of range", archiveOf(outOfRange)},
        {"object without class", archiveOf(noClass)},
        {"deep containers", nestedArrays(100000, 1)},
        {"exploding references", nestedArrays(40, 2)},
    };
    for (const auto& [name, input] : cases) {
        auto back = decode(input, allowing({"Thing"}));
        EXPECT_FALSE(back) << name;
        EXPECT_FALSE(back.error.message.isEmpty()) << name;
    }
    // Checked before libplist, which would recurse and copy without bound.
    EXPECT_EQ(decode(nestedArrays(100000, 1), {}).error.code, KeyedArchive::TooDeep);
    // Only 13 objects and 12 levels, well short of deep, yet 6^12, about 2.2 billion, paths lead
    // to the leaf. The expected code is therefore TooLarge and not TooDeep.
    EXPECT_EQ(decode(nestedArrays(12, 6), {}).error.code, KeyedArchive::TooLarge);
}

TEST(KeyedArchive, SurvivesRandomAndFlippedBytes) {
    auto good = encode(object("Thing", {{"name", ArchiveValue::string("x")},
                                        {"map", ArchiveValue::dictionary({{"k", ArchiveValue::integer(7)}})},
                                        {"list", ArchiveValue::array({object("Thing", {})})}}));
    ASSERT_TRUE(good);
    // A fixed seed gives the same bytes on each run, so a failing round can be repeated.
    QRandomGenerator random(29);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = *good.value;
        // bounded(4) yields 0 to 3, so one to four bytes are replaced. A replacement may equal the
        // old byte or only alter text, which can leave a valid archive; that is why the result is
        // not checked.
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i)
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        (void)decode(bytes, allowing({"Thing"}));  // any answer, no crash
    }
    for (int round = 0; round < 200; ++round) {
        // Between 0 and 399 random bytes. The valid magic in front gets them past the first check
        // and into the parsing of trailer and offsets.
        QByteArray noise(int(random.bounded(400)), 0);
        for (char& c : noise) c = char(random.bounded(256));
        EXPECT_FALSE(decode(QByteArray("bplist00") + noise, allowing({"Thing"})));
    }
}

namespace {

// Declared ahead because sameValue and sameEntries call each other for nested values.
bool sameValue(const ArchiveValue& a, const ArchiveValue& b);

// Compares position by position, so equal entries in a different order count as different.
bool sameEntries(const ArchiveValue::Entries& a, const ArchiveValue::Entries& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !sameValue(a[i].second, b[i].second)) return false;
    return true;
}

bool sameValue(const ArchiveValue& a, const ArchiveValue& b) {
    // Comes first because the accessors below fit only one type each. The class name tells NSArray
    // from NSMutableArray, which have the same value type.
    if (a.type() != b.type() || a.className() != b.className()) return false;
    switch (a.type()) {
        case ArchiveValue::Type::Bool: return a.toBool() == b.toBool();
        case ArchiveValue::Type::Integer: return a.toInteger() == b.toInteger();
        case ArchiveValue::Type::Real: {
            const double x = a.toReal(), y = b.toReal();
            // With == a NaN would differ from itself and -0.0 would equal 0.0, so the check would
            // fail on a correct result and pass on a lost sign.
            return std::memcmp(&x, &y, sizeof x) == 0;  // NaN and -0.0 too
        }
        case ArchiveValue::Type::String: return a.toString() == b.toString();
        case ArchiveValue::Type::Date: return a.toDate() == b.toDate();
        case ArchiveValue::Type::Array: {
            if (a.items().size() != b.items().size()) return false;
            for (size_t i = 0; i < a.items().size(); ++i)
                if (!sameValue(a.items()[i], b.items()[i])) return false;
            return true;
        }
        case ArchiveValue::Type::Dictionary: return sameEntries(a.entries(), b.entries());
        case ArchiveValue::Type::Object:
            // Compares the contents and not the pointers, since decoding creates new objects. The
            // recursion ends only because the values built here contain no cycles.
            return a.object()->classes == b.object()->classes &&
                   sameEntries(a.object()->fields, b.object()->fields);
        // The remaining kinds, such as null, carry no data, so the equal types found above are
        // enough.
        default: return true;
    }
}

// The same property list as libplist's own writer lays it out: how files written before read.
QByteArray rewrittenByLibplist(const QByteArray& bytes) {
    Plist p(bytes);
    return p.p ? p.binary() : QByteArray();
}

ArchiveValue::Items nulls(int n) { return ArchiveValue::Items(size_t(n), ArchiveValue::null()); }

}  // namespace

// Each case is encoded, decoded and compared, then the smaller ones go through libplist's writer
// and are decoded once more. This way decode is checked against two different layouts of the same
// data.
TEST(KeyedArchive, RoundTripsEveryValueKindAtEverySize) {
    const QDateTime when = QDateTime::fromString("1999-12-31T23:59:59.125Z", Qt::ISODateWithMs);
    ArchiveValue::Entries scalars;
    // Values on both sides of the 1-, 2- and 4-byte limits, such as 255 and 256, plus both ends of
    // the 64-bit range, to catch a wrong width or a lost sign.
    const qint64 integers[] = {0, 1, 14, 15, 255, 256, 65535, 65536, 0xFFFFFFFFLL, 0x100000000LL,
                               INT64_MAX, -1, -42, -65536, INT64_MIN};
    for (qint64 i : integers) scalars.emplace_back(QString::number(i), ArchiveValue::integer(i));
    const double reals[] = {0.0, -0.0, 2.5, -1e300, 5e-324, INFINITY, -INFINITY, std::nan("")};
    // The running size makes each key unique: the 15 integers come first, so the reals are r15 to
    // r22 and the strings start at s23.
    for (double r : reals) scalars.emplace_back(QStringLiteral("r%1").arg(scalars.size()), ArchiveValue::real(r));
    // The ASCII ones have 14, 15 and 16 characters, around the point where a length no longer fits
    // in the marker byte. The last has four characters but six UTF-16 units, so counting
    // characters instead of units would cut it short.
    const char* strings[] = {"", "a", "fourteen chars", "fifteen chars!!", "sixteen chars!!!",
                             "Grüße", "日本語のテキスト、十五文字以上あります", "😀", "a😀b𝄞"};
    for (const char* s : strings)
        scalars.emplace_back(QStringLiteral("s%1").arg(scalars.size()),
                             ArchiveValue::string(QString::fromUtf8(s)));
    scalars.emplace_back("Grüße 😀", ArchiveValue::boolean(true));  // a non-ASCII key
    scalars.emplace_back("no", ArchiveValue::boolean(false));
    scalars.emplace_back("nil", ArchiveValue());
    scalars.emplace_back("null", ArchiveValue::null());
    scalars.emplace_back("when", ArchiveValue::date(when));
    scalars.emplace_back("same", ArchiveValue::string("a"));  // shared with a value above

    std::vector<std::pair<QString, ArchiveValue>> cases = {
        {"scalars", object("Thing", scalars)},
        {"null root", ArchiveValue::null()},
        {"date root", ArchiveValue::date(when)},
        {"70000 nulls, UIDs past 65535", ArchiveValue::array(nulls(70000), "NSMutableArray")},
    };
    // Counts take a byte of their own from 15 on, references two bytes past 255 objects; the
    // nulls above, each an object of its own, take UIDs and references past 65,535.
    for (int n : {0, 14, 15, 16, 300}) {
        ArchiveValue::Items items;
        ArchiveValue::Entries entries;
        for (int i = 0; i < n; ++i) {
            // Alternates text and numbers, so both inline values and repeated kinds occur at each
            // size; the dictionary and object cases reuse the same items under the keys k0, k1 and
            // so on.
            items.push_back(i % 2 ? ArchiveValue::integer(i) : ArchiveValue::string(QString::number(i)));
            entries.emplace_back(QStringLiteral("k%1").arg(i), items.back());
        }
        cases.push_back({QStringLiteral("array of %1").arg(n), ArchiveValue::array(items)});
        cases.push_back({QStringLiteral("dictionary of %1").arg(n),
                         ArchiveValue::dictionary(entries, "NSMutableDictionary")});
        // libplist's reader looks keys up one by one: objects stay at a few hundred fields.
        if (n <= 16) cases.push_back({QStringLiteral("object of %1 fields").arg(n), object("Thing", entries)});
    }
    // At the nesting limit: the root and kDepth levels below it.
    const int kDepth = KeyedArchive::Limits().maxDepth;
    ArchiveValue deep = object("Thing", {{"leaf", ArchiveValue::integer(300)}});
    // Each pass puts the previous value one level down, so the starting object ends up exactly
    // kDepth levels below the root.
    for (int i = 0; i < kDepth; ++i)
        deep = object(i % 2 ? "Thing" : "Other", {{"child", deep}, {"n", ArchiveValue::integer(i)}});
    cases.push_back({"nested at the limit", deep});

    for (const auto& [name, value] : cases) {
        auto bytes = encode(value);
        ASSERT_TRUE(bytes) << name.toStdString() << ": " << bytes.error.message.toStdString();
        auto back = decode(*bytes.value, allowing({"Thing", "Other"}));
        ASSERT_TRUE(back) << name.toStdString() << ": " << back.error.message.toStdString();
        EXPECT_TRUE(sameValue(*back.value, value)) << name.toStdString();
        if (bytes.value->size() > 100000) continue;  // libplist's writer takes minutes on these
        auto old = decode(rewrittenByLibplist(*bytes.value), allowing({"Thing", "Other"}));
        ASSERT_TRUE(old) << name.toStdString() << ": " << old.error.message.toStdString();
        EXPECT_TRUE(sameValue(*old.value, value)) << name.toStdString();
    }
    // One level more is refused both ways.
    const ArchiveValue deeper = object("Thing", {{"child", deep}});
    EXPECT_EQ(encode(deeper).error.code, KeyedArchive::TooDeep);
    // encode refuses this value under the default limit, so a limit one higher is used just to
    // obtain the bytes. decode then has to refuse them by its own check.
    KeyedArchive::Limits loose;
    loose.maxDepth = kDepth + 1;
    auto bytes = encode(deeper, loose);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode(*bytes.value, allowing({"Thing", "Other"})).error.code, KeyedArchive::TooDeep);
}

// Text is cut at the first NUL, in values and in keys alike: "ab\0cd" reads back as "ab", and the
// key "k\0z" is found as "k".
TEST(KeyedArchive, StringsEndAtNulAndOtherwiseReadBackAsWritten) {
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    const QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    auto bytes = encode(object("Thing", {{"nul", ArchiveValue::string(withNul)},
                                         {"lone", ArchiveValue::string(lone)},
                                         {QStringLiteral("k") + QChar(0) + "z", ArchiveValue::integer(1)}}));
    ASSERT_TRUE(bytes);
    auto back = decode(*bytes.value, allowing({"Thing"}));
    ASSERT_TRUE(back) << back.error.message.toStdString();
    EXPECT_EQ(back.value->object()->field("nul")->toString(), "ab");
    // A lone surrogate has no UTF-8 form, so the expected text is what Qt's own conversion makes
    // of it, and the test does not fix the replacement character.
    EXPECT_EQ(back.value->object()->field("lone")->toString(), QString::fromUtf8(lone.toUtf8()));
    ASSERT_TRUE(back.value->object()->field("k"));
    EXPECT_EQ(back.value->object()->field("k")->toInteger(), 1);
}

// Each distinct string is written once however often it is used, and the writer's work grows
// with the number of entries, not faster.
TEST(KeyedArchive, WritesEqualStringsOnceAndGrowsLinearly) {
    const QString text(400, QChar(u'é'));
    // Builds an array of separate objects that all hold the same 400-character text, and returns
    // the size of the archive.
    auto sizeWith = [&](int uses) {
        ArchiveValue::Items items;
        for (int i = 0; i < uses; ++i) items.push_back(object("Thing", {{"text", ArchiveValue::string(text)}}));
        return encode(ArchiveValue::array(items)).value->size();
    };
    // The 999 additional objects may add less than 64,000 bytes, about 64 each. Repeating the text
    // would add roughly 799,200, so a writer that stopped sharing strings would miss the bound by
    // far.
    EXPECT_LT(sizeWith(1000) - sizeWith(1), 1000 * 64);  // far below 1000 copies of 800 bytes
    EXPECT_TRUE(testsupport::growsLinearly(
        [](int n) {
            ArchiveValue::Items items;
            // Each item brings a new string and two new objects, so the lookups for shared strings
            // and classes grow with n as well.
            for (int i = 0; i < n; ++i)
                items.push_back(object("Thing", {{"name", ArchiveValue::string(QString::number(i))},
                                                 {"n", ArchiveValue::integer(i)},
                                                 {"child", object("Other", {})}}));
            ASSERT_TRUE(encode(ArchiveValue::array(items)));
        },
        400));
}

// Reading takes time in proportion to the objects, however many an archive holds.
TEST(KeyedArchive, ReadsInTimeLinearInItsObjects) {
    std::map<int, QByteArray> archives;
    EXPECT_TRUE(testsupport::growsLinearly(
        [&](int n) {
            // Each archive is built the first time its size is asked for and kept, so repeated
            // calls with the same n spend their time in decode alone.
            QByteArray& bytes = archives[n];
            if (bytes.isEmpty()) bytes = *encode(ArchiveValue::array(nulls(n))).value;
            ASSERT_TRUE(decode(bytes, allowing({})));
        },
        1000));
}
