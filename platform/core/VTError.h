#pragma once
// Errors are values: a domain, an integer code and a message a user can read.
#include <QString>
#include <optional>
#include <utility>

struct VTError {
    QString domain;
    int code = 0;
    QString message;

    VTError() = default;
    VTError(QString d, int c, QString m) : domain(std::move(d)), code(c), message(std::move(m)) {}
    bool isNull() const { return domain.isEmpty() && code == 0 && message.isEmpty(); }
    explicit operator bool() const { return !isNull(); }
};

// An optional result plus the error that explains a missing one.
template <class T>
struct VTResult {
    std::optional<T> value;
    VTError error;

    static VTResult ok(T v) { return VTResult{std::move(v), {}}; }
    static VTResult fail(VTError e) { return VTResult{std::nullopt, std::move(e)}; }
    bool hasValue() const { return value.has_value(); }
    explicit operator bool() const { return value.has_value(); }
};
