// A value or a compile error, the return shape of every fallible compiler routine.
#pragma once

#include <utility>
#include <variant>

#include "diag/error.h"

namespace lirra {

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    // Errors are rare on the way through a compile: kept out of line, and the paths that make
    // them are laid out away from the hot code.
    [[gnu::cold, gnu::noinline]] Result(CompileError error)
        : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    CompileError& error() & { return std::get<1>(data_); }
    const CompileError& error() const& { return std::get<1>(data_); }
    CompileError&& error() && { return std::get<1>(std::move(data_)); }

  private:
    std::variant<T, CompileError> data_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
    return Status(Unit{});
}

}  // namespace lirra
