#pragma once
// zav-cli's texts in the user's language. Each English text is the key of
// its translation in the message catalogue; xgettext finds them as the
// first argument of Tr and the first two of TrN (CONTRIBUTING.md says how
// a new text reaches the catalogue).
//
// A text with arguments is a pattern: %s stands for a text, %d for a whole
// number, %1$s, %2$d... where a translation puts them in another order, %%
// for a percent sign. The English pattern is checked against the types of
// its arguments when the program is compiled; a translation whose
// conversions do not fit them is not used, so that a damaged catalogue
// cannot make a message read what is not there. A text without arguments
// has no conversions at all and is shown as its translation has it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/messages.h"

namespace zav::cli {
namespace message {

inline constexpr char kText = 's';
inline constexpr char kNumber = 'd';
template <typename T>
inline constexpr char kKindOf = std::is_integral_v<std::remove_cvref_t<T>> ? kNumber : kText;

// One conversion of a pattern, which starts with '%' at `begin`: its
// argument's index (none for "%%"), its kind and where it ends.
struct Conversion {
  std::size_t end = 0;
  std::optional<std::size_t> index;  // nothing: a positional-free conversion, the next argument
  char kind = 0;                     // kText, kNumber, or '%'
};
constexpr std::optional<Conversion> ConversionAt(std::string_view pattern, std::size_t begin) {
  std::size_t at = begin + 1;
  Conversion conversion;
  if (at < pattern.size() && pattern[at] >= '1' && pattern[at] <= '9' && at + 1 < pattern.size() &&
      pattern[at + 1] == '$') {
    conversion.index = static_cast<std::size_t>(pattern[at] - '1');
    at += 2;
  }
  if (at >= pattern.size()) return std::nullopt;
  conversion.kind = pattern[at];
  conversion.end = at + 1;
  if (conversion.kind == '%' && !conversion.index) return conversion;
  if (conversion.kind != kText && conversion.kind != kNumber) return std::nullopt;
  return conversion;
}

// Whether every conversion of `pattern` is well formed and names an
// argument of `kinds` (one kind per argument) of its own kind, with
// positions either everywhere or nowhere.
constexpr bool Fits(std::string_view pattern, std::string_view kinds) {
  std::size_t next = 0;
  bool positional = false, plain = false;
  for (std::size_t at = pattern.find('%'); at != std::string_view::npos;
       at = pattern.find('%', at)) {
    const std::optional<Conversion> conversion = ConversionAt(pattern, at);
    if (!conversion) return false;
    at = conversion->end;
    if (conversion->kind == '%') continue;
    (conversion->index ? positional : plain) = true;
    const std::size_t index = conversion->index ? *conversion->index : next++;
    if (positional && plain) return false;
    if (index >= kinds.size() || kinds[index] != conversion->kind) return false;
  }
  return true;
}

struct Argument {
  char kind;
  std::string text;
};
template <typename T>
Argument ArgumentOf(const T& value) {
  if constexpr (kKindOf<T> == kNumber) {
    return {kNumber, std::to_string(value)};
  } else {
    return {kText, std::string(std::string_view(value))};
  }
}

// `translated` with its arguments in place, or `english` where the
// translation's conversions do not fit them.
std::string Fill(const char* translated, const char* english,
                 std::initializer_list<Argument> arguments);

}  // namespace message

// An English text whose conversions fit arguments of these kinds; without
// arguments, one with no '%' at all. Written as a plain literal.
template <char... Kinds>
class Pattern {
 public:
  consteval Pattern(const char* text) : text_(text) {
    const std::string_view view(text);
    if (sizeof...(Kinds) == 0 ? view.find('%') != std::string_view::npos
                              : !message::Fits(view, std::string_view(kKinds, sizeof...(Kinds)))) {
      throw "the text's conversions do not fit its arguments";
    }
  }
  constexpr const char* text() const { return text_; }

 private:
  static constexpr char kKinds[] = {Kinds..., '\0'};
  const char* text_;
};

// The translation of a text.
inline std::string Tr(Pattern<> text) {
  return platform::Translate(text.text());
}

// The translation of a text with arguments.
template <typename Arg, typename... Args>
std::string Tr(Pattern<message::kKindOf<Arg>, message::kKindOf<Args>...> pattern, const Arg& arg,
               const Args&... args) {
  return message::Fill(platform::Translate(pattern.text()), pattern.text(),
                       {message::ArgumentOf(arg), message::ArgumentOf(args)...});
}

// The translation of a text with a count: the form that the language takes
// for `n`, in English `one` for 1 and `many` otherwise.
template <typename... Args>
std::string TrN(Pattern<message::kKindOf<Args>...> one, Pattern<message::kKindOf<Args>...> many,
                std::uint64_t n, const Args&... args) {
  return message::Fill(platform::TranslatePlural(one.text(), many.text(), n),
                       n == 1 ? one.text() : many.text(), {message::ArgumentOf(args)...});
}

}  // namespace zav::cli
