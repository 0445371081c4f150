#pragma once
// The styles of the program's message boxes, by the numbers the system's
// message-box call takes, which every window system shows alike: the runs,
// the dialogs and both views use this one type.

#include <iosfwd>

namespace zav {

enum class MessageStyle : unsigned {
  kNone = 0,          // the dialogs' own complaints
  kExclamation = 48,  // a failure of the input
  kInformation = 64,  // a completion or a requested stop
};
// Printed by its name, as a failed test shows it: "MessageStyle::kNone".
std::ostream& operator<<(std::ostream& out, MessageStyle value);

}  // namespace zav
