// The text zoom of one document's page.
#include "app/document/VTTextSize.h"

#include <memory>

#include "app/document/VTDocumentComponents.h"
#include "app/document/VTDocumentLookups.h"
#include "platform/ui/WebView.h"

// The zoom text starts as "1.000000", matching the initial multiplier of 1.
VTTextSize::VTTextSize(MarkdownDocument& document)
    : m_document(document), m_textZoomLevel(QString::asprintf("%f", 1.0)) {}

VTTextSize::~VTTextSize() = default;

// The component keeps a mutable reference to its document, hence the cast from the const one
// passed in.
VTTextSize& VTTextSize::of(const MarkdownDocument& document) {
    auto& mutableDocument = const_cast<MarkdownDocument&>(document);
    return componentsOf(document).obtain<VTTextSize>(
        [&] { return std::make_unique<VTTextSize>(mutableDocument); });
}

double VTTextSize::textSizeMultiplier() const {
    return m_textSizeMultiplier;
}

// The value is narrowed to float before the view gets it, so both hold the same number. With no
// web view, the multiplier is only remembered.
void VTTextSize::setTextSizeMultiplier(double multiplier) {
    m_textSizeMultiplier = float(multiplier);
    if (platform::WebView* view = vtdocument::webViewOf(m_document)) view->setZoomFactor(m_textSizeMultiplier);
}
