#pragma once
// Inside the file layer: every call that touches a file asks first whether a
// test wants it to fail (see platform::fault).

namespace zav::platform {

// Counts the call; true when it is the one to fail. The caller then sets the
// system's error value and fails as the call would.
bool InjectFailure(const char* call);

}  // namespace zav::platform
