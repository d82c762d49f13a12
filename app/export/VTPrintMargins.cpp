/*
 * Resolves print margins by falling through sources: the document's "margins" metadata, then the
 * fixed screenplay values, then the user defaults. A metadata string is looked up by key, parsed
 * to a four-sided record and copied out through pointers; a failure at any of these steps simply
 * passes control to the next source.
 */
#include "app/export/VTPrintMargins.h"

#include <QRegularExpression>

#include "app/document/VTDocumentLookups.h"
#include "app/export/ExportProperties.h"
#include "app/processing/Metadata.h"
#include "platform/core/UserDefaults.h"

std::optional<VTPrintMarginRecord> VTPrintMarginsFromText(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Units first, as the scripting layer reads them ("1in" is 72 points).
    const QVariantMap parsed = VTExportPreferencesFromProperties({{QStringLiteral("margins"), text}});
    // The top key alone tells whether the parser understood the text; a side missing from its map
    // would read as 0.
    if (parsed.contains(QStringLiteral("topPrintMargin"))) {
        return VTPrintMarginRecord{parsed.value(QStringLiteral("topPrintMargin")).toDouble(),
                                   parsed.value(QStringLiteral("rightPrintMargin")).toDouble(),
                                   parsed.value(QStringLiteral("bottomPrintMargin")).toDouble(),
                                   parsed.value(QStringLiteral("leftPrintMargin")).toDouble()};
    }
    // Otherwise every number in order, as points.
    static const QRegularExpression number(QStringLiteral("\\d+(?:\\.\\d+)?"));
    QList<double> values;
    auto it = number.globalMatch(text);
    while (it.hasNext() && values.size() < 4) values.append(double(it.next().captured(0).toFloat()));
    if (values.isEmpty()) return std::nullopt;
    VTPrintMarginRecord r;
    // Sides not given are copied as in CSS: "10 20 30" yields top 10, right 20, bottom 30, left
    // 20. Numbers after the fourth are never read.
    switch (values.size()) {
        case 1: r = {values[0], values[0], values[0], values[0]}; break;
        case 2: r = {values[0], values[1], values[0], values[1]}; break;
        case 3: r = {values[0], values[1], values[2], values[1]}; break;
        default: r = {values[0], values[1], values[2], values[3]}; break;
    }
    return r;
}

QString VTDocumentMetadataValue(const MarkdownDocument& document, const QString& key) {
    // Presence decides, not content: a key held with an empty value is returned as empty, and the
    // text's header is not consulted.
    if (const auto metadata = vtdocument::metadataOf(document); metadata && metadata->contains(key)) return metadata->value(key);
    if (const auto fromText = MultiMarkdown::extractMetaDataFromString(vtdocument::textOf(document)); fromText && fromText->contains(key))
        return fromText->value(key);
    return QString();
}

bool VTPrintMarginsFromMetadata(const MarkdownDocument& document, double* top, double* right, double* bottom,
                                double* left) {
    const std::optional<VTPrintMarginRecord> r =
        VTPrintMarginsFromText(VTDocumentMetadataValue(document, QStringLiteral("margins")));
    // On failure the caller's values stay untouched.
    if (!r) return false;
    if (top) *top = r->top;
    if (right) *right = r->right;
    if (bottom) *bottom = r->bottom;
    if (left) *left = r->left;
    return true;
}

VTPrintMarginRecord VTPrintMarginsForDocument(const MarkdownDocument& document, bool includeTopBottomFudge) {
    const double fudge = includeTopBottomFudge ? 5 : 0;
    VTPrintMarginRecord r;
    // Metadata is tried before the screenplay check, so a screenplay can override its own default.
    // With the fudge, 10 on every side becomes 15, 10, 15, 10.
    if (VTPrintMarginsFromMetadata(document, &r.top, &r.right, &r.bottom, &r.left)) {
        r.top += fudge;
        r.bottom += fudge;
        return r;
    }
    // Returns before any fudge is added, so a screenplay keeps exactly 72 even when the flag is
    // set.
    if (vtdocument::isFountainDocument(document)) return {72, 72, 72, 72};
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    r.top = d.doubleForKey(QStringLiteral("topPrintMargin")) + fudge;
    r.right = d.doubleForKey(QStringLiteral("rightPrintMargin"));
    r.bottom = d.doubleForKey(QStringLiteral("bottomPrintMargin")) + fudge;
    r.left = d.doubleForKey(QStringLiteral("leftPrintMargin"));
    return r;
}
