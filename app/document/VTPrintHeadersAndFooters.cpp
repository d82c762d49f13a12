// The metadata's header and footer texts of one document.
#include "app/document/VTPrintHeadersAndFooters.h"

#include <memory>

#include "app/document/MarkdownDocument.h"

VTPrintHeadersAndFooters::VTPrintHeadersAndFooters()
    : m_metadataHeadersAndFooters(6, QStringLiteral("")) {}

VTPrintHeadersAndFooters::~VTPrintHeadersAndFooters() = default;

VTPrintHeadersAndFooters& VTPrintHeadersAndFooters::of(const MarkdownDocument& document) {
    return document.components().obtain<VTPrintHeadersAndFooters>(
        [] { return std::make_unique<VTPrintHeadersAndFooters>(); });
}
