#pragma once
// Routes std::allocator<T>, and so every vector of T whoever builds it, to an allocator of our
// own (stateless, always equal). Used at namespace scope, outside any namespace, after T and the
// allocator are declared; the allocator may be a template id with commas.
#define LIRRA_STD_ALLOCATOR(T, ...)                                   \
    namespace std {                                                   \
    template <>                                                       \
    class allocator<T> : public __VA_ARGS__ {                         \
      public:                                                         \
        allocator() noexcept = default;                               \
        allocator(const allocator&) noexcept = default;               \
        template <class U>                                            \
        allocator(const allocator<U>&) noexcept {}                    \
        allocator& operator=(const allocator&) noexcept = default;    \
        friend bool operator==(const allocator&, const allocator&) noexcept { return true; } \
    };                                                                \
    }
