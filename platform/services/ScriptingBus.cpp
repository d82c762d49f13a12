/*
 * Converts values between bus form and script form, and wraps a bus call so that it is answered
 * once. Incoming arguments go through a recursive Reader, which enforces the depth and length
 * limits and stops at the first breach. Outgoing values are rebuilt by busValueFromScript, which
 * ScriptCall::reply applies before it sends. All answers and failures of a ScriptCall end in send,
 * where one flag lets the first through and drops the rest; the destructor uses the same route for
 * a call nobody answered.
 */
#include "platform/services/ScriptingBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>
#include <mutex>

namespace platform {

// Numbers without a case keep the tail Failed; -10000, which an unanswered ScriptCall reports, is
// one of them.
QString scriptErrorName(int number) {
    const char* tail = "Failed";
    switch (number) {
        case -1715: tail = "MissingParameter"; break;
        case -1717: tail = "NotFound"; break;
        case -50: tail = "BadParameter"; break;
        case 1: tail = "CommandFailed"; break;
        default: break;
    }
    return QStringLiteral("com.quenfield.vantry.Error.") + QLatin1String(tail);
}

namespace {

// Two methods call each other: value handles content that is already decoded, argument walks
// content still in marshalled form. The first failure sets error, and each level above returns
// false at once, so no partial container gets out.
class Reader {
  public:
    QString error;

    // The depth counts the containers around a value; a variant wrapper adds none. A list at depth
    // 31 passes, since 31 + 1 is not above 32, and one at depth 32 fails: 32 nested lists are
    // accepted, a 33rd is not.
    bool value(const QVariant& in, QVariant* out, int depth) {
        const QMetaType type = in.metaType();
        if (type == QMetaType::fromType<QDBusArgument>())
            return argument(in.value<QDBusArgument>(), out, depth);
        if (type == QMetaType::fromType<QDBusVariant>())
            return value(in.value<QDBusVariant>().variant(), out, depth);
        if (type == QMetaType::fromType<QDBusObjectPath>())
            return text(in.value<QDBusObjectPath>().path(), out);
        if (type == QMetaType::fromType<QDBusSignature>())
            return text(in.value<QDBusSignature>().signature(), out);
        switch (type.id()) {
            case QMetaType::QString: return text(in.toString(), out);
            case QMetaType::Bool: *out = in.toBool(); return true;
            case QMetaType::Double: *out = in.toDouble(); return true;
            case QMetaType::Int: *out = in.toInt(); return true;
            case QMetaType::Short: *out = int(in.value<short>()); return true;
            case QMetaType::UChar: *out = QString::number(in.value<uchar>()); return true;
            case QMetaType::UShort:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            // These types can hold numbers outside the 32-bit signed range: 3000000000 arrives as
            // the text "3000000000".
            case QMetaType::ULongLong: *out = in.toString(); return true;
            case QMetaType::QByteArray: {
                const QByteArray bytes = in.toByteArray();
                if (bytes.size() > kMaxScriptStringBytes) return tooLong();
                // An empty byte array gives nothing and so disappears from a list or record,
                // whereas an empty string stays as a text.
                if (bytes.isEmpty()) {
                    *out = QVariant();
                    return true;
                }
                *out = QString::fromUtf8(bytes);
                return true;
            }
            case QMetaType::QStringList:
            case QMetaType::QVariantList: {
                if (depth + 1 > kMaxScriptValueDepth) return tooDeep();
                QVariantList list;
                for (const QVariant& item : in.toList()) {
                    QVariant converted;
                    if (!value(item, &converted, depth + 1)) return false;
                    // Leaving an item out moves the later ones up: a number, a structure and a
                    // number become a list of two, so positions may differ from those sent.
                    if (converted.isValid()) list << converted;
                }
                *out = list;
                return true;
            }
            case QMetaType::QVariantMap: {
                if (depth + 1 > kMaxScriptValueDepth) return tooDeep();
                QVariantMap map;
                const QVariantMap source = in.toMap();
                for (auto it = source.cbegin(); it != source.cend(); ++it) {
                    QVariant converted;
                    if (!value(it.value(), &converted, depth + 1)) return false;
                    if (converted.isValid()) map.insert(it.key(), converted);
                }
                *out = map;
                return true;
            }
            // An unknown type is not an error; it gives nothing, and the container around it
            // leaves it out.
            default: *out = QVariant(); return true;
        }
    }

