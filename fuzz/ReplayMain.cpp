// Without libFuzzer: runs a fuzz target once over each file named, and over every file in each folder
// named, so that the seeds' properties are checked by every build's tests.
#include <boost/filesystem.hpp>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const boost::filesystem::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  if (!in) {
    std::cerr << file.string() << ": cannot be read\n";
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = boost::filesystem;
  std::size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path named(argv[i]);
    std::vector<fs::path> files;
    if (fs::is_directory(named)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(named))
        if (fs::is_regular_file(entry.path())) files.push_back(entry.path());
    } else {
      files.push_back(named);
    }
    for (const fs::path& file : files) {
      if (!replay(file)) return 1;
      ++inputs;
    }
  }
  std::cout << inputs << " inputs, every property held\n";
  return inputs > 0 ? 0 : 1;
}
