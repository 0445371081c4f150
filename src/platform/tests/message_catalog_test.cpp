// The reader of compiled catalogues that Windows builds use in place of
// libintl: what msgfmt writes, in both byte orders; plural rules; damaged
// files refused whole; and the choice of language from the environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_catalog.h"

namespace zav::platform {
namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk; text mode on Windows would turn CR LF into LF
  // and shift the strings away from their offsets. A file that does not open gives an empty
  // string, which Parse is expected to refuse.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A little-endian catalogue of these (original, translation) pairs, in
// this order, laid out as the format describes.
std::string Mo(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string file;
  // Low byte first whatever the machine's own order: 28 is written as 1C 00 00 00.
  const auto word = [&file](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto count = static_cast<std::uint32_t>(entries.size());
  // The seven header words take 28 bytes, and a table row takes 8, a length and an offset. With
  // one entry the originals' table is at 28, the translations' at 36 and the first string at 44.
  const std::uint32_t originals = 28, translations = originals + 8 * count;
  std::uint32_t at = translations + 8 * count;
  std::string strings;
  std::vector<std::uint32_t> table;
  // Originals in the first round, translations in the second, so that `table` holds the two tables
  // one after the other, as the offsets above promise.
  for (const bool translated : {false, true}) {
    for (const auto& [original, translation] : entries) {
      const std::string& text = translated ? translation : original;
      // The length leaves out the closing NUL, but `at` steps over it. NULs inside a text, which
      // part plural forms, do count.
      table.push_back(static_cast<std::uint32_t>(text.size()));
      table.push_back(at);
      strings += text + '\0';
      at += static_cast<std::uint32_t>(text.size() + 1);
    }
  }
  // Magic, revision, number of strings, the two table offsets, then a hash table of size 0, which
  // means none.
  for (const std::uint32_t value : {0x950412deu, 0u, count, originals, translations, 0u, 0u})
    word(value);
  for (const std::uint32_t value : table) word(value);
  return file + strings;
}

// The charset line is there because a catalogue without UTF-8 declared is refused. `pluralForms`
// brings its own newline; empty, it leaves the catalogue without a rule.
std::string Header(const std::string& pluralForms) {
  return "Content-Type: text/plain; charset=UTF-8\n" + pluralForms;
}

TEST(MessageCatalogTest, ReadsWhatMsgfmtWritesInEitherByteOrder) {
  for (const char* file : {ZAV_CATALOG_LITTLE_ENDIAN, ZAV_CATALOG_BIG_ENDIAN}) {
    const auto catalog = MessageCatalog::Parse(ReadFile(file));
    ASSERT_TRUE(catalog) << file;
    ASSERT_NE(nullptr, catalog->Find("hello"));
    EXPECT_EQ("witaj", *catalog->Find("hello"));
    // Left out by msgfmt, and never there: the English stands.
    EXPECT_EQ(nullptr, catalog->Find("untranslated"));
    EXPECT_EQ(nullptr, catalog->Find("unsure"));
    // A mere beginning of "hello" must not match it.
    EXPECT_EQ(nullptr, catalog->Find("hell"));
    // The last digit alone does not decide: 2 and 22 take "%d pliki", but 12 and 112 take "%d
    // plików".
    const std::map<std::uint64_t, std::string> forms = {
        {1, "%d plik"},    {2, "%d pliki"},  {4, "%d pliki"},    {5, "%d plików"},
        {12, "%d plików"}, {22, "%d pliki"}, {112, "%d plików"}, {0, "%d plików"}};
    for (const auto& [n, form] : forms) {
      const std::string* found = catalog->FindPlural("%d file", n);
      ASSERT_NE(nullptr, found) << n;
      EXPECT_EQ(form, *found) << file << " " << n;
    }
  }
}

TEST(MessageCatalogTest, PluralRules) {
  const struct {
    const char* forms;
    // Pairs of n and the index expected for it; nullopt where the rule gives no usable form. In
    // the rule with n%100, 103 leaves 3 and gives 3, 111 leaves 11 and gives 4, and 100 leaves 0
    // and gives 5.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> choices;
  } rules[] = {
      {"", {{0, 1}, {1, 0}, {2, 1}}},  // none: English's
      {"Plural-Forms: nplurals=1; plural=0;\n", {{0, 0}, {1, 0}, {1000, 0}}},
      {"Plural-Forms: nplurals=2; plural=n != 1;\n", {{0, 1}, {1, 0}, {2, 1}}},
      {"Plural-Forms: nplurals=2; plural=(n > 1);\n", {{0, 0}, {1, 0}, {2, 1}}},
      {"Plural-Forms: nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;\n",
       {{0, 2}, {1, 0}, {11, 1}, {21, 0}, {5, 1}}},
      {"Plural-Forms: nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;\n",
       {{1, 0}, {3, 1}, {5, 2}}},
      {"Plural-Forms: nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && "
       "n%100<=10 ? 3 : n%100>=11 ? 4 : 5;\n",
       {{0, 0}, {1, 1}, {2, 2}, {103, 3}, {111, 4}, {100, 5}}},
      {"Plural-Forms: nplurals=2; plural=!(n - 1) ? 0 : 1 + 0 * (n / 2) - 0;\n", {{1, 0}, {2, 1}}},
      // A choice beyond nplurals, or a division by zero, is no choice.
      {"Plural-Forms: nplurals=2; plural=n;\n", {{1, 1}, {2, std::nullopt}}},
      {"Plural-Forms: nplurals=2; plural=1 / (n - 1);\n", {{1, std::nullopt}, {2, 1}}},
      {"Plural-Forms: nplurals=2; plural=n % (n - n);\n", {{3, std::nullopt}}},
      {"Plural-Forms: nplurals=2; plural=n == 1 || 1 / 0;\n", {{1, 1}, {2, std::nullopt}}},
  };
  for (const auto& rule : rules) {
    const auto catalog = MessageCatalog::Parse(Mo({{"", Header(rule.forms)}}));
    // Rules that divide by zero must still parse, since the failure belongs to a single n: `n == 1
    // || 1 / 0` gives 1 for n = 1, where the right side is not evaluated, and nothing for n = 2.
    ASSERT_TRUE(catalog) << rule.forms;
    for (const auto& [n, index] : rule.choices) {
      EXPECT_EQ(index, catalog->PluralIndex(n)) << rule.forms << " n=" << n;
    }
  }
  // Plural forms that do not parse make the catalogue unusable.
  for (const char* forms :
       {"Plural-Forms: nplurals=2; plural=n +;\n", "Plural-Forms: nplurals=2; plural=(n;\n",
        "Plural-Forms: nplurals=2; plural=n ? 1;\n", "Plural-Forms: nplurals=2; plural=x;\n",
        "Plural-Forms: nplurals=0; plural=0;\n", "Plural-Forms: nplurals=2;\n",
        "Plural-Forms: plural=0;\n", "Plural-Forms: nplurals=2; plural=n 1;\n",
        "Plural-Forms: nplurals=2; plural=99999999999999999999;\n"}) {
    // The rules here break off, leave a token over, use an unknown name, lack a part, allow no
    // forms, or hold a number beyond 64 bits.
    EXPECT_FALSE(MessageCatalog::Parse(Mo({{"", Header(forms)}}))) << forms;
  }
  // Deep nesting within the length a rule may have parses; past it, none.
  const std::string deep = std::string(500, '(') + "n" + std::string(500, ')');
  // The expression is 1001 characters long here and 1201 below, so the limit on length lies
  // between them.
  EXPECT_TRUE(MessageCatalog::Parse(
      Mo({{"", Header("Plural-Forms: nplurals=9; plural=" + deep + ";\n")}})));
  const std::string deeper = std::string(600, '(') + "n" + std::string(600, ')');
  EXPECT_FALSE(MessageCatalog::Parse(
      Mo({{"", Header("Plural-Forms: nplurals=9; plural=" + deeper + ";\n")}})));
}

TEST(MessageCatalogTest, PluralFormThatIsNotThereIsNone) {
  // The rule knows three forms but the translation holds two. The explicit lengths 8 and 7 keep
  // the NUL inside each literal, where the string would otherwise end.
  const auto catalog = MessageCatalog::Parse(
      Mo({{"", Header("Plural-Forms: nplurals=3; plural=n == 1 ? 0 : n == 2 ? 1 : 2;\n")},
          {std::string("one\0many", 8), std::string("un\0deux", 7)}}));
  ASSERT_TRUE(catalog);
  EXPECT_EQ("un", *catalog->FindPlural("one", 1));
  EXPECT_EQ("deux", *catalog->FindPlural("one", 2));
  // n = 3 chooses index 2, past "un" at 0 and "deux" at 1.
  EXPECT_EQ(nullptr, catalog->FindPlural("one", 3));
  // A plain lookup gives the first form alone, without the NUL and what follows it.
  EXPECT_EQ("un", *catalog->Find("one"));
}

TEST(MessageCatalogTest, DamagedCataloguesAreRefusedWhole) {
  const std::string good = ReadFile(ZAV_CATALOG_LITTLE_ENDIAN);
  // Without this, the refusals below would prove nothing about the damage.
  ASSERT_TRUE(MessageCatalog::Parse(good));
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(MessageCatalog::Parse(good.substr(0, length))) << length;
  }
  // A copy of the good file with the four bytes at `at` replaced, low byte first to suit the
  // little-endian file.
  const auto changed = [&good](std::size_t at, std::uint32_t value) {
    std::string file = good;
    for (int i = 0; i < 4; ++i)
      file[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return file;
  };
  EXPECT_FALSE(MessageCatalog::Parse(changed(0, 0x12345678)));   // magic
  // The major revision is in the upper 16 bits: 2 is refused here, while major 1 with minor 1 is
  // accepted below.
  EXPECT_FALSE(MessageCatalog::Parse(changed(4, 2u << 16)));     // a revision to come
  EXPECT_TRUE(MessageCatalog::Parse(changed(4, 1u << 16 | 1)));  // with system-dependent strings
  EXPECT_FALSE(MessageCatalog::Parse(changed(8, 0x10000000)));   // more strings than fit
  // So near the top of 32 bits that adding the table's size in 32 bits would wrap round to a small
  // offset.
  EXPECT_FALSE(MessageCatalog::Parse(changed(12, 0xFFFFFFF0)));  // a table past the end
  // Adding one for the NUL would wrap this length to 0 in 32 bits; the next one would turn
  // negative in a signed 32-bit number.
  EXPECT_FALSE(MessageCatalog::Parse(changed(28, 0xFFFFFFFF)));  // a string past the end
  EXPECT_FALSE(MessageCatalog::Parse(changed(28, 0x7FFFFFFF)));
  // A string without its NUL, and a header that declares no UTF-8.
  EXPECT_FALSE(MessageCatalog::Parse(Mo({{"", Header("")}}).substr(0, 28 + 16) + "x"));
  EXPECT_FALSE(MessageCatalog::Parse(Mo({{"", "Content-Type: text/plain; charset=EUC-JP\n"}})));
  // No entry with an empty original, hence no header and no charset.
  EXPECT_FALSE(MessageCatalog::Parse(Mo({{"hello", "witaj"}})));
  // Whatever byte changes, the reader reads within the file (the sanitizers
  // watch) and either refuses it or reads a catalogue.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string file = good;
    // XOR with a value other than zero changes the byte whatever it was.
    file[at] = static_cast<char>(file[at] ^ 0xA5);
    if (const auto catalog = MessageCatalog::Parse(file)) {
      (void)catalog->Find("hello");
      (void)catalog->FindPlural("%d file", 5);
    }
  }
}

TEST(MessageCatalogTest, LanguagesAsGettextChoosesThem) {
  using Environment = std::map<std::string, std::string>;
  const struct {
    Environment environment;
    const char* system;
    // The folders to try, in order. A codeset goes before a modifier does, so "ja_JP.eucJP@x" is
    // followed by "ja_JP@x" and only then "ja_JP.eucJP". "C" inside LANGUAGE ends the list, and a
    // repeated "ja" appears once.
    std::vector<std::string> expected;
  } cases[] = {
      {{}, "ja_JP", {"ja_JP", "ja"}},
      {{}, "en_US", {"en_US", "en"}},
      {{}, "", {}},
      {{{"LANG", "ja_JP.UTF-8"}}, "en_US", {"ja_JP.UTF-8", "ja_JP", "ja"}},
      {{{"LANG", "C"}}, "ja_JP", {}},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "ja"}}, "ja_JP", {}},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "ja"}}, "ja_JP", {}},
      {{{"LC_ALL", ""}, {"LANG", "ja_JP"}}, "en_US", {"ja_JP", "ja"}},  // empty is unset
      {{{"LC_MESSAGES", "ja_JP.eucJP@x"}, {"LANG", "en_US"}},
       "",
       {"ja_JP.eucJP@x", "ja_JP@x", "ja_JP.eucJP", "ja_JP", "ja"}},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP"}}, "", {"en_US.UTF-8", "en_US", "en"}},
      {{{"LANGUAGE", "fr:ja"}}, "en_US", {"fr", "ja"}},
      {{{"LANGUAGE", "ja:C:fr"}}, "en_US", {"ja"}},
      {{{"LANGUAGE", "C"}}, "ja_JP", {}},
      {{{"LANGUAGE", ":"}}, "ja_JP", {"ja_JP", "ja"}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja"}}, "", {"ja"}},
      // Nothing that could name a folder outside the locale folder.
      {{{"LANGUAGE", "../../x:ja/..:..\\x:.hidden:ja"}}, "en_US", {"ja"}},
  };
  for (const auto& c : cases) {
    const auto environment = [&c](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      // Unset is nullopt and set but empty is an empty string, so the row with an empty LC_ALL
      // tests that CatalogLanguages treats both alike.
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(c.expected, CatalogLanguages(environment, c.system))
        << ::testing::PrintToString(c.environment) << " " << c.system;
  }
}

}  // namespace
}  // namespace zav::platform
