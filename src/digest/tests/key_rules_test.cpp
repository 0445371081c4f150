#include <gtest/gtest.h>

#include "digest/codepage.h"
#include "digest/key_rules.h"
#include "digest/md5.h"
#include "testing/golden.h"

namespace zav::keys {
namespace {

using Codes16 = std::vector<std::int16_t>;

// The fields are source, twins, questionMarks, in the order Rule declares them; swapping the two
// flags would still compile.
constexpr Rule kCp932Twins{Source::kCp932, true, false};
constexpr Rule kPlain932{Source::kCp932, false, true};
constexpr Rule kCp1252{Source::kCp1252, false, false};
// Not among the rules that RestoringRules returns. It has both flags off, to show that code page
// 932 itself has no code for the wave dash.
constexpr Rule kCp932Only{Source::kCp932, false, false};
constexpr Rule kSystem{Source::kSystem, false, false};

// Systems as the rules see them, their conversions played by the tables (a
// Windows of code page 936 by a stand-in that has the fullwidth tilde and
// not the wave dash, as code page 932 does).
std::optional<std::int16_t> Cp936StandIn(char16_t unit) {
  if (unit < 0x80) return static_cast<std::int16_t>(unit);
  if (unit == u'中') return static_cast<std::int16_t>(0xD6D0 - 65536);
  // Having this tilde but no wave dash makes a wrongly applied twin visible: the wave dash would
  // then get a code instead of being refused.
  if (unit == u'～') return static_cast<std::int16_t>(0xA1AB - 65536);
  return std::nullopt;
}
// Without a conversion function, Codes finds no code for any unit under a kSystem rule. The cases
// below keep pointers to these objects, which live as long as the program.
const System kLinux{0, nullptr};
const System kUtf8{65001, nullptr};
const System kWindows932{932, &Cp932Code};
const System kWindows1252{1252, &Cp1252Code};
const System kWindows936{936, &Cp936StandIn};

// Taking a vector lets a case write its codes as a braced list.
std::string Key(const Codes16& codes) {
  return KeyTextOfCodes(codes);
}

TEST(KeyRules, TheRulesOfEachSystem) {
  const Rule system = kSystem;
  const Rule systemTwins{Source::kSystem, true, false};
  struct Case {
    unsigned codePage;
    Rule protecting;
    std::vector<Rule> restoring;
    unsigned protectingCodePage;
  };
  // For 932 the first two restoring rules lead to the same codes here, yet both are listed:
  // RestoringKeyTexts drops the repeat, not RestoringRules. 949 needs no conversion, since the
  // rules are chosen by number alone.
  const Case cases[] = {
      {0, kCp932Twins, {kCp932Twins, kPlain932, kCp1252}, 932},
      {65001, kCp932Twins, {kCp932Twins, kPlain932, kCp1252}, 932},
      {932, systemTwins, {systemTwins, kCp932Twins, kPlain932, kCp1252}, 932},
      {1252, system, {system, kCp932Twins, kPlain932, kCp1252}, 1252},
      {936, system, {system, kCp932Twins, kPlain932, kCp1252}, 936},
      {949, system, {system, kCp932Twins, kPlain932, kCp1252}, 949},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.protecting, ProtectingRule(c.codePage)) << c.codePage;
    EXPECT_EQ(c.restoring, RestoringRules(c.codePage)) << c.codePage;
    EXPECT_EQ(c.protectingCodePage, ProtectingCodePage(c.codePage)) << c.codePage;
  }
}

TEST(KeyRules, CodesOnePerUnitTwinsOnlyBeforeA932Conversion) {
  struct Case {
    const char* what;
    std::u16string text;
    Rule rule;
    const System* system;
    std::optional<Codes16> codes;
  };
  // Rules with a built-in table ignore the system, so kLinux serves them. The wave dash turns into
  // U+FF5E, whose code 0x8160 is stored as 33120 - 65536 = -32416. The empty text has an empty
  // list of codes, which is not the same as having none: no unit was refused.
  const Case cases[] = {
      {"the twins as their fullwidth forms", u"〜‖−—", kCp932Twins, &kLinux,
       Codes16{0x8160 - 65536, 0x8161 - 65536, 0x817C - 65536, 0x815C - 65536}},
      {"the fullwidth forms themselves", u"～∥－―", kCp932Twins, &kLinux,
       Codes16{0x8160 - 65536, 0x8161 - 65536, 0x817C - 65536, 0x815C - 65536}},
      {"without twins, the wave dash has no code", u"a〜", kCp932Only, &kLinux, std::nullopt},
      {"earlier builds: ? for it", u"a〜", kPlain932, &kLinux, Codes16{97, 63}},
      {"1252 has the em dash", u"—", kCp1252, &kLinux, Codes16{0x97}},
      {"and lacks its twin", u"―", kCp1252, &kLinux, std::nullopt},
      {"a best fit is a code", u"é", kCp932Twins, &kLinux, Codes16{0x65}},
      {"1252's own é", u"é", kCp1252, &kLinux, Codes16{0xE9}},
      {"a surrogate pair: two units without codes", u"\U0001F600", kPlain932, &kLinux,
       Codes16{63, 63}},
      {"nor under any other rule", u"\U0001F600", kCp1252, &kLinux, std::nullopt},
      {"the system's conversion", u"a中", kSystem, &kWindows936,
       Codes16{97, static_cast<std::int16_t>(0xD6D0 - 65536)}},
      {"none at hand", u"a", kSystem, &kLinux, std::nullopt},
      {"the empty text", u"", kCp1252, &kLinux, Codes16{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.codes, Codes(c.text, c.rule, *c.system)) << c.what;
  }
}

// Known answers of the Python model (tools/zavref.py keytext PASSWORD [CODE_PAGE]).
TEST(KeyRules, ProtectingKeyTexts) {
  struct Case {
    std::u16string password;
    const System* system;
    std::optional<std::string> key;
  };
  // A missing key means that one unit without a code refuses the whole password. Where the
  // expected key is a KeyText call, the rule must agree with plain code page 932 on that text, as
  // for "cafe".
  const Case cases[] = {
      // The wave dash typed on Linux makes the file of the one typed on Windows.
      {u"波〜線", &kLinux, "014edbd50a27963a97f62f9ca19176cf"},
      {u"波～線", &kLinux, "014edbd50a27963a97f62f9ca19176cf"},
      {u"波〜線", &kUtf8, "014edbd50a27963a97f62f9ca19176cf"},
      {u"波〜線", &kWindows932, "014edbd50a27963a97f62f9ca19176cf"},
      {u"波〜線", &kWindows1252, std::nullopt},
      {u"café", &kLinux, KeyText(u"cafe")},  // best fit: é as e
      {u"café", &kWindows1252, "73beec880aaea8636509a7c63926ca94"},
      {u"em—dash", &kWindows1252, "3c8f6ba2b9bd6158726129a509c8fcc2"},  // — as 0x97
      {u"a", &kWindows1252, KeyText(u"a")},
      // No code under the rule: refused.
      {u"Ωé€", &kLinux, std::nullopt},
      {u"Ωé€", &kWindows1252, Key({'O', 0xE9, 0x80})},  // best fit: Ω as O
      {u"key\U0001F511", &kLinux, std::nullopt},
      {u"key\U0001F511", &kWindows1252, std::nullopt},
      // No twins before another code page's conversion, though it has ～.
      {u"～", &kWindows936, Key({static_cast<std::int16_t>(0xA1AB - 65536)})},
      {u"〜", &kWindows936, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, ProtectingKeyText(c.password, *c.system))
        << c.system->codePage << " " << DigestHex(c.password);
    // CanProtect takes the codes without digesting them, so it has to agree with ProtectingKeyText
    // on each case, refusals included.
    EXPECT_EQ(c.key.has_value(), CanProtect(c.password, *c.system)) << c.system->codePage;
  }
}

// The limit counts UTF-16 units, as the window's boxes do: a character
// beyond U+FFFF takes two of the 1000, a kanji one.
TEST(KeyRules, LengthLimitInUnits) {
  const std::u16string key = u"\U0001F511";
  struct Case {
    std::u16string password;
    bool within;
  };
  const Case cases[] = {
      {u"", true},
      {std::u16string(1000, u'k'), true},
      {std::u16string(1001, u'k'), false},
      {std::u16string(1000, u'鍵'), true},
      {std::u16string(1001, u'鍵'), false},
      {std::u16string(998, u'k') + key, true},   // 999 characters, 1000 units
      {std::u16string(999, u'k') + key, false},  // 1000 characters, 1001 units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.within, WithinLengthLimit(c.password)) << c.password.size() << " units";
  }
}

TEST(KeyRules, RestoringKeyTextsInOrderEachOnce) {
  // The same digests as in the protecting test, so a file protected there is shown to find its key
  // among the candidates here.
  const std::string wave = "014edbd50a27963a97f62f9ca19176cf";
  const std::string dash1252 = "3c8f6ba2b9bd6158726129a509c8fcc2";
  const std::string cafe1252 = "73beec880aaea8636509a7c63926ca94";
  struct Case {
    const char* what;
    std::u16string password;
    const System* system;
    std::vector<std::string> keys;
  };
  // For "em—dash" under 1252, the system gives 0x97, the twins rule the code of U+2015, and plain
  // 932 a "?": three keys. The built-in 1252 table then repeats the first codes and adds nothing.
  // For the empty password all rules agree on an empty run, which leaves one key.
  const Case cases[] = {
      {"twins, then the key of earlier builds", u"波〜線", &kLinux, {wave, KeyText(u"波〜線")}},
      {"the same on a Japanese Windows", u"波〜線", &kWindows932, {wave, KeyText(u"波〜線")}},
      {"under 1252 its conversion lacks 波", u"波〜線", &kWindows1252, {wave, KeyText(u"波〜線")}},
      {"a plain password has one key", u"correct horse", &kLinux, {KeyText(u"correct horse")}},
      {"and the same under 1252", u"correct horse", &kWindows1252, {KeyText(u"correct horse")}},
      // 1252 lacks 日 and 本: no candidate of "??" there, which would open a
      // file protected with "??".
      {"skipped where a character has no code", u"日本", &kLinux, {KeyText(u"日本")}},
      {"a file from a 1252 Windows opens on Linux", u"café", &kLinux, {KeyText(u"cafe"), cafe1252}},
      {"the system's own first", u"café", &kWindows1252, {cafe1252, KeyText(u"cafe")}},
      {"the em dash under 1252",
       u"em—dash",
       &kWindows1252,
       {dash1252, KeyText(u"em―dash"), KeyText(u"em—dash")}},
      {"an emoji: only as earlier builds took it", u"\U0001F511", &kLinux, {KeyText(u"??")}},
      {"the empty password", u"", &kLinux, {KeyText(u"")}},
  };
  // Comparing whole vectors also checks the order and that no key comes twice.
  for (const Case& c : cases) {
    EXPECT_EQ(c.keys, RestoringKeyTexts(c.password, *c.system)) << c.what;
  }
}

// The system this run's tests see: its protecting code page is the one the
// run declares (wine's locale, under the Windows suite).
TEST(KeyRules, ThisSystemProtectsUnderTheDeclaredCodePage) {
  // ProtectingCodePage turns 0 and 65001 into 932, so a run on a system without its own code page
  // has to declare 932.
  EXPECT_EQ(test::CodePage(), ProtectingCodePage(ThisSystem().codePage));
}

}  // namespace
}  // namespace zav::keys
