// The media library's operations as the program calls them. Each is a stub that goes
// through the binding (PlatformBinding.h); before the library is bound, or after a failed
// binding, an operation answering OSErr answers kNotInitialized and the others answer 0.
#pragma once

#include <cstdint>

#include "tav/Errors.h"
#include "tav/Types.h"

namespace tav {

#define TAV_OPERATION(group, index, Result, Name, Parameters, Arguments) Result Name Parameters;
#include "tav/Operations.def"
#undef TAV_OPERATION

}  // namespace tav
