// The preview element under the pointer.
#include "app/document/VTCurrentElement.h"

#include <memory>

VTCurrentElement::VTCurrentElement() = default;

VTCurrentElement::~VTCurrentElement() = default;

VTCurrentElement& VTCurrentElement::of(const MarkdownDocument& document) {
    // The factory runs only on the first call for a document; later calls return that same object
    // with its map.
    return componentsOf(document).obtain<VTCurrentElement>(
        [] { return std::make_unique<VTCurrentElement>(); });
}
