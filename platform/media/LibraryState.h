// Process-wide state of the media library.
#pragma once

namespace tav::media {

struct LibraryState {
  int initializeCount = 0;
  bool moviesEntered = false;
};

LibraryState& Library();

}  // namespace tav::media
