// The library's three exported entry points and the selector table behind them.
#include <algorithm>
#include <vector>

#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

std::vector<OperationEntry>& Table() {
  static std::vector<OperationEntry> table;
  return table;
}

std::int32_t Route(Selector inSelector, CallFrame* ioFrame) {
  const OperationInvoker invoke = FindOperation(inSelector);
  return invoke ? invoke(ioFrame) : err::kBadSelector;
}

}  // namespace

OperationRegistrar::OperationRegistrar(std::initializer_list<OperationEntry> inEntries) {
  auto& table = Table();
  table.insert(table.end(), inEntries.begin(), inEntries.end());
  std::sort(table.begin(), table.end(),
            [](const OperationEntry& a, const OperationEntry& b) { return a.selector < b.selector; });
}

OperationInvoker FindOperation(Selector inSelector) {
  const auto& table = Table();
  auto found = std::lower_bound(table.begin(), table.end(), inSelector,
                                [](const OperationEntry& entry, Selector s) { return entry.selector < s; });
  return found != table.end() && found->selector == inSelector ? found->invoke : nullptr;
}

}  // namespace tav::media

extern "C" {

__attribute__((visibility("default"))) std::int32_t _CallComponentFunctionWithStorage(
    void* /*ioStorage*/, tav::Selector inSelector, tav::CallFrame* ioFrame) {
  if ((inSelector >> 16) < tav::kFirstComponentGroup) return tav::err::kBadSelector;
  return tav::media::Route(inSelector, ioFrame);
}

__attribute__((visibility("default"))) std::int32_t _CallComponent(tav::Selector inSelector,
                                                                    tav::CallFrame* ioFrame) {
  if ((inSelector >> 16) < tav::kFirstComponentGroup) return tav::err::kBadSelector;
  return tav::media::Route(inSelector, ioFrame);
}

__attribute__((visibility("default"))) std::int32_t theQuickTimeDispatcher(tav::Selector inSelector,
                                                                            tav::CallFrame* ioFrame) {
  if ((inSelector >> 16) >= tav::kFirstComponentGroup) return tav::err::kBadSelector;
  return tav::media::Route(inSelector, ioFrame);
}

}  // extern "C"
