// What zav-cli takes from outside before it touches a file: its arguments
// (NUL-separated in the input) and the first line of a password file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "digest/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> args;
  for (std::size_t at = 0; at <= input.size();) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  using Action = zav::cli::Command::Action;
  const zav::cli::Command command = zav::cli::ParseArguments(args);
  if (command.action == Action::kRun) {
    if (command.sources.empty()) std::abort();
    if (command.output && (command.output->empty() || command.sources.size() != 1)) std::abort();
    if (command.passwordFile && command.passwordFile->empty()) std::abort();
  }
  if (command.action == Action::kUsage && command.problem.empty()) std::abort();
  // A refusal shows what it quotes without control characters, C1 and
  // bidirectional ones included, and as valid UTF-8.
  for (const char c : command.problem) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  for (std::size_t at = 0; at < command.problem.size();) {
    const zav::Utf8Sequence sequence =
        zav::FirstUtf8Sequence(std::string_view(command.problem).substr(at));
    const char32_t c = sequence.character;
    if (!sequence.valid || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      std::abort();
    }
    at += sequence.length;
  }

  // The whole input as a password file.
  const std::string password = zav::cli::PasswordFromLine(input);
  if (password.find('\n') != std::string::npos) std::abort();
  if (input.find(password) == std::string_view::npos) std::abort();
  // Every password turns into character codes.
  (void)zav::TextToCodes(zav::Utf8ToUtf16(password));
  return 0;
}
