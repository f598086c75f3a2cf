// Result values of operations that can fail: the value, and an error text
// when something went wrong. A listing that was interrupted carries both its
// records and the error.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct Error {
    std::string text;
};

template <typename T> struct [[nodiscard]] Result {
    T value{};
    std::optional<Error> error;

    bool ok() const { return !error.has_value(); }
};

// Operations with nothing to return besides their success.
struct [[nodiscard]] Status {
    std::optional<Error> error;

    bool ok() const { return !error.has_value(); }
};

inline Error makeError(std::string text) {
    return Error{std::move(text)};
}
