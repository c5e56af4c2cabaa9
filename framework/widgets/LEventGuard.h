// Where an exception escaping the handling of one event ends: it is caught, the message
// "Exception caught in LApplication.\nError Code: <code>" is composed and dropped, and the
// event loop goes on. Every entry from Qt into framework code runs through Run.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class LEventGuard {
 public:
  template <class F>
  static void Run(F&& inHandler) noexcept {
    try {
      std::forward<F>(inHandler)();
    } catch (...) {
      Caught(std::current_exception());
    }
  }

  static void Caught(std::exception_ptr inException) noexcept;

  // What the last caught exception composed; for tests.
  static const std::string& LastMessage();
  static std::int32_t LastCode();
  static int CaughtCount();
};
