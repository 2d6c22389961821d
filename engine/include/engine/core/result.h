// What an operation that can fail at run time returns: a value, or one error
// line for the caller to log or show (see CONVENTIONS.md, Errors).
//
//   engine::Result<int> r = readCount(text);
//   if (!r) return engine::Error{"scene: " + r.error()};
//   use(*r);
//
// `Status` is the same for an operation that yields no value:
//   if (engine::Status s = store.flush(); !s) log(s.error());
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine {

// One error line, e.g. "class 'Menu' has no operation 'Ply'".
struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() {
        assert(ok() && "no value in a failed result");
        return std::get<0>(state_);
    }
    const T& value() const {
        assert(ok() && "no value in a failed result");
        return std::get<0>(state_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const {
        assert(!ok() && "no error in a successful result");
        return std::get<1>(state_).message;
    }

private:
    std::variant<T, Error> state_;
};

// Success, or one error line: a Result without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error.message)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const std::string& error() const {
        assert(!ok() && "no error in a successful status");
        return error_;
    }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace engine
