// What zav-cli.exe reads from its catalogue: any bytes as a compiled
// catalogue, and as a translation put into an English text's place.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/message.h"
#include "platform/message_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto catalog = zav::platform::MessageCatalog::Parse(input)) {
    for (const char* msgid : {"Password: ", "the password is over %d character", "hello"}) {
      (void)catalog->Find(msgid);
      for (const std::uint64_t n : {0ull, 1ull, 2ull, 5ull, 22ull, 1000ull, ~0ull}) {
        (void)catalog->FindPlural(msgid, n);
      }
    }
  }

  // A translation is used only where its conversions fit the arguments;
  // otherwise the English text stands.
  const std::string translated(input.substr(0, input.find('\0')));
  const char* english = "%s would be written as the output of %s (%d)";
  const std::string filled =
      zav::cli::message::Fill(translated.c_str(), english, {{'s', "out"}, {'s', "in"}, {'d', "7"}});
  if (!zav::cli::message::Fits(translated, "ssd") &&
      filled != "out would be written as the output of in (7)") {
    std::abort();
  }
  return 0;
}
