// In a file of its own, so that no call of new or delete is inlined beside
// the replaced functions (which compilers then take for a mismatch).
#include "testing/freed_memory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each block carries its size in front, so that a free knows what to search.
constexpr std::size_t kHeader = alignof(std::max_align_t);
constexpr std::size_t kMostSecret = 64;

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0}, g_freed{0};
unsigned char g_narrow[kMostSecret];
std::uint16_t g_wide[kMostSecret];
std::size_t g_size = 0;

bool Holds(const unsigned char* block, std::size_t size, const void* secret, std::size_t length) {
  const auto* first = static_cast<const unsigned char*>(secret);
  return length != 0 && std::search(block, block + size, first, first + length) != block + size;
}

void Search(const unsigned char* block, std::size_t size) {
  g_freed.fetch_add(1);
  if (Holds(block, size, g_narrow, g_size) || Holds(block, size, g_wide, 2 * g_size)) {
    g_found.fetch_add(1);
  }
}

}  // namespace

namespace zav::test {

FreedMemoryWatch::FreedMemoryWatch(std::string_view secret) {
  g_size = std::min(secret.size(), kMostSecret);
  for (std::size_t i = 0; i < g_size; ++i) {
    g_narrow[i] = static_cast<unsigned char>(secret[i]);
    g_wide[i] = static_cast<unsigned char>(secret[i]);
  }
  g_found = 0;
  g_freed = 0;
  g_watching.store(true, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() {
  g_watching.store(false, std::memory_order_release);
}

int FreedMemoryWatch::found() const {
  return g_found;
}

int FreedMemoryWatch::freed() const {
  return g_freed;
}

}  // namespace zav::test

void* operator new(std::size_t size) {
  if (auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size))) {
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
  }
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  if (memory == nullptr) return;
  auto* block = static_cast<unsigned char*>(memory) - kHeader;
  if (g_watching.load(std::memory_order_acquire)) {
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    Search(block + kHeader, size);
  }
  std::free(block);
}
void operator delete(void* memory, std::size_t) noexcept {
  operator delete(memory);
}
