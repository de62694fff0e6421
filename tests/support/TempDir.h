#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    namespace fs = boost::filesystem;
    path_ = (fs::temp_directory_path() / fs::unique_path("vireplex-%%%%%%%%")).string();
    fs::create_directories(path_);
  }
  ~TempDir() {
    ::chmod(path_.c_str(), 0755);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names in the folder, hidden ones included, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : boost::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Makes a folder unwritable for the duration, also for root: permission bits alone do not stop root,
// so root runs the guarded code under an unprivileged effective user. ok() is false if that was refused.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& folder) : folder_(folder) {
    ::chmod(folder_.c_str(), 0555);
    if (::geteuid() == 0) {
      dropped_ = ::seteuid(65534) == 0;
      ok_ = dropped_;
    } else {
      ok_ = true;
    }
  }
  ~UnwritableFolder() {
    if (dropped_) (void)::seteuid(0);
    ::chmod(folder_.c_str(), 0755);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  bool dropped_ = false;
  bool ok_ = false;
};

}  // namespace test
