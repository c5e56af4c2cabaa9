// Opening a help or web location through the desktop, as the shell's "open" verb does.
// Tests install an opener of their own and read what would have been opened.
#pragma once

#include <functional>
#include <string>

namespace tavrel {

using LocationOpener = std::function<void(const std::string& inLocation)>;

// Hands the location (cut to 255 bytes) to the installed opener; the desktop's by default.
// Failures are not reported: the user sees the desktop's own message, if any.
void OpenLocation(const std::string& inLocation);

// Installs an opener for one scope.
class StLocationOpener {
 public:
  explicit StLocationOpener(LocationOpener inOpener);
  ~StLocationOpener();
  StLocationOpener(const StLocationOpener&) = delete;
  StLocationOpener& operator=(const StLocationOpener&) = delete;

 private:
  LocationOpener mPrevious;
};

}  // namespace tavrel
