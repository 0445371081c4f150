#include "app/main_window.h"

namespace zav::app {

namespace {

// Units of UTF-16 or of UTF-8 alike: no character outside ASCII lower-cases
// to one of ".zav", and in UTF-8 an ASCII byte is always a whole character.
template <class CharT>
bool EndsInZav(std::basic_string_view<CharT> name) {
  const auto last = name.size() > 4 ? name.substr(name.size() - 4) : name;
  constexpr char kSuffix[] = ".zav";
  if (last.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    auto c = static_cast<char32_t>(last[i]);
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c != static_cast<char32_t>(kSuffix[i])) return false;
  }
  return true;
}

}  // namespace

bool IsProtectedFileName(std::u16string_view path) {
  return EndsInZav(path);
}

void Route(const runs::Path& path, runs::RunHost& host) {
  if (EndsInZav(std::basic_string_view<runs::Path::value_type>(path.native()))) {
    runs::DecryptFile(path, host);
  } else {
    runs::EncryptFile(path, host);
  }
}

}  // namespace zav::app
