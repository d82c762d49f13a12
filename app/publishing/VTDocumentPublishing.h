#pragma once
// A document's publishing commands: publish or update it, publish into a collection, post it
// to Micro.blog, copy or open its link; the link between the document and its published copy
// (its private id), the menu validation and the handling of a publish's outcome. The private
// id cache and the publishing flag ride on the document as dynamic properties.
#include <QString>
#include <optional>

#include "app/publishing/VTPublishOptions.h"
#include "app/publishing/VTPublishRegistry.h"
#include "app/publishing/VTShareError.h"

class MarkdownDocument;
class QAction;

namespace VTDocumentPublishing {

inline constexpr const char* kStateKey = "vantrySharePrivateID";

QString privateID(MarkdownDocument& document);
void setPrivateID(MarkdownDocument& document, const QString& privateID);
std::optional<VTPublishRecord> record(MarkdownDocument& document);
qint64 maximumBundleBytes();
bool hasReadingHighlights(MarkdownDocument& document);
bool isPublishing(const MarkdownDocument& document);

void perform(MarkdownDocument& document, const QString& action, QAction* sender);
bool validateMenuItem(MarkdownDocument& document, QAction* item);

void publishToVantryShare(MarkdownDocument& document, const std::optional<VTShareCollection>& collection = std::nullopt);
void performPublishWithOptions(MarkdownDocument& document, const VTPublishOptions& options);
void handlePublishResult(MarkdownDocument& document, const std::optional<VTPublishRecord>& record,
                         const VTShareError& error, const VTPublishOptions& options);
void postToMicroblog(MarkdownDocument& document);
void copyVantryShareLink(MarkdownDocument& document);
void openVantryShareURL(MarkdownDocument& document);

// The Micro.blog outcome shared with the library window (the record is updated on success).
void presentMicroblogResult(const std::optional<VTPublishRecord>& record, const QUrl& postURL,
                            const VTShareError& error);

}  // namespace VTDocumentPublishing
