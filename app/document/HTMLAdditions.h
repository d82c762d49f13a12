#pragma once
// Byte-sequence replacement in data.
#include <QByteArray>

namespace HTMLAdditions {
// A copy in which every occurrence of `find` is replaced by `replacement`; the search goes on
// after each inserted replacement. An empty `find` changes nothing.
QByteArray dataByReplacingOccurrencesOfData(const QByteArray& data, const QByteArray& find,
                                            const QByteArray& replacement);
}  // namespace HTMLAdditions
