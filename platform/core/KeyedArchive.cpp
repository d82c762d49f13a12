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

ArchiveValue ArchiveValue::array(Items items, const QString& className) {
    auto c = std::make_shared<Container>();
    c->className = className;
    c->items = std::move(items);
    ArchiveValue v;
    v.m_value = std::shared_ptr<const Container>(std::move(c));
    return v;
}

ArchiveValue ArchiveValue::dictionary(Entries entries, const QString& className) {
    auto c = std::make_shared<Container>();
    c->isDictionary = true;
    c->className = className;
    c->entries = std::move(entries);
    ArchiveValue v;
    v.m_value = std::shared_ptr<const Container>(std::move(c));
    return v;
}

ArchiveValue ArchiveValue::object(std::shared_ptr<const ArchiveObject> object) {
    ArchiveValue v;
    if (object) v.m_value = std::move(object);
    return v;
}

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
        if (!(*d == *d)) return 0;
        if (*d >= 9.2e18) return INT64_MAX;
        if (*d <= -9.2e18) return INT64_MIN;
        return qint64(*d);
    }
    return 0;
}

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

QStringList chainFor(const QString& className, const QStringList& declared) {
    if (!declared.isEmpty()) return declared;
    if (className == QLatin1String("NSMutableArray"))
        return {className, QStringLiteral("NSArray"), QStringLiteral("NSObject")};
    if (className == QLatin1String("NSMutableDictionary"))
        return {className, QStringLiteral("NSDictionary"), QStringLiteral("NSObject")};
    return {className, QStringLiteral("NSObject")};
}

// ---------------------------------------------------------------------------------------------
// Writing

class Encoder {
  public:
    explicit Encoder(const Limits& limits) : m_limits(limits) {
        m_objects.push_back(plist_new_string("$null"));
    }
    ~Encoder() {
        for (plist_t p : m_objects)
            if (p) plist_free(p);
    }

    VTError error;

