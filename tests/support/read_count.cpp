#include "read_count.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace {

std::atomic<uint32_t> readCalls{0};

}  // namespace

uint32_t ReadCalls() { return readCalls.load(std::memory_order_relaxed); }

// The file source's probe at open reads 0 bytes: it checks the descriptor
// and moves nothing, so it is not counted.
extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  if (count != 0) readCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_read(fd, buffer, count);
}
