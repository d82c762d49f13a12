#pragma once
// Document metadata in its three syntaxes: a MultiMarkdown header ("key: value" lines), YAML
// front matter ("---" lines around YAML) and a Pandoc title block ("%" lines). Reading always
// goes through MultiMarkdown metadata: YAML and Pandoc headers are first converted into
// MultiMarkdown lines, in the order they were written.
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "app/document/RenderValueMaps.h"
#include "app/processing/VTProcessingEnvironment.h"

namespace MultiMarkdown {

bool hasMetadata(const QString& text);
bool hasMetadataLineFallback(const QString& line);
// The header lines joined with "\n"; a null string when there are none.
QString headerLinesForString(const QString& text);
// The metadata, or nothing when the text has no header (YAML and Pandoc are converted first).
std::optional<MetadataDictionary> extractMetaDataFromString(const QString& text);
std::optional<MetadataDictionary> extractAllMetadataFromString(const QString& text);
// One value from a header text / from a whole text; a null string when missing.
QString extractMetaDataValue(const QString& key, const QString& headerText);
QString fastExtractMetaDataValue(const QString& key, const QString& text);

// YAML front matter decoded (empty when there is none or it is not a mapping).
QVariantMap extractYAMLMetadata(const QString& text);
// Pandoc title block: "title", "author", "date" and further "key: value" entries.
QVariantMap extractPandocMetadata(const QString& text);
// The header rewritten as MultiMarkdown lines. Front matter that does not decode as a YAML
// mapping is left in the text as it was.
QString convertYAMLToMMD(const QString& text);
QString convertPandocToMMD(const QString& text);
// The entries of a front matter body (the lines between the "---" lines) as MultiMarkdown
// values, keys as written, in document order (a value that is no scalar or list, such as a
// nested mapping, comes as ""); nothing when the body is not a YAML mapping.
std::optional<QList<std::pair<QString, QString>>> yamlFrontMatterEntries(const QString& body);
QString stripYAMLAndPandoc(const QString& text);
// The text without its MultiMarkdown header; with `preserveSafe` the settings-like keys stay.
QString stripMMDHeaders(const QString& text, bool preserveSafe);
// The header removed for the preview when "removeMetadataForPreview" is on (never for
// screenplays).
QString stripMMDHeadersForPreviewIfNeeded(const QString& text,
                                          const VTProcessingEnvironment& environment);
QString stripMetadataHTMLComments(const QString& text);
// "key: value" put in front of the header unless the key is there already.
QString addMetaData(const QString& key, const QString& value, const QString& text);
QString addTitleMetadata(const QString& text, const QString& defaultTitle);

// Text that came from outside (an imported file's words) as Markdown that opens no metadata
// header: when the render would read the text's start as one (a "key: value" line, a "%" title
// line, the "---" of a YAML block), its first line's colons and such a first character are
// written as character references, so it shows as written. Other text is returned as it is. An
// importer that writes metadata of the format's own puts it in front of the text made so.
QString withFirstLineAsText(const QString& text);

QString mmdNormalizedMetadataKey(const QString& key);
bool mmdMetadataKey(const QString& normalizedKey, const QSet<QString>& set);
// Stylesheet links and meta elements for the head of a standalone HTML document.
QString mmdHeadHTMLFragmentFromMetadata(const MetadataDictionary& metadata);
// The keys the head fragment leaves out.
const QSet<QString>& mmdHeadHTMLFragmentSkipKeys();

}  // namespace MultiMarkdown
