#include "tests/support/WriterFixtures.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tav/ImageDescription.h"

namespace tav::test {
namespace {

std::string Quoted(const std::string& inText) {
  std::string quoted = "'";
  for (const char c : inText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string RawImageDescription(int inWidth, int inHeight) {
  ImageDescription description;
  description.cType = FourCC("raw ");
  description.width = std::int16_t(inWidth);
  description.height = std::int16_t(inHeight);
  description.depth = 24;
  description.dataSize = inWidth * inHeight * 3;
  description.name = "None";
  const auto bytes = description.Encode();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> SolidRgbFrame(int inWidth, int inHeight, const Rgba& inColor) {
  std::vector<std::uint8_t> frame(std::size_t(inWidth) * std::size_t(inHeight) * 3);
  for (std::size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = inColor.r;
    frame[i + 1] = inColor.g;
    frame[i + 2] = inColor.b;
  }
  return frame;
}

std::string WriteToneMovie(const std::string& inPath, double inSeconds, int inRate, int inChannels,
                           const std::string& inEncoder, bool inVideo) {
  std::ostringstream command;
  std::string channels = "0.5*sin(2*PI*440*t)";
  for (int c = 1; c < inChannels; ++c) channels += "|0.5*sin(2*PI*440*t)";
  command << "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=exprs=" << channels << ":sample_rate=" << inRate
          << ":duration=" << inSeconds << "' ";
  if (inVideo) command << "-f lavfi -i 'testsrc=size=64x48:rate=15:duration=" << inSeconds << "' -c:v mjpeg ";
  command << "-c:a " << inEncoder << " " << Quoted(inPath) << " 2>&1";
  std::string output;
  if (RunCommand(command.str(), &output) != 0) return "ffmpeg failed: " + output;
  return {};
}

std::string WriteSoundSource(const std::string& inPath, const SoundSourceSpec& inSpec) {
  std::ostringstream command;
  std::string channels = "0.5*sin(2*PI*440*t)";
  for (int c = 1; c < inSpec.channels; ++c) channels += "|0.5*sin(2*PI*440*t)";
  command << "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc=size=64x48:rate=30:duration=" << inSpec.videoSeconds
          << "' ";
  if (inSpec.soundOffset > 0) command << "-itsoffset " << inSpec.soundOffset << " ";
  command << "-f lavfi -i 'aevalsrc=exprs=" << channels << ":sample_rate=" << inSpec.rate
          << ":duration=" << inSpec.soundSeconds << "' -map 0:v -map 1:a -c:v " << inSpec.videoEncoder << " -c:a "
          << inSpec.encoder << " " << Quoted(inPath) << " 2>&1";
  std::string output;
  if (RunCommand(command.str(), &output) != 0) return "ffmpeg failed: " + output;
  return {};
}

std::vector<ProbedPacket> ProbePackets(const std::string& inPath, const std::string& inStream) {
  std::string output;
  RunCommand("ffprobe -v error -select_streams " + inStream +
                 " -show_entries packet=pts,duration,flags -of csv=p=0 " + Quoted(inPath),
             &output);
  std::vector<ProbedPacket> packets;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    ProbedPacket packet;
    std::string flags;
    fields >> packet.pts >> packet.duration >> flags;
    packet.key = flags.find('K') != std::string::npos;
    packets.push_back(packet);
  }
  return packets;
}

std::map<std::string, std::string> ProbeStream(const std::string& inPath, const std::string& inStream,
                                               bool inCountFrames) {
  std::string output;
  RunCommand(std::string("ffprobe -v error ") + (inCountFrames ? "-count_frames " : "") + "-select_streams " +
                 inStream + " -show_entries stream -of default=noprint_wrappers=1 " + Quoted(inPath),
             &output);
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

bool DecodesCleanly(const std::string& inPath, std::string* outErrors) {
  std::string output;
  // Frames keep their own times: a variable frame rate is no fault of the file.
  const int status = RunCommand("ffmpeg -nostdin -v error -i " + Quoted(inPath) +
                                    " -map 0 -fps_mode passthrough -enc_time_base -1 -f null - 2>&1",
                                &output);
  if (outErrors) *outErrors = output;
  return status == 0 && output.empty();
}

std::optional<double> MeanVolume(const std::string& inPath) {
  std::string output;
  RunCommand("ffmpeg -nostdin -i " + Quoted(inPath) + " -map 0:a:0 -af volumedetect -f null - 2>&1", &output);
  const std::size_t at = output.find("mean_volume:");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(output.c_str() + at + 12, nullptr);
}

std::optional<std::int64_t> TopLevelAtomOffset(const std::string& inPath, const char (&inType)[5]) {
  std::ifstream in(inPath, std::ios::binary);
  std::int64_t at = 0;
  unsigned char header[16];
  while (in.seekg(at) && in.read(reinterpret_cast<char*>(header), 8)) {
    std::uint64_t size = (std::uint64_t(header[0]) << 24) | (std::uint64_t(header[1]) << 16) |
                         (std::uint64_t(header[2]) << 8) | header[3];
    if (std::memcmp(header + 4, inType, 4) == 0) return at;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    }
    if (size < 8) break;
    at += std::int64_t(size);
  }
  return std::nullopt;
}

std::vector<std::string> FolderEntries(const std::string& inFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(inFolder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tav::test
