#pragma once
// Errors are values: an operation that can fail returns Result<T>, never throws.

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace raze {

struct Error {
  int code = 0;      // errno value where there is one, else 0
  std::string what;  // short description for logs

  static Error from_errno(std::string what, int code = errno) {
    // glibc keeps strerror's text per thread (since 2.32), so any thread may build errors.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    return Error{code, std::move(what) + ": " + std::strerror(code)};
  }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result<void>: success or an Error.
struct Ok {};
using Status = Result<Ok>;

}  // namespace raze
