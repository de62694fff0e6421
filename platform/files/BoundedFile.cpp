/*
 * Opens a file without blocking, vets it through its descriptor and reads it into a string up to a
 * cap. open() resets the object and must succeed before readAll() or release() is of use. A
 * refused file goes through refuse(), which closes the descriptor and keeps the reason for the
 * caller. readBoundedFile() runs open() and readAll() on a temporary object.
 */
#include "platform/files/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

std::string byteSizeText(std::uint64_t bytes) {
  // Zero divides evenly by both units, so it is kept out and prints as "0 bytes". 1.5 GiB is no
  // whole number of GiB and prints as "1536 MiB".
  if (bytes != 0 && bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes != 0 && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

BoundedFile::~BoundedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool BoundedFile::refuse(FileRefusal why, int err, std::string reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  refusal_ = why;
  errno_ = err;
  reason_ = std::move(reason);
  return false;
}

bool BoundedFile::open(const std::string& path, const FileKind& kind) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  kind_ = kind;
  refusal_ = FileRefusal::None;
  errno_ = 0;
  reason_.clear();
  // Without O_NONBLOCK a FIFO's open waits for a writer that may never come; O_NOCTTY keeps a
  // terminal named by mistake from becoming ours.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    // Saved first, since building the reason or closing the descriptor may change errno.
    const int err = errno;
    return refuse(err == ENOENT ? FileRefusal::Missing : FileRefusal::Unreadable, err, std::strerror(err));
  }
  struct stat info {};
  // Asking the descriptor, not the path, ties the type and size to the very file that will be
  // read, even if the name is replaced meanwhile.
  if (::fstat(fd_, &info) != 0) {
    const int err = errno;
    return refuse(FileRefusal::Unreadable, err, std::strerror(err));
  }
  if (S_ISDIR(info.st_mode)) return refuse(FileRefusal::Folder, EISDIR, "it is a folder");
  if (!S_ISREG(info.st_mode))
    return refuse(FileRefusal::NotRegular, 0, "it is not a regular file (a pipe, a device or a socket)");
  size_ = static_cast<std::uint64_t>(info.st_size);
  if (size_ > kind.cap)
    return refuse(FileRefusal::TooLarge, EFBIG,
                  "it is larger than the " + byteSizeText(kind.cap) + " " + kind.what + " can have");
  // A regular file never blocks; libraries that take the descriptor expect ordinary reads.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool BoundedFile::readAll(std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return false;
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    const int err = errno;
    return refuse(FileRefusal::Unreadable, err, std::strerror(err));
  }
  // One byte past the size fstat gave shows a file that grew since; it may grow up to the cap.
  bytes.resize(static_cast<std::size_t>(size_) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > kind_.cap)
        return refuse(FileRefusal::TooLarge, EFBIG,
                      "it is larger than the " + byteSizeText(kind_.cap) + " " + kind_.what + " can have");
      // The buffer may reach one byte over the cap, and filling that byte proves the file too
      // large. A file of 100 bytes starts with 101; once full it grows to 4298, or to cap + 1 if
      // that is less.
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kind_.cap + 1, bytes.size() * 2 + 4096)));
    }
    const ssize_t n = ::read(fd_, &bytes[have], bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      bytes.clear();
      return refuse(FileRefusal::Unreadable, err, std::strerror(err));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return true;
}

int BoundedFile::release() {
  // Forgetting the descriptor keeps the destructor and a later open() from closing what the caller
  // now owns.
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool readBoundedFile(const std::string& path, const FileKind& kind, std::string& bytes, std::string& reason,
                     FileRefusal* refusal) {
  BoundedFile file;
  const bool ok = file.open(path, kind) && file.readAll(bytes);
  if (!ok) bytes.clear();
  reason = file.reason();
  if (refusal) *refusal = file.refusal();
  return ok;
}

}  // namespace platform