    // The UID of the root's entry, or 0 on failure.
    uint64_t encodeRoot(const ArchiveValue& root) {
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

    // Moves the entries into a new "$objects" array.
    plist_t takeObjects() {
        plist_t array = plist_new_array();
        for (plist_t& p : m_objects) {
            plist_array_append_item(array, p);
            p = nullptr;
        }
        m_objects.clear();
        return array;
    }

  private:
    // The node that stands where the value is used: inline scalars, else a UID.
    plist_t encodeUse(const ArchiveValue& v, int depth) {
        switch (v.type()) {
            case ArchiveValue::Type::Nil: return plist_new_uid(0);
            case ArchiveValue::Type::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
            case ArchiveValue::Type::Integer: return plist_new_uint(uint64_t(v.toInteger()));
            case ArchiveValue::Type::Real: return plist_new_real(v.toReal());
            case ArchiveValue::Type::String:
                return plist_new_string(v.toString().toUtf8().constData());
            default: {
                const uint64_t uid = encodeEntry(v, depth);
                return uid ? plist_new_uid(uid) : nullptr;
            }
        }
    }

    uint64_t classUID(const QString& className, const QStringList& declared) {
        const QStringList chain = chainFor(className, declared);
        const QString key = chain.join(QChar(0));
        auto it = m_classUIDs.constFind(key);
        if (it != m_classUIDs.constEnd()) return it.value();
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$classname", plist_new_string(className.toUtf8().constData()));
        plist_t classes = plist_new_array();
        for (const QString& c : chain)
            plist_array_append_item(classes, plist_new_string(c.toUtf8().constData()));
        plist_dict_set_item(dict, "$classes", classes);
        const uint64_t uid = m_objects.size();
        m_objects.push_back(dict);
        m_classUIDs.insert(key, uid);
        return uid;
    }

    uint64_t encodeEntry(const ArchiveValue& v, int depth) {
        if (depth > m_limits.maxDepth) {
            error = makeError(TooDeep, QStringLiteral("The value is nested too deeply to archive"));
            return 0;
        }
        if (qsizetype(m_objects.size()) >= m_limits.maxObjects) {
            error = makeError(TooLarge, QStringLiteral("The value has too many objects to archive"));
            return 0;
        }
        const uint64_t uid = m_objects.size();
        m_objects.push_back(nullptr);

        QString className = v.className();
        QStringList declared;
        if (const ArchiveObject* o = v.object()) declared = o->classes;
        if (className.isEmpty()) {
            error = makeError(CannotEncode, QStringLiteral("An object without a class name"));
            return 0;
        }
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$class", plist_new_uid(classUID(className, declared)));

        auto fail = [&] {
            plist_free(dict);
            return uint64_t(0);
        };
        auto setUse = [&](const char* key, const ArchiveValue& value) {
            plist_t node = encodeUse(value, depth + 1);
            if (!node) return false;
            plist_dict_set_item(dict, key, node);
            return true;
        };

        switch (v.type()) {
            case ArchiveValue::Type::Date: {
                const double seconds =
                    double(v.toDate().toMSecsSinceEpoch() - kReferenceDateOffsetMs) / 1000.0;
                plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
                break;
            }
            case ArchiveValue::Type::Null: break;
            case ArchiveValue::Type::Array: {
                plist_t array = plist_new_array();
                for (const ArchiveValue& item : v.items()) {
                    plist_t node = encodeUse(item, depth + 1);
                    if (!node) {
                        plist_free(array);
                        return fail();
                    }
                    plist_array_append_item(array, node);
                }
                plist_dict_set_item(dict, "NS.objects", array);
                break;
            }
            case ArchiveValue::Type::Dictionary: {
                plist_t keys = plist_new_array();
                plist_t values = plist_new_array();
                plist_dict_set_item(dict, "NS.keys", keys);
                plist_dict_set_item(dict, "NS.objects", values);
                for (const auto& [key, value] : v.entries()) {
                    plist_t node = encodeUse(value, depth + 1);
                    if (!node) return fail();
                    plist_array_append_item(keys, plist_new_string(key.toUtf8().constData()));
                    plist_array_append_item(values, node);
                }
                break;
            }
            case ArchiveValue::Type::Object: {
                for (const auto& [key, value] : v.object()->fields) {
                    if (key == QLatin1String("$class") || key.isEmpty()) {
                        error = makeError(CannotEncode,
                                          QStringLiteral("A field may not be called \"%1\"").arg(key));
                        return fail();
                    }
                    if (!setUse(key.toUtf8().constData(), value)) return fail();
                }
                break;
            }
            default: return fail();
        }
        m_objects[uid] = dict;
        return uid;
    }

    Limits m_limits;
    std::vector<plist_t> m_objects;
    QHash<QString, uint64_t> m_classUIDs;
};

// ---------------------------------------------------------------------------------------------
// The shape of a binary property list, checked before libplist parses it: libplist descends
// recursively and copies shared entries, so deep nesting would exhaust the stack and a small
// file of shared references could expand without bound.

class BinaryShape {
  public:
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
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 ||
            count == 0 || top >= count || m_tableOffset < 8 ||
            m_tableOffset > uint64_t(m_size) - 32 ||
            count > (uint64_t(m_size) - 32 - m_tableOffset) / m_offsetSize)
            return malformed(QStringLiteral("its trailer is damaged"));
        if (count > uint64_t(m_limits.maxObjects))
            return makeError(TooLarge, QStringLiteral("The property list has too many entries"));
        m_count = count;
        m_state.assign(count, 0);
        m_height.assign(count, 0);
        m_expanded.assign(count, 0);
        return walk(top);
    }

  private:
    static uint64_t readBE(const uchar* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    VTError malformed(const QString& why) const {
        return makeError(NotAPropertyList, QStringLiteral("The property list is damaged: ") + why);
    }

    // Where the references of a container entry start and how many there are (0 for others).
    bool references(uint64_t index, uint64_t* start, uint64_t* n) const {
        *start = 0;
        *n = 0;
        const uint64_t offset = readBE(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset) return false;
        const uchar marker = m_data[offset];
        const int high = marker >> 4;
        if (high != 0xA && high != 0xC && high != 0xD) return true;
        uint64_t length = marker & 0x0F;
        uint64_t pos = offset + 1;
        if (length == 0x0F) {
            if (pos >= m_tableOffset) return false;
            const uchar intMarker = m_data[pos];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
            const int bytes = 1 << (intMarker & 0x0F);
            if (pos + 1 + bytes > m_tableOffset) return false;
            length = readBE(m_data + pos + 1, bytes);
            pos += 1 + bytes;
        }
        const uint64_t refs = high == 0xD ? length * 2 : length;
        if (length > m_tableOffset || refs > (m_tableOffset - pos) / m_refSize) return false;
        *start = pos;
        *n = refs;
        return true;
    }

    VTError walk(uint64_t top) {
        struct Frame {
            uint64_t index, start, n, next;
            int childHeight;
            uint64_t childExpanded;
        };
        const int maxDepth = 16;  // keyed archives nest containers only a few levels deep
        std::vector<Frame> stack;
        auto push = [&](uint64_t index) -> VTError {
            uint64_t start, n;
            if (!references(index, &start, &n)) return malformed(QStringLiteral("a bad entry"));
            if (int(stack.size()) >= maxDepth)
                return makeError(TooDeep, QStringLiteral("The property list nests too deeply"));
            m_state[index] = 1;
            stack.push_back(Frame{index, start, n, 0, 0, 0});
            return VTError();
        };
        if (VTError e = push(top)) return e;
        const uint64_t cap = uint64_t(m_limits.maxExpandedNodes) + 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.n) {
                const uint64_t child =
                    readBE(m_data + f.start + f.next * m_refSize, m_refSize);
                ++f.next;
                if (child >= m_count) return malformed(QStringLiteral("a reference out of range"));
                if (m_state[child] == 1)
                    return makeError(Cycle, QStringLiteral("The property list contains itself"));
                if (m_state[child] == 2) {
                    f.childHeight = std::max<int>(f.childHeight, m_height[child]);
                    f.childExpanded = std::min(cap, f.childExpanded + m_expanded[child]);
                    continue;
                }
                if (VTError e = push(child)) return e;
                continue;
            }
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
    std::vector<uint32_t> m_expanded;
};

