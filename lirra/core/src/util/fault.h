// Internal faults: conditions that must never happen in a correct compilation (a destroyed thread
// context, a size computation that overflows, a re-entrant table borrow). They unwind to the C
// interface, which contains them and reports "lirra: internal panic during compilation".
#pragma once

#include <stdexcept>
#include <string>

namespace lirra {

class InternalFault : public std::logic_error {
  public:
    explicit InternalFault(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] inline void internal_fault(const std::string& what) {
    throw InternalFault(what);
}

}  // namespace lirra
