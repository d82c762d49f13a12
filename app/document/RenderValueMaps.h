#pragma once
// The name-to-value maps a render carries with its document: the processing environment of one
// render (app/processing/VTProcessingEnvironment.h) and the document's metadata
// (app/processing/Metadata.h). Named here, at the document's layer, because the document holds
// both.
#include <QMap>
#include <QString>

using VTProcessingEnvironment = QMap<QString, QString>;

namespace MultiMarkdown {
// Normalised key (lower case, no white space) -> value.
using MetadataDictionary = QMap<QString, QString>;
}  // namespace MultiMarkdown
