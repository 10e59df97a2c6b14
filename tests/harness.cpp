// Test helpers: files, random data and the scratch folder.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

// Takes the name's bytes as UTF-8 (through char8_t) rather than the native narrow encoding, so
// names with bytes above 127 mean the same file everywhere.
fs::path utf8_path(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

// Reads the whole file in binary mode; an unopenable file throws rather than yielding an empty
// string that a comparison could accept.
std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// symlink_status does not follow links, so a dangling symbolic link still counts as existing; any
// error counts as absent.
bool file_exists(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(utf8_path(path), error).type() != fs::file_type::not_found && !error;
}

// Returns -1 on any error, such as a missing file or a directory.
int64_t file_size(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(utf8_path(path), error);
  return error ? -1 : static_cast<int64_t>(size);
}

// The same seed and count always give the same bytes; each 64-bit draw supplies 8 bytes, lowest
// first, so count 10 takes two draws and drops the top six bytes of the second.
std::string random_bytes(size_t count, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(count, '\0');
  size_t i = 0;
  while (i < count) {
    uint64_t value = generator();
    for (int k = 0; k < 8 && i < count; ++k, ++i) {
      bytes[i] = static_cast<char>(value & 0xff);
      value >>= 8;
    }
  }
  return bytes;
}

// Looks only directly inside the folder, not below; rfind at position 0 is a prefix test for
// ".fragmoor.".
int count_temporaries(const std::string& folder) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(folder))) {
    if (entry.path().filename().string().rfind(".fragmoor.", 0) == 0) ++count;
  }
  return count;
}

// Each line keeps its '\n' and a last line without one is kept whole: "a\nb" gives "a\n" then "b";
// empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

// The result is as long as the longest input, shorter ones counting as zero-padded: parts of
// 10000, 10000 and 5000 bytes give 10000 bytes.
std::string xor_of(const std::vector<std::string>& inputs) {
  std::string result;
  for (const std::string& input : inputs) {
    if (input.size() > result.size()) result.resize(input.size(), '\0');
    for (size_t i = 0; i < input.size(); ++i) result[i] = static_cast<char>(result[i] ^ input[i]);
  }
  return result;
}

std::string reading_lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "Reading " + name + "\n";
  return text;
}

// The build folder's scratch folder when every folder above it lets others
// pass (tests run the program as another user there); otherwise, as in a
// checkout under /root, one of its own under the system's temporary folder.
const std::string& scratch_root() {
  // Checks every parent up to the root; the break is needed because the root's parent is itself.
  // The fallback name is fixed for a given configured root.
  static const std::string root = [] {
    const fs::path wanted = utf8_path(FRAGMOOR_SCRATCH_ROOT);
    bool reachable = true;
    for (fs::path folder = wanted.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      std::error_code error;
      const fs::perms perms = fs::status(folder, error).permissions();
      if (!error && (perms & fs::perms::others_exec) == fs::perms::none) reachable = false;
      if (folder == folder.root_path()) break;
    }
    if (reachable) return std::string(FRAGMOOR_SCRATCH_ROOT);
    const size_t key = std::hash<std::string>{}(FRAGMOOR_SCRATCH_ROOT);
    return (fs::temp_directory_path() / ("fragmoor-tests-" + std::to_string(key))).string();
  }();
  return root;
}

void ScratchTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterized suite names contain '/', which would make nested folders, so it is replaced; the
  // process id keeps concurrent runs of the same test apart.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  fs::create_directories(utf8_path(scratch_root()));
  dir_ = scratch_root() + "/" + name + "." + std::to_string(process_id());
  // A folder left by an earlier crashed run is emptied first.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so removal works.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // Errors are ignored so TearDown never throws.
  fs::remove_all(dir_, ignored);
}

RunResult ScratchTest::run(const std::vector<std::string>& args, RunOptions options) const {
  // options is taken by value, so filling in the scratch folder as the default working folder
  // leaves the caller's copy alone.
  if (options.cwd.empty()) options.cwd = dir_;
  return run_fragmoor(args, options);
}

bool built_with_asan() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}
