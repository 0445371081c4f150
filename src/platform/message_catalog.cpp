/*
 * Turns the bytes of a gettext .mo file into a lookup from each message to its translated forms,
 * and works out which catalogue names suit the user's locale. Parse finds the byte order, checks
 * the tables, copies the strings, then reads the header entry for the charset and the plural rule.
 * PluralParser compiles that rule into a flat vector of nodes linked by index, with the root last.
 * Evaluate later walks that vector for a given n, and the result picks the form. Malformed input
 * yields nothing rather than a partly filled catalogue.
 */
#include "platform/message_catalog.h"

#include <algorithm>
#include <cctype>

namespace zav::platform {
namespace {

// The layout of a .mo file: a header of 32-bit words, then two tables of
// (length, offset) pairs, one for the original strings and one for their
// translations, each string stored with a NUL after it. A message with
// plural forms holds its singular and plural, NUL-separated, and its
// translation holds every form the same way.
constexpr std::uint32_t kMagic = 0x950412de;
// Seven words of 4 bytes. Parse refuses shorter input first, and so can dereference the words at 0
// to 16 without testing each.
constexpr std::size_t kHeaderSize = 28;  // magic, revision, count, two table offsets, hash table
// Far beyond any real catalogue; a longer rule is not one.
constexpr std::size_t kMaxRuleLength = 1024;
constexpr std::uint64_t kMaxPlurals = 64;

// Reads words and strings from a view it does not own, so the bytes must outlive it and every view
// it returns.
class Words {
 public:
  Words(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  // The word at `offset`, nothing past the end.
  std::optional<std::uint32_t> At(std::uint64_t offset) const {
    // Compared in two steps so that neither the subtraction nor a sum can wrap. With 30 bytes,
    // offset 26 leaves 4 and passes, 27 leaves 3 and fails.
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      // The most significant byte goes in first: the one at `offset` in big-endian order, the one
      // at `offset` + 3 in little-endian. So de 12 04 95 read as little-endian gives 0x950412de.
      const auto byte = static_cast<unsigned char>(
          bytes_[offset + static_cast<unsigned>(bigEndian_ ? i : 3 - i)]);
      word = (word << 8) | byte;
    }
    return word;
  }
  // The string whose (length, offset) pair is at `entry`, with its NUL.
  std::optional<std::string_view> String(std::uint64_t entry) const {
    const auto length = At(entry);
    const auto offset = At(entry + 4);
    if (!length || !offset) return std::nullopt;
    // Summed in 64 bits, since two 32-bit values could wrap. `end` is the place of the NUL itself,
    // so it has to lie inside the bytes.
    const std::uint64_t end = std::uint64_t{*offset} + *length;
    if (end >= bytes_.size() || bytes_[end] != '\0') return std::nullopt;
    return bytes_.substr(*offset, *length);
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

// The result has at least one element, an empty string for empty text; Find relies on that when it
// calls front(). "a\0b" gives "a" and "b". For the last part `end` is npos, and substr cuts the
// oversized count down to what is left.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\0', at);
    parts.emplace_back(text.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parts;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7f may be,
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The value of one field of the header ("Name: value" lines), nothing
// where it is missing.
std::optional<std::string_view> HeaderField(std::string_view header, std::string_view name) {
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(at, end - at);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        Lower(line.substr(0, name.size())) == Lower(name)) {
      // The blank after the colon stays in the value, so callers search within it instead of
      // comparing it whole.
      return line.substr(name.size() + 1);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// The plural rule: a C expression in n of the operators gettext allows,
// parsed by precedence into nodes whose operands come before them.
class PluralParser {
 public:
  PluralParser(std::string_view text, std::vector<MessageCatalog::Node>& nodes)
      : text_(text), nodes_(nodes) {}

  // The rule must be used up to its end: "n 1" fails because the 1 is left over. On success the
  // last node added is the root, which is where PluralIndex starts. After a failure `nodes_` may
  // hold leftovers, and the caller has to drop them.
  bool Parse() {
    const auto root = Choice();
    Skip();
    return root && at_ == text_.size();
  }

 private:
  using Node = MessageCatalog::Node;
  using Kind = Node::Kind;

  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Skips blanks, then consumes the token only if it comes next. It matches a bare prefix, so
  // where one operator begins another the longer has to be tried first.
  bool Take(std::string_view token) {
    Skip();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  // Nodes refer to each other by index because a growing vector moves its elements.
  std::size_t Add(Node node) {
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }
  // Operators are stored as one character: 'l' is <=, 'g' is >=, '=' is ==, '!' is !=, '&' is &&
  // and '|' is ||. Evaluate switches on the same codes, so both must change together. A missing
  // right operand fails the whole expression.
  std::optional<std::size_t> Binary(char op, std::size_t a, std::optional<std::size_t> b) {
    if (!b) return std::nullopt;
    return Add({Kind::kBinary, op, 0, a, *b, 0});
  }

  // condition ? a : b, right to left.
  std::optional<std::size_t> Choice() {
    const auto condition = Or();
    if (!condition || !Take("?")) return condition;
    const auto a = Choice();
    if (!a || !Take(":")) return std::nullopt;
    const auto b = Choice();
    if (!b) return std::nullopt;
    return Add({Kind::kChoice, 0, 0, *condition, *a, *b});
  }
  // From here down to Product each level takes its operands from the next tighter one, and its
  // loop wraps what it has so far as the new left side. Operators of equal rank therefore group
  // from the left: 9 - 4 - 3 is (9 - 4) - 3.
  std::optional<std::size_t> Or() {
    auto left = And();
    while (left && Take("||")) left = Binary('|', *left, And());
    return left;
  }
  std::optional<std::size_t> And() {
    auto left = Equality();
    while (left && Take("&&")) left = Binary('&', *left, Equality());
    return left;
  }
  std::optional<std::size_t> Equality() {
    auto left = Relation();
    while (left) {
      if (Take("==")) {
        left = Binary('=', *left, Relation());
      } else if (Take("!=")) {
        left = Binary('!', *left, Relation());
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<std::size_t> Relation() {
    auto left = Sum();
    while (left) {
      // Tried before "<", which would otherwise match and leave the "=" behind as a syntax error.
      if (Take("<=")) {
        left = Binary('l', *left, Sum());
      } else if (Take(">=")) {
        left = Binary('g', *left, Sum());
      } else if (Take("<")) {
        left = Binary('<', *left, Sum());
      } else if (Take(">")) {
        left = Binary('>', *left, Sum());
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<std::size_t> Sum() {
    auto left = Product();
    while (left) {
      if (Take("+")) {
        left = Binary('+', *left, Product());
      } else if (Take("-")) {
        left = Binary('-', *left, Product());
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<std::size_t> Product() {
    auto left = Unary();
    while (left) {
      if (Take("*")) {
        left = Binary('*', *left, Unary());
      } else if (Take("/")) {
        left = Binary('/', *left, Unary());
      } else if (Take("%")) {
        left = Binary('%', *left, Unary());
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<std::size_t> Unary() {
    // "!=" is an operator between two terms, not a negation.
    Skip();
    // A "!=" met here has no left term; it falls through to Primary, which rejects it.
    if (text_.substr(at_, 1) == "!" && text_.substr(at_, 2) != "!=") {
      ++at_;
      const auto operand = Unary();
      if (!operand) return std::nullopt;
      return Add({Kind::kNot, 0, 0, *operand, 0, 0});
    }
    return Primary();
  }
  std::optional<std::size_t> Primary() {
    if (Take("(")) {
      // Parentheses add no node of their own; the inner root stands for them.
      const auto inner = Choice();
      if (!inner || !Take(")")) return std::nullopt;
      return inner;
    }
    if (Take("n")) return Add({Kind::kN, 0, 0, 0, 0, 0});
    Skip();
    std::uint64_t value = 0;
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      // Keeps value * 10 + 9 within 64 bits before the next digit is added.
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
    }
    if (at_ == start) return std::nullopt;
    return Add({Kind::kNumber, 0, value, 0, 0, 0});
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<MessageCatalog::Node>& nodes_;
};

std::optional<MessageCatalog> MessageCatalog::Parse(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  std::optional<Words> words;
  for (const bool bigEndian : {false, true}) {
    // The magic number differs from its own byte reversal, so at most one of the two orders can
    // match.
    if (Words(bytes, bigEndian).At(0) == kMagic) words.emplace(bytes, bigEndian);
  }
  if (!words) return std::nullopt;
  // Revision 1 adds strings for system-dependent formats after these
  // tables; the tables themselves are as in revision 0.
  if (*words->At(4) >> 16 > 1) return std::nullopt;
  const std::uint64_t count = *words->At(8);
  const std::uint64_t originals = *words->At(12);
  const std::uint64_t translations = *words->At(16);
  for (const std::uint64_t table : {originals, translations}) {
    // The first test keeps the subtraction from wrapping, and dividing avoids multiplying an
    // unchecked count. In a 100-byte file a table at 28 has room for 72 / 8 = 9 pairs.
    if (table > bytes.size() || (bytes.size() - table) / 8 < count) return std::nullopt;
  }

  MessageCatalog catalog;
  std::optional<std::string_view> header;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto original = words->String(originals + 8 * i);
    const auto translation = words->String(translations + 8 * i);
    // One string out of bounds or without its NUL rejects the whole catalogue.
    if (!original || !translation) return std::nullopt;
    // The empty original marks the header, whose translation holds the "Name: value" lines read
    // below.
    if (original->empty()) {
      header = translation;
      continue;
    }
    // An untranslated message falls back to its original.
    if (translation->empty()) continue;
    // Plural messages are filed under their singular alone: "file\0files" becomes "file". Find and
    // FindPlural thus share one key, and a repeated key keeps the last translation.
    const std::string_view singular = original->substr(0, original->find('\0'));
    catalog.entries_[std::string(singular)] = Split(*translation);
  }

  // The translations are shown as they are, so they must be UTF-8.
  if (!header) return std::nullopt;
  const auto type = HeaderField(*header, "Content-Type");
  if (!type || Lower(*type).find("charset=utf-8") == std::string::npos) return std::nullopt;
  if (const auto forms = HeaderField(*header, "Plural-Forms")) {
    const std::string_view text = *forms;
    const std::size_t count_at = text.find("nplurals=");
    // The search starts after "nplurals=" (9 characters), so the rule has to follow the count.
    // "nplurals=2; plural=n != 1;" gives 2 and "n != 1".
    const std::size_t rule_at =
        text.find("plural=", count_at == std::string_view::npos ? 0 : count_at + 9);
    if (count_at == std::string_view::npos || rule_at == std::string_view::npos) {
      return std::nullopt;
    }
    std::uint64_t plurals = 0;
    std::size_t at = count_at + 9;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
      plurals = plurals * 10 + static_cast<std::uint64_t>(text[at] - '0');
      // Checked after each digit, so a long run of digits stops before it can overflow.
      if (plurals > kMaxPlurals) return std::nullopt;
    }
    // Also catches a count with no digits at all.
    if (plurals == 0) return std::nullopt;
    std::string_view rule = text.substr(rule_at + 7);
    rule = rule.substr(0, rule.find(';'));
    // The limit also bounds recursion, in the parser and in Evaluate, because each level of
    // nesting costs at least one character.
    if (rule.size() > kMaxRuleLength) return std::nullopt;
    catalog.plurals_ = plurals;
    if (!PluralParser(rule, catalog.nodes_).Parse()) return std::nullopt;
  } else {
    // English's rule, as gettext assumes: n != 1.
    catalog.nodes_ = {{Node::Kind::kN, 0, 0, 0, 0, 0},
                      {Node::Kind::kNumber, 0, 1, 0, 0, 0},
                      {Node::Kind::kBinary, '!', 0, 0, 1, 0}};
  }
  return catalog;
}

// The pointer leads into the catalogue and lasts no longer than its entry. For a message with
// plurals this is the first form.
const std::string* MessageCatalog::Find(std::string_view msgid) const {
  const auto entry = entries_.find(msgid);
  if (entry == entries_.end()) return nullptr;
  return &entry->second.front();
}

// Null when the message is unknown, the rule gives no usable index, the translation has too few
// forms, or the form is empty.
const std::string* MessageCatalog::FindPlural(std::string_view msgid, std::uint64_t n) const {
  const auto entry = entries_.find(msgid);
  const auto index = PluralIndex(n);
  if (entry == entries_.end() || !index || *index >= entry->second.size()) return nullptr;
  const std::string& form = entry->second[*index];
  return form.empty() ? nullptr : &form;
}

std::optional<std::uint64_t> MessageCatalog::PluralIndex(std::uint64_t n) const {
  // Without nodes, size() - 1 would wrap.
  if (nodes_.empty()) return std::nullopt;
  const auto index = Evaluate(nodes_.size() - 1, n);
  // A rule may compute a number beyond the declared forms; with two forms an index of 2 gives
  // nothing.
  if (!index || *index >= plurals_) return std::nullopt;
  return index;
}

// Arithmetic is unsigned 64-bit and wraps, so n - 1 is the largest value for n = 0. Division or
// remainder by zero gives nothing, which passes up through every operator that needed the operand.
std::optional<std::uint64_t> MessageCatalog::Evaluate(std::size_t node, std::uint64_t n) const {
  const Node& it = nodes_[node];
  switch (it.kind) {
    case Node::Kind::kN:
      return n;
    case Node::Kind::kNumber:
      return it.value;
    case Node::Kind::kNot: {
      const auto a = Evaluate(it.a, n);
      if (!a) return std::nullopt;
      return *a == 0 ? 1 : 0;
    }
    case Node::Kind::kChoice: {
      const auto condition = Evaluate(it.a, n);
      if (!condition) return std::nullopt;
      // Only the chosen branch is evaluated, so a division by zero in the other does no harm.
      return Evaluate(*condition != 0 ? it.b : it.c, n);
    }
    case Node::Kind::kBinary:
      break;
  }
  const auto a = Evaluate(it.a, n);
  if (!a) return std::nullopt;
  // Both sides of && and || only where the left one does not decide, as in C.
  if (it.op == '&' && *a == 0) return 0;
  if (it.op == '|' && *a != 0) return 1;
  const auto b = Evaluate(it.b, n);
  if (!b) return std::nullopt;
  switch (it.op) {
    case '*':
      return *a * *b;
    case '/':
      if (*b == 0) return std::nullopt;
      return *a / *b;
    case '%':
      if (*b == 0) return std::nullopt;
      return *a % *b;
    case '+':
      return *a + *b;
    case '-':
      return *a - *b;
    case '<':
      return *a < *b ? 1 : 0;
    case '>':
      return *a > *b ? 1 : 0;
    case 'l':
      return *a <= *b ? 1 : 0;
    case 'g':
      return *a >= *b ? 1 : 0;
    case '=':
      return *a == *b ? 1 : 0;
    case '!':
      return *a != *b ? 1 : 0;
    case '&':
    case '|':
      // The left side did not decide, so the result is the right side's truth as 0 or 1.
      return *b != 0 ? 1 : 0;
    default:
      return std::nullopt;
  }
}

// Lists catalogue names by preference, without duplicates; an empty list means that no translation
// is wanted.
std::vector<std::string> CatalogLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment,
    std::string_view systemLanguage) {
  const auto set = [&](const char* name) -> std::optional<std::string> {
    auto value = environment(name);
    // A variable set to nothing counts as unset, so the next one gets its turn.
    if (value && value->empty()) value.reset();
    return value;
  };
  const auto isC = [](std::string_view name) { return name == "C" || name == "POSIX"; };
  std::string locale(systemLanguage);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = set(name)) {
      locale = std::move(*value);
      break;
    }
  }
  // Comes before LANGUAGE is read: under the C locale that list has no effect.
  if (locale.empty() || isC(locale)) return {};

  std::vector<std::string> wanted;
  if (const auto list = set("LANGUAGE")) {
    // Empty items are skipped, so "de::fr" gives "de" and "fr", and a list of colons alone falls
    // back to the locale.
    for (std::size_t at = 0; at <= list->size();) {
      const std::size_t end = std::min(list->find(':', at), list->size());
      if (end > at) wanted.push_back(list->substr(at, end - at));
      at = end + 1;
    }
  }
  if (wanted.empty()) wanted.push_back(locale);

  std::vector<std::string> names;
  const auto add = [&names](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  };
  for (const std::string& name : wanted) {
    // C in the list means untranslated text, so later languages are dropped and the names gathered
    // so far stay.
    if (isC(name)) break;
    // front() needs a non-empty name, which the filling of `wanted` ensures.
    if (name.front() == '.' || name.find_first_of("/\\") != std::string::npos) continue;
    // language[_territory][.codeset][@modifier], from the whole name down.
    const std::size_t modifier = std::min(name.find('@'), name.size());
    // Each position is capped by the one after it, so a part that is missing has length zero.
    // "sr_RS.UTF-8@latin" gives itself, then "sr_RS@latin", "sr_RS.UTF-8", "sr_RS" and "sr";
    // "de_DE" gives just "de_DE" and "de", as `add` drops repeats.
    const std::size_t codeset = std::min(name.find('.'), modifier);
    const std::size_t territory = std::min(name.find('_'), codeset);
    add(name);
    add(name.substr(0, codeset) + name.substr(modifier));
    add(name.substr(0, modifier));
    add(name.substr(0, codeset));
    add(name.substr(0, territory));
  }
  return names;
}

}  // namespace zav::platform
