// Orders and matches the items of an LArray. The pointers point at the items as they are
// stored in the array: for a TArray<TimeRange*> an item pointer is a TimeRange* const*.
// The defaults compare the items' bytes, which suits records without padding.
#pragma once

#include <cstdint>
#include <memory>

class LComparator {
 public:
  virtual ~LComparator() = default;

  // Negative, zero or positive as item one sorts before, with or after item two.
  virtual std::int32_t Compare(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                               std::uint32_t inSizeTwo) const;
  virtual bool IsEqualTo(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                         std::uint32_t inSizeTwo) const;
  // The default treats the key as an item of the same size.
  virtual std::int32_t CompareToKey(const void* inItem, std::uint32_t inSize, const void* inKey) const;
  virtual bool IsEqualToKey(const void* inItem, std::uint32_t inSize, const void* inKey) const;
  virtual std::unique_ptr<LComparator> Clone() const;
};
