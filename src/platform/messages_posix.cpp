/*
 * Hands the translating to the system's gettext: loading sets the locale, finds the locale folder
 * and binds the domain to it, and both lookups ask gettext only once that has succeeded, giving
 * back their English arguments until then.
 */
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/messages.h"

namespace zav::platform {
namespace {

// Set as the last step of loading, so non-null means the domain is bound. Only the pointer is
// kept: the caller's string must outlive every lookup.
const char* g_domain = nullptr;

// The folder of the running program, from /proc/self/exe (links resolved);
// empty where it cannot be read.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error, so a result that fills the buffer, 4096 of
    // 4096, is tried again with 8192.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(2 * path.size());
  }
  return path.substr(0, path.rfind('/'));
}

}  // namespace

void LoadMessages(const char* domain, const char* folderFromProgram) {
  std::setlocale(LC_ALL, "");
  std::string folder;
  if (const char* set = std::getenv("ZAV_LOCALEDIR"); set != nullptr && *set != '\0') {
    folder = set;
  } else {
    const std::string program = ProgramFolder();
    if (program.empty()) return;  // English
    folder = program + "/" + folderFromProgram;
  }
  if (::bindtextdomain(domain, folder.c_str()) == nullptr) return;
  g_domain = domain;
}

const char* Translate(const char* msgid) {
  return g_domain != nullptr ? ::dgettext(g_domain, msgid) : msgid;
}

const char* TranslatePlural(const char* msgid, const char* plural, std::uint64_t n) {
  if (g_domain == nullptr) return n == 1 ? msgid : plural;
  return ::dngettext(g_domain, msgid, plural, static_cast<unsigned long>(n));
}

}  // namespace zav::platform
