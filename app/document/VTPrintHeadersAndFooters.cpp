// The metadata's header and footer texts of one document.
#include "app/document/VTPrintHeadersAndFooters.h"

#include <memory>

// Starts with six empty strings, so indices 0 to 5 exist before a render sets anything; the setter
// stores its list without checking the length.
VTPrintHeadersAndFooters::VTPrintHeadersAndFooters()
    : m_metadataHeadersAndFooters(6, QStringLiteral("")) {}

VTPrintHeadersAndFooters::~VTPrintHeadersAndFooters() = default;

VTPrintHeadersAndFooters& VTPrintHeadersAndFooters::of(const MarkdownDocument& document) {
    return componentsOf(document).obtain<VTPrintHeadersAndFooters>(
        [] { return std::make_unique<VTPrintHeadersAndFooters>(); });
}
