#include "app/EntryPoint.h"

#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"

namespace tavrel {

int RunTavrel(int, char**, const std::string&) {
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 0;
  tav::client::PlatformBinding::Terminate();
  return 0;
}

}  // namespace tavrel
