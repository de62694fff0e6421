// The natural order of file names. The input is a list of names, one a line. The pairwise rule
// must put number-named files in numeric order; the sorted listing must hold the same names
// whatever order they came in, must agree with the rule for two names of the same kind (breaking
// its ties by bytes), and must agree with the rule on every pair wherever the rule orders the
// listing consistently.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/files/Directory.h"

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

  using platform::naturalLess;
  const std::size_t n = names.size();
  std::vector<std::vector<bool>> N(n, std::vector<bool>(n));
  std::vector<long> number(n, 0);
  std::vector<bool> numbered(n);
  for (std::size_t i = 0; i < n; ++i) {
    numbered[i] = numberNamed(names[i], number[i]);
    for (std::size_t j = 0; j < n; ++j) N[i][j] = naturalLess(names[i], names[j]);
  }
  bool consistent = true;  // the rule is a strict weak order on this listing
  for (std::size_t a = 0; a < n; ++a) {
    check(!N[a][a]);
    for (std::size_t b = 0; b < n; ++b) {
      check(!(N[a][b] && N[b][a]));
      if (numbered[a] && numbered[b] && number[a] != number[b]) check(N[a][b] == (number[a] < number[b]));
      for (std::size_t c = 0; c < n; ++c) {
        if (N[a][b] && N[b][c] && !N[a][c]) consistent = false;
        const bool abTied = !N[a][b] && !N[b][a], bcTied = !N[b][c] && !N[c][b];
        if (abTied && bcTied && (N[a][c] || N[c][a])) consistent = false;
      }
    }
  }

  std::vector<std::string> sorted = names;
  platform::sortNatural(sorted);
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  platform::sortNatural(reversed);
  check(reversed == sorted);
  std::vector<std::string> a = names, b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  check(a == b);

  std::vector<std::size_t> at(n);  // position of names[i] in the sorted listing
  for (std::size_t i = 0; i < n; ++i)
    at[i] = std::find(sorted.begin(), sorted.end(), names[i]) - sorted.begin();
  for (std::size_t x = 0; x < n; ++x) {
    for (std::size_t y = 0; y < n; ++y) {
      if (names[x] == names[y]) continue;
      const bool sameNumber = numbered[x] && numbered[y] && number[x] == number[y];
      if (N[x][y] && (consistent || (numbered[x] == numbered[y] && !sameNumber))) check(at[x] < at[y]);
      if (sameNumber && names[x] < names[y]) check(at[x] < at[y]);
    }
  }
  return 0;
}
