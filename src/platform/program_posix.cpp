#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/program.h"

extern char** environ;

namespace zav::platform {
namespace {

// The environment as the process was started with it, once it has changed
// its own.
std::optional<std::vector<std::string>>& StartingEnvironment() {
  static std::optional<std::vector<std::string>> variables;
  return variables;
}

class PosixProgramStarter : public ProgramStarter {
 public:
  // Hidden files are those whose names begin with a dot.
  bool IsOrdinaryFile(const std::string& path) override {
    const std::filesystem::path file(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    const std::string name = file.filename().string();
    return name.empty() || name.front() != '.';
  }

  bool Start(const std::string& path) override {
    if (path.empty()) return false;
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn reports a program that cannot be executed.
    std::vector<char*> given;
    if (StartingEnvironment()) {
      for (std::string& variable : *StartingEnvironment()) given.push_back(variable.data());
    }
    given.push_back(nullptr);
    char** environment = StartingEnvironment() ? given.data() : environ;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environment) != 0) return false;
    // Not waited for: the tool lives on its own, and this thread reaps it.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
  }
};

}  // namespace

std::unique_ptr<ProgramStarter> SystemProgramStarter() {
  return std::make_unique<PosixProgramStarter>();
}

void SetForThisProcessOnly(const char* name, const char* value) {
  std::optional<std::vector<std::string>>& starting = StartingEnvironment();
  if (!starting) {
    starting.emplace();
    for (char** variable = environ; *variable != nullptr; ++variable)
      starting->emplace_back(*variable);
  }
  ::setenv(name, value, 1);
}

std::optional<std::wstring> RawCommandLine() {
  return std::nullopt;
}

}  // namespace zav::platform
