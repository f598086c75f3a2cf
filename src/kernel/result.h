// Results of operations that can fail: the value on success, or a failure
// that carries the text printed after a failure message. A function returns
// the value itself on success and Failure{error} otherwise.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct Error {
    std::string text;
};

// What a failing operation returns, converted to any Result or Status.
struct Failure {
    Error error;
};

template <typename T> struct [[nodiscard]] Result {
    Result(const T& success) : value(success) {}
    Result(T&& success) : value(std::move(success)) {}
    Result(Failure failure) : error(std::move(failure.error)) {}

    bool ok() const { return !error.has_value(); }

    T value{};                  // default-constructed on failure
    std::optional<Error> error; // set exactly on failure
};

// Operations with nothing to return besides their success.
struct [[nodiscard]] Status {
    Status() = default;
    Status(Failure failure) : error(std::move(failure.error)) {}

    bool ok() const { return !error.has_value(); }

    std::optional<Error> error;
};

inline Error makeError(std::string text) {
    return Error{std::move(text)};
}