// ---------------------------------------------------------------------------------------------
// Reading

QString stringOf(plist_t node) {
    char* s = nullptr;
    plist_get_string_val(node, &s);
    QString out = s ? QString::fromUtf8(s) : QString();
    std::free(s);
    return out;
}

bool isString(plist_t node, const char* value) {
    return node && plist_get_node_type(node) == PLIST_STRING && stringOf(node) == QLatin1String(value);
}

class Decoder {
  public:
    Decoder(plist_t objects, const QSet<QString>& allowed, const Limits& limits)
        : m_objects(objects), m_allowed(allowed), m_limits(limits) {
        m_count = plist_array_get_size(objects);
        m_state.assign(m_count, 0);
        m_memo.resize(m_count);
    }

    VTError error;

    std::optional<ArchiveValue> resolve(uint64_t uid, int depth) {
        if (uid == 0) return ArchiveValue();
        if (uid >= m_count) return fail(Malformed, QStringLiteral("a UID out of range"));
        if (m_state[uid] == 2) return m_memo[uid];
        if (m_state[uid] == 1) {
            error = makeError(Cycle, QStringLiteral("The archive has an object that contains itself"));
            return std::nullopt;
        }
        if (depth > m_limits.maxDepth) {
            error = makeError(TooDeep, QStringLiteral("The archive nests objects too deeply"));
            return std::nullopt;
        }
        m_state[uid] = 1;
        std::optional<ArchiveValue> v = decodeEntry(plist_array_get_item(m_objects, uint32_t(uid)), depth);
        if (!v) return std::nullopt;
        m_state[uid] = 2;
        m_memo[uid] = *v;
        return v;
    }

