#pragma once
// Sources that live in another application: the post open in the MarsEdit blog editor, and
// the page images of a VoodooPad wiki document. MarsEdit is asked through VTAppScriptingBridge.
#include <QStringList>
#include <QUrl>

#include "app/document/AppScriptingBridge.h"

class MarkdownDocument;

namespace VTMarsEditSource {

// The identifiers MarsEdit has had, in the order they are tried.
const QStringList& bundleIdentifiers();
// The post open in MarsEdit as Markdown, or a Markdown message saying why there is none (the
// document layer's VTOtherAppSources::getMarsEditPost).
QString getMarsEditPost(MarkdownDocument& document);

}  // namespace VTMarsEditSource

namespace VTVoodooPadSource {

// The page's `img` sources that name a bare file ("<img src="photo.png">") pointed at the
// attachment file inside the VoodooPad document at `documentURL`: the property-list record
// under the document that names the file (found with grep) gives the attachment's path.
// Sources that are addresses or name a folder stay, and so does one whose record is not found.
QString pageTextWithAttachmentImageSources(const QString& pageText, const QUrl& documentURL);

}  // namespace VTVoodooPadSource
