#include "platform/files/Directory.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"

namespace platform {
namespace fs = boost::filesystem;

namespace {

std::string baseName(const std::string& path) {
  return fs::path(path).stem().string();
}

// The base name reads back as the same decimal number it spells.
bool plainNumber(const std::string& name, long& value) {
  value = std::strtol(name.c_str(), nullptr, 10);  // saturates instead of overflowing
  return std::to_string(value) == name;
}

bool byteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
  long ia = 0, ib = 0;
  if (plainNumber(baseName(a), ia) && plainNumber(baseName(b), ib)) return ia < ib;
  return byteLess(a, b);
}

bool Directory::open(const std::string& path) {
  path_ = path;
  entries_.clear();
  boost::system::error_code ec;
  return fs::is_directory(toDataPath(path), ec);
}

std::string Directory::getAbsolutePath() const {
  boost::system::error_code ec;
  fs::path p = fs::absolute(toDataPath(path_));
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.string() : canonical.string();
}

std::size_t Directory::listDir(const std::string& path) {
  path_ = path;
  return listDir();
}

std::size_t Directory::listDir() {
  entries_.clear();
  const std::string full = toDataPath(path_);
  boost::system::error_code ec;
  fs::directory_iterator it(full, ec);
  if (ec) {
    logError("Directory", "cannot list \"" + full + "\": " + ec.message());
    return 0;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      logError("Directory", "error while listing \"" + full + "\": " + ec.message());
      break;
    }
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') continue;
    if (entries_.size() >= kMostEntries) {
      logError("Directory", "\"" + full + "\" holds more than " + std::to_string(kMostEntries) +
                                " entries; only the first " + std::to_string(kMostEntries) +
                                " found are listed");
      break;
    }
    entries_.push_back(it->path().string());
  }
  // The file system's own order is arbitrary; byte order keeps listings repeatable before sort().
  std::sort(entries_.begin(), entries_.end(), byteLess);
  return entries_.size();
}

// naturalLess is not a strict weak order on every listing: with 2.wav, 10.wav and 1a.wav it puts
// 2 before 10 by number, 10 before 1a and 1a before 2 by bytes, and sorting with such a comparator
// is undefined. So the listing is sorted in two runs that the rule does order consistently, merged:
//   - number-named entries by number (equal numbers, as 10.wav beside 10.ogg, by bytes),
//   - every other entry by bytes,
//   - then each other entry goes before the first number-named entry still to come that follows it
//     in bytes.
// When the rule orders the whole listing consistently, this is the rule's order: the number-named
// entries that precede an other entry in bytes are then always a leading run of the numeric order,
// and the merge takes exactly that run. Otherwise the merge still keeps both runs and the bytes of
// every other entry against the number-named entry it is placed before; the example above gives
// 1a.wav, 2.wav, 10.wav (1a.wav lands just after any 1.wav, where one would look for it).
void sortNatural(std::vector<std::string>& paths) {
  struct Numbered {
    long value;
    std::string path;
  };
  std::vector<Numbered> numbered;
  std::vector<std::string> others;
  for (std::string& path : paths) {
    long value = 0;
    if (plainNumber(baseName(path), value)) {
      numbered.push_back({value, std::move(path)});
    } else {
      others.push_back(std::move(path));
    }
  }
  std::sort(numbered.begin(), numbered.end(), [](const Numbered& a, const Numbered& b) {
    return a.value != b.value ? a.value < b.value : byteLess(a.path, b.path);
  });
  std::sort(others.begin(), others.end(), byteLess);

  paths.clear();
  std::size_t next = 0;
  for (std::string& other : others) {
    while (next < numbered.size() && byteLess(numbered[next].path, other))
      paths.push_back(std::move(numbered[next++].path));
    paths.push_back(std::move(other));
  }
  for (; next < numbered.size(); ++next) paths.push_back(std::move(numbered[next].path));
}

void Directory::sort() {
  sortNatural(entries_);
}

std::string Directory::getPath(std::size_t n) const {
  return n < entries_.size() ? entries_[n] : std::string();
}

std::string Directory::getName(std::size_t n) const {
  return n < entries_.size() ? fs::path(entries_[n]).filename().string() : std::string();
}

}  // namespace platform
