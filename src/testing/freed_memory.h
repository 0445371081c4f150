#pragma once
// Freed memory searched for a secret: while a FreedMemoryWatch lives, every
// block that operator delete gives back is searched for the secret's bytes,
// as they are and widened to 16-bit units (a text's UTF-16, or its character
// codes). Linking freed_memory.cpp replaces operator new and delete for the
// program; only heap memory is seen, not the stack.

#include <string_view>

namespace zav::test {

class FreedMemoryWatch {
 public:
  // Up to 64 bytes of secret; one watch at a time.
  explicit FreedMemoryWatch(std::string_view secret);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // The blocks freed since the watch began that held the secret.
  int found() const;
  // All blocks freed since then.
  int freed() const;
};

}  // namespace zav::test
