// Droplet creation: Tavlet's image from the resource file, Tavrel's product marker stamped
// into it, the document model's settings record and its length appended, the file made
// executable, and a desktop launcher beside it so that a file manager takes drops on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tav/Types.h"

class CKestroDocModel;

namespace tavrel {

inline constexpr std::int16_t kDropletImageID = 151;
inline constexpr char kDropletImageType[] = "TAVLETAPP";
inline constexpr char kDropletMarkerOffsetType[] = "TAVLETOFS";  // the marker's offset in the image, as text
inline constexpr char kDropletProductMarker[] = "VANTOKRIS";  // 9 bytes, no terminator written

struct DropletImage {
  std::string bytes;
  std::size_t markerOffset = 0;
};

// Image inID and its marker offset from the current resource file; none when missing.
std::optional<DropletImage> LoadDropletImage(std::int16_t inID = kDropletImageID);

// Writes image, marker, settings block and its length (32-bit little-endian) to a new file
// that replaces inPath only once complete, executable by everyone who may read it.
// A marker offset outside the image leaves the image unmarked.
tav::OSErr WriteDropletFile(const std::string& inPath, const DropletImage& inImage, std::string_view inSettings);

// The freedesktop launcher for the droplet at inDropletPath (absolute): its text, and the
// path it is written to ("NAME.desktop" beside the droplet, NAME without ".exe").
std::string DesktopEntryText(const std::string& inDropletPath, const std::string& inIcon);
std::string DesktopEntryPath(const std::string& inDropletPath);
// The icon named in launchers: the installed program's icon when there is one, else the
// icon theme's name for it.
std::string DropletIcon();

// The whole creation for a chosen path; kNoErr on success.
tav::OSErr MakeDroplet(const std::string& inPath, const CKestroDocModel& inModel);

// The document command: asks for the droplet's name through the put-file seam and makes it
// with inModel's settings; a droplet that could not be made is reported.
void AskAndMakeDroplet(const CKestroDocModel& inModel);

}  // namespace tavrel
