#pragma once
// A compiled gettext catalogue (.mo) read without libintl, for the systems
// that have none (Windows), and the choice of its language as gettext makes
// it. Standard library only; a catalogue that is damaged, truncated or not
// UTF-8 is refused as a whole, so that the messages stay English.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::platform {

class MessageCatalog {
 public:
  // Nothing unless the bytes are a whole catalogue: the magic number in
  // either byte order, major revision 0 or 1, every table and string inside
  // the file, a header that declares UTF-8 and plural forms that parse (or
  // none, which means English's two).
  static std::optional<MessageCatalog> Parse(std::string_view bytes);

  // The translation of `msgid`; nullptr where the catalogue has none.
  const std::string* Find(std::string_view msgid) const;
  // The form for the count `n` of a message with plural forms, found by its
  // singular; nullptr where the catalogue has none or its rule picks a form
  // that is not there.
  const std::string* FindPlural(std::string_view msgid, std::uint64_t n) const;

  // The plural rule's choice for `n`; nothing where it divides by zero.
  std::optional<std::uint64_t> PluralIndex(std::uint64_t n) const;

 private:
  struct Node {
    enum class Kind : std::uint8_t { kN, kNumber, kNot, kBinary, kChoice } kind;
    char op = 0;  // kBinary: one of * / % + - < > l(<=) g(>=) = (==) ! (!=) & (&&) | (||)
    std::uint64_t value = 0;
    std::size_t a = 0, b = 0, c = 0;  // operands, by index into nodes_
  };
  friend class PluralParser;
  std::optional<std::uint64_t> Evaluate(std::size_t node, std::uint64_t n) const;

  // By the message's singular: its forms (one for a message without plurals).
  std::map<std::string, std::vector<std::string>, std::less<>> entries_;
  std::vector<Node> nodes_;  // the plural rule; the root is the last node
  std::uint64_t plurals_ = 2;
};

// The folder names under a locale folder to look for a catalogue in, in
// order, as gettext picks them: the list in LANGUAGE, unless the locale is
// C or POSIX; otherwise the locale of LC_ALL, LC_MESSAGES or LANG, the
// first that is set, or `systemLanguage` where none is ("ja_JP"). Each
// name is followed by its shorter forms (ja_JP.UTF-8@x, ja_JP.UTF-8,
// ja_JP, ja). The search ends at a C or POSIX entry: empty means English.
// Names that could leave the folder (a slash, a leading dot) are skipped.
std::vector<std::string> CatalogLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment,
    std::string_view systemLanguage);

}  // namespace zav::platform
