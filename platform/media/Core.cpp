// Start and stop of the library, and the tick clock.
#include <chrono>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/media/Files.h"
#include "platform/media/LibraryState.h"
#include "platform/media/OperationTable.h"

namespace tav::media {

LibraryState& Library() {
  static LibraryState state;
  return state;
}

OSErr InitializeQTML(std::int32_t /*inFlags*/) {
  LibraryState& state = Library();
  if (state.initializeCount++ == 0) {
    // Decoders report damaged input through our error codes; the library stays quiet.
    av_log_set_level(AV_LOG_QUIET);
  }
  return err::kNoErr;
}

void TerminateQTML() {
  LibraryState& state = Library();
  if (state.initializeCount > 0 && --state.initializeCount == 0) {
    state.moviesEntered = false;
    CloseAllFiles();
  }
}

OSErr EnterMovies() {
  LibraryState& state = Library();
  if (state.initializeCount == 0) return err::kNotInitialized;
  state.moviesEntered = true;
  return err::kNoErr;
}

void ExitMovies() { Library().moviesEntered = false; }

std::uint32_t TickCount() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 60>>;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<Ticks>(now).count());
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kCoreOperations{{
#include "tav/ops/Core.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
