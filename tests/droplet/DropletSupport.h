// Helpers of the droplet tests: a stand-in program that records how it was started, and a
// registry stand-in of the test's own.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

inline std::string ReadText(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes inFolder/inName, a script that writes its working folder and then each argument
// on a line of its own into inRecord once it has finished.
inline void WriteRecordingProgram(const std::string& inFolder, const std::string& inName, const std::string& inRecord) {
  std::filesystem::create_directories(inFolder);
  const std::string path = inFolder + "/" + inName;
  std::ofstream(path) << "#!/bin/sh\n"
                      << "{ pwd; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } > '" << inRecord
                      << ".part'\nmv '" << inRecord << ".part' '" << inRecord << "'\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The lines of inRecord once it appears; none after a few seconds.
inline std::optional<std::vector<std::string>> WaitForRecord(const std::string& inRecord) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(inRecord)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  std::istringstream text(ReadText(inRecord));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Points XDG_CONFIG_HOME at inFolder for one scope.
class StConfigHome {
 public:
  explicit StConfigHome(const std::string& inFolder) {
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) mPrevious = previous;
    setenv("XDG_CONFIG_HOME", inFolder.c_str(), 1);
  }
  ~StConfigHome() {
    if (mPrevious) setenv("XDG_CONFIG_HOME", mPrevious->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  StConfigHome(const StConfigHome&) = delete;
  StConfigHome& operator=(const StConfigHome&) = delete;

 private:
  std::optional<std::string> mPrevious;
};

}  // namespace tav::test
