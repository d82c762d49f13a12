// A value or a compile error, the return shape of every fallible compiler routine.
#pragma once

#include <utility>
#include <variant>

#include "diag/error.h"

namespace lirra {

namespace result_detail {
// The error alternative of a Result. Its moves and its destruction are kept out of line as cold
// code: every Result is moved and destroyed on the hot paths, and inlining the error's strings
// there would spread code that runs only when a compilation fails.
struct ColdError {
    CompileError error;

    explicit ColdError(CompileError&& e) noexcept : error(std::move(e)) {}
    [[gnu::cold, gnu::noinline]] ColdError(ColdError&& other) noexcept
        : error(std::move(other.error)) {}
    [[gnu::cold, gnu::noinline]] ColdError(const ColdError& other) : error(other.error) {}
    ColdError& operator=(ColdError&& other) noexcept {
        move_from(other);
        return *this;
    }
    ColdError& operator=(const ColdError& other) {
        copy_from(other);
        return *this;
    }
    [[gnu::cold, gnu::noinline]] ~ColdError() {}

  private:
    [[gnu::cold, gnu::noinline]] void move_from(ColdError& other) noexcept {
        error = std::move(other.error);
    }
    [[gnu::cold, gnu::noinline]] void copy_from(const ColdError& other) { error = other.error; }
};
}  // namespace result_detail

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
    CompileError& error() & { return std::get<1>(data_).error; }
    const CompileError& error() const& { return std::get<1>(data_).error; }
    CompileError&& error() && { return std::move(std::get<1>(data_).error); }

  private:
    std::variant<T, result_detail::ColdError> data_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
    return Status(Unit{});
}

}  // namespace lirra
