/*
 * Keeps a set of path strings behind one mutex, with a poisoned flag and a count of nested runs.
 * The methods take the lock through LockHolder, whose destructor poisons the state when an
 * exception unwinds through it; lookups then find nothing and inserts do nothing. CompilationGuard
 * gives a run an empty set and holds the earlier one meanwhile.
 */
#include "deps/dependency_state.h"

#include <exception>
#include <random>

#include "arena/arena.h"
#include "util/name_table.h"

namespace lirra::deps {

size_t KeyedHash::operator()(std::string_view s) const {
    uint64_t h = util::name_hash_mix(k0, k1);
    h = util::name_hash_mix(h, util::name_hash(s));
    return static_cast<size_t>(h);
}

DependencySet make_dependency_set() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    KeyedHash hash{rng(), rng()};
    return DependencySet(0, hash);
}

DependencyState::DependencyState() : set_(make_dependency_set()) {}

LockHolder::LockHolder(DependencyState& state)
    : state_(state), uncaught_(std::uncaught_exceptions()) {
    arena::thread_arena().guard_count++;
    state_.lock_.lock();
}

LockHolder::~LockHolder() {
    // Comparing with the count taken at construction keeps a holder made during some other
    // unwinding from poisoning the state. The flag is written before the unlock, so it stays
    // guarded.
    if (std::uncaught_exceptions() > uncaught_) state_.poisoned_ = true;
    state_.lock_.unlock();
    if (ThreadArena* a = arena::live_thread_arena(); a && a->guard_count > 0) --a->guard_count;
}

bool DependencyState::contains(std::string_view path) {
    LockHolder hold(*this);
    if (poisoned_) return false;
    return set_.find(path) != set_.end();
}

void DependencyState::insert(std::string_view path) {
    LockHolder hold(*this);
    if (poisoned_) return;
    set_.emplace(path);
}

size_t DependencyState::depth() {
    LockHolder hold(*this);
    return depth_;
}

bool DependencyState::poisoned() {
    LockHolder hold(*this);
    return poisoned_;
}

void DependencyState::poison() {
    LockHolder hold(*this);
    poisoned_ = true;
}

size_t DependencyState::size_for_testing() {
    LockHolder hold(*this);
    return set_.size();
}

std::shared_ptr<DependencyState> create_dependency_state() {
    arena::GuardCountScope guard;
    return std::make_shared<DependencyState>();
}

CompilationGuard::CompilationGuard(std::shared_ptr<DependencyState> state)
    : state_(std::move(state)), saved_(make_dependency_set()) {
    LockHolder hold(*state_);
    if (state_->poisoned_) return;
    ++state_->depth_;
    // Swapping carries the hash object along, so a set stays with the keys its entries were hashed
    // with.
    std::swap(saved_, state_->set_);
    state_->set_ = make_dependency_set();
}

CompilationGuard::~CompilationGuard() {
    LockHolder hold(*state_);
    if (state_->poisoned_) return;
    size_t d = state_->depth_;
    state_->depth_ = d > 0 ? d - 1 : 0;
    // A nested run (d of 2, say) puts back the set saved at its start; the outermost one (d of 1)
    // leaves its own set readable.
    if (d > 1) state_->set_ = std::move(saved_);
}

}  // namespace lirra::deps

namespace lirra::util {
bool shared_string_set_contains(deps::DependencyState& state, std::string_view text) {
    return state.contains(text);
}
void shared_string_set_insert(deps::DependencyState& state, std::string_view text) {
    state.insert(text);
}
}  // namespace lirra::util
