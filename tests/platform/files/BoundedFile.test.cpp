/*
 * Checks that a bounded read returns a regular file whole when it fits the cap, and otherwise
 * gives a refusal kind and a readable reason promptly. The files are built in a temporary folder,
 * with sparse files standing for large ones. Links are followed, so what counts is the file at
 * their end: a link to a pipe is refused like the pipe itself.
 */
#include "platform/files/BoundedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/TempDir.h"

using platform::FileKind;
using platform::FileRefusal;
using platform::readBoundedFile;

namespace {

// The cap is inclusive: 1000 bytes are read and 1001 are refused. The text becomes part of the
// reason given for a file that is too large.
constexpr FileKind kSmall{1000, "a small thing"};

// A file of `size` bytes that takes no room: the cap is judged on the open file, never by reading.
void makeSparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A fatal assertion returns from this helper alone; the calling test goes on.
  ASSERT_GE(fd, 0);
  // Extending an empty file leaves a hole that reads as zero bytes, which is what the at-cap case
  // expects back.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

}  // namespace

TEST(BoundedFile, ReadsARegularFileWholeUpToItsCapAndThroughALink) {
  test::TempDir dir;
  // The length is given because a string built from the bare literal would end at the embedded
  // zero byte.
  dir.write("a.txt", std::string("one\0two", 7));
  ASSERT_EQ(::symlink(dir.file("a.txt").c_str(), dir.file("link").c_str()), 0);
  makeSparse(dir.file("at-cap"), 1000);
  for (const char* name : {"a.txt", "link"}) {
    std::string bytes, reason;
    ASSERT_TRUE(readBoundedFile(dir.file(name), kSmall, bytes, reason)) << name << ": " << reason;
    EXPECT_EQ(bytes, std::string("one\0two", 7));
    EXPECT_TRUE(reason.empty());
  }
  std::string bytes, reason;
  ASSERT_TRUE(readBoundedFile(dir.file("at-cap"), kSmall, bytes, reason)) << reason;
  EXPECT_EQ(bytes, std::string(1000, '\0'));
}

// Each of these once held the start for ever or filled the memory; each is now one reason, at once.
TEST(BoundedFile, RefusesWhatIsNotARegularFileOrIsLargerThanTheCapWithoutWaitingOrReading) {
  test::TempDir dir;
  // With no writer, an ordinary blocking open of a pipe for reading would wait.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // This device never reaches an end of file, so reading until the end would not finish.
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
  makeSparse(dir.file("big"), 1001);
  // 2^40 bytes, one tebibyte, in name only.
  makeSparse(dir.file("huge"), off_t{1} << 40);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and its last byte is left alone, so the path stays terminated. The
  // path has to fit in sun_path, or the socket gets a shortened name.
  std::strncpy(address.sun_path, dir.file("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    FileRefusal refusal;
    const char* reason;
  };
  // Opening a socket file fails before its type can be looked at, hence Unreadable with the
  // system's own text instead of NotRegular. The empty name stands for the temporary folder
  // itself.
  const Case cases[] = {
      {"fifo", FileRefusal::NotRegular, "it is not a regular file (a pipe, a device or a socket)"},
      {"to-fifo", FileRefusal::NotRegular, "it is not a regular file (a pipe, a device or a socket)"},
      {"zero", FileRefusal::NotRegular, "it is not a regular file (a pipe, a device or a socket)"},
      {"socket", FileRefusal::Unreadable, "No such device or address"},
      {"", FileRefusal::Folder, "it is a folder"},
      {"missing", FileRefusal::Missing, "No such file or directory"},
      {"dangling", FileRefusal::Missing, "No such file or directory"},
      {"big", FileRefusal::TooLarge, "it is larger than the 1000 bytes a small thing can have"},
      {"huge", FileRefusal::TooLarge, "it is larger than the 1000 bytes a small thing can have"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    // Old content shows that a refusal clears the output instead of leaving stale bytes in it.
    std::string bytes = "old", reason;
    FileRefusal refusal = FileRefusal::None;
    EXPECT_FALSE(readBoundedFile(dir.file(c.name), kSmall, bytes, reason, &refusal)) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
  }
  ::close(sock);
}
