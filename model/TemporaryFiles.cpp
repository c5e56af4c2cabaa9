#include "model/TemporaryFiles.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"

namespace {

constexpr int kSlotCount = 32;
constexpr int kNameAttempts = 64;
constexpr std::size_t kPathCapacity = tav::client::kMaxFileNameLength + 1;
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may run on any thread at any moment: it reads only slots marked live, whose
// path was written before the mark.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathCapacity] = {};
};
std::array<Slot, kSlotCount> gSlots;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");

extern "C" void RemoveTemporariesAndEnd(int inSignal) {
  const int savedErrno = errno;
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
  }
  // The signal is blocked while its handler runs: raised again with the default action, it
  // ends the process as soon as the handler returns.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(inSignal, &byDefault, nullptr);
  raise(inSignal);
  errno = savedErrno;
}

// Only signals that would end the process anyway get the handler: one that is ignored, or
// that somebody else handles, is left as it is.
void InstallHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int signal : kCleanupSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction cleanup {};
      cleanup.sa_handler = RemoveTemporariesAndEnd;
      sigemptyset(&cleanup.sa_mask);
      for (int other : kCleanupSignals) sigaddset(&cleanup.sa_mask, other);
      sigaction(signal, &cleanup, nullptr);
    }
  });
}

int Register(const std::string& inPath) {
  if (inPath.size() >= kPathCapacity) return -1;
  InstallHandlers();
  for (int index = 0; index < kSlotCount; ++index) {
    int expected = kFree;
    if (!gSlots[index].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
    std::memcpy(gSlots[index].path, inPath.c_str(), inPath.size() + 1);
    gSlots[index].state.store(kLive, std::memory_order_release);
    return index;
  }
  return -1;
}

void Forget(int inSlot) {
  if (inSlot >= 0 && inSlot < kSlotCount) gSlots[inSlot].state.store(kFree, std::memory_order_release);
}

std::string RandomLetters() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string letters(6, ' ');
  for (char& letter : letters) letter = kAlphabet[pick(generator)];
  return letters;
}

// A slot that stands for "created, but nothing to unlink on a signal" when every slot is
// taken; the file is still removed by Remove.
constexpr int kUnguarded = kSlotCount;

}  // namespace

tav::OSErr TemporaryFile::Create(const std::string& inSibling, const std::string& inPattern) {
  Remove();
  const auto slash = inSibling.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : inSibling.substr(0, slash + 1);
  const auto dot = inPattern.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? inPattern : inPattern.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : inPattern.substr(dot);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = folder + stem + "-" + RandomLetters() + extension;
    tav::FSSpec spec;
    if (!tav::client::SetSpecName(path, spec.name)) return tav::err::kBadName;
    // Made with O_EXCL: a name somebody else holds answers kDuplicateFile and we draw again.
    const tav::OSErr created = tav::FSpCreate(&spec, 0, 0, 0);
    if (created == tav::err::kDuplicateFile) continue;
    if (created != tav::err::kNoErr) return created;
    mSpec = spec;
    const int slot = Register(path);
    mSlot = slot >= 0 ? slot : kUnguarded;
    return tav::err::kNoErr;
  }
  return tav::err::kDuplicateFile;
}

void TemporaryFile::Remove() {
  if (mSlot < 0) return;
  // Deleted first: a signal in between finds nothing to unlink rather than a file it misses.
  tav::FSpDelete(&mSpec);
  Forget(mSlot);
  mSlot = -1;
  mSpec = tav::FSSpec{};
}
