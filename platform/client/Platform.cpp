#include "platform/client/Platform.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/client/PlatformBinding.h"
#include "tav/Dispatch.h"

namespace tav {
namespace {

// Packs a call's arguments as the library will unpack them and routes it through the binding.
template <class Signature>
struct Stub;

template <class Result, class... Parameters>
struct Stub<Result(Parameters...)> {
  Selector selector;

  Result operator()(Parameters... inArguments) const {
    std::tuple<Parameters...> arguments{std::forward<Parameters>(inArguments)...};
    if constexpr (std::is_void_v<Result>) {
      CallFrame frame{&arguments, nullptr};
      client::PlatformBinding::Dispatch(selector, &frame);
    } else {
      Result result{};
      CallFrame frame{&arguments, &result};
      const std::int32_t status = client::PlatformBinding::Dispatch(selector, &frame);
      if (status != 0) {
        if constexpr (std::is_same_v<Result, OSErr>) return OSErr(status);
        return Result{};
      }
      return result;
    }
  }
};

}  // namespace

#define TAV_OPERATION(group, index, Result, Name, Parameters, Arguments) \
  Result Name Parameters { return Stub<Result Parameters>{MakeSelector(group, index)} Arguments; }
#include "tav/Operations.def"
#undef TAV_OPERATION

}  // namespace tav
