#pragma once
// A getter and setter pair of MarkdownDocument whose field is read and written under the
// document's lock (the render's worker thread and the main thread both use it).
#define VT_LOCKED_PROPERTY(Type, getter, setter, member) \
    Type MarkdownDocument::getter() const {              \
        std::lock_guard<QRecursiveMutex> guard(m_lock);  \
        return member;                                   \
    }                                                    \
    void MarkdownDocument::setter(const Type& value) {   \
        std::lock_guard<QRecursiveMutex> guard(m_lock);  \
        member = value;                                  \
    }
