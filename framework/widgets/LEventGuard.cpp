#include "framework/widgets/LEventGuard.h"

#include <exception>

#include "framework/core/LException.h"

namespace {

struct CaughtState {
  std::string message;
  std::int32_t code = 0;
  int count = 0;
};

CaughtState& State() {
  static CaughtState state;
  return state;
}

}  // namespace

void LEventGuard::Caught(std::exception_ptr inException) noexcept {
  std::int32_t code = 0;
  try {
    std::rethrow_exception(inException);
  } catch (const LException& e) {
    code = e.GetErrorCode();
  } catch (...) {
    code = 0;  // not a framework exception: no code of its own
  }
  try {
    CaughtState& state = State();
    state.code = code;
    // Composed as the framework always did, then dropped: nothing is shown to the user.
    state.message = "Exception caught in LApplication.\nError Code: " + std::to_string(code);
    ++state.count;
  } catch (...) {
  }
}

const std::string& LEventGuard::LastMessage() { return State().message; }
std::int32_t LEventGuard::LastCode() { return State().code; }
int LEventGuard::CaughtCount() { return State().count; }
