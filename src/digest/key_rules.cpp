#include "digest/key_rules.h"

#include <algorithm>
#include <ostream>

#include "digest/codepage.h"
#include "digest/md5.h"
#include "platform/code_page.h"
#include "platform/memory.h"

namespace zav::keys {
namespace {

constexpr unsigned kCp932 = 932;
constexpr unsigned kUtf8 = 65001;

// Windows' input methods type the second of each pair, others the first;
// code page 932 has only the second.
char16_t Twin(char16_t unit) {
  switch (unit) {
    case u'\u301C':  // 〜 wave dash
      return u'\uFF5E';
    case u'\u2016':  // ‖ double vertical line
      return u'\u2225';
    case u'\u2212':  // − minus sign
      return u'\uFF0D';
    case u'\u2014':  // — em dash
      return u'\u2015';
    default:
      return unit;
  }
}

// Where there is no ANSI code page, and under UTF-8, whose codes are no
// character codes of one unit, the built-in code page 932 stands in.
bool HasOwnCodePage(unsigned codePage) {
  return codePage != 0 && codePage != kUtf8;
}

class WipedCodes {
 public:
  explicit WipedCodes(std::vector<std::int16_t> codes) : codes_(std::move(codes)) {}
  ~WipedCodes() { platform::Wipe(codes_.data(), codes_.size() * sizeof(std::int16_t)); }
  WipedCodes(const WipedCodes&) = delete;
  WipedCodes& operator=(const WipedCodes&) = delete;
  const std::vector<std::int16_t>& get() const { return codes_; }

 private:
  std::vector<std::int16_t> codes_;
};

std::optional<std::string> KeyTextUnder(std::u16string_view password, const Rule& rule,
                                        const System& system) {
  std::optional<std::vector<std::int16_t>> codes = Codes(password, rule, system);
  if (!codes) return std::nullopt;
  const WipedCodes wiped(std::move(*codes));
  return KeyTextOfCodes(wiped.get());
}

}  // namespace

System ThisSystem() {
  return {platform::AnsiCodePage(), &platform::SystemAnsiCode};
}

Rule ProtectingRule(unsigned codePage) {
  if (!HasOwnCodePage(codePage)) return {Source::kCp932, true, false};
  return {Source::kSystem, codePage == kCp932, false};
}

std::vector<Rule> RestoringRules(unsigned codePage) {
  std::vector<Rule> rules;
  if (HasOwnCodePage(codePage)) rules.push_back(ProtectingRule(codePage));
  rules.push_back({Source::kCp932, true, false});
  // Files of earlier builds, which counted every character that code page
  // 932 lacks as "?".
  rules.push_back({Source::kCp932, false, true});
  rules.push_back({Source::kCp1252, false, false});
  return rules;
}

unsigned ProtectingCodePage(unsigned codePage) {
  return HasOwnCodePage(codePage) ? codePage : kCp932;
}

std::optional<std::vector<std::int16_t>> Codes(std::u16string_view text, const Rule& rule,
                                               const System& system) {
  std::vector<std::int16_t> codes;
  codes.reserve(text.size());
  for (char16_t unit : text) {
    if (rule.twins) unit = Twin(unit);
    std::optional<std::int16_t> code;
    switch (rule.source) {
      case Source::kSystem:
        if (system.code != nullptr) code = system.code(unit);
        break;
      case Source::kCp932:
        code = Cp932Code(unit);
        break;
      case Source::kCp1252:
        code = Cp1252Code(unit);
        break;
    }
    if (!code && !rule.questionMarks) {
      platform::Wipe(codes.data(), codes.size() * sizeof(std::int16_t));
      return std::nullopt;
    }
    codes.push_back(code.value_or(kQuestionMark));
  }
  return codes;
}

std::optional<std::string> ProtectingKeyText(std::u16string_view password, const System& system) {
  return KeyTextUnder(password, ProtectingRule(system.codePage), system);
}

bool CanProtect(std::u16string_view password, const System& system) {
  std::optional<std::vector<std::int16_t>> codes =
      Codes(password, ProtectingRule(system.codePage), system);
  if (!codes) return false;
  platform::Wipe(codes->data(), codes->size() * sizeof(std::int16_t));
  return true;
}

std::vector<std::string> RestoringKeyTexts(std::u16string_view password, const System& system) {
  // Rules often agree on a password's codes; each distinct run of codes is
  // digested once (the digest is what a wrong password costs).
  std::vector<std::vector<std::int16_t>> seen;
  std::vector<std::string> keys;
  for (const Rule& rule : RestoringRules(system.codePage)) {
    std::optional<std::vector<std::int16_t>> codes = Codes(password, rule, system);
    if (!codes || std::find(seen.begin(), seen.end(), *codes) != seen.end()) continue;
    std::string key = KeyTextOfCodes(*codes);
    seen.push_back(std::move(*codes));
    // Different codes may still share a key text (the digest's OR of
    // sign-extended codes).
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(std::move(key));
    } else {
      platform::Wipe(key);
    }
  }
  for (std::vector<std::int16_t>& codes : seen) {
    platform::Wipe(codes.data(), codes.size() * sizeof(std::int16_t));
  }
  return keys;
}

std::ostream& operator<<(std::ostream& out, Source value) {
  switch (value) {
    case Source::kSystem:
      return out << "keys::Source::kSystem";
    case Source::kCp932:
      return out << "keys::Source::kCp932";
    case Source::kCp1252:
      return out << "keys::Source::kCp1252";
  }
  return out << "keys::Source(" << static_cast<int>(value) << ")";
}

std::ostream& operator<<(std::ostream& out, const Rule& rule) {
  return out << "{" << rule.source << ", " << (rule.twins ? "twins" : "no twins") << ", "
             << (rule.questionMarks ? "question marks" : "no question marks") << "}";
}

}  // namespace zav::keys
