// The preview element under the pointer.
#include "app/document/VTCurrentElement.h"

#include <memory>

#include "app/document/MarkdownDocument.h"

VTCurrentElement::VTCurrentElement() = default;

VTCurrentElement::~VTCurrentElement() = default;

VTCurrentElement& VTCurrentElement::of(const MarkdownDocument& document) {
    return document.components().obtain<VTCurrentElement>(
        [] { return std::make_unique<VTCurrentElement>(); });
}
