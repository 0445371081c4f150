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
  // A refusal shows what it quotes without control characters.
  for (const char c : command.problem) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }

  // The whole input as a password file.
  const std::string password = zav::cli::PasswordFromLine(input);
  if (password.find('\n') != std::string::npos) std::abort();
  if (input.find(password) == std::string_view::npos) std::abort();
  // Every password turns into character codes.
  (void)zav::TextToCodes(zav::Utf8ToUtf16(password));
  return 0;
}
