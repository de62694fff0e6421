// The natural order of file names. The input is a list of names, one a line. The listing order
// must be a strict weak order (sorting with anything less is undefined), must agree with the
// pairwise rule for two names of the same kind (breaking its ties), and must put number-named
// files in numeric order.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "fuzz/FuzzCheck.h"

namespace {

// Whether the stem is a plain decimal number, as the rule reads it (checked independently).
bool numberNamed(const std::string& path, long& value) {
  std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name != "..") name.erase(dot);
  if (name.empty()) return false;
  std::size_t i = name[0] == '-' ? 1 : 0;
  if (i == name.size() || name.size() - i > 19 || (name[i] == '0' && name.size() > i + 1)) return false;
  if (name == "-0") return false;
  for (std::size_t k = i; k < name.size(); ++k) {
    if (name[k] < '0' || name[k] > '9') return false;
  }
  errno = 0;
  value = std::strtol(name.c_str(), nullptr, 10);
  return errno != ERANGE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Paths as a listing gives them: the folder, then a name that holds neither '/' nor NUL and is
  // never empty, "." or "..".
  std::vector<std::string> names;
  std::string current;
  auto take = [&] {
    if (!current.empty() && current != "." && current != "..") names.push_back("/data/audio/" + current);
    current.clear();
  };
  for (std::size_t i = 0; i < size && names.size() < 16; ++i) {
    if (data[i] == '\n' || data[i] == '\0' || data[i] == '/') {
      take();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (names.size() < 16) take();

  using platform::listingLess;
  using platform::naturalLess;
  const std::size_t n = names.size();
  std::vector<std::vector<bool>> L(n, std::vector<bool>(n)), N = L;
  std::vector<long> number(n, 0);
  std::vector<bool> numbered(n);
  for (std::size_t i = 0; i < n; ++i) {
    numbered[i] = numberNamed(names[i], number[i]);
    for (std::size_t j = 0; j < n; ++j) {
      L[i][j] = listingLess(names[i], names[j]);
      N[i][j] = naturalLess(names[i], names[j]);
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    check(!L[a][a] && !N[a][a]);
    for (std::size_t b = 0; b < n; ++b) {
      check(!(L[a][b] && L[b][a]));
      check(!(N[a][b] && N[b][a]));
      const bool sameKind = numbered[a] == numbered[b];
      // Equal numbers (10.wav, 10.ogg) are ties for the rule; the listing breaks them by bytes.
      if (sameKind && N[a][b]) check(L[a][b]);
      if (sameKind && !(numbered[a] && number[a] == number[b])) check(L[a][b] == N[a][b]);
      if (numbered[a] && numbered[b] && number[a] != number[b]) check(N[a][b] == (number[a] < number[b]));
      if (numbered[a] && !numbered[b]) check(L[a][b]);
      for (std::size_t c = 0; c < n; ++c) {
        if (L[a][b] && L[b][c]) check(L[a][c]);
        const bool abTied = !L[a][b] && !L[b][a], bcTied = !L[b][c] && !L[c][b];
        if (abTied && bcTied) check(!L[a][c] && !L[c][a]);
      }
    }
  }

  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), listingLess);
  check(std::is_sorted(sorted.begin(), sorted.end(), listingLess));
  std::vector<std::string> a = names, b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  check(a == b);
  return 0;
}
