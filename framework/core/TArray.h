// Ordered arrays of fixed-size items with 1-based indices.
//
// LArray keeps the items as raw bytes, the optional comparator and the list of live
// iterators; TArray<T> is the typed face over it. Items are copied bit for bit, so T must
// be trivially copyable (pointers, small records). Indices outside 1..count are ignored by
// every operation that takes one, except operator[], whose index must be valid.
//
// Iterators stay valid while the array changes under them: the array tells each live
// iterator about every insertion and removal, and detaches them all when it is destroyed.
// Range-for (begin/end) is plain pointer iteration and must not be used while removing.
#pragma once

#include <cassert>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "framework/core/LComparator.h"

using ArrayIndex = std::int32_t;

// The last index, and "all items" as a count.
inline constexpr ArrayIndex kIndexLast = 0x7FFFFFFF;

// Starting positions of an iterator.
inline constexpr ArrayIndex kFromStart = 0;
inline constexpr ArrayIndex kFromEnd = kIndexLast;

class LArrayIterator;

class LArray {
 public:
  // Orders or matches two items when no comparator is set; null means "compare bytes".
  using ItemOrder = int (*)(const void* inItemOne, const void* inItemTwo);
  using ItemMatch = bool (*)(const void* inItemOne, const void* inItemTwo);

  LArray(std::uint32_t inItemSize, ItemOrder inOrder, ItemMatch inMatch);
  // Copies take the items, a clone of the comparator and the sorting flag, never the
  // iterators; iterators of an array that is assigned to or moved from start over.
  LArray(const LArray& inOther);
  LArray(LArray&& ioOther) noexcept;
  LArray& operator=(const LArray& inOther);
  LArray& operator=(LArray&& ioOther) noexcept;
  ~LArray();

  ArrayIndex GetCount() const { return static_cast<ArrayIndex>(mItems.size() / mItemSize); }
  std::uint32_t GetItemSize() const { return mItemSize; }
  bool IsValidIndex(ArrayIndex inIndex) const { return inIndex >= 1 && inIndex <= GetCount(); }

  // Removes inCount items from inAtIndex on; a count running past the end (kIndexLast)
  // removes all from the index. An index outside 1..count removes nothing.
  void RemoveItemsAt(ArrayIndex inCount, ArrayIndex inAtIndex);
  void RemoveAllItemsAfter(ArrayIndex inIndex);
  void RemoveAllItems() { RemoveItemsAt(kIndexLast, 1); }
  // Exchanges two items; ignored when either index is invalid or the array keeps sorted.
  void SwapItems(ArrayIndex inIndexOne, ArrayIndex inIndexTwo);

  void SetComparator(std::unique_ptr<LComparator> inComparator);
  const LComparator* GetComparator() const { return mComparator.get(); }
  // Turning sorting on sorts at once; from then on every insertion goes to its ordered place.
  void SetKeepSorted(bool inKeepSorted);
  bool IsKeptSorted() const { return mKeepSorted; }
  // Stable. Live iterators keep their index, not their item.
  void Sort();

 protected:
  bool FetchRaw(ArrayIndex inIndex, void* outItem) const;
  void* ItemPtr(ArrayIndex inIndex) { return mItems.data() + ByteOffset(inIndex); }
  const void* ItemPtr(ArrayIndex inIndex) const { return mItems.data() + ByteOffset(inIndex); }
  void* Storage() { return mItems.data(); }
  const void* Storage() const { return mItems.data(); }
  ArrayIndex AddRaw(const void* inItem);
  void InsertRaw(ArrayIndex inCount, ArrayIndex inAtIndex, const void* inItem);
  void SetRaw(ArrayIndex inIndex, const void* inItem);
  ArrayIndex IndexOfRaw(const void* inItem) const;
  ArrayIndex IndexOfKeyRaw(const void* inKey) const;

 private:
  friend class LArrayIterator;

  std::size_t ByteOffset(ArrayIndex inIndex) const {
    return static_cast<std::size_t>(inIndex - 1) * mItemSize;
  }
  int Order(const void* inItemOne, const void* inItemTwo) const;
  bool Match(const void* inItemOne, const void* inItemTwo) const;
  ArrayIndex SortedPlaceFor(const void* inItem) const;
  void InsertCopies(ArrayIndex inCount, ArrayIndex inAtIndex, const void* inItem);
  void RestartIterators();

  void Attach(LArrayIterator* inIterator) const { mIterators.push_back(inIterator); }
  void Detach(LArrayIterator* inIterator) const;

  std::uint32_t mItemSize;
  ItemOrder mOrder;
  ItemMatch mMatch;
  std::vector<std::byte> mItems;
  std::unique_ptr<LComparator> mComparator;
  bool mKeepSorted = false;
  mutable std::vector<LArrayIterator*> mIterators;
};

// A cursor over an LArray. It sits either on an item (the one last returned) or in the gap
// before an item; Next returns the item after it, Previous the item before it. Removing
// the current item leaves the cursor in the gap where it was, so nothing is skipped; items
// inserted at or after the cursor are visited by Next.
class LArrayIterator {
 public:
  static constexpr ArrayIndex kFromStart = ::kFromStart;
  static constexpr ArrayIndex kFromEnd = ::kFromEnd;

