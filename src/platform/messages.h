#pragma once
// The language of a program's messages, as gettext chooses it: LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG (and on Windows, where none of them is set,
// the user's interface language); English, the texts themselves, where the
// locale is C or there is no catalogue for the language.

#include <cstdint>
#include <string>

namespace zav::platform {

// Sets the locale from the environment and finds the catalogue `domain`.mo
// in <locale folder>/<language>/LC_MESSAGES, the locale folder being
// ZAV_LOCALEDIR where that is set (the build tree, tests) and otherwise
// `folderFromProgram`, relative to the program's own folder, so that the
// installed files find each other wherever they are installed.
void LoadMessages(const char* domain, const char* folderFromProgram);

// The translation of `msgid`, or `msgid` itself; before LoadMessages,
// always `msgid`.
const char* Translate(const char* msgid);
// The translation of a message with a count, the form for `n`; without
// one, `msgid` for 1 and `plural` otherwise.
const char* TranslatePlural(const char* msgid, const char* plural, std::uint64_t n);

#ifdef _WIN32
// The user's interface language as a locale name ("ja_JP"); "ja" for a
// Japanese one the system has no name for, otherwise empty.
std::string InterfaceLanguage();
#endif

}  // namespace zav::platform
