/*
 * Walks a QVariant tree recursively and builds a new one from the types JSON can represent. An
 * invalid QVariant is the signal for "drop this": each container tests its children for it and
 * leaves them out. The input is not modified.
 */
#include "app/document/JSONSanitizer.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

QVariant JSONSanitizer::sanitizedObjectForJSON(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            QVariantMap out;
            const QVariantMap in = value.toMap();
            for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
                const QVariant kept = sanitizedObjectForJSON(it.value());
                // A dropped value takes its key with it; no null is put in its place. A nested map
                // that loses all its entries is still valid and stays as an empty map.
                if (kept.isValid()) out.insert(it.key(), kept);
            }
            return out;
        }
        // A hash comes out as a QVariantMap, so its keys end up sorted and the result does not
        // depend on hash order.
        case QMetaType::QVariantHash: {
            QVariantMap out;
            const QVariantHash in = value.toHash();
            for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
                const QVariant kept = sanitizedObjectForJSON(it.value());
                if (kept.isValid()) out.insert(it.key(), kept);
            }
            return out;
        }
        case QMetaType::QVariantList:
        // toList turns a string list into variants, so both list types share this loop. Dropped
        // items close up: the index of later items can shift.
        case QMetaType::QStringList: {
            QVariantList out;
            for (const QVariant& item : value.toList()) {
                const QVariant kept = sanitizedObjectForJSON(item);
                if (kept.isValid()) out << kept;
            }
            return out;
        }
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        // A null held as a value is a valid QVariant, unlike the empty one returned below, so it
        // survives in maps and lists.
        case QMetaType::Nullptr:
            return value;
        // The conversion to UTC must come first, as the offset is appended as fixed text: 13:00 at
        // +01:00 is written as "12:00:00 +0000".
        case QMetaType::QDateTime:
            // The date's description: "2024-01-31 12:00:00 +0000".
            return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   QStringLiteral(" +0000");
        case QMetaType::QByteArray:
            return QString::fromLatin1(value.toByteArray().toBase64());
        default:
            return QVariant();
    }
}
