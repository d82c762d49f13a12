#include "Screenplay/SPElement.h"

SPElementRef SPElement::elementOfType(sptext::View type, sptext::View text) {
    auto element = std::make_shared<SPElement>();
    element->elementType = sptext::String(type);
    element->elementText = sptext::String(text);
    return element;
}

sptext::String SPElement::description() const {
    sptext::String out = elementType;
    if (isCentered)
        out += u" (centered)";
    else if (isDualDialogue)
        out += u" (dual dialogue)";
    else if (sectionDepth != 0)
        out += u" (" + sptext::u(std::to_string(sectionDepth)) + u"d)";
    out += u": ";
    out += elementText;
    return out;
}
