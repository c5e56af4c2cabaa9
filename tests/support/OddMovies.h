// Odd and damaged movies for the tests of opening and export: every container the Debian
// ffmpeg writes, sizes and sound layouts that encoders trip on, files named for the wrong
// container, and files that are no movie or were cut short. Each is made by the ffmpeg
// command line on demand, into the folder the test gives.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tav::test {

// What a reader finds in a movie, as its maker intended it.
struct OddMovieFacts {
  // Picture as shown: sample aspect applied (rounded), then turned by its rotation.
  int shownWidth = 0;
  int shownHeight = 0;
  double framesPerSecond = 25;
  double pictureSeconds = 0;  // 0: no picture
  double soundSeconds = 0;    // 0: no sound
  int channels = 0;
};

struct OddMovie {
  std::string name;      // a word for test names: letters, digits and '_'
  std::string fileName;  // as written into the folder
  std::string what;      // one line for messages
  bool damaged = false;  // not a movie at all, or cut short
  OddMovieFacts facts;   // meaningful for movies that are not damaged
  // Writes it to inPath; intermediate files may go beside it. Empty or what went wrong.
  std::function<std::string(const std::string& inFolder, const std::string& inPath)> make;
};

// Every odd movie the generator makes, in a fixed order.
const std::vector<OddMovie>& OddMovies();
// The one of that name; throws std::out_of_range when there is none.
const OddMovie& OddMovieNamed(const std::string& inName);

// Writes the movie into inFolder (intermediate files go there too, under other names) and
// sets outPath; answers an empty string or what went wrong. A movie already there is kept.
std::string WriteOddMovie(const std::string& inFolder, const OddMovie& inMovie, std::string* outPath);

}  // namespace tav::test
