#pragma once
// A getter and setter pair whose field is read and written under the document's lock (the
// render's worker thread and the main thread both use it): VT_LOCKED_MEMBER for any class, given
// the expression of the lock, VT_LOCKED_PROPERTY for MarkdownDocument. Not undefined after
// use: a unity batch includes this header once for all its files.
#define VT_LOCKED_MEMBER(Class, lock, Type, getter, setter, member) \
    Type Class::getter() const {                                    \
        std::lock_guard<QRecursiveMutex> guard(lock);               \
        return member;                                              \
    }                                                               \
    void Class::setter(const Type& value) {                         \
        std::lock_guard<QRecursiveMutex> guard(lock);               \
        member = value;                                             \
    }
#define VT_LOCKED_PROPERTY(Type, getter, setter, member) \
    VT_LOCKED_MEMBER(MarkdownDocument, m_lock, Type, getter, setter, member)
