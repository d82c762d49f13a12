// Syntax trees of loaded stylesheets kept across compilations: a style that is compiled again
// (each preview render compiles it) finds the trees of its unchanged files instead of parsing
// them once more. A tree is looked up by its file's exact text and syntax, so an edited file is
// parsed afresh.
//
// Trees are not shared between running compilations: their reference counts are not atomic and
// evaluation fills lazy parts of them. A compilation takes a tree out of the store for itself and
// puts it back when it ends (`Lease`); a second compilation that wants the same file meanwhile
// parses its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"

namespace lirra::eval::parse_cache {

// The source bytes whose trees the store keeps; the trees used longest ago go first.
inline constexpr size_t kStoreLimitBytes = size_t(2) << 20;

// Scope of one compilation on this thread (nested compilations get their own): trees taken or
// kept while it lasts go to the store when it ends, unless an exception unwinds through it.
class Lease {
  public:
    Lease();
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    struct Item {
        uint8_t syntax = 0;
        size_t hash = 0;
        std::string contents;
        std::shared_ptr<const ast::Stylesheet> sheet;
        bool valid_utf8 = false;  // the text was checked to be UTF-8
    };
    struct Stored {
        Item item;
        uint64_t stamp = 0;
    };
    using Trees = std::unordered_multimap<size_t, Stored>;

  private:
    friend std::shared_ptr<const ast::Stylesheet> take(uint8_t, std::string_view, bool*);
    friend void keep(uint8_t, std::string_view, std::shared_ptr<const ast::Stylesheet>, bool);
    Lease* previous_;
    int uncaught_;
    // Trees taken from the store travel in their own nodes, which go back as they are: a
    // compilation of an unchanged style moves every one of its trees out and in again.
    std::vector<Trees::node_type> taken_;
    // The texts' hashes of `taken_`, in its order: a file loaded first by this compilation is
    // looked for among them without reaching into every node.
    std::vector<size_t> taken_hashes_;
    std::vector<Item> items_;  // trees parsed by this compilation
};

// The tree of `contents` (a stylesheet that parsed and passed the placement checks) for the
// running compilation, or null when the store has none or no compilation holds a lease. With a
// tree found, `valid_utf8` (when given) tells whether the text it was compared with had been
// checked to be UTF-8.
std::shared_ptr<const ast::Stylesheet> take(uint8_t syntax, std::string_view contents,
                                            bool* valid_utf8 = nullptr);
// Records a fresh tree of `contents` for the store, given to it when the compilation ends;
// `valid_utf8` says the text was checked to be UTF-8.
void keep(uint8_t syntax, std::string_view contents, std::shared_ptr<const ast::Stylesheet> sheet,
          bool valid_utf8 = false);

// What the store holds (for tests and benchmarks).
size_t stored_trees();
void clear_for_testing();

}  // namespace lirra::eval::parse_cache
