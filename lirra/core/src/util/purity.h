// A per-thread count of results that are not a function of their inputs (random numbers, unique
// ids, the caller's parent selector): a stretch of evaluation that leaves it unchanged may be
// answered again from a memo.
#pragma once

#include <cstdint>

namespace lirra::util {

inline uint64_t& context_dependent_results() {
    thread_local uint64_t count = 0;
    return count;
}

inline void note_context_dependent_result() {
    ++context_dependent_results();
}

}  // namespace lirra::util
