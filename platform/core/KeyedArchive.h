#pragma once
// Keyed archives: the object-graph layout of Foundation's keyed archiver, stored as a binary
// property list ("bplist00": written here in one pass, each distinct scalar once; read through
// libplist).
//
//   {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID 1},
//    "$objects": ["$null", <object 1>, <object 2>, ...]}
//
// An object is a dictionary whose "$class" is the UID of a class description
// {"$classname": name, "$classes": [name, ..., "NSObject"]}; its other keys are its fields.
// Strings, numbers and booleans are written inline where they are used; everything that has a
// class (objects, arrays, dictionaries, null, dates) is an entry of "$objects" referred to by
// UID, and UID 0 ("$null") stands for a missing value. The Foundation classes are:
//   NSArray / NSMutableArray              {"NS.objects": [...]}
//   NSDictionary / NSMutableDictionary    {"NS.keys": [...], "NS.objects": [...]} (string keys)
//   NSNull                                {}
//   NSDate                                {"NS.time": seconds since 2001-01-01 00:00 UTC}
// Reading also accepts strings, numbers and booleans stored as "$objects" entries.
//
// Reading is for files from outside: only the classes the caller allows are accepted, the
// binary property list is checked for shape (nesting, reference cycles, expansion) before
// libplist parses it, UID cycles are refused, and nesting is bounded. Values are immutable
// and shared, so a decoded graph whose entries are referred to many times stays small.
// Strings cannot carry U+0000 (libplist holds them as C strings): they end there.
#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/VTError.h"

namespace platform {

struct ArchiveObject;

class ArchiveValue {
  public:
    enum class Type { Nil, Bool, Integer, Real, String, Date, Array, Dictionary, Null, Object };
    using Items = std::vector<ArchiveValue>;
    using Entries = std::vector<std::pair<QString, ArchiveValue>>;

    ArchiveValue() = default;  // nil
    static ArchiveValue boolean(bool value);
    static ArchiveValue integer(qint64 value);
    static ArchiveValue real(double value);
    static ArchiveValue string(const QString& value);
    static ArchiveValue date(const QDateTime& value);
    static ArchiveValue null();
    static ArchiveValue array(Items items, const QString& className = QStringLiteral("NSArray"));
    static ArchiveValue dictionary(Entries entries,
                                   const QString& className = QStringLiteral("NSDictionary"));
    static ArchiveValue object(std::shared_ptr<const ArchiveObject> object);

    Type type() const;
    bool isNil() const { return type() == Type::Nil; }
    // Booleans and integers are both numbers; a real is one too.
    bool isNumber() const;

    // Each answers the stored value of that type, else a zero, empty or null value.
    bool toBool() const;
    qint64 toInteger() const;  // a real is truncated, a boolean gives 0 or 1
    double toReal() const;
    QString toString() const;
    QDateTime toDate() const;  // UTC
    const Items& items() const;
    const Entries& entries() const;
    const ArchiveObject* object() const;
    // "NSArray", "NSMutableDictionary", "NSNull", "NSDate" or an object's class; "" otherwise.
    QString className() const;

  private:
    struct Container {
        bool isDictionary = false;
        QString className;
        Items items;
        Entries entries;
    };
    struct NullTag {};
    using Storage = std::variant<std::monostate, bool, qint64, double, QString, QDateTime,
                                 std::shared_ptr<const Container>, NullTag,
                                 std::shared_ptr<const ArchiveObject>>;
    Storage m_value;
};

struct ArchiveObject {
    QString className;
    // The class and its superclasses, most derived first; empty means {className, "NSObject"}.
    QStringList classes;
    ArchiveValue::Entries fields;

    // The field's value, or nullptr when the object has no such field.
    const ArchiveValue* field(const QString& key) const;
};

namespace KeyedArchive {

inline constexpr const char* kErrorDomain = "KeyedArchive";

enum ErrorCode {
    NotAPropertyList = 1,  // not a binary property list, or one libplist cannot read
    Malformed = 2,         // a property list that is not a well-formed keyed archive
    ClassNotAllowed = 3,   // an object of a class the caller did not allow
    TooDeep = 4,           // nesting beyond the limit
    Cycle = 5,             // an object that contains itself
    TooLarge = 6,          // more objects or a larger expansion than the limits allow
    CannotEncode = 7,      // writing: a value that cannot be archived
};

struct Limits {
    int maxDepth = 256;                     // object nesting, through UIDs
    qsizetype maxObjects = 1 << 22;         // entries of the binary property list
    qsizetype maxExpandedNodes = 2'000'000;  // property-list nodes after shared ones are copied
};

// The archive of a root value (an object, array, dictionary, date or null).
VTResult<QByteArray> encode(const ArchiveValue& root, const Limits& limits = {});
// The root value of an archive. Objects, arrays, dictionaries, null and dates of a class that
// is not in allowedClasses make the archive unreadable.
VTResult<ArchiveValue> decode(const QByteArray& bytes, const QSet<QString>& allowedClasses,
                              const Limits& limits = {});

}  // namespace KeyedArchive

}  // namespace platform
