#include "platform/Directory.h"

#include <algorithm>
#include <cstdlib>

#include <boost/filesystem.hpp>

#include "platform/DataPath.h"
#include "platform/Log.h"

namespace platform {
namespace fs = boost::filesystem;

namespace {

std::string baseName(const std::string& path) { return fs::path(path).stem().string(); }

// The base name reads back as the same decimal number it spells.
bool plainNumber(const std::string& name, long& value) {
  value = std::strtol(name.c_str(), nullptr, 10);  // saturates instead of overflowing
  return std::to_string(value) == name;
}

bool byteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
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
    entries_.push_back(it->path().string());
  }
  // The file system's own order is arbitrary; byte order keeps listings repeatable before sort().
  std::sort(entries_.begin(), entries_.end(), byteLess);
  return entries_.size();
}

bool listingLess(const std::string& a, const std::string& b) {
  long ia = 0, ib = 0;
  const bool na = plainNumber(baseName(a), ia);
  const bool nb = plainNumber(baseName(b), ib);
  if (na != nb) return na;
  if (na && ia != ib) return ia < ib;
  return byteLess(a, b);
}

void Directory::sort() {
  // The pairwise rule gives mixed listings no consistent order, and sorting with an
  // inconsistent comparator is undefined. Number-named entries therefore come first in
  // numeric order, then every other entry in byte order: the same result as the rule
  // for any pair of the same kind.
  std::sort(entries_.begin(), entries_.end(), listingLess);
}

std::string Directory::getPath(std::size_t n) const { return n < entries_.size() ? entries_[n] : std::string(); }

std::string Directory::getName(std::size_t n) const {
  return n < entries_.size() ? fs::path(entries_[n]).filename().string() : std::string();
}

}  // namespace platform
