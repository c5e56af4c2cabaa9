// An owner for one media-library object that a single operation releases: movies, offscreen
// pictures, sequences, time bases, importers. It releases what it holds when it goes, like
// std::unique_ptr, and works for integer handles (a sequence id) as well as pointers; the
// empty value is T{}. release() hands the object on to a new owner.
#pragma once

#include <utility>

namespace tav {

template <class T, auto Release>
class TOwned {
 public:
  TOwned() = default;
  explicit TOwned(T inObject) : mObject(inObject) {}
  ~TOwned() { reset(); }
  TOwned(TOwned&& ioOther) noexcept : mObject(ioOther.release()) {}
  TOwned& operator=(TOwned&& ioOther) noexcept {
    if (this != &ioOther) reset(ioOther.release());
    return *this;
  }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;

  T get() const { return mObject; }
  // Where the object is held, for those that read it later through its address; valid while
  // the owner lives, and it then names whatever the owner holds.
  const T* address() const { return &mObject; }
  explicit operator bool() const { return mObject != T{}; }
  T release() { return std::exchange(mObject, T{}); }
  void reset(T inObject = T{}) {
    const T old = std::exchange(mObject, inObject);
    if (old != T{}) Release(old);
  }
  // For operations that answer the object through an out parameter; releases what was held.
  T* out() {
    reset();
    return &mObject;
  }

 private:
  T mObject{};
};

}  // namespace tav
