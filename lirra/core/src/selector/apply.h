// Applying @extend to the combined CSS tree: each module's CSS (a group labelled with the
// module's canonical URL, or the root list for the entry stylesheet) sees the extensions whose
// module reaches it; each media context gets a store of its own; rules are registered with the
// store and rewritten, dropped when nothing is left; @keyframes are left alone; emptied @media
// blocks and groups go with one blank line next to them.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "emit/css_tree.h"
#include "selector/extension.h"

namespace lirra::selector {

using ReachSets = std::unordered_map<std::string, std::unordered_set<std::string>>;
// Copy key -> the modules whose private placeholders may be extended in that copy.
using PrivateAccess = std::unordered_map<std::string, std::vector<std::string>>;

struct ApplyInputs {
    std::span<const Extension> records;   // every pending extension, in application order
    std::span<const std::string> owners;  // the module of each record
    const ReachSets* reach = nullptr;     // module -> the modules its extensions may change
    const PrivateAccess* private_access = nullptr;  // may be null: no copies
    std::vector<std::string> known_contexts;  // every media context, in first-seen order
    // The media context of an @media block's parameter text.
    std::function<std::string(const std::string&)> media_context_of;
    // Module -> the modules that load it directly, in the order their extensions reach it (may
    // be null: the order the records were met in).
    const std::unordered_map<std::string, std::vector<std::string>>* downstream = nullptr;
};

struct ApplyFailure {
    LimitHit hit = LimitHit::None;
    CssSpan span;  // the style rule whose registration was cut short
};

// Whether a record of module `owner` reaches the CSS of module `list_module`: the owner's own, or
// one in its reach; a private placeholder only in the owner's own CSS and in copies listing it.
bool extension_visible(const Extension& record, const std::string& owner,
                       const std::string& list_module, const ReachSets& reach,
                       const PrivateAccess* private_access = nullptr);

// The index of the first record from `from` on that is visible in `list_module`'s CSS (the
// number of records when none is).
size_t next_visible_extension(std::span<const Extension> records,
                              std::span<const std::string> owners, size_t from,
                              const std::string& list_module, const ReachSets& reach,
                              const PrivateAccess* private_access);

// The rule registrations the thread keeps from one compilation to the next (for tests).
size_t remembered_registrations();

std::optional<ApplyFailure> apply_extensions(std::vector<CssNode>& nodes,
                                             const std::string& module_url,
                                             const std::string& media_context,
                                             const ApplyInputs& inputs);

}  // namespace lirra::selector