  // kFromStart: Next returns item 1. kFromEnd: Previous returns the last item. Any other
  // index i: Next returns item i, Previous item i - 1.
  explicit LArrayIterator(const LArray& inArray, ArrayIndex inPosition = kFromStart);
  LArrayIterator(const LArrayIterator& inOther);
  LArrayIterator& operator=(const LArrayIterator& inOther);
  ~LArrayIterator();

  void ResetTo(ArrayIndex inPosition);
  // The index of the item last returned, or 0 when there is none (not started, removed,
  // or the array is gone).
  ArrayIndex GetCurrentIndex() const { return mArray != nullptr && mOnItem ? mPosition : 0; }

 protected:
  bool NextRaw(void* outItem);
  bool PreviousRaw(void* outItem);

 private:
  friend class LArray;

  void ItemsInserted(ArrayIndex inAtIndex, ArrayIndex inCount);
  void ItemsRemoved(ArrayIndex inAtIndex, ArrayIndex inCount);
  void ArrayGone() { mArray = nullptr; }

  const LArray* mArray;
  ArrayIndex mPosition = 1;  // on the item at mPosition, or in the gap before it
  bool mOnItem = false;
};

template <class T>
class TArray : public LArray {
  static_assert(std::is_trivially_copyable_v<T>, "TArray copies its items bit for bit");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  TArray() : LArray(sizeof(T), DefaultOrder(), DefaultMatch()) {}
  explicit TArray(std::unique_ptr<LComparator> inComparator, bool inKeepSorted = false) : TArray() {
    SetComparator(std::move(inComparator));
    SetKeepSorted(inKeepSorted);
  }

  // False, and outItem untouched, outside 1..count.
  bool FetchItemAt(ArrayIndex inIndex, T& outItem) const { return FetchRaw(inIndex, &outItem); }
  T& operator[](ArrayIndex inIndex) {
    assert(IsValidIndex(inIndex));
    return *static_cast<T*>(ItemPtr(inIndex));
  }
  const T& operator[](ArrayIndex inIndex) const {
    assert(IsValidIndex(inIndex));
    return *static_cast<const T*>(ItemPtr(inIndex));
  }

  // Appends, or inserts in order when the array keeps sorted; returns the item's index.
  ArrayIndex AddItem(const T& inItem) { return AddRaw(&inItem); }
  // inCount copies of inItem at inAtIndex; an index past the end appends. In a sorted array
  // the copies go to their ordered place instead.
  void InsertItemsAt(ArrayIndex inCount, ArrayIndex inAtIndex, const T& inItem) {
    InsertRaw(inCount, inAtIndex, &inItem);
  }
  // Replaces the item; in a sorted array it moves to its ordered place if need be.
  void SetItemAt(ArrayIndex inIndex, const T& inItem) { SetRaw(inIndex, &inItem); }
  // Removes the first item equal to inItem, if any.
  void Remove(const T& inItem) {
    if (const ArrayIndex index = FetchIndexOf(inItem); index != 0) RemoveItemsAt(1, index);
  }

  // Index of the first equal item (the comparator's IsEqualTo when one is set, else ==),
  // 0 when absent.
  ArrayIndex FetchIndexOf(const T& inItem) const { return IndexOfRaw(&inItem); }
  bool ContainsItem(const T& inItem) const { return FetchIndexOf(inItem) != 0; }
  // Index of the first item the comparator finds equal to the key, 0 when absent.
  ArrayIndex FetchIndexOfKey(const void* inKey) const { return IndexOfKeyRaw(inKey); }

  T* begin() { return static_cast<T*>(Storage()); }
  T* end() { return begin() + GetCount(); }
  const T* begin() const { return static_cast<const T*>(Storage()); }
  const T* end() const { return begin() + GetCount(); }

 private:
  static ItemOrder DefaultOrder() {
    if constexpr (std::totally_ordered<T>) {
      return [](const void* inOne, const void* inTwo) -> int {
        const T& one = *static_cast<const T*>(inOne);
        const T& two = *static_cast<const T*>(inTwo);
        if (std::less<T>{}(one, two)) return -1;
        return std::less<T>{}(two, one) ? 1 : 0;
      };
    } else {
      return nullptr;
    }
  }
  static ItemMatch DefaultMatch() {
    if constexpr (std::equality_comparable<T>) {
      return [](const void* inOne, const void* inTwo) -> bool {
        return *static_cast<const T*>(inOne) == *static_cast<const T*>(inTwo);
      };
    } else {
      return nullptr;
    }
  }
};

template <class T>
class TArrayIterator : public LArrayIterator {
 public:
  explicit TArrayIterator(const TArray<T>& inArray, ArrayIndex inPosition = kFromStart)
      : LArrayIterator(inArray, inPosition) {}

  bool Next(T& outItem) { return NextRaw(&outItem); }
  bool Previous(T& outItem) { return PreviousRaw(&outItem); }
};
