// The main window's test program.
#include "dialogs/win32/tests/forms.h"

int main(int argc, char** argv) {
  return zav::win32::test::RunTests(argc, argv);
}
