#include "framework/core/LComparator.h"

#include <algorithm>
#include <cstring>

std::int32_t LComparator::Compare(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                                  std::uint32_t inSizeTwo) const {
  const int bytes = std::memcmp(inItemOne, inItemTwo, std::min(inSizeOne, inSizeTwo));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (inSizeOne == inSizeTwo) return 0;
  return inSizeOne < inSizeTwo ? -1 : 1;
}

bool LComparator::IsEqualTo(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                            std::uint32_t inSizeTwo) const {
  return Compare(inItemOne, inItemTwo, inSizeOne, inSizeTwo) == 0;
}

std::int32_t LComparator::CompareToKey(const void* inItem, std::uint32_t inSize, const void* inKey) const {
  return Compare(inItem, inKey, inSize, inSize);
}

bool LComparator::IsEqualToKey(const void* inItem, std::uint32_t inSize, const void* inKey) const {
  return CompareToKey(inItem, inSize, inKey) == 0;
}

std::unique_ptr<LComparator> LComparator::Clone() const { return std::make_unique<LComparator>(*this); }
