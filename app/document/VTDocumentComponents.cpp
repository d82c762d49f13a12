#include "app/document/VTDocumentComponents.h"

VTDocumentComponent::~VTDocumentComponent() = default;

VTDocumentComponents::VTDocumentComponents() = default;

VTDocumentComponents::~VTDocumentComponents() {
    // Newest first: a component made later may rely on one made before it.
    while (!m_components.empty()) m_components.pop_back();
}

VTDocumentComponent* VTDocumentComponents::findLocked(std::type_index type) const {
    for (const auto& [key, component] : m_components)
        if (key == type) return component.get();
    return nullptr;
}
