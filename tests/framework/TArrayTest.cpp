#include "framework/core/TArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/LComparator.h"
#include "framework/core/LException.h"
#include "tav/Types.h"

namespace {

TArray<int> Make(std::initializer_list<int> inItems) {
  TArray<int> array;
  for (int item : inItems) array.AddItem(item);
  return array;
}

std::vector<int> Items(const TArray<int>& inArray) { return {inArray.begin(), inArray.end()}; }

// Orders ints by their absolute value, so equal keys with different items show stability.
class AbsoluteComparator : public LComparator {
 public:
  std::int32_t Compare(const void* inOne, const void* inTwo, std::uint32_t, std::uint32_t) const override {
    const int one = std::abs(*static_cast<const int*>(inOne));
    const int two = std::abs(*static_cast<const int*>(inTwo));
    return one < two ? -1 : (one > two ? 1 : 0);
  }
  std::unique_ptr<LComparator> Clone() const override { return std::make_unique<AbsoluteComparator>(*this); }
};

// --- Fetching and editing ---------------------------------------------------------------------

TEST(TArray, FetchIsOneBasedAndRefusesIndicesOutsideTheItems) {
  const TArray<int> array = Make({10, 20, 30});
  int item = -1;
  EXPECT_TRUE(array.FetchItemAt(1, item));
  EXPECT_EQ(item, 10);
  EXPECT_TRUE(array.FetchItemAt(3, item));
  EXPECT_EQ(item, 30);
  for (ArrayIndex bad : {0, -1, 4, kIndexLast}) {
    item = -1;
    EXPECT_FALSE(array.FetchItemAt(bad, item)) << bad;
    EXPECT_EQ(item, -1) << "untouched for " << bad;
  }
}

TEST(TArray, InsertRemoveAndSetFollowTheirIndices) {
  struct Case {
    const char* name;
    void (*edit)(TArray<int>&);
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"insert in the middle", [](TArray<int>& a) { a.InsertItemsAt(2, 2, 7); }, {1, 7, 7, 2, 3}},
      {"insert past the end appends", [](TArray<int>& a) { a.InsertItemsAt(1, 99, 7); }, {1, 2, 3, 7}},
      {"insert before the first", [](TArray<int>& a) { a.InsertItemsAt(1, 0, 7); }, {7, 1, 2, 3}},
      {"insert no items", [](TArray<int>& a) { a.InsertItemsAt(0, 1, 7); }, {1, 2, 3}},
      {"remove one", [](TArray<int>& a) { a.RemoveItemsAt(1, 2); }, {1, 3}},
      {"remove all from an index", [](TArray<int>& a) { a.RemoveItemsAt(kIndexLast, 2); }, {1}},
      {"remove all", [](TArray<int>& a) { a.RemoveItemsAt(kIndexLast, 1); }, {}},
      {"remove a count past the end", [](TArray<int>& a) { a.RemoveItemsAt(5, 3); }, {1, 2}},
      {"remove at index 0 is ignored", [](TArray<int>& a) { a.RemoveItemsAt(1, 0); }, {1, 2, 3}},
      {"remove past the end is ignored", [](TArray<int>& a) { a.RemoveItemsAt(1, 4); }, {1, 2, 3}},
      {"remove a negative count is ignored", [](TArray<int>& a) { a.RemoveItemsAt(-1, 1); }, {1, 2, 3}},
      {"remove all after", [](TArray<int>& a) { a.RemoveAllItemsAfter(1); }, {1}},
      {"remove all after the last", [](TArray<int>& a) { a.RemoveAllItemsAfter(3); }, {1, 2, 3}},
      {"remove all after 0", [](TArray<int>& a) { a.RemoveAllItemsAfter(0); }, {}},
      {"remove an item by value", [](TArray<int>& a) { a.Remove(2); }, {1, 3}},
      {"remove an absent value", [](TArray<int>& a) { a.Remove(9); }, {1, 2, 3}},
      {"set", [](TArray<int>& a) { a.SetItemAt(3, 9); }, {1, 2, 9}},
      {"set out of range is ignored", [](TArray<int>& a) { a.SetItemAt(4, 9); }, {1, 2, 3}},
      {"swap", [](TArray<int>& a) { a.SwapItems(1, 3); }, {3, 2, 1}},
      {"swap out of range is ignored", [](TArray<int>& a) { a.SwapItems(1, 4); }, {1, 2, 3}},
      {"insert a copy of an own item", [](TArray<int>& a) { a.InsertItemsAt(3, 1, a[3]); }, {3, 3, 3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TArray<int> array = Make({1, 2, 3});
    c.edit(array);
    EXPECT_EQ(Items(array), c.expected);
    EXPECT_EQ(array.GetCount(), static_cast<ArrayIndex>(c.expected.size()));
  }
}

TEST(TArray, FindsItemsByEqualityOrByTheComparator) {
  TArray<int> plain = Make({5, -3, 5});
  EXPECT_EQ(plain.FetchIndexOf(5), 1);
  EXPECT_EQ(plain.FetchIndexOf(-3), 2);
  EXPECT_EQ(plain.FetchIndexOf(3), 0);
  EXPECT_FALSE(plain.ContainsItem(3));

  plain.SetComparator(std::make_unique<AbsoluteComparator>());
  EXPECT_EQ(plain.FetchIndexOf(3), 2) << "3 matches -3 by absolute value";
  EXPECT_TRUE(plain.ContainsItem(-5));
  plain.Remove(-5);
  EXPECT_EQ(Items(plain), (std::vector<int>{-3, 5}));
}

TEST(TArray, CopiesAreIndependentAndKeepTheComparator) {
  TArray<int> original(std::make_unique<AbsoluteComparator>(), true);
  original.AddItem(-4);
  original.AddItem(2);
  TArray<int> copy = original;
  copy.AddItem(-3);
  EXPECT_EQ(Items(original), (std::vector<int>{2, -4}));
  EXPECT_EQ(Items(copy), (std::vector<int>{2, -3, -4}));
}

TEST(TArray, AnImpossibleSizeFailsAsMemoryFull) {
  TArray<std::int64_t> array;
  array.AddItem(1);
  try {
    array.InsertItemsAt(kIndexLast, 1, 0);
    FAIL() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -108);
  }
  EXPECT_EQ(array.GetCount(), 1);
}

// --- Sorting ----------------------------------------------------------------------------------

TEST(TArray, SortIsStableUnderTheComparator) {
  TArray<int> array = Make({3, -1, 2, 1, -3, -2});
  array.SetComparator(std::make_unique<AbsoluteComparator>());
  array.Sort();
  EXPECT_EQ(Items(array), (std::vector<int>{-1, 1, 2, -2, 3, -3}));
}

TEST(TArray, SortWithoutComparatorUsesTheItemsOrder) {
  // Little-endian bytes would put 256 before 1; the items' own < must decide.
  TArray<int> array = Make({256, 1, -5});
  array.Sort();
  EXPECT_EQ(Items(array), (std::vector<int>{-5, 1, 256}));
}

TEST(TArray, AKeptSortedArrayPlacesEveryNewItem) {
  TArray<int> array = Make({5, 1, 3});
  array.SetKeepSorted(true);
  EXPECT_EQ(Items(array), (std::vector<int>{1, 3, 5})) << "sorted when turned on";
  EXPECT_EQ(array.AddItem(4), 3);
  EXPECT_EQ(array.AddItem(0), 1);
  array.InsertItemsAt(1, 1, 9);  // the index gives way to the order
  array.SetItemAt(1, 6);         // moves to its place
  array.SwapItems(1, 2);         // would break the order: ignored
  EXPECT_EQ(Items(array), (std::vector<int>{1, 3, 4, 5, 6, 9}));
}

// --- Iteration while the array changes ----------------------------------------------------------

struct IterationCase {
  const char* name;
  int editAt;  // the item whose visit triggers the edit
  void (*edit)(TArray<int>&, ArrayIndex inCurrent);
  std::vector<int> visited;
  std::vector<int> remaining;
};

TEST(TArrayIterator, VisitsEveryRemainingItemWhileItemsAreRemovedOrInserted) {
  const IterationCase cases[] = {
      {"remove the current item", 3, [](TArray<int>& a, ArrayIndex i) { a.RemoveItemsAt(1, i); },
       {1, 2, 3, 4, 5}, {1, 2, 4, 5}},
      {"remove an earlier item", 3, [](TArray<int>& a, ArrayIndex) { a.RemoveItemsAt(1, 1); },
       {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
      {"remove a later item", 3, [](TArray<int>& a, ArrayIndex) { a.RemoveItemsAt(1, 4); },
       {1, 2, 3, 5}, {1, 2, 3, 5}},
      {"remove the current and all before it", 3, [](TArray<int>& a, ArrayIndex i) { a.RemoveItemsAt(i, 1); },
       {1, 2, 3, 4, 5}, {4, 5}},
      {"remove all from the current", 3, [](TArray<int>& a, ArrayIndex i) { a.RemoveItemsAt(kIndexLast, i); },
       {1, 2, 3}, {1, 2}},
      {"remove everything", 3, [](TArray<int>& a, ArrayIndex) { a.RemoveItemsAt(kIndexLast, 1); },
       {1, 2, 3}, {}},
      {"insert before the current", 3, [](TArray<int>& a, ArrayIndex) { a.InsertItemsAt(2, 1, 0); },
       {1, 2, 3, 4, 5}, {0, 0, 1, 2, 3, 4, 5}},
      {"insert right after the current", 3, [](TArray<int>& a, ArrayIndex i) { a.InsertItemsAt(1, i + 1, 9); },
       {1, 2, 3, 9, 4, 5}, {1, 2, 3, 9, 4, 5}},
      {"append", 3, [](TArray<int>& a, ArrayIndex) { a.AddItem(6); }, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"append when visiting the last", 5, [](TArray<int>& a, ArrayIndex) { a.AddItem(6); },
       {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"remove the current, then re-add it", 2,
       [](TArray<int>& a, ArrayIndex i) {
         a.RemoveItemsAt(1, i);
         a.InsertItemsAt(1, i, 2);
       },
       {1, 2, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
  };
  for (const IterationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TArray<int> array = Make({1, 2, 3, 4, 5});
    std::vector<int> visited;
    bool edited = false;
    TArrayIterator<int> it(array);
    int item = 0;
    while (it.Next(item)) {
      visited.push_back(item);
      if (!edited && item == c.editAt) {
        edited = true;
        EXPECT_EQ(it.GetCurrentIndex(), c.editAt);
        c.edit(array, it.GetCurrentIndex());
      }
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(Items(array), c.remaining);
  }
}

TEST(TArrayIterator, EachObserverMayRemoveItselfOrAnother) {
  // The pattern of a subject notifying observers that detach during the call.
  TArray<int*> observers;
  int a = 1, b = 2, c = 3, d = 4;
  for (int* o : {&a, &b, &c, &d}) observers.AddItem(o);
  std::vector<int> called;
  TArrayIterator<int*> it(observers);
  int* observer = nullptr;
  while (it.Next(observer)) {
    called.push_back(*observer);
    if (observer == &b) observers.Remove(&b);  // itself
    if (observer == &c) observers.Remove(&a);  // an earlier one
  }
  EXPECT_EQ(called, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(observers.GetCount(), 2);
  EXPECT_EQ(observers[1], &c);
}

TEST(TArrayIterator, WalksBackwardFromTheEndAndResets) {
  TArray<int> array = Make({1, 2, 3, 4});
  TArrayIterator<int> it(array, kFromEnd);
  std::vector<int> visited;
  int item = 0;
  while (it.Previous(item)) {
    visited.push_back(item);
    if (item == 3) array.RemoveItemsAt(1, 3);  // current removed while walking back
  }
  EXPECT_EQ(visited, (std::vector<int>{4, 3, 2, 1}));

  it.ResetTo(2);
  ASSERT_TRUE(it.Next(item));
  EXPECT_EQ(item, 2);
  ASSERT_TRUE(it.Previous(item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(it.Previous(item));
  EXPECT_EQ(it.GetCurrentIndex(), 0);
  ASSERT_TRUE(it.Next(item));
  EXPECT_EQ(item, 1);
}

TEST(TArrayIterator, OutlivingItsArrayIsHarmless) {
  auto array = std::make_unique<TArray<int>>(Make({1, 2}));
  TArrayIterator<int> it(*array);
  TArrayIterator<int> copy(it);
  int item = 0;
  ASSERT_TRUE(it.Next(item));
  array.reset();
  EXPECT_FALSE(it.Next(item));
  EXPECT_FALSE(copy.Previous(item));
  EXPECT_EQ(it.GetCurrentIndex(), 0);
}

TEST(TArrayIterator, AnIteratorGoneBeforeItsArrayIsForgotten) {
  TArray<int> array = Make({1, 2, 3});
  {
    TArrayIterator<int> it(array);
    int item = 0;
    it.Next(item);
  }
  array.RemoveItemsAt(1, 1);  // must not touch the dead iterator
  array.AddItem(4);
  EXPECT_EQ(Items(array), (std::vector<int>{2, 3, 4}));
}

// --- Comparator defaults and the exception ----------------------------------------------------

TEST(LComparator, DefaultsCompareBytesThenSize) {
  const LComparator comparator;
  const unsigned char low[] = {1, 2, 3};
  const unsigned char high[] = {1, 3, 0};
  EXPECT_LT(comparator.Compare(low, high, 3, 3), 0);
  EXPECT_GT(comparator.Compare(high, low, 3, 3), 0);
  EXPECT_LT(comparator.Compare(low, low, 2, 3), 0) << "a prefix sorts first";
  EXPECT_TRUE(comparator.IsEqualTo(low, low, 3, 3));
  EXPECT_TRUE(comparator.IsEqualToKey(low, 3, low));
  EXPECT_FALSE(comparator.IsEqualToKey(low, 3, high));
  EXPECT_NE(comparator.Clone(), nullptr);
}

TEST(LException, CarriesItsCodeAndNamesIt) {
  struct Case {
    std::int32_t code;
    const char* text;
  };
  const Case cases[] = {{-39, "-39"}, {1, "1"}, {static_cast<std::int32_t>(tav::FourCC("nilP")), "'nilP'"}};
  for (const Case& c : cases) {
    const LException e(c.code);
    EXPECT_EQ(e.GetErrorCode(), c.code);
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(ThrowIfOSErr(0));
  EXPECT_THROW(ThrowIfOSErr(-43), LException);
  int something = 0;
  EXPECT_NO_THROW(ThrowIfNil(&something));
  try {
    ThrowIfNil(nullptr);
    FAIL();
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), kNilPointerError);
  }
}

}  // namespace
