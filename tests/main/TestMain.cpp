// Test entry point. Under AddressSanitizer the leak check runs here, when the tests are done but
// before exit handlers wind the display and sound libraries down: the check at exit itself now and
// then crashes in its own thread tracer while they do.
// The test presets also set intercept_tls_get_addr=0. With this glibc, ASan guesses the bounds of a
// library's dynamic TLS block from the 16 bytes before it whenever the block starts 16 bytes into a
// page; for a block from its own heap those bytes are a chunk header, the leak check then scans from
// near address 0 and its tracer dies. Whether a block lands there shifts with every allocation the
// code makes. The blocks are heap chunks reached through each thread's DTV, so the check still
// sees what they hold.
#include <gtest/gtest.h>

#include "platform/core/Platform.h"
#include "support/DataFolderCopy.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  test::runBesideACopyOfTheDataFolder(argv);
  testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    // One owner of the platform's state for the whole run, gone (its sound system with it) before
    // the leak check.
    platform::Platform platform;
    status = RUN_ALL_TESTS();
  }
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0) return 1;
#endif
  return status;
}
