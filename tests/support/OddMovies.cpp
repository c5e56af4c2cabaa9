#include "tests/support/OddMovies.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/MediaFixtures.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& inText) {
  std::string quoted = "'";
  for (const char c : inText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Number(double inValue) {
  std::ostringstream text;
  text << inValue;
  return text.str();
}

// ffmpeg with these arguments, writing inPath last.
std::string Ffmpeg(const std::string& inArguments, const std::string& inPath) {
  std::string output;
  if (RunCommand("ffmpeg -nostdin -v error -y " + inArguments + " " + Quoted(inPath) + " 2>&1", &output) != 0 ||
      !fs::exists(inPath)) {
    return "ffmpeg failed for " + inPath + ": " + output;
  }
  return "";
}

std::string Picture(int inWidth, int inHeight, double inRate, double inSeconds) {
  return "-f lavfi -i testsrc2=size=" + std::to_string(inWidth) + "x" + std::to_string(inHeight) +
         ":rate=" + Number(inRate) + ":duration=" + Number(inSeconds) + " ";
}

std::string Tone(int inRate, double inSeconds) {
  return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(inRate) + ":duration=" + Number(inSeconds) +
         " ";
}

constexpr char kH264[] = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";

std::string WriteBytes(const std::string& inPath, const std::string& inBytes) {
  std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
  file.write(inBytes.data(), std::streamsize(inBytes.size()));
  return file ? "" : "cannot write " + inPath;
}

std::string RandomBytes(std::size_t inCount, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::string bytes(inCount, '\0');
  for (char& byte : bytes) byte = char(generator() & 0xFF);
  return bytes;
}

std::string BigEndian32(std::uint32_t inValue) {
  return {char(inValue >> 24), char(inValue >> 16), char(inValue >> 8), char(inValue)};
}

// A whole movie to cut, made once per folder.
std::string CutBase(const std::string& inFolder, bool inFastStart, std::string* outPath) {
  *outPath = inFolder + (inFastStart ? "/cut-base-faststart.mov" : "/cut-base-moov-last.mov");
  if (fs::exists(*outPath)) return "";
  return Ffmpeg(Picture(160, 90, 25, 1) + Tone(48000, 1) + kH264 + "-c:a aac " +
                    (inFastStart ? "-movflags +faststart " : ""),
                *outPath);
}

// Offset of the first top-level atom of that type; -1 when there is none.
std::int64_t AtomOffset(const std::string& inPath, const char (&inType)[5]) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(inPath);
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t size = (std::uint64_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                               bytes[at + 3];
    if (std::equal(inType, inType + 4, bytes.begin() + std::ptrdiff_t(at) + 4)) return std::int64_t(at);
    if (size < 8) return -1;
    at += size;
  }
  return -1;
}

// A one-second 160x90 clip at 25 frames per second with a mono 48 kHz tone: the usual facts.
constexpr OddMovieFacts kClip{160, 90, 25, 1, 1, 1};

enum class Cut { InHeader, Middle, BeforeEnd };

// The base movie cut short: inside its first header (the movie atom when it comes first),
// at half its length, or missing its last eight bytes.
OddMovie Truncated(const std::string& inName, bool inFastStart, Cut inCut) {
  OddMovie movie;
  movie.name = inName;
  movie.fileName = inName + ".mov";
  movie.what = std::string(inFastStart ? "movie atom first" : "movie atom last") + ", cut " +
               (inCut == Cut::InHeader ? "inside the header" : inCut == Cut::Middle ? "in the middle" : "8 bytes short");
  movie.damaged = true;
  if (!inFastStart && inCut == Cut::BeforeEnd) {
    // The movie atom ends with the encoder's name in the user data; the samples are whole.
    movie.what += " (only the user data loses its end)";
    movie.damaged = false;
    movie.facts = kClip;
  }
  movie.make = [inFastStart, inCut](const std::string& inFolder, const std::string& inPath) -> std::string {
    std::string base;
    if (std::string error = CutBase(inFolder, inFastStart, &base); !error.empty()) return error;
    const std::int64_t size = std::int64_t(fs::file_size(base));
    std::int64_t keep = size / 2;
    if (inCut == Cut::BeforeEnd) keep = size - 8;
    if (inCut == Cut::InHeader) {
      const std::int64_t moov = AtomOffset(base, "moov");
      if (inFastStart && moov < 0) return "no movie atom in " + base;
      keep = inFastStart ? moov + 40 : 20;
    }
    const std::vector<std::uint8_t> bytes = ReadFileBytes(base);
    return WriteBytes(inPath, std::string(bytes.begin(), bytes.begin() + keep));
  };
  return movie;
}

