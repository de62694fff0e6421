// Test entry point. Under AddressSanitizer the leak check runs here, when the tests are done but
// before exit handlers wind the display and sound libraries down: the check at exit itself now and
// then crashes in its own thread tracer while they do.
#include <gtest/gtest.h>

#include "support/DataFolderCopy.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  test::runBesideACopyOfTheDataFolder(argv);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0) return 1;
#endif
  return status;
}
