#pragma once
// Backlinks of the previewed file: while wiki links are converted, the files of the same
// folder that link to it with wiki links. The folder is scanned on a background thread, one
// scan at a time in the whole process; a document that asks while another document's scan
// runs gets one rescan queued. The records for the file go to the page's sidebar.
#include <QString>
#include <QVariantMap>
#include <optional>

class MarkdownDocument;

namespace VTBacklinks {

// Starts a scan of the document's folder (any thread).
void updateBacklinksData(MarkdownDocument& document);
// Sends the records of the document's file to the page (main thread).
void updateBacklinksDisplay(MarkdownDocument& document);
// The JSON text of the records under the file's name; null when there are none.
QString getBacklinks(const MarkdownDocument& document);

// The scan result kept for the document (nothing: none).
std::optional<QVariantMap> backlinksData(const MarkdownDocument& document);
void setBacklinksData(MarkdownDocument& document, const std::optional<QVariantMap>& data);
// The records for the path in a scan result: under the full path, the file name, or the
// first key that ends with "/" + the name.
QVariantList recordsForPath(const QVariantMap& data, const QString& path);
// A scan is running somewhere in the process.
bool scanRunning();

}  // namespace VTBacklinks
