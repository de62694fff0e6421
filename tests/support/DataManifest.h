#pragma once

#include <string>
#include <vector>

namespace test {

// One line per entry of a folder tree, the folder itself included, sorted by path: its kind, mode,
// size, modification and status-change times to the nanosecond, the SHA-256 of a file's bytes
// (without `hashes`, "-") and its path below the folder. Two manifests of a folder are equal only when
// nothing in it was written, created, removed, renamed, touched or had its mode changed in between:
// the status-change time cannot be set back, and a folder's times record every entry made or removed
// in it, even one that is gone again.
struct Manifest {
  std::vector<std::string> lines;
  std::string error;  // why the folder could not be read; empty when it was
  bool ok() const { return error.empty(); }
};

Manifest takeManifest(const std::string& folder, bool hashes = true);

// Human-readable differences, one per path that was added, removed or changed; empty when equal.
std::vector<std::string> manifestDifferences(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after);

bool writeManifest(const std::string& file, const Manifest& manifest);
// The lines of a manifest file; empty, with the reason in error, when it is missing or unreadable.
Manifest readManifest(const std::string& file);

}  // namespace test
