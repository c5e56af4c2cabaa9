// Relocatable blocks. A handle points at the first member of its block, the master
// pointer; the block also keeps the size. Bytes come from malloc so that a failed
// allocation answers nullptr and -108 instead of throwing.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/media/HandleBlock.h"
#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

thread_local OSErr gMemoryError = err::kNoErr;

struct Block {
  char* master = nullptr;  // must stay the first member: a handle is &block->master
  std::int32_t size = 0;
};

Block* BlockOf(Handle inHandle) { return reinterpret_cast<Block*>(inHandle); }

Handle Allocate(std::int32_t inSize, bool inClear) {
  gMemoryError = err::kNoErr;
  if (inSize < 0) {
    gMemoryError = err::kMemoryFull;
    return nullptr;
  }
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
  // One byte at least, so that an empty handle still has a master pointer.
  char* bytes = static_cast<char*>(inClear ? std::calloc(std::size_t(inSize) + 1, 1)
                                           : std::malloc(std::size_t(inSize) + 1));
  if (!block || !bytes) {
    std::free(block);
    std::free(bytes);
    gMemoryError = err::kMemoryFull;
    return nullptr;
  }
  block->master = bytes;
  block->size = inSize;
  return &block->master;
}

}  // namespace

Handle NewHandle(std::int32_t inSize) { return Allocate(inSize, false); }

Handle NewHandleClear(std::int32_t inSize) { return Allocate(inSize, true); }

void DisposeHandle(Handle inHandle) {
  if (!inHandle) return;
  Block* block = BlockOf(inHandle);
  std::free(block->master);
  std::free(block);
}

std::int32_t GetHandleSize(Handle inHandle) {
  if (!inHandle) {
    gMemoryError = err::kNilHandle;
    return 0;
  }
  return BlockOf(inHandle)->size;
}

OSErr SetHandleSize(Handle ioHandle, std::int32_t inSize) {
  if (!ioHandle) return gMemoryError = err::kNilHandle;
  if (inSize < 0) return gMemoryError = err::kMemoryFull;
  Block* block = BlockOf(ioHandle);
  char* bytes = static_cast<char*>(std::realloc(block->master, std::size_t(inSize) + 1));
  if (!bytes) return gMemoryError = err::kMemoryFull;
  block->master = bytes;
  block->size = inSize;
  return gMemoryError = err::kNoErr;
}

OSErr HandToHand(Handle* ioHandle) {
  if (!ioHandle || !*ioHandle) return gMemoryError = err::kNilHandle;
  const std::int32_t size = GetHandleSize(*ioHandle);
  Handle copy = Allocate(size, false);
  if (!copy) return gMemoryError;
  std::memcpy(*copy, **ioHandle, std::size_t(size));
  *ioHandle = copy;
  return err::kNoErr;
}

OSErr PtrToHand(const void* inData, Handle* outHandle, std::int32_t inSize) {
  if (!outHandle || (!inData && inSize > 0)) return gMemoryError = err::kParamError;
  Handle made = Allocate(inSize, false);
  *outHandle = made;
  if (!made) return gMemoryError;
  if (inSize > 0) std::memcpy(*made, inData, std::size_t(inSize));
  return err::kNoErr;
}

OSErr MemError() { return gMemoryError; }

void HLock(Handle) {}
void HUnlock(Handle) {}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kMemoryOperations{{
#include "tav/ops/Memory.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
