#include "dialogs/dialogs.h"

namespace zav::dialogs {

PasswordCheck CheckPassword(bool saveMode, std::u16string_view password,
                            std::u16string_view confirmation) {
  if (!saveMode) return PasswordCheck::kAccept;
  // A difference comes first: an empty password beside a typed confirmation
  // is a mismatch, not a missing password.
  if (password != confirmation) return PasswordCheck::kMismatch;
  if (password.empty()) return PasswordCheck::kNoPassword;
  return PasswordCheck::kAccept;
}

std::string_view MessageOf(PasswordCheck check) {
  switch (check) {
    case PasswordCheck::kMismatch:
      return text::kMismatch;
    case PasswordCheck::kNoPassword:
      return text::kNoPassword;
    case PasswordCheck::kAccept:
      break;
  }
  return {};
}

std::string AccessibleName(std::string_view caption) {
  std::string name;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&' || i + 1 == caption.size()) {
      name += caption[i];
    } else if (caption[i + 1] == '&') {
      name += '&';
      ++i;
    } else if (name.ends_with('(') && i + 2 < caption.size() && caption[i + 2] == ')') {
      name.pop_back();  // "(&S)" goes whole
      i += 2;
    }
  }
  for (std::string_view colon : {":", "："}) {
    if (name.ends_with(colon)) {
      name.resize(name.size() - colon.size());
      break;
    }
  }
  return name;
}

bool StopProtocol::QueryUnload() {
  if (!loaded_) return true;
  if (!stopCommand_) {
    stopCommand_ = true;
    return false;
  }
  stopCommand_ = false;
  loaded_ = false;
  return true;
}

std::string ProductVersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t revision) {
  return "製品 ﾊﾞｰｼﾞｮﾝ" + std::string(21, ' ') + "Ver." + std::to_string(major) + "." +
         std::to_string(minor) + "." + std::to_string(revision);
}

std::string FormatVersionText(int formatVersion) {
  return "ﾌｧｲﾙﾌｫｰﾏｯﾄ ﾊﾞｰｼﾞｮﾝ" + std::string(10, ' ') + "Ver." + std::to_string(formatVersion) +
         ".0.0";
}

}  // namespace zav::dialogs
