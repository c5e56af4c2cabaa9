// The library's implementations of the operations in tav/Operations.def, with the same
// names and signatures as the program's stubs.
#pragma once

#include <cstdint>

#include "tav/Errors.h"
#include "tav/Types.h"

namespace tav::media {

#define TAV_OPERATION(group, index, Result, Name, Parameters, Arguments) Result Name Parameters;
#include "tav/Operations.def"
#undef TAV_OPERATION

}  // namespace tav::media
