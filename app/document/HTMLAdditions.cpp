/*
 * Swaps one byte sequence for another in a copy of the data, leaving the caller's array untouched.
 */
#include "app/document/HTMLAdditions.h"

namespace HTMLAdditions {

QByteArray dataByReplacingOccurrencesOfData(const QByteArray& data, const QByteArray& find,
                                            const QByteArray& replacement) {
    QByteArray copy = data;
    if (find.isEmpty()) return copy;
    return copy.replace(find, replacement);
}

}  // namespace HTMLAdditions
