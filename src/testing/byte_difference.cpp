#include "testing/byte_difference.h"

#include <algorithm>
#include <cstdio>

// Texts are appended piece by piece: GCC 12 warns of a false overlap in
// "text" + std::string.

namespace zav::test {
namespace {

// Buffers up to this size are shown whole, as escaped text.
constexpr std::size_t kWhole = 32;
// Elsewhere the bytes shown around the first difference: this many before
// it, the differing one, and this many less one after it.
constexpr std::size_t kAround = 8;

std::string Hex(unsigned value, int digits) {
  char text[20];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

unsigned Byte(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool Printable(unsigned byte) {
  return byte >= 0x20 && byte < 0x7f;
}

// The whole buffer as a C string literal.
std::string Escaped(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = Byte(bytes, i);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (Printable(byte)) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += Hex(byte, 2);
    }
  }
  return text + "\"";
}

// The bytes of [from, to) in hex and as characters, the one at `marked`
// in brackets; "[end]" where the buffer ends at `marked`.
std::string Around(std::string_view bytes, std::size_t from, std::size_t to, std::size_t marked) {
  std::string hex = "at ";
  hex += std::to_string(from);
  hex += ':';
  std::string shown;
  for (std::size_t i = from; i < std::min(to, bytes.size()); ++i) {
    const unsigned byte = Byte(bytes, i);
    const char character = Printable(byte) ? static_cast<char>(byte) : '.';
    const bool mark = i == marked;
    hex += mark ? " [" : " ";
    hex += Hex(byte, 2);
    if (mark) hex += ']';
    if (mark) shown += '[';
    shown += character;
    if (mark) shown += ']';
  }
  if (marked == bytes.size()) {
    hex += " [end]";
    shown += "[end]";
  }
  hex += "  ";
  hex += shown;
  return hex;
}

std::string Padded(std::string_view name, std::size_t width) {
  return std::string(name) + std::string(width - std::min(width, name.size()), ' ');
}

std::string Size(std::string_view bytes) {
  return std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
}

}  // namespace

std::string ByteDifference(std::string_view aName, std::string_view bName, std::string_view a,
                           std::string_view b) {
  if (a == b) return {};
  const auto parted = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin());
  const auto at = static_cast<std::size_t>(parted.first - a.begin());
  std::string message = std::string(aName) + " and " + std::string(bName) +
                        " first differ at offset " + std::to_string(at) + " (0x" +
                        Hex(static_cast<unsigned>(at), 1) + ")";
  for (const auto& [name, bytes] : {std::pair{aName, a}, std::pair{bName, b}}) {
    if (at == bytes.size()) message.append(", where ").append(name).append(" ends");
  }
  message += ":\n";

  const std::size_t width = std::max(aName.size(), bName.size());
  const std::size_t sizeWidth = std::max(Size(a).size(), Size(b).size());
  const bool whole = a.size() <= kWhole && b.size() <= kWhole;
  const std::size_t from = at - std::min(at, kAround);
  for (const auto& [name, bytes] : {std::pair{aName, a}, std::pair{bName, b}}) {
    message.append("  ")
        .append(Padded(name, width))
        .append("  ")
        .append(Padded(Size(bytes), sizeWidth))
        .append("  ")
        .append(whole ? Escaped(bytes) : Around(bytes, from, at + kAround, at))
        .append("\n");
  }
  return message;
}

std::string ByteSameness(std::string_view aName, std::string_view bName, std::string_view a,
                         std::string_view b) {
  if (a != b) return {};
  std::string message =
      std::string(aName) + " and " + std::string(bName) + " are the same " + Size(a);
  if (a.size() <= kWhole) message.append(": ").append(Escaped(a));
  return message + "\n";
}

}  // namespace zav::test
