#pragma once
// What the Ostrel conversion reads of the document (see app/processing/OstrelVantry.h).
#include <QUrl>
#include <QVariant>
#include <optional>

// What the conversion reads of the document.
struct OstrelDocumentValues {
    // The document's "processCriticMarkup" value (a boolean, number or string); null when unset.
    QVariant processCriticMarkup;
    // The document's file URL; absent when the document has none to give.
    std::optional<QUrl> fileURL;
};
