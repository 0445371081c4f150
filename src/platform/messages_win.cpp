/*
 * Loads one message catalogue and answers translations from it. LoadMessages picks the locale
 * folder, tries the candidate languages in order and keeps the first catalogue that parses in
 * g_catalog. Translate and TranslatePlural read g_catalog without a lock, so loading has to be
 * finished before other threads translate. The texts they return lie in g_catalog or are the
 * caller's own; another successful load would leave pointers to the former dangling.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/message_catalog.h"
#include "platform/messages.h"
#include "platform/win_text.h"

namespace zav::platform {
namespace {

// Windows has no libintl: the program reads its compiled catalogue itself.
std::optional<MessageCatalog> g_catalog;

// Far beyond any catalogue of this program's messages.
constexpr std::uintmax_t kMaxCatalogSize = 16 << 20;

// The first call's size counts the terminating null, the second's length does not: "ja" gives 3,
// then 2. An empty variable, or one that grew between the calls, counts as unset.
std::optional<std::string> Variable(const char* name) {
  const std::wstring wide = Widen(name);
  const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return Narrow(value);
}

std::filesystem::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result that fills the buffer was cut off, so the buffer doubles (260, 520, ...) until the
    // path fits with its null.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(2 * path.size());
  }
  return std::filesystem::path(path).parent_path();
}

std::optional<MessageCatalog> ReadCatalog(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // Checked before reading, so that an oversized file is never taken into memory; a missing file
  // ends here too, through `error`.
  if (error || size > kMaxCatalogSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MessageCatalog::Parse(bytes);
}

}  // namespace

std::string InterfaceLanguage() {
  const LANGID language = ::GetUserDefaultUILanguage();
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    std::string text = Narrow(name);
    for (char& c : text) {
      // Windows writes "ja-JP" where catalogue folders are named "ja_JP".
      if (c == '-') c = '_';
    }
    return text;
  }
  return PRIMARYLANGID(language) == LANG_JAPANESE ? "ja" : "";
}

void LoadMessages(const char* domain, const char* folderFromProgram) {
  std::filesystem::path folder;
  if (const auto set = Variable("ZAV_LOCALEDIR"); set && !set->empty()) {
    folder = std::filesystem::path(Widen(*set));
  } else {
    const std::filesystem::path program = ProgramFolder();
    if (program.empty()) return;  // English
    folder = program / Widen(folderFromProgram);
  }
  const std::wstring file = Widen(std::string(domain) + ".mo");
  // A catalogue that is missing or damaged is passed over, as gettext does.
  for (const std::string& language : CatalogLanguages(Variable, InterfaceLanguage())) {
    if (auto catalog = ReadCatalog(folder / Widen(language) / L"LC_MESSAGES" / file)) {
      g_catalog = std::move(catalog);
      return;
    }
  }
}

const char* Translate(const char* msgid) {
  const std::string* text = g_catalog ? g_catalog->Find(msgid) : nullptr;
  return text != nullptr ? text->c_str() : msgid;
}

const char* TranslatePlural(const char* msgid, const char* plural, std::uint64_t n) {
  const std::string* text = g_catalog ? g_catalog->FindPlural(msgid, n) : nullptr;
  if (text != nullptr) return text->c_str();
  // English's rule: 0 and 2 take the plural.
  return n == 1 ? msgid : plural;
}

}  // namespace zav::platform
