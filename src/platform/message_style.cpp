/*
 * Prints a message style by its enumerator's name, and a value that is none of the three as its
 * number, such as MessageStyle(16).
 */
#include "platform/message_style.h"

#include <ostream>

namespace zav {

std::ostream& operator<<(std::ostream& out, MessageStyle value) {
  switch (value) {
    case MessageStyle::kNone:
      return out << "MessageStyle::kNone";
    case MessageStyle::kExclamation:
      return out << "MessageStyle::kExclamation";
    case MessageStyle::kInformation:
      return out << "MessageStyle::kInformation";
  }
  return out << "MessageStyle(" << static_cast<unsigned>(value) << ")";
}

}  // namespace zav
