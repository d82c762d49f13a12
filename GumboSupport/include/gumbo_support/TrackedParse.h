// One gumbo parse on a tracked allocator: every block gumbo allocates is linked into one list,
// so its tree is released by walking the list (gumbo's own release recurses once per nesting
// level), and a parse that outgrows its memory budget is abandoned by jumping out of gumbo and
// freeing the list. The text is cut to kMaxNestingDepth levels before gumbo sees it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <gumbo.h>

namespace gumbo_support {

// The most gumbo may allocate for a page of this many bytes. Ordinary pages need a few times
// their size; far more means formatting elements reopened over and over (a tree that grows with
// the square of the page), which is not made.
size_t parseBudget(size_t bytes);

// Rewrites, in place and at the same length, the digits of every numeric character reference
// whose value is past U+10FFFF so that they read 0x110000. Such a reference stands for U+FFFD
// either way, but gumbo reads the digits into an int, and a value past its range comes out as
// one raw byte: a NUL that cuts the text short, another ASCII letter, or invalid UTF-8.
void capCharacterReferences(std::string& html);

class TrackedParse {
  public:
    // html is valid UTF-8. A fragment is parsed in the context of the given element.
    explicit TrackedParse(std::string_view html, GumboTag context = GUMBO_TAG_LAST,
                          GumboNamespaceEnum contextNamespace = GUMBO_NAMESPACE_HTML);
    ~TrackedParse();
    TrackedParse(const TrackedParse&) = delete;
    TrackedParse& operator=(const TrackedParse&) = delete;

    // gumbo's output, valid while this parse lives; null when the tree would outgrow the budget.
    GumboOutput* output() const { return output_; }

    struct Heap;

  private:
    std::string source_;  // gumbo's nodes point into it
    std::unique_ptr<Heap> heap_;
    GumboOutput* output_ = nullptr;
};

}  // namespace gumbo_support
