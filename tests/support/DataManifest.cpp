/*
 * Records the state of a folder tree as text lines and compares two such records. takeManifest
 * walks the tree, describe turns each entry into a line, and the lines are sorted by the path that
 * pathOf cuts out of them. manifestDifferences matches lines by that same path, so describe and
 * pathOf must agree on the number of fields. Failures are reported in the error text of the
 * manifest, and the first unreadable entry ends the walk.
 */
#include "support/DataManifest.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace test {
namespace fs = std::filesystem;

namespace {

std::string nanoseconds(const struct timespec& t) {
  char text[64];
  // The padding to nine digits keeps the fraction right: 5 seconds and 42 nanoseconds become
  // 5.000000042.
  std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
  return text;
}

bool sha256(const fs::path& file, std::string& digest) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
  char buffer[1 << 16];
  // The last block is usually short, which makes read fail although bytes arrived. A file of
  // 100000 bytes gives 65536, then 34464 with a failed read; the next try gets 0 and ends the
  // loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    engine.update(buffer, static_cast<unsigned>(in.gcount()));
  // Tells a real read error from the plain end of the file.
  if (in.bad()) return false;
  digest = Poco::DigestEngine::digestToHex(engine.digest());
  return true;
}

// "<kind> <mode> <size> <mtime> <ctime> <sha256> <path>": the path last, so it may hold spaces.
bool describe(const fs::path& entry, const std::string& relative, bool hashes, std::string& line,
              std::string& error) {
  struct stat st {};
  // lstat describes a symbolic link itself and not what it points to.
  if (::lstat(entry.c_str(), &st) != 0) {
    error = "cannot read " + entry.string() + ": " + std::strerror(errno);
    return false;
  }
  const char kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : '?';
  std::string digest = "-";
  if (hashes && kind == 'f' && !sha256(entry, digest)) {
    error = "cannot read " + entry.string();
    return false;
  }
  std::ostringstream out;
  // The mode is written in octal and includes the set-id and sticky bits; a plain 0644 reads 644.
  out << kind << " " << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_size << " "
      << nanoseconds(st.st_mtim) << " " << nanoseconds(st.st_ctim) << " " << digest << " " << relative;
  line = out.str();
  return true;
}

std::string pathOf(const std::string& line) {
  std::size_t at = 0;
  // Looks for the sixth space, after which the path begins: "f 644 12 1.0 2.0 - a b.txt" gives "a
  // b.txt". A line with fewer fields is returned whole.
  for (int field = 0; field < 6 && at != std::string::npos; ++field)
    at = line.find(' ', at + (field ? 1 : 0));
  return at == std::string::npos ? line : line.substr(at + 1);
}

}  // namespace

Manifest takeManifest(const std::string& folder, bool hashes) {
  Manifest m;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    m.error = folder + " is not a folder";
    return m;
  }
  std::string line;
  if (!describe(folder, ".", hashes, line, m.error)) return m;
  m.lines.push_back(line);
  // increment(ec) reports a failure through ec where ++ would throw. Links to folders are listed
  // but not entered.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!describe(it->path(), fs::relative(it->path(), folder).string(), hashes, line, m.error)) return m;
    m.lines.push_back(line);
  }
  if (ec) {
    m.error = "cannot list " + folder + ": " + ec.message();
    return m;
  }
  // Directory order is unspecified; sorting lets two manifests of an unchanged folder compare
  // equal line by line.
  std::sort(m.lines.begin(), m.lines.end(),
            [](const std::string& a, const std::string& b) { return pathOf(a) < pathOf(b); });
  return m;
}

std::vector<std::string> manifestDifferences(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after) {
  // Ordered maps keyed by path, so removed and changed entries come out in path order, followed by
  // the added ones.
  std::map<std::string, std::string> was, is;
  for (const auto& line : before) was[pathOf(line)] = line;
  for (const auto& line : after) is[pathOf(line)] = line;
  std::vector<std::string> differences;
  for (const auto& [path, line] : was) {
    const auto found = is.find(path);
    if (found == is.end()) {
      differences.push_back("removed: " + line);
    } else if (found->second != line) {
      differences.push_back("changed: " + line + "  ->  " + found->second);
    }
  }
  for (const auto& [path, line] : is) {
    if (!was.count(path)) differences.push_back("added: " + line);
  }
  return differences;
}

bool writeManifest(const std::string& file, const Manifest& manifest) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& line : manifest.lines) out << line << "\n";
  // Closing flushes the buffer, so a write that fails at this late point still shows in the
  // result.
  out.close();
  return !out.fail();
}

Manifest readManifest(const std::string& file) {
  Manifest m;
  std::ifstream in(file);
  if (!in) {
    m.error = "cannot read " + file;
    return m;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) m.lines.push_back(line);
  }
  // A manifest taken without an error holds at least the line of the folder itself, so an empty
  // file counts as an error.
  if (m.lines.empty()) m.error = file + " lists nothing";
  return m;
}

}  // namespace test
