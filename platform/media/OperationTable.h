// The dispatch table: each group's implementation file registers its operations with
//   #define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
//   const OperationRegistrar kRegistrar{{
//   #include "tav/ops/Group.def"
//   }};
// so a selector reaches exactly the function the operation list names.
#pragma once

#include <initializer_list>
#include <new>
#include <tuple>
#include <type_traits>

#include "platform/media/Operations.h"
#include "tav/Dispatch.h"

namespace tav::media {

using OperationInvoker = std::int32_t (*)(CallFrame*);

struct OperationEntry {
  Selector selector;
  OperationInvoker invoke;
};

// Registers a group's entries at load time.
struct OperationRegistrar {
  OperationRegistrar(std::initializer_list<OperationEntry> inEntries);
};

OperationInvoker FindOperation(Selector inSelector);

template <class Signature>
struct Invoker;

template <class Result, class... Parameters>
struct Invoker<Result(Parameters...)> {
  template <Result (*Function)(Parameters...)>
  static std::int32_t Invoke(CallFrame* ioFrame) {
    auto& arguments = *static_cast<std::tuple<Parameters...>*>(ioFrame->arguments);
    try {
      if constexpr (std::is_void_v<Result>) {
        std::apply(Function, arguments);
      } else {
        *static_cast<Result*>(ioFrame->result) = std::apply(Function, arguments);
      }
      return 0;
    } catch (const std::bad_alloc&) {
      return err::kMemoryFull;
    } catch (...) {
      return err::kParamError;
    }
  }
};

}  // namespace tav::media

#define TAV_MEDIA_TABLE_ENTRY(group, index, Result, Name, Parameters, Arguments) \
  ::tav::media::OperationEntry{::tav::MakeSelector(group, index),                 \
                               &::tav::media::Invoker<Result Parameters>::Invoke<&::tav::media::Name>},
