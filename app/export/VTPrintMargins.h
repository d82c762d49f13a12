#pragma once
// Print margins: a document's "margins" metadata (one to four values in CSS order, each with an
// optional unit: in, ", cm, mm, pt; no unit means points), the screenplay margins, and the
// margins of the settings.
#include <QString>
#include <optional>

class MarkdownDocument;

struct VTPrintMarginRecord {
    double top = 0, right = 0, bottom = 0, left = 0;
};

// The margins a "margins" text gives in points; nothing when it holds no number.
std::optional<VTPrintMarginRecord> VTPrintMarginsFromText(const QString& text);

// The document's value for a metadata key: its metadata when it has the key, else the value in
// the text's metadata header; empty when absent.
QString VTDocumentMetadataValue(const MarkdownDocument& document, const QString& key);

// True (and the four values written to each pointer given) when the metadata sets margins.
bool VTPrintMarginsFromMetadata(const MarkdownDocument& document, double* top, double* right,
                                double* bottom, double* left);

// The margins a print of the document uses: the metadata's (5 pt more at top and bottom with
// the fudge), 72 on every side for a screenplay, else the settings (the fudge on top and
// bottom).
VTPrintMarginRecord VTPrintMarginsForDocument(const MarkdownDocument& document, bool includeTopBottomFudge);

// The scripting layer's export-properties parser (its "margins" key reads units).
#include <QVariantMap>
QVariantMap VTExportPreferencesFromProperties(const QVariantMap& properties);
