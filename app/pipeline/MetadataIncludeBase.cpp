// The include base folder a document names for itself, and the hand-over of index texts to
// the merge.
#include "app/document/VTDocumentLookups.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/processing/IndexFileMerge.h"
#include "app/processing/Metadata.h"
#include "app/processing/PathHelpers.h"
#include "platform/core/Log.h"

// An existing substitute folder wins over the metadata keys. With empty text it returns early and
// leaves the document's stored base as it was.
void VTDocumentIncludes::getMetaBaseURL() {
    if (m_facts.text.isEmpty()) return;

    const QString substitute = vtdocument::fakeBaseURLOf(m_document);
    if (!substitute.isEmpty()) {
        const QString folder = VTNSString::dirForPath(substitute);
        // A substitute whose folder does not exist falls through to the metadata keys below.
        if (includes::existsAtPath(folder)) {
            vtdocument::setMetaBaseURL(m_document, QUrl::fromLocalFile(VTPath::standardizingPath(folder)));
            return;
        }
    }

    QString value;
    // Parsed metadata is final: if it lacks both keys, the text is not scanned.
    if (m_facts.metadata) {
        for (const char* key : {"transcludebase", "includebase"}) {
            value = m_facts.metadata->value(QLatin1String(key));
            if (!value.isEmpty()) break;
        }
    } else {
        // Without parsed metadata, only the first 1000 characters are searched, so a key further
        // down has no effect.
        const QString head = m_facts.text.left(1000);
        for (const char* key : {"transcludebase", "includebase"}) {
            value = MultiMarkdown::fastExtractMetaDataValue(QLatin1String(key), head);
            if (!value.isEmpty()) break;
        }
    }
    value = value.trimmed();
    // With no value, an empty QUrl is still set, replacing a base left by an earlier call.
    vtdocument::setMetaBaseURL(
        m_document, value.isEmpty() ? QUrl() : QUrl::fromLocalFile(VTNSString::absolutePath(value)));
}

QString VTDocumentIncludes::mmdMerge(const QString& indexText) {
    DDLogInfo(QStringLiteral("Merging with MMDMerge"));
    return MMDMerge().mergeFromString(indexText, baseURLFolder());
}
