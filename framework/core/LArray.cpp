#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

#include "framework/core/LException.h"
#include "framework/core/TArray.h"
#include "tav/Errors.h"

namespace {

// A request for more items than memory or an index can hold ends as the platform's
// "memory full", which the program's handlers know, not as a stray standard exception.
template <class F>
void GrowOrThrow(F&& inGrow) {
  try {
    inGrow();
  } catch (const std::bad_alloc&) {
    ThrowOSErr(tav::err::kMemoryFull);
  } catch (const std::length_error&) {
    ThrowOSErr(tav::err::kMemoryFull);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LArray

LArray::LArray(std::uint32_t inItemSize, ItemOrder inOrder, ItemMatch inMatch)
    : mItemSize(inItemSize), mOrder(inOrder), mMatch(inMatch) {
  assert(inItemSize > 0);
}

LArray::LArray(const LArray& inOther)
    : mItemSize(inOther.mItemSize),
      mOrder(inOther.mOrder),
      mMatch(inOther.mMatch),
      mItems(inOther.mItems),
      mComparator(inOther.mComparator ? inOther.mComparator->Clone() : nullptr),
      mKeepSorted(inOther.mKeepSorted) {}

LArray::LArray(LArray&& ioOther) noexcept
    : mItemSize(ioOther.mItemSize),
      mOrder(ioOther.mOrder),
      mMatch(ioOther.mMatch),
      mItems(std::move(ioOther.mItems)),
      mComparator(std::move(ioOther.mComparator)),
      mKeepSorted(ioOther.mKeepSorted) {
  ioOther.mItems.clear();
  ioOther.RestartIterators();
}

LArray& LArray::operator=(const LArray& inOther) {
  if (this != &inOther) {
    assert(mItemSize == inOther.mItemSize);
    mItems = inOther.mItems;
    mComparator = inOther.mComparator ? inOther.mComparator->Clone() : nullptr;
    mKeepSorted = inOther.mKeepSorted;
    RestartIterators();
  }
  return *this;
}

LArray& LArray::operator=(LArray&& ioOther) noexcept {
  if (this != &ioOther) {
    assert(mItemSize == ioOther.mItemSize);
    mItems = std::move(ioOther.mItems);
    mComparator = std::move(ioOther.mComparator);
    mKeepSorted = ioOther.mKeepSorted;
    ioOther.mItems.clear();
    RestartIterators();
    ioOther.RestartIterators();
  }
  return *this;
}

LArray::~LArray() {
  for (LArrayIterator* iterator : mIterators) iterator->ArrayGone();
}

bool LArray::FetchRaw(ArrayIndex inIndex, void* outItem) const {
  if (!IsValidIndex(inIndex)) return false;
  std::memcpy(outItem, ItemPtr(inIndex), mItemSize);
  return true;
}

int LArray::Order(const void* inItemOne, const void* inItemTwo) const {
  if (mComparator) return mComparator->Compare(inItemOne, inItemTwo, mItemSize, mItemSize);
  if (mOrder) return mOrder(inItemOne, inItemTwo);
  return LComparator().Compare(inItemOne, inItemTwo, mItemSize, mItemSize);
}

bool LArray::Match(const void* inItemOne, const void* inItemTwo) const {
  if (mComparator) return mComparator->IsEqualTo(inItemOne, inItemTwo, mItemSize, mItemSize);
  if (mMatch) return mMatch(inItemOne, inItemTwo);
  return std::memcmp(inItemOne, inItemTwo, mItemSize) == 0;
}

// After the last item that does not sort after inItem, so equal items keep their order.
ArrayIndex LArray::SortedPlaceFor(const void* inItem) const {
  ArrayIndex low = 1;
  ArrayIndex high = GetCount() + 1;
  while (low < high) {
    const ArrayIndex middle = low + (high - low) / 2;
    if (Order(inItem, ItemPtr(middle)) < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

void LArray::InsertCopies(ArrayIndex inCount, ArrayIndex inAtIndex, const void* inItem) {
  // The item may live inside this array; copy it before the storage moves.
  std::vector<std::byte> item(static_cast<const std::byte*>(inItem),
                              static_cast<const std::byte*>(inItem) + mItemSize);
  GrowOrThrow([&] {
    if (static_cast<std::size_t>(GetCount()) + static_cast<std::size_t>(inCount) >
        static_cast<std::size_t>(kIndexLast)) {
      throw std::length_error("array index range");
    }
    const auto at = mItems.begin() + static_cast<std::ptrdiff_t>(ByteOffset(inAtIndex));
    const auto bytes = static_cast<std::size_t>(inCount) * mItemSize;
    auto inserted = mItems.insert(at, bytes, std::byte{0});
    for (ArrayIndex i = 0; i < inCount; ++i, inserted += mItemSize) {
      std::copy(item.begin(), item.end(), inserted);
    }
  });
  for (LArrayIterator* iterator : mIterators) iterator->ItemsInserted(inAtIndex, inCount);
}

ArrayIndex LArray::AddRaw(const void* inItem) {
  const ArrayIndex at = mKeepSorted ? SortedPlaceFor(inItem) : GetCount() + 1;
  InsertCopies(1, at, inItem);
  return at;
}

void LArray::InsertRaw(ArrayIndex inCount, ArrayIndex inAtIndex, const void* inItem) {
  if (inCount <= 0) return;
  ArrayIndex at = std::clamp(inAtIndex, ArrayIndex{1}, GetCount() + 1);
  if (mKeepSorted) at = SortedPlaceFor(inItem);
  InsertCopies(inCount, at, inItem);
}

void LArray::SetRaw(ArrayIndex inIndex, const void* inItem) {
  if (!IsValidIndex(inIndex)) return;
  if (mKeepSorted) {
    const bool afterPrevious = inIndex == 1 || Order(ItemPtr(inIndex - 1), inItem) <= 0;
    const bool beforeNext = inIndex == GetCount() || Order(inItem, ItemPtr(inIndex + 1)) <= 0;
    if (!afterPrevious || !beforeNext) {
      std::vector<std::byte> item(static_cast<const std::byte*>(inItem),
                                  static_cast<const std::byte*>(inItem) + mItemSize);
      RemoveItemsAt(1, inIndex);
      AddRaw(item.data());
      return;
    }
  }
  std::memmove(ItemPtr(inIndex), inItem, mItemSize);
}

void LArray::RemoveItemsAt(ArrayIndex inCount, ArrayIndex inAtIndex) {
  if (inCount <= 0 || !IsValidIndex(inAtIndex)) return;
  const ArrayIndex count = std::min(inCount, GetCount() - inAtIndex + 1);
  const auto first = mItems.begin() + static_cast<std::ptrdiff_t>(ByteOffset(inAtIndex));
  mItems.erase(first, first + static_cast<std::ptrdiff_t>(count) * mItemSize);
  for (LArrayIterator* iterator : mIterators) iterator->ItemsRemoved(inAtIndex, count);
}

void LArray::RemoveAllItemsAfter(ArrayIndex inIndex) {
  RemoveItemsAt(kIndexLast, std::max(inIndex, ArrayIndex{0}) + 1);
}

ArrayIndex LArray::IndexOfRaw(const void* inItem) const {
  for (ArrayIndex i = 1; i <= GetCount(); ++i) {
    if (Match(ItemPtr(i), inItem)) return i;
  }
  return 0;
}

ArrayIndex LArray::IndexOfKeyRaw(const void* inKey) const {
  const LComparator bytes;
  const LComparator& comparator = mComparator ? *mComparator : bytes;
  for (ArrayIndex i = 1; i <= GetCount(); ++i) {
    if (comparator.IsEqualToKey(ItemPtr(i), mItemSize, inKey)) return i;
  }
  return 0;
}

void LArray::SwapItems(ArrayIndex inIndexOne, ArrayIndex inIndexTwo) {
  if (mKeepSorted || !IsValidIndex(inIndexOne) || !IsValidIndex(inIndexTwo) || inIndexOne == inIndexTwo) {
    return;
  }
  std::swap_ranges(mItems.begin() + static_cast<std::ptrdiff_t>(ByteOffset(inIndexOne)),
                   mItems.begin() + static_cast<std::ptrdiff_t>(ByteOffset(inIndexOne + 1)),
                   mItems.begin() + static_cast<std::ptrdiff_t>(ByteOffset(inIndexTwo)));
}

void LArray::SetComparator(std::unique_ptr<LComparator> inComparator) {
  mComparator = std::move(inComparator);
  if (mKeepSorted) Sort();
}

void LArray::SetKeepSorted(bool inKeepSorted) {
  if (inKeepSorted && !mKeepSorted) {
    mKeepSorted = true;
    Sort();
  }
  mKeepSorted = inKeepSorted;
}

void LArray::Sort() {
  const ArrayIndex count = GetCount();
  if (count < 2) return;
  std::vector<ArrayIndex> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), ArrayIndex{1});
  std::stable_sort(order.begin(), order.end(),
                   [this](ArrayIndex inOne, ArrayIndex inTwo) { return Order(ItemPtr(inOne), ItemPtr(inTwo)) < 0; });
  std::vector<std::byte> sorted;
  GrowOrThrow([&] { sorted.reserve(mItems.size()); });
  for (ArrayIndex index : order) {
    const auto* item = static_cast<const std::byte*>(ItemPtr(index));
    sorted.insert(sorted.end(), item, item + mItemSize);
  }
  mItems.swap(sorted);
}

void LArray::RestartIterators() {
  for (LArrayIterator* iterator : mIterators) iterator->ResetTo(kFromStart);
}

void LArray::Detach(LArrayIterator* inIterator) const {
  std::erase(mIterators, inIterator);
}

// ---------------------------------------------------------------------------------------------
// LArrayIterator

LArrayIterator::LArrayIterator(const LArray& inArray, ArrayIndex inPosition) : mArray(&inArray) {
  mArray->Attach(this);
  ResetTo(inPosition);
}

LArrayIterator::LArrayIterator(const LArrayIterator& inOther)
    : mArray(inOther.mArray), mPosition(inOther.mPosition), mOnItem(inOther.mOnItem) {
  if (mArray != nullptr) mArray->Attach(this);
}

LArrayIterator& LArrayIterator::operator=(const LArrayIterator& inOther) {
  if (this != &inOther) {
    if (mArray != nullptr) mArray->Detach(this);
    mArray = inOther.mArray;
    mPosition = inOther.mPosition;
    mOnItem = inOther.mOnItem;
    if (mArray != nullptr) mArray->Attach(this);
  }
  return *this;
}

LArrayIterator::~LArrayIterator() {
  if (mArray != nullptr) mArray->Detach(this);
}

void LArrayIterator::ResetTo(ArrayIndex inPosition) {
  mOnItem = false;
  const ArrayIndex count = mArray != nullptr ? mArray->GetCount() : 0;
  if (inPosition == kFromEnd || inPosition > count) {
    mPosition = count + 1;
  } else {
    mPosition = std::max(inPosition, ArrayIndex{1});
  }
}

bool LArrayIterator::NextRaw(void* outItem) {
  if (mArray == nullptr) return false;
  const ArrayIndex next = mOnItem ? mPosition + 1 : mPosition;
  if (!mArray->FetchRaw(next, outItem)) {
    // Park after the last item so items appended later are still visited.
    mPosition = mArray->GetCount() + 1;
    mOnItem = false;
    return false;
  }
  mPosition = next;
  mOnItem = true;
  return true;
}

bool LArrayIterator::PreviousRaw(void* outItem) {
  if (mArray == nullptr) return false;
  const ArrayIndex previous = mPosition - 1;
  if (!mArray->FetchRaw(previous, outItem)) {
    mPosition = 1;
    mOnItem = false;
    return false;
  }
  mPosition = previous;
  mOnItem = true;
  return true;
}

void LArrayIterator::ItemsInserted(ArrayIndex inAtIndex, ArrayIndex inCount) {
  // Items inserted at the gap come after it; items inserted at the current item push it on.
  if (mPosition > inAtIndex || (mOnItem && mPosition == inAtIndex)) mPosition += inCount;
}

void LArrayIterator::ItemsRemoved(ArrayIndex inAtIndex, ArrayIndex inCount) {
  const ArrayIndex afterRemoved = inAtIndex + inCount;
  if (mPosition >= afterRemoved) {
    mPosition -= inCount;
  } else if (mPosition >= inAtIndex) {
    // The current item, or the one the gap came before, is gone: the gap is now before
    // the first item that followed the removed ones.
    if (mOnItem || mPosition > inAtIndex) {
      mPosition = inAtIndex;
      mOnItem = false;
    }
  }
}
