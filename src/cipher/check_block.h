#pragma once
// The check block: the key text, one byte per character, XOR-ed with the
// first bytes of the stream seeded from it. The passes and the streaming
// path build and judge it here alone, so that both give the same bytes.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "cipher/keystream.h"

namespace zav {

// Called after every 100th check-block byte, so that a very long key text
// cannot hold the window up; a key text of 32 characters never reaches it.
using CheckBlockYield = std::function<void()>;

// The check block of `keyText`, drawn from `stream`.
std::vector<std::uint8_t> EncryptCheckBlock(Keystream& stream, std::string_view keyText,
                                            const CheckBlockYield& yield = {});

// Resizes `block` to the key text's length (added bytes hold 0, extra bytes
// are dropped), decrypts it in place with `stream` and compares it with the
// key text.
bool DecryptCheckBlock(Keystream& stream, std::vector<std::uint8_t>& block,
                       std::string_view keyText, const CheckBlockYield& yield = {});

// Whether a stored check block belongs to `keyText`, judged exactly as
// DecryptCheckBlock does, on a stream and a copy of its own: nothing else
// changes. Precondition: keyText is not empty.
bool CheckBlockMatches(std::span<const std::uint8_t> stored, std::string_view keyText);

}  // namespace zav
