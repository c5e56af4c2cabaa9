#include "platform/client/PlatformBinding.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "tav/Errors.h"

namespace tav::client {
namespace {

std::int32_t FallbackComponentWithStorage(void*, Selector, CallFrame*) { return err::kNotInitialized; }
std::int32_t FallbackComponent(Selector, CallFrame*) { return err::kNotInitialized; }
std::int32_t FallbackDispatcher(Selector, CallFrame*) { return err::kNotInitialized; }

using LazyBinder = std::int32_t (*)();

struct BindingState {
  std::mutex initTermMutex;  // serialises initialise and terminate in the process
  std::atomic<void*> library{nullptr};  // read by the re-binder outside the mutex
  int referenceCount = 0;
  std::string libraryPath;
  std::atomic<ComponentStorageEntry> componentWithStorage{&FallbackComponentWithStorage};
  std::atomic<ComponentEntry> component{&FallbackComponent};
  std::atomic<DispatcherEntry> dispatcher{&FallbackDispatcher};
  std::atomic<LazyBinder> lazyBinder{nullptr};
};

BindingState& State() {
  static BindingState state;
  return state;
}

std::string ProgramFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

std::string DefaultLibraryPath() {
  const std::string folder = ProgramFolder();
  const std::filesystem::path beside = std::filesystem::path(folder) / kMediaLibraryName;
  if (std::filesystem::exists(beside)) return beside.string();
  return (std::filesystem::path(folder) / ".." / "lib" / "tavrel" / kMediaLibraryName).lexically_normal().string();
}

// Called with the mutex held.
std::string ConfiguredLibraryPath() {
  const std::string& path = State().libraryPath;
  return path.empty() ? DefaultLibraryPath() : path;
}

// A library of that name already in the process is loaded again by its own full path.
void* LoadLibrary(const std::string& inPath) {
  const std::string name = std::filesystem::path(inPath).filename().string();
  if (void* loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    link_map* map = nullptr;
    std::string loadedPath;
    if (dlinfo(loaded, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) loadedPath = map->l_name;
    dlclose(loaded);
    if (!loadedPath.empty()) return dlopen(loadedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return dlopen(inPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

struct EntryPoints {
  ComponentStorageEntry componentWithStorage = nullptr;
  ComponentEntry component = nullptr;
  DispatcherEntry dispatcher = nullptr;
};

// Looks the three up in their fixed order; false when any is missing.
bool LookUpEntryPoints(void* inLibrary, EntryPoints& outEntries) {
  void* found[3] = {};
  for (int i = 0; i < 3; ++i) {
    found[i] = inLibrary ? dlsym(inLibrary, kEntryPointNames[i]) : nullptr;
    if (!found[i]) return false;
  }
  outEntries.componentWithStorage = reinterpret_cast<ComponentStorageEntry>(found[0]);
  outEntries.component = reinterpret_cast<ComponentEntry>(found[1]);
  outEntries.dispatcher = reinterpret_cast<DispatcherEntry>(found[2]);
  return true;
}

void Install(const EntryPoints& inEntries) {
  BindingState& state = State();
  state.componentWithStorage = inEntries.componentWithStorage;
  state.component = inEntries.component;
  state.dispatcher = inEntries.dispatcher;
}

std::int32_t RebindEntryPoints() {
  EntryPoints entries;
  if (!LookUpEntryPoints(State().library, entries)) return err::kCantFindEntryPoint;
  Install(entries);
  State().lazyBinder = nullptr;
  return err::kNoErr;
}

void InstallFallbacks() {
  BindingState& state = State();
  state.componentWithStorage = &FallbackComponentWithStorage;
  state.component = &FallbackComponent;
  state.dispatcher = &FallbackDispatcher;
  state.lazyBinder = &RebindEntryPoints;
}

// Calls one library operation straight through the freshly found dispatcher.
template <class Result, class... Parameters>
std::int32_t CallLibrary(DispatcherEntry inDispatcher, Selector inSelector, Result* outResult,
                         Parameters... inArguments) {
  std::tuple<Parameters...> arguments{inArguments...};
  CallFrame frame{&arguments, outResult};
  return inDispatcher(inSelector, &frame);
}

constexpr Selector kInitializeSelector = MakeSelector(0, 1);
constexpr Selector kTerminateSelector = MakeSelector(0, 2);

}  // namespace

OSErr PlatformBinding::Initialize(std::int32_t inFlags) {
  BindingState& state = State();
  std::lock_guard lock(state.initTermMutex);
  if (state.referenceCount > 0) {
    ++state.referenceCount;
    return err::kNoErr;
  }
  OSErr result = err::kNoErr;
  EntryPoints entries;
  state.library = LoadLibrary(ConfiguredLibraryPath());
  if (!state.library) {
    result = err::kCantLoadLibrary;
  } else if (!LookUpEntryPoints(state.library, entries)) {
    result = err::kCantFindEntryPoint;
  } else {
    state.lazyBinder = nullptr;
    Install(entries);
    OSErr initError = err::kNoErr;
    const std::int32_t status = CallLibrary(entries.dispatcher, kInitializeSelector, &initError, inFlags);
    result = status != 0 ? OSErr(status) : initError;
  }
  if (result == err::kNoErr) {
    ++state.referenceCount;
  } else {
    if (state.library) dlclose(state.library);
    state.library = nullptr;
    InstallFallbacks();
  }
  return result;
}

void PlatformBinding::Terminate() {
  BindingState& state = State();
  std::lock_guard lock(state.initTermMutex);
  if (state.referenceCount <= 0) {
    state.referenceCount = 0;
    return;
  }
  if (--state.referenceCount > 0) return;
  CallLibrary<void>(state.dispatcher.load(), kTerminateSelector, nullptr);
  InstallFallbacks();
  if (state.library) dlclose(state.library);
  state.library = nullptr;
}

std::int32_t PlatformBinding::Dispatch(Selector inSelector, CallFrame* ioFrame) {
  BindingState& state = State();
  if (LazyBinder binder = state.lazyBinder.load()) binder();
  if ((inSelector >> 16) >= kFirstComponentGroup) return state.component.load()(inSelector, ioFrame);
  return state.dispatcher.load()(inSelector, ioFrame);
}

void PlatformBinding::SetLibraryPath(const std::string& inPath) {
  std::lock_guard lock(State().initTermMutex);
  State().libraryPath = inPath;
}

std::string PlatformBinding::LibraryPath() {
  std::lock_guard lock(State().initTermMutex);
  return ConfiguredLibraryPath();
}

int PlatformBinding::ReferenceCount() {
  std::lock_guard lock(State().initTermMutex);
  return State().referenceCount;
}

bool PlatformBinding::IsBound() {
  std::lock_guard lock(State().initTermMutex);
  return State().library != nullptr;
}

}  // namespace tav::client
