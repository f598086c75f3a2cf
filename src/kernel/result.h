// Results of operations that can fail. A Result<T> holds the value or an
// Error, a Status only the Error of a failure; an Error is the errno, which
// callers tell failures apart by, and the text the report prints after a
// failure message. A function returns the value, or Failure{error}; it
// passes on the failure of a call it made with failure(). Reading the value
// of a failure, or the error of a success, ends the process in every build.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lslink::kernel {

// An aggregate, so that the text is built in place; the warnings
// (-Wmissing-field-initializers) catch an Error made without its text.
struct Error {
    int errnum;
    std::string text;
};

// What a failing operation returns, converted to any Result or Status.
struct Failure {
    Error error;
};

namespace detail {
// Writes a line naming the misuse, and the failure's text when there is
// one, to standard error, and aborts. It allocates nothing.
[[noreturn]] void abortOnMisuse(const char* misuse, const Error* error);
} // namespace detail

class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : error_(std::move(failure.error)) {}

    bool ok() const { return !error_.has_value(); }
    const Error& error() const {
        if (!error_) [[unlikely]]
            detail::abortOnMisuse("error() of a success", nullptr);
        return *error_;
    }
    Failure failure() const { return Failure{error()}; }

  private:
    std::optional<Error> error_;
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(const T& success) : state_(std::in_place_index<0>, success) {}
    Result(T&& success) : state_(std::in_place_index<0>, std::move(success)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }

    T& value() & {
        checkValue();
        return *std::get_if<0>(&state_);
    }
    const T& value() const& {
        checkValue();
        return *std::get_if<0>(&state_);
    }

    const Error& error() const {
        const Error* error = std::get_if<1>(&state_);
        if (error == nullptr) [[unlikely]]
            detail::abortOnMisuse("error() of a success", nullptr);
        return *error;
    }
    Failure failure() const { return Failure{error()}; }
    Status status() const { return ok() ? Status() : Status(failure()); }

  private:
    void checkValue() const {
        if (!ok()) [[unlikely]]
            detail::abortOnMisuse("value() of a failure", std::get_if<1>(&state_));
    }

    std::variant<T, Error> state_;
};

} // namespace lslink::kernel
