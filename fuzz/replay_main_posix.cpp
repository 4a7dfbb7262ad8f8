// Runs a fuzz target over files without libFuzzer: every file named, and
// every file inside a folder named, goes through LLVMFuzzerTestOneInput once.
// A failed property aborts, so the exit status tells whether the corpus passes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  bool readAll = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        readAll = Replay(entry.path()) && readAll;
        ++replayed;
      }
    } else {
      readAll = Replay(path) && readAll;
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return readAll && replayed > 0 ? 0 : 1;
}
