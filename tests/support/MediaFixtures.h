// Generated media for the tests: small movies of known colours at known times, a tone,
// images with and without alpha. Everything is written with the FFmpeg libraries into a
// fresh folder per test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tav/Types.h"

namespace tav::test {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct MovieSpec {
  int width = 64;
  int height = 48;
  // Frame i starts at frameTimes[i] (in timeScale) and lasts until the next one; the last
  // lasts lastDuration. Empty: frames every frameTicks.
  std::vector<Rgba> colors;               // one solid colour per frame
  std::function<Rgba(int inFrame, int inX, int inY)> painter;  // instead of colors
  int frameCount = 0;                     // with painter
  int timeScale = 600;
  int frameTicks = 20;
  std::vector<std::int64_t> frameTimes;
  int lastDuration = 20;
  std::string codec = "libx264";          // any FFmpeg video encoder name
  int gop = 12;
  int bFrames = 0;                        // reordered frames (uniform frame times only)
  bool tone = false;                      // a 440 Hz sine in AAC, as long as the video
  int toneRate = 48000;
  int rotation = 0;                       // clockwise, written as the track's matrix
  int aspectNum = 1, aspectDen = 1;       // sample aspect ratio
  std::string container = "mov";
};

// Writes the movie; answers an empty string or what went wrong.
std::string WriteMovie(const std::string& inPath, const MovieSpec& inSpec);

// Writes one image with that encoder ("png", "mjpeg", "bmp", "tiff", "gif", "libwebp").
std::string WriteImage(const std::string& inPath, int inWidth, int inHeight, const std::string& inEncoder,
                       const std::function<Rgba(int inX, int inY)>& inPainter);

// A fresh empty folder for this test, removed by the next run.
std::string FreshFolder(const std::string& inName);

FSSpec SpecOf(const std::string& inPath);

// Output of a command (stdout only) and its exit status.
int RunCommand(const std::string& inCommand, std::string* outOutput = nullptr);

std::vector<std::uint8_t> ReadFileBytes(const std::string& inPath);

}  // namespace tav::test