  private:
    bool tooLong() {
        error = QStringLiteral("A string is longer than %1 bytes").arg(kMaxScriptStringBytes);
        return false;
    }
    bool tooDeep() {
        error = QStringLiteral("Values nest deeper than %1 levels").arg(kMaxScriptValueDepth);
        return false;
    }
    bool text(const QString& s, QVariant* out) {
        // One UTF-16 unit takes at most three bytes in UTF-8, so a string of up to 5592405 units
        // cannot pass the limit of 16777216 bytes and needs no conversion. A longer one is
        // converted and measured: 6000000 ASCII characters make 6000000 bytes and pass.
        if (s.size() > kMaxScriptStringBytes / 3 && s.toUtf8().size() > kMaxScriptStringBytes)
            return tooLong();
        *out = s;
        return true;
    }

    // The argument is a read cursor, so each branch must consume its whole element before it
    // succeeds; otherwise the loop of the enclosing container would go on from the wrong place.
    bool argument(const QDBusArgument& arg, QVariant* out, int depth) {
        switch (arg.currentType()) {
            case QDBusArgument::BasicType: return value(arg.asVariant(), out, depth);
            case QDBusArgument::VariantType: {
                QDBusVariant inner;
                arg >> inner;
                return value(inner.variant(), out, depth);
            }
            case QDBusArgument::ArrayType: {
                // Read in one piece and ahead of the depth check, so that bytes become text and
                // count as no level. Read item by item they would give a list of number texts.
                if (arg.currentSignature() == QLatin1String("ay")) {
                    QByteArray bytes;
                    arg >> bytes;
                    return value(bytes, out, depth);
                }
                if (depth + 1 > kMaxScriptValueDepth) return tooDeep();
                QVariantList list;
                arg.beginArray();
                while (!arg.atEnd()) {
                    QVariant item;
                    if (!argument(arg, &item, depth + 1)) return false;
                    if (item.isValid()) list << item;
                }
                arg.endArray();
                *out = list;
                return true;
            }
            case QDBusArgument::MapType: {
                if (depth + 1 > kMaxScriptValueDepth) return tooDeep();
                QVariantMap map;
                arg.beginMap();
                while (!arg.atEnd()) {
                    arg.beginMapEntry();
                    QVariant key, item;
                    // The key precedes its value in the marshalled data, so the order of these two
                    // reads is fixed.
                    if (!argument(arg, &key, depth + 1) || !argument(arg, &item, depth + 1))
                        return false;
                    arg.endMapEntry();
                    // A key of another type is turned into text, so the number 7 becomes "7".
                    // Should two keys give the same text, the later entry replaces the earlier
                    // one.
                    if (key.isValid() && item.isValid()) map.insert(key.toString(), item);
                }
                arg.endMap();
                *out = map;
                return true;
            }
            case QDBusArgument::StructureType: {
                if (depth + 1 > kMaxScriptValueDepth) return tooDeep();
                arg.beginStructure();
                while (!arg.atEnd()) {
                    QVariant skipped;
                    // The fields are read although they are dropped: this moves the cursor past
                    // them and keeps the limits in force, so an overlong string inside a structure
                    // still fails the whole value.
                    if (!argument(arg, &skipped, depth + 1)) return false;
                }
                arg.endStructure();
                *out = QVariant();
                return true;
            }
            default: *out = QVariant(); return true;
        }
    }
};

}  // namespace

// Either output pointer may be null. A failure resets the value to invalid, and a success leaves
// the error text untouched.
bool scriptValueFromBus(const QVariant& argument, QVariant* value, QString* error) {
    Reader reader;
    QVariant result;
    if (!reader.value(argument, &result, 0)) {
        if (error) *error = reader.error;
        if (value) *value = QVariant();
        return false;
    }
    if (value) *value = result;
    return true;
}

void registerScriptBusTypes() {
    static std::once_flag once;
    // QtDBus can marshal a list of maps only once the type is registered; call_once lets callers
    // on several threads get here together.
    std::call_once(once, [] { qDBusRegisterMetaType<QList<QVariantMap>>(); });
}

QVariant busValueFromScript(const QVariant& value) {
    registerScriptBusTypes();
    // The bus has no null value, so an empty text stands in, inside lists and records as well.
    if (!value.isValid()) return QString();
    const QMetaType type = value.metaType();
    // This list type has no built-in type id to use as a case label, hence the test ahead of the
    // switch.
    if (type == QMetaType::fromType<QList<QVariantMap>>()) {
        QList<QVariantMap> records;
        for (const QVariantMap& record : value.value<QList<QVariantMap>>())
            records << busValueFromScript(record).toMap();
        return QVariant::fromValue(records);
    }
    switch (type.id()) {
        case QMetaType::QVariantMap: {
            QVariantMap map;
            const QVariantMap source = value.toMap();
            for (auto it = source.cbegin(); it != source.cend(); ++it)
                map.insert(it.key(), busValueFromScript(it.value()));
            return map;
        }
        case QMetaType::QVariantList: {
            const QVariantList source = value.toList();
            // An empty list starts as false and goes out as av; a single item that is no record
            // also makes the whole list av.
            bool allRecords = !source.isEmpty();
            for (const QVariant& item : source)
                allRecords = allRecords && item.metaType().id() == QMetaType::QVariantMap;
            if (allRecords) {
                QList<QVariantMap> records;
                for (const QVariant& item : source) records << busValueFromScript(item).toMap();
                return QVariant::fromValue(records);
            }
            QVariantList list;
            for (const QVariant& item : source) list << busValueFromScript(item);
            return list;
        }
        case QMetaType::QStringList:
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong: return value;
        case QMetaType::Float: return double(value.toFloat());
        // A 64-bit integer holds the full unsigned range, so 4294967295 stays positive.
        case QMetaType::UInt: return qint64(value.toUInt());
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Char: return value.toInt();
        default: return value.toString();
    }
}

ScriptCall::ScriptCall(const QDBusMessage& message, const QDBusConnection& connection)
    : m_message(message), m_connection(connection) {
    // Keeps QtDBus from generating an automatic reply when the handler returns before the answer
    // is ready.
    m_message.setDelayedReply(true);
}

// Calls are held by shared pointer, so this runs when the last holder lets go: a handler that
// returns without answering or keeping the call fails it right there.
ScriptCall::~ScriptCall() {
    if (!m_answered) fail(-10000, QStringLiteral("No answer"));
}

void ScriptCall::send(const QDBusMessage& reply) {
    if (m_answered) return;
    // Set even when nothing is sent, because the caller wanted no reply or the connection is
    // closed; the destructor then adds no failure.
    m_answered = true;
    // A caller that has gone is answered into the void: the bus drops the reply.
    if (m_message.isReplyRequired() && m_connection.isConnected()) m_connection.send(reply);
}

void ScriptCall::reply(const QVariant& value) {
    if (!value.isValid()) {
        send(m_message.createReply());
        return;
    }
    // The variant wrapper gives the reply the signature v whatever type the value has.
    send(m_message.createReply(QVariant::fromValue(QDBusVariant(busValueFromScript(value)))));
}

// Nothing is converted here, so the caller must pass types that QtDBus can marshal.
void ScriptCall::replyWithArguments(const QList<QVariant>& arguments) {
    send(m_message.createReply(arguments));
}

void ScriptCall::fail(int number, const QString& text) { failWithName(scriptErrorName(number), text); }

void ScriptCall::failWithName(const QString& name, const QString& text) {
    send(m_message.createErrorReply(name, text));
}

}  // namespace platform
