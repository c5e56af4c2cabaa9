// The products a droplet can belong to, told apart by the marker in the droplet's image.
#pragma once

#include <string>
#include <string_view>

namespace tavlet {

struct Product {
  const char* marker;          // 9 characters
  const char* registryKey;     // section of the registry stand-in
  const char* programFile;     // appended to the folder stored as "Path"
  const char* missingMessage;  // shown before the locate dialog
  const char* locateFileName;  // offered by the locate dialog
};

// The row whose marker equals inMarker exactly; null when there is none.
const Product* FindProduct(std::string_view inMarker);

// The marker as this process's image carries it (a droplet written by Tavrel carries
// "VANTOKRIS", the built program "NOFLAG"), read as a zero-terminated string.
std::string ReadProductMarker();

inline constexpr char kUnmarkedProductMarker[] = "NOFLAG";
inline constexpr char kTavrelProductMarker[] = "VANTOKRIS";
inline constexpr std::size_t kProductMarkerSize = 9;

}  // namespace tavlet
