#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Every file the program reads is opened here, so that none can hold it up or fill its memory: the
// open does not block (a FIFO or a device does not wait for a writer), only a regular file is read
// (links followed), and its size is checked on the open descriptor against the cap of its kind
// before a byte is read. Nothing is logged: callers name the file and the kind in their own words.

// What one kind of file may be, for the reasons given: "it is larger than the 1 MiB a controller
// map can have".
struct FileKind {
  std::uint64_t cap;  // bytes
  const char* what;   // "a controller map"
};

// The caps of the kinds read through the platform; the instrument's own kinds keep theirs beside
// their readers.
namespace fileKinds {
constexpr FileKind kPicture{std::uint64_t{256} << 20, "a picture"};
constexpr FileKind kFont{std::uint64_t{32} << 20, "a font"};
constexpr FileKind kSound{std::uint64_t{2} << 30, "a sound file"};
constexpr FileKind kSettings{std::uint64_t{4} << 20, "a settings file"};
}  // namespace fileKinds

// "256 MiB", "1 GiB", or the bytes when not a whole number of either.
std::string byteSizeText(std::uint64_t bytes);

enum class FileRefusal { None, Missing, Folder, NotRegular, TooLarge, Unreadable };

// A file opened for reading within its kind's cap; closes on destruction.
class BoundedFile {
 public:
  BoundedFile() = default;
  ~BoundedFile();
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;

  // Opens `path` (as given: no data path). False with refusal() and reason() when it is missing,
  // not a regular file, larger than the kind's cap or cannot be opened.
  bool open(const std::string& path, const FileKind& kind);
  // Reads the whole file into `bytes` (never more than the cap: a file that grew past it since the
  // open is refused as too large).
  bool readAll(std::string& bytes);
  // Hands the descriptor to a library that reads it itself (blocking mode restored); the caller
  // closes it.
  int release();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  FileRefusal refusal() const { return refusal_; }
  int error() const { return errno_; }
  // One line without the file's name: "it is not a regular file (a pipe, a device or a socket)".
  const std::string& reason() const { return reason_; }

 private:
  bool refuse(FileRefusal why, int err, std::string reason);
  int fd_ = -1;
  std::uint64_t size_ = 0;
  FileKind kind_{0, ""};
  FileRefusal refusal_ = FileRefusal::None;
  int errno_ = 0;
  std::string reason_;
};

// Opens and reads a whole file within its kind's cap. False with the reason (and the refusal, when
// asked for) otherwise.
bool readBoundedFile(const std::string& path, const FileKind& kind, std::string& bytes, std::string& reason,
                     FileRefusal* refusal = nullptr);

}  // namespace platform