  private:
    std::optional<ArchiveValue> fail(ErrorCode code, const QString& why) {
        error = makeError(code, code == Malformed ? QStringLiteral("The archive is damaged: ") + why
                                                  : why);
        return std::nullopt;
    }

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
        auto it = m_classes.constFind(uid);
        if (it != m_classes.constEnd()) return it.value();
        plist_t info = uid < m_count ? plist_array_get_item(m_objects, uint32_t(uid)) : nullptr;
        plist_t name = info && plist_get_node_type(info) == PLIST_DICT
                           ? plist_dict_get_item(info, "$classname")
                           : nullptr;
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail(Malformed, QStringLiteral("a damaged class description"));
            return std::nullopt;
        }
        ClassInfo c;
        c.name = stringOf(name);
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
        m_classes.insert(uid, c);
        return c;
    }

    std::optional<ArchiveValue::Items> decodeList(plist_t array, int depth) {
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            fail(Malformed, QStringLiteral("a collection without its members"));
            return std::nullopt;
        }
        ArchiveValue::Items items;
        const uint32_t n = plist_array_get_size(array);
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto v = decodeUse(plist_array_get_item(array, i), depth);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
        }
        return items;
    }

    std::optional<ArchiveValue> decodeEntry(plist_t node, int depth) {
        if (!node) return fail(Malformed, QStringLiteral("a missing entry"));
        if (auto s = scalar(node)) return s;
        if (plist_get_node_type(node) != PLIST_DICT)
            return fail(Malformed, QStringLiteral("an entry of an unexpected kind"));
        auto info = classOf(node);
        if (!info) return std::nullopt;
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
            if (!seconds || !seconds->isNumber() || seconds->type() == ArchiveValue::Type::Bool)
                return fail(Malformed, QStringLiteral("a date without its time"));
            const double s = seconds->toReal();
            if (!(s > -1e11 && s < 1e11)) return fail(Malformed, QStringLiteral("a date out of range"));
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
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (name == QLatin1String("$class")) continue;
            auto v = decodeUse(value, depth);
            if (!v) {
                std::free(it);
                return std::nullopt;
            }
            object->fields.emplace_back(name, std::move(*v));
        }
        std::free(it);
        return ArchiveValue::object(std::move(object));
    }

    plist_t m_objects;
    const QSet<QString>& m_allowed;
    Limits m_limits;
    uint64_t m_count = 0;
    std::vector<uint8_t> m_state;  // 0 unseen, 1 being decoded, 2 done
    std::vector<ArchiveValue> m_memo;
    QHash<uint64_t, ClassInfo> m_classes;
};

struct PlistHolder {
    plist_t p = nullptr;
    ~PlistHolder() {
        if (p) plist_free(p);
    }
};

}  // namespace

VTResult<QByteArray> encode(const ArchiveValue& root, const Limits& limits) {
    Encoder encoder(limits);
    const uint64_t rootUID = encoder.encodeRoot(root);
    if (!rootUID) return VTResult<QByteArray>::fail(encoder.error);
    PlistHolder archive;
    archive.p = plist_new_dict();
    plist_dict_set_item(archive.p, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive.p, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUID));
    plist_dict_set_item(archive.p, "$top", top);
    plist_dict_set_item(archive.p, "$objects", encoder.takeObjects());
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive.p, &bin, &length);
    if (!bin || length == 0) {
        if (bin) plist_to_bin_free(bin);
        return VTResult<QByteArray>::fail(
            makeError(CannotEncode, QStringLiteral("The property list could not be written")));
    }
    QByteArray out(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return VTResult<QByteArray>::ok(out);
}

VTResult<ArchiveValue> decode(const QByteArray& bytes, const QSet<QString>& allowedClasses,
                              const Limits& limits) {
    using R = VTResult<ArchiveValue>;
    if (VTError e = BinaryShape(bytes, limits).check()) return R::fail(e);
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
    Decoder decoder(objects, allowedClasses, limits);
    auto value = decoder.resolve(rootUID, 0);
    if (!value) return R::fail(decoder.error);
    return R::ok(*value);
}

}  // namespace KeyedArchive

}  // namespace platform
