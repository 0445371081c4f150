/*
 * Passes the arguments to MainModule::Main and returns its exit status.
 */
#include "app/qt/main_module.h"

int main(int argc, char** argv) {
  return zav::qt::MainModule::Main(argc, argv);
}