OddMovie Movie(std::string inName, std::string inFileName, std::string inWhat, OddMovieFacts inFacts,
               std::function<std::string(const std::string&, const std::string&)> inMake) {
  OddMovie movie;
  movie.name = std::move(inName);
  movie.fileName = std::move(inFileName);
  movie.what = std::move(inWhat);
  movie.facts = inFacts;
  movie.make = std::move(inMake);
  return movie;
}

OddMovie NotAMovie(std::string inName, std::string inFileName, std::string inWhat, std::string inBytes) {
  OddMovie movie;
  movie.name = std::move(inName);
  movie.fileName = std::move(inFileName);
  movie.what = std::move(inWhat);
  movie.damaged = true;
  movie.make = [bytes = std::move(inBytes)](const std::string&, const std::string& inPath) {
    return WriteBytes(inPath, bytes);
  };
  return movie;
}

// The usual clip written with these codec arguments (and any muxer choice).
std::function<std::string(const std::string&, const std::string&)> Clip(std::string inCodecs) {
  return [codecs = std::move(inCodecs)](const std::string&, const std::string& inPath) {
    return Ffmpeg(Picture(160, 90, 25, 1) + Tone(48000, 1) + codecs, inPath);
  };
}

std::vector<OddMovie> MakeOddMovies() {
  std::vector<OddMovie> movies;
  // Containers.
  movies.push_back(Movie("mov_h264_aac", "Clip.mov", "QuickTime, H.264 and AAC", kClip,
                         Clip(std::string(kH264) + "-c:a aac")));
  movies.push_back(Movie("mp4_h264_aac", "Clip.mp4", "MPEG-4, H.264 and AAC", kClip,
                         Clip(std::string(kH264) + "-c:a aac -f mp4")));
  movies.push_back(Movie("m4v_h264_aac", "Clip.m4v", "iTunes video, H.264 and AAC", kClip,
                         Clip(std::string(kH264) + "-c:a aac -f ipod")));
  movies.push_back(Movie("mkv_h264_aac", "Holiday Clip.mkv", "Matroska, H.264 and AAC, a blank in the name", kClip,
                         Clip(std::string(kH264) + "-c:a aac -f matroska")));
  movies.push_back(Movie("mkv_h264_ac3_51", "Surround.mkv", "Matroska, H.264 and 5.1 AC-3",
                         OddMovieFacts{160, 90, 25, 1, 1, 6},
                         Clip(std::string(kH264) + "-c:a ac3 -ac 6 -f matroska")));
  movies.push_back(Movie("avi_mpeg4_pcm", "Clip.avi", "AVI, MPEG-4 part 2 and 16-bit PCM", kClip,
                         Clip("-c:v mpeg4 -c:a pcm_s16le -f avi")));
  movies.push_back(Movie("webm_vp8_vorbis", "Clip VP8.webm", "WebM, VP8 and Vorbis", kClip,
                         Clip("-c:v libvpx -deadline realtime -b:v 200k -c:a libvorbis -f webm")));
  movies.push_back(Movie("webm_vp9_opus", "Clip VP9.webm", "WebM, VP9 and Opus", kClip,
                         Clip("-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k -c:a libopus -f webm")));
  movies.push_back(Movie("mts_h264_aac", "Camera.mts", "MPEG transport stream (starts at 1.4 s), H.264 and AAC",
                         kClip, Clip(std::string(kH264) + "-c:a aac -f mpegts")));
  movies.push_back(Movie("mpg_mpeg2_mp2", "Clip.mpg", "MPEG program stream (starts at 0.5 s), MPEG-2 and MP2",
                         kClip, Clip("-c:v mpeg2video -c:a mp2 -f mpeg")));
  movies.push_back(Movie("3gp_h263_aac", "Phone.3gp", "3GPP, H.263 176x144 at 15 fps and 8 kHz AAC",
                         OddMovieFacts{176, 144, 15, 1, 1, 1}, [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(176, 144, 15, 1) + Tone(8000, 1) + "-c:v h263 -c:a aac -f 3gp",
                                         inPath);
                         }));

  // Named for another container.
  movies.push_back(Movie("mkv_named_mov", "Matroska Inside.mov", "Matroska named .mov", kClip,
                         Clip(std::string(kH264) + "-c:a aac -f matroska")));
  movies.push_back(Movie("avi_named_mp4", "AVI Inside.mp4", "AVI named .mp4", kClip,
                         Clip("-c:v mpeg4 -c:a pcm_s16le -f avi")));

  // Pictures encoders trip on.
  movies.push_back(Movie("odd_width", "Odd Width.mov", "161x90", OddMovieFacts{161, 90, 25, 1, 1, 1},
                         [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(161, 90, 25, 1) + Tone(48000, 1) +
                                             "-c:v libx264 -preset ultrafast -pix_fmt yuv444p -c:a aac",
                                         inPath);
                         }));
  movies.push_back(Movie("odd_height", "Odd Height.mov", "160x91 in PNG frames", OddMovieFacts{160, 91, 25, 1, 1, 1},
                         [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(160, 91, 25, 1) + Tone(48000, 1) + "-c:v png -c:a aac", inPath);
                         }));
  // 720 x 32/27 = 853.3 shown pixels across.
  movies.push_back(Movie("anamorphic", "Anamorphic.mov", "720x480 with sample aspect 32:27 at 10 fps",
                         OddMovieFacts{853, 480, 10, 1, 1, 1}, [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(720, 480, 10, 1) + Tone(48000, 1) + kH264 +
                                             "-vf setsar=32/27 -c:a aac",
                                         inPath);
                         }));
  movies.push_back(Movie("turned_90", "Turned.mov", "160x90 shown turned by 90 degrees (display matrix)",
                         OddMovieFacts{90, 160, 25, 1, 1, 1}, [](const std::string& inFolder, const std::string& inPath) {
                           // Rotation metadata is honoured only when the streams are copied.
                           const std::string upright = inFolder + "/turned-upright.mov";
                           if (std::string error = Ffmpeg(Picture(160, 90, 25, 1) + Tone(48000, 1) + kH264 + "-c:a aac",
                                                          upright);
                               !error.empty()) {
                             return error;
                           }
                           return Ffmpeg("-i " + Quoted(upright) + " -c copy -metadata:s:v:0 rotate=90", inPath);
                         }));

  // Times.
  movies.push_back(Movie("start_offset", "Late Start.mkv", "Matroska whose first frame is at 1 s", kClip,
                         Clip(std::string(kH264) + "-c:a aac -output_ts_offset 1 -f matroska")));
  movies.push_back(Movie("sound_longer", "Long Sound.mov", "1 s of picture, 2 s of sound",
                         OddMovieFacts{160, 90, 25, 1, 2, 1}, [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(160, 90, 25, 1) + Tone(48000, 2) + kH264 + "-c:a aac", inPath);
                         }));
  // Thirteen frames of 1/25 s, then twelve of 2/25 s; the last keeps the muxer's 1/25 s.
  movies.push_back(Movie("variable_rate", "Variable Rate.mov", "frames of 1/25 s, then of 2/25 s",
                         OddMovieFacts{160, 90, 25, 1.44, 1.44, 1}, [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(160, 90, 25, 1) + Tone(48000, 1.44) +
                                             "-vf \"setpts='if(lt(N,13),N*0.04,0.52+(N-13)*0.08)/TB'\" -fps_mode vfr " +
                                             kH264 + "-c:a aac",
                                         inPath);
                         }));

  // Sound.
  movies.push_back(Movie("sound_51", "Surround.mov", "5.1 AAC", OddMovieFacts{160, 90, 25, 1, 1, 6},
                         Clip(std::string(kH264) + "-c:a aac -ac 6")));
  movies.push_back(Movie("sound_u8_mono", "Eight Bit.mov", "8-bit unsigned mono PCM at 22.05 kHz",
                         OddMovieFacts{160, 90, 25, 1, 1, 1}, [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(160, 90, 25, 1) + Tone(22050, 1) + kH264 + "-c:a pcm_u8 -ac 1",
                                         inPath);
                         }));
  movies.push_back(Movie("two_video_tracks", "Two Pictures.mov", "160x90 and 80x60 video tracks and a tone", kClip,
                         [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Picture(160, 90, 25, 1) + Picture(80, 60, 25, 1) + Tone(48000, 1) +
                                             "-map 0 -map 1 -map 2 " + kH264 + "-c:a aac",
                                         inPath);
                         }));
  movies.push_back(Movie("sound_only", "Sound Only.mov", "AAC without any picture", OddMovieFacts{0, 0, 25, 0, 1, 1},
                         [](const std::string&, const std::string& inPath) {
                           return Ffmpeg(Tone(48000, 1) + "-c:a aac", inPath);
                         }));

  // Not movies at all.
  movies.push_back(NotAMovie("text", "Notes.mov", "text named .mov", "These are notes about the shoot, not a movie.\n"));
  movies.push_back(NotAMovie("empty", "Empty.mov", "zero bytes", ""));
  movies.push_back(NotAMovie("random", "Noise.mov", "4 KiB of random bytes", RandomBytes(4096, 1100)));
  movies.push_back(NotAMovie("random_mp4", "Noise.mp4", "64 KiB of random bytes named .mp4", RandomBytes(65536, 37)));
  // A file type atom, then a movie atom that claims 4 KiB of random content.
  movies.push_back(NotAMovie("garbled_movie_atom", "Garbled.mov", "a file type atom and a movie atom of random bytes",
                             BigEndian32(20) + "ftypqt  " + BigEndian32(0x200) + "qt  " + BigEndian32(4096 + 8) +
                                 "moov" + RandomBytes(4096, 27)));

  // Cut short.
  for (const bool fastStart : {true, false}) {
    const std::string prefix = fastStart ? "cut_faststart_" : "cut_moov_last_";
    movies.push_back(Truncated(prefix + "header", fastStart, Cut::InHeader));
    movies.push_back(Truncated(prefix + "middle", fastStart, Cut::Middle));
    movies.push_back(Truncated(prefix + "before_end", fastStart, Cut::BeforeEnd));
  }
  return movies;
}

}  // namespace

const std::vector<OddMovie>& OddMovies() {
  static const std::vector<OddMovie> movies = MakeOddMovies();
  return movies;
}

const OddMovie& OddMovieNamed(const std::string& inName) {
  for (const OddMovie& movie : OddMovies()) {
    if (movie.name == inName) return movie;
  }
  throw std::out_of_range("no odd movie " + inName);
}

std::string WriteOddMovie(const std::string& inFolder, const OddMovie& inMovie, std::string* outPath) {
  *outPath = inFolder + "/" + inMovie.fileName;
  if (fs::exists(*outPath)) return "";
  std::string error = inMovie.make(inFolder, *outPath);
  if (!error.empty()) fs::remove(*outPath);
  return error;
}

}  // namespace tav::test
