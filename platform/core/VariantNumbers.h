#pragma once
// Whether a value read from JSON, a property list or the defaults is a number. Booleans and
// numeric strings are not (callers that take booleans as numbers say so themselves).
#include <QMetaType>
#include <QVariant>

namespace platform {

inline bool isNumberVariant(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

}  // namespace platform
