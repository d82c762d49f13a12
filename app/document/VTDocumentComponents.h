#pragma once
// What a subsystem keeps for one document lives in a component in that subsystem's folder: it
// owns its state, holds the document by reference and is made on first use. The document keeps
// its components here without knowing their types (so its header includes none of theirs) and
// destroys them with itself, newest first.
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

class VTDocumentComponent {
  public:
    virtual ~VTDocumentComponent();
};

class VTDocumentComponents {
  public:
    VTDocumentComponents();
    ~VTDocumentComponents();
    VTDocumentComponents(const VTDocumentComponents&) = delete;
    VTDocumentComponents& operator=(const VTDocumentComponents&) = delete;

    // The component of type T, made by `make` (returning std::unique_ptr<T>) when there is
    // none yet. Any thread: two threads asking at once get the same component.
    template <class T, class Make>
    T& obtain(Make&& make) {
        std::lock_guard guard(m_mutex);
        if (VTDocumentComponent* found = findLocked(typeid(T))) return static_cast<T&>(*found);
        std::unique_ptr<T> made = make();
        T& component = *made;
        m_components.emplace_back(std::type_index(typeid(T)), std::move(made));
        return component;
    }
    // The component of type T, or null when none was made.
    template <class T>
    T* find() const {
        std::lock_guard guard(m_mutex);
        return static_cast<T*>(findLocked(typeid(T)));
    }

  private:
    VTDocumentComponent* findLocked(std::type_index type) const;

    // Recursive: a component may ask for another while it is being made.
    mutable std::recursive_mutex m_mutex;
    std::vector<std::pair<std::type_index, std::unique_ptr<VTDocumentComponent>>> m_components;
};

class MarkdownDocument;

// The components of a document, for code that needs nothing else of it (and so not the
// document's header).
VTDocumentComponents& componentsOf(const MarkdownDocument& document);

// The document's component T, made as T(document) on first use: the body of every
// component's `of`.
template <class T>
T& obtainComponent(const MarkdownDocument& document) {
    MarkdownDocument& self = const_cast<MarkdownDocument&>(document);
    return componentsOf(self).template obtain<T>([&] { return std::make_unique<T>(self); });
}
