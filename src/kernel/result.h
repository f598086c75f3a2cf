// Results of operations that can fail: the value on success, or a failure
// that carries the text printed after a failure message. A function returns
// the value itself on success and Failure{error} otherwise.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace lslink::kernel {

struct Error {
    std::string text;
};

// What a failing operation returns, converted to any Result or Status.
struct Failure {
    Error error;
};

// The value exists only on success, and only then may it be read.
template <typename T> class [[nodiscard]] Result {
  public:
    Result(const T& success) : value_(success) {}
    Result(T&& success) : value_(std::move(success)) {}
    Result(Failure failure) : error(std::move(failure.error)) {}

    bool ok() const { return !error.has_value(); }

    T& value() & {
        assert(ok());
        return *value_;
    }
    const T& value() const& {
        assert(ok());
        return *value_;
    }

    std::optional<Error> error; // set exactly on failure

  private:
    std::optional<T> value_;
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

} // namespace lslink::kernel
