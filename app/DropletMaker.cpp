#include "app/DropletMaker.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include "framework/widgets/LApplication.h"
#include "model/CKestroDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "tav/Errors.h"

namespace tavrel {
namespace {

constexpr char kMovieMimeTypes[] =
    "video/quicktime;video/mp4;video/x-m4v;video/x-matroska;video/webm;video/x-msvideo;video/mpeg;"
    "video/mp2t;video/dv;video/3gpp;video/x-flv;video/x-ms-wmv;video/ogg;application/mxf;";

tav::OSErr ErrorFromErrno(int inErrno) {
  switch (inErrno) {
    case EACCES:
    case EPERM:
    case EROFS: return tav::err::kWritePermission;
    case ENOSPC: return tav::err::kDiskFull;
    case ENOENT: return tav::err::kFileNotFound;
    default: return tav::err::kIOError;
  }
}

bool WriteAll(int inDescriptor, const char* inBytes, std::size_t inSize) {
  while (inSize > 0) {
    const ssize_t written = write(inDescriptor, inBytes, inSize);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    inBytes += written;
    inSize -= std::size_t(written);
  }
  return true;
}

// A desktop entry's Exec argument: quoted, with the characters that quoting reserves escaped,
// then escaped again as a string value.
std::string ExecArgument(const std::string& inPath) {
  std::string quoted = "\"";
  for (const char c : inPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else value += c;
  }
  return value;
}

std::string EntryValue(const std::string& inText) {
  std::string value;
  for (const char c : inText) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else value += c;
  }
  return value;
}

std::string DropletName(const std::string& inDropletPath) {
  const std::filesystem::path path(inDropletPath);
  return path.extension() == ".exe" ? path.stem().string() : path.filename().string();
}

// Writes the parts to a new file beside inPath and renames it over inPath once complete,
// executable by whoever may read it (the write bits stay as the user's mask wants them).
tav::OSErr ReplaceWithExecutable(const std::string& inPath, std::initializer_list<std::string_view> inParts) {
  const std::filesystem::path target(inPath);
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return ErrorFromErrno(errno);
  bool written = true;
  for (const std::string_view part : inParts) written = written && WriteAll(descriptor, part.data(), part.size());
  const mode_t mask = umask(0);
  umask(mask);
  written = written && fchmod(descriptor, 0777 & ~mask) == 0 && fsync(descriptor) == 0;
  int error = written ? 0 : errno;
  if (close(descriptor) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), inPath.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(temporary.c_str());
    return ErrorFromErrno(error);
  }
  return tav::err::kNoErr;
}

}  // namespace

std::optional<DropletImage> LoadDropletImage(std::int16_t inID) {
  const QByteArray image = tav::ui::GetResourceData(kDropletImageType, inID);
  if (image.isEmpty()) return std::nullopt;
  bool valid = false;
  const qulonglong offset = tav::ui::GetResourceData(kDropletMarkerOffsetType, inID).trimmed().toULongLong(&valid);
  DropletImage droplet;
  droplet.bytes.assign(image.constData(), std::size_t(image.size()));
  // No recorded offset: the image stays unmarked, and the droplet says so when used.
  droplet.markerOffset = valid ? std::size_t(offset) : droplet.bytes.size();
  return droplet;
}

tav::OSErr WriteDropletFile(const std::string& inPath, const DropletImage& inImage, std::string_view inSettings) {
  if (inSettings.size() > 0xFFFFFFFFu) return tav::err::kParamError;
  std::string image = inImage.bytes;
  constexpr std::size_t kMarkerSize = sizeof(kDropletProductMarker) - 1;
  if (inImage.markerOffset <= image.size() && image.size() - inImage.markerOffset >= kMarkerSize)
    image.replace(inImage.markerOffset, kMarkerSize, kDropletProductMarker, kMarkerSize);
  const auto length = static_cast<std::uint32_t>(inSettings.size());
  const char lengthBytes[4] = {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                               char((length >> 24) & 0xFF)};
  return ReplaceWithExecutable(inPath, {image, inSettings, std::string_view(lengthBytes, sizeof lengthBytes)});
}

std::string DesktopEntryPath(const std::string& inDropletPath) {
  const std::filesystem::path path(inDropletPath);
  return (path.parent_path() / (DropletName(inDropletPath) + ".desktop")).string();
}

std::string DesktopEntryText(const std::string& inDropletPath, const std::string& inIcon) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=" + EntryValue(DropletName(inDropletPath)) + "\n";
  text += "Comment=Tavrel droplet: drop movies here to convert them\n";
  text += "Exec=" + ExecArgument(inDropletPath) + " %F\n";
  text += "Icon=" + EntryValue(inIcon) + "\n";
  text += "Terminal=false\n";
  text += "Categories=AudioVideo;Video;\n";
  text += std::string("MimeType=") + kMovieMimeTypes + "\n";
  return text;
}

std::string DropletIcon() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed =
        (program.parent_path() / ".." / "share" / "icons" / "hicolor" / "96x96" / "apps" / "tavrel.png").lexically_normal();
    if (std::filesystem::exists(installed, error)) return installed.string();
  }
  return "tavrel";
}

tav::OSErr MakeDroplet(const std::string& inPath, const CKestroDocModel& inModel) {
  const std::optional<DropletImage> image = LoadDropletImage();
  if (!image) return tav::err::kResourceNotFound;
  tav::OwnedHandle settings(inModel.WriteSettings());
  if (!settings) return tav::err::kMemoryFull;
  const std::int32_t size = tav::GetHandleSize(settings.get());
  const std::string_view block(*settings, size > 0 ? std::size_t(size) : 0);

  const std::string path = std::filesystem::absolute(inPath).lexically_normal().string();
  if (const tav::OSErr error = WriteDropletFile(path, *image, block); error != tav::err::kNoErr) return error;

  // The launcher is a convenience: the droplet works from the command line without it.
  const std::string launcher = DesktopEntryPath(path);
  if (launcher != path) (void)ReplaceWithExecutable(launcher, {DesktopEntryText(path, DropletIcon())});
  return tav::err::kNoErr;
}

void AskAndMakeDroplet(const CKestroDocModel& inModel) {
  constexpr std::int16_t kPromptList = 1000;
  constexpr std::int16_t kDropletPromptItem = 3;
  tav::ui::PutFileRequest request;
  request.caption = tav::ui::GetIndString(kPromptList, kDropletPromptItem);
  request.filter = LDocApplication::SaveFilterForType(tav::FourCC("DExe"));
  const std::string path = tav::ui::ChooseFileToSave(request);
  if (path.empty()) return;
  if (const tav::OSErr error = MakeDroplet(path, inModel); error != tav::err::kNoErr) ErrorAlert(error);
}

}  // namespace tavrel
