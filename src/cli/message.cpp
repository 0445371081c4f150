/*
 * Builds a message from a pattern and its arguments, taking the translation if its conversions fit
 * and the English text otherwise.
 */
#include "cli/message.h"

#include <string>

namespace zav::cli::message {
namespace {

std::string Kinds(std::initializer_list<Argument> arguments) {
  std::string kinds;
  for (const Argument& argument : arguments) kinds.push_back(argument.kind);
  return kinds;
}

}  // namespace

std::string Fill(const char* translated, const char* english,
                 std::initializer_list<Argument> arguments) {
  const std::string kinds = Kinds(arguments);
  std::string_view pattern = translated;
  if (!Fits(pattern, kinds)) pattern = english;
  // Returned unfilled when neither fits, because the loop below dereferences ConversionAt and
  // indexes the arguments without checks.
  if (!Fits(pattern, kinds)) return std::string(pattern);
  std::string text;
  std::size_t next = 0;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t percent = pattern.find('%', at);
    // Without another '%', the count is huge and substr stops at the pattern's end.
    text.append(pattern.substr(at, percent - at));
    if (percent == std::string_view::npos) break;
    // Fits has checked every conversion.
    const Conversion conversion = *ConversionAt(pattern, percent);
    if (conversion.kind == '%') {
      text.push_back('%');
    } else {
      // "%2$s" has index 1; a plain "%s" takes the next argument.
      text += arguments.begin()[conversion.index ? *conversion.index : next++].text;
    }
    at = conversion.end;
  }
  return text;
}

}  // namespace zav::cli::message
