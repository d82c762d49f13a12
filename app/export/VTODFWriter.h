#pragma once
// Writes a rich-text document as an OpenDocument text package: "mimetype" first and stored,
// then "content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml" and the pictures under
// "Pictures/", zipped by the program's zip writer.
#include <QString>

#include "platform/core/VTError.h"

class QTextDocument;

namespace VTODFWriter {

// Writes the package at the path (whatever stood there is replaced only by a complete one).
bool writeODT(const QTextDocument& document, const QString& path, const QString& title,
              VTError* error);

}  // namespace VTODFWriter
