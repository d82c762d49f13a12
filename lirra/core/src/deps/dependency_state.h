// The dependency set: canonical paths of stylesheets reached through a load path (and of what they
// pull in), kept in one lock-guarded state that the load-path importer records into and that a
// host may share across compilations through `CompileOptions::shared_set`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace lirra::deps {

// Keyed with random keys drawn when the set is made; the set's order is never observed.
// Transparent, so that a path is looked up without a copy of it.
struct KeyedHash {
    using is_transparent = void;
    uint64_t k0 = 0, k1 = 0;
    size_t operator()(std::string_view s) const;
};

using DependencySet = std::unordered_set<std::string, KeyedHash, std::equal_to<>>;
DependencySet make_dependency_set();

class DependencyState {
  public:
    DependencyState();

    bool contains(std::string_view path);  // false when the lock is poisoned
    void insert(std::string_view path);    // nothing when the lock is poisoned

    size_t depth();
    bool poisoned();
    // Marks the state poisoned (a holder failed while holding the lock).
    void poison();
    size_t size_for_testing();

  private:
    friend class CompilationGuard;
    friend class LockHolder;
    std::mutex lock_;
    bool poisoned_ = false;
    DependencySet set_;
    size_t depth_ = 0;
};

// Holds the state's lock with the thread's guard count raised; poisons the state when released
// by an unwinding fault.
class LockHolder {
  public:
    explicit LockHolder(DependencyState& state);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

  private:
    DependencyState& state_;
    int uncaught_;
};

std::shared_ptr<DependencyState> create_dependency_state();

// One run over a shared state: begin moves the recorded set into the guard and starts the run with
// an empty set; end gives the saved set back when an earlier run over the state is still going on.
class CompilationGuard {
  public:
    explicit CompilationGuard(std::shared_ptr<DependencyState> state);
    ~CompilationGuard();
    CompilationGuard(const CompilationGuard&) = delete;
    CompilationGuard& operator=(const CompilationGuard&) = delete;

  private:
    std::shared_ptr<DependencyState> state_;
    DependencySet saved_;
};

}  // namespace lirra::deps

namespace lirra::util {
bool shared_string_set_contains(deps::DependencyState& state, std::string_view text);
void shared_string_set_insert(deps::DependencyState& state, std::string_view text);
}  // namespace lirra::util
