#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Natural order of two paths: plain decimal base names by number, anything else by bytes.
bool naturalLess(const std::string& a, const std::string& b);

// The order Directory::sort gives: number-named entries first by number, then the rest by bytes.
// Unlike naturalLess on mixed listings, a strict weak order, so it is safe to sort with.
bool listingLess(const std::string& a, const std::string& b);

// A listing of one folder, names taken relative to the data folder. Hidden entries
// (names beginning with '.') are left out; files and folders both count.
class Directory {
 public:
  bool open(const std::string& path);
  const std::string& path() const { return path_; }
  std::string getAbsolutePath() const;

  // Lists the opened folder, or `path` when given; a missing folder logs and lists nothing.
  std::size_t listDir();
  std::size_t listDir(const std::string& path);
  void sort();

  std::size_t size() const { return entries_.size(); }
  std::string getPath(std::size_t n) const;
  std::string getName(std::size_t n) const;

 private:
  std::string path_;
  std::vector<std::string> entries_;  // full paths
};

}  // namespace platform
