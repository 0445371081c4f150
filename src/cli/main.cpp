/*
 * Starts zav-cli: prepares the process, loads the translations, then hands the arguments to Run
 * and returns its exit code to the system. SystemTerminal holds no state and forwards each
 * Terminal call to the platform layer, so Run works on the real streams through an interface.
 */
#include "cli/cli.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/messages.h"

namespace {

class SystemTerminal : public zav::cli::Terminal {
 public:
  bool StdinIsTerminal() override { return zav::platform::StdinIsTerminal(); }
  bool StderrIsTerminal() override { return zav::platform::StderrIsTerminal(); }
  bool ReadSecretLine(std::string_view prompt, std::string& line) override {
    return zav::platform::ReadSecretLine(prompt, line);
  }
  std::string ReadStdinLine(std::size_t limit) override {
    return zav::platform::ReadStdinLine(limit);
  }
  void Error(std::string_view text) override { zav::platform::WriteError(text); }
  bool ErrorCanShow(char32_t character) override { return zav::platform::ErrorCanShow(character); }
  bool Output(std::string_view text) override { return zav::platform::WriteOutput(text); }
};

}  // namespace

int main(int argc, char** argv) {
  zav::platform::KeepMemoryPrivate();
  zav::platform::InstallInterruptCleanup();
  // ZAV_LOCALE_FOLDER: where the catalogues are installed, from the program's folder.
  zav::platform::LoadMessages("zav-cli", ZAV_LOCALE_FOLDER);
  SystemTerminal terminal;
  // Arguments supplies the strings in the encoding Run expects; argv itself does not promise UTF-8
  // on Windows.
  return zav::cli::Run(zav::platform::Arguments(argc, argv), terminal);
}
