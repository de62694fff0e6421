#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Natural order of two paths: plain decimal base names by number, anything else by bytes.
bool naturalLess(const std::string& a, const std::string& b);

// Puts a listing of paths in natural order. Wherever naturalLess orders the listing consistently
// (as 001.wav ... 112.wav, 1.wav ... 112.wav or 01.wav beside 1.wav), the result is that order;
// otherwise the order documented in Directory.cpp. The result does not depend on the input's order.
void sortNatural(std::vector<std::string>& paths);

// A listing of one folder, names taken relative to the data folder. Hidden entries
// (names beginning with '.') are left out; files and folders both count.
class Directory {
 public:
  // A listing stops here (logged), so that a folder of millions of names cannot fill the memory
  // or the time of whoever reads it; a sounds folder needs 112.
  static constexpr std::size_t kMostEntries = std::size_t{1} << 16;

  bool open(const std::string& path);
  const std::string& path() const { return path_; }
  std::string getAbsolutePath() const;

  // Lists the opened folder, or `path` when given; a missing folder logs and lists nothing.
  std::size_t listDir();
  std::size_t listDir(const std::string& path);
  void sort();

  // Leaves out the entries whose full path `keep` refuses; returns how many it left out.
  template <typename Keep>
  std::size_t keepOnly(Keep keep) {
    const std::size_t before = entries_.size();
    std::vector<std::string> kept;
    for (std::string& e : entries_) {
      if (keep(e)) kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
    return before - entries_.size();
  }

  std::size_t size() const { return entries_.size(); }
  std::string getPath(std::size_t n) const;
  std::string getName(std::size_t n) const;

 private:
  std::string path_;
  std::vector<std::string> entries_;  // full paths
};

}  // namespace platform
