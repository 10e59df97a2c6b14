// XXH128 checksums: the values `xxhsum -H2` prints for the same bytes, and
// the same value however the bytes are handed in, with every kernel the
// processor can run.
#include "checksum.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "harness.h"

namespace {

// Byte i is (7 i + 3) mod 256: runs past xxHash's internal block sizes
// without a file to ship.
std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// The output of `seq 1 100000`.
std::string seq_text() {
  std::string text;
  for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + "\n";
  return text;
}

// The text of the bytes' checksum, added in pieces by one kernel: piece
// i has pieces[i % pieces.size()] bytes.
std::string text_with(const Kernels& kernel, const std::string& bytes,
                      const std::vector<size_t>& pieces) {
  ChecksumState state;
  checksum_begin(state);
  for (size_t done = 0, i = 0; done < bytes.size(); ++i) {
    const size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - done);
    kernel.update(state.storage, bytes.data() + done, piece);
    done += piece;
  }
  return checksum_text(checksum_finish(state));
}

std::string text_of_whole(const std::string& bytes) {
  ChecksumState state;
  checksum_begin(state);
  checksum_add(state, bytes.data(), static_cast<int64_t>(bytes.size()));
  return checksum_text(checksum_finish(state));
}

// Every value was printed by `xxhsum -H2` (xxHash 0.8.1) for the same bytes.
TEST(Checksum, ValuesAreThoseOfXxhsum) {
  struct Case {
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"", "99aa06d3014798d86001c324468d497f"},
      {"abc", "06b05ab6733a618578af5f94892f3950"},
      {pattern(1), "22bbb76b211a39ba13e608bc156defed"},
      {pattern(16), "ce0b9647ab24f88460d75c5e47d40a24"},
      {pattern(17), "bfd327edcc2fbd12eeed7654312a26d7"},
      {pattern(128), "1b1962a096bac78bc580008b6c92ac53"},
      {pattern(129), "293e4968c4619023bd91ce7ace4d385b"},
      {pattern(240), "ad46c1021b076bc704e0b5f034bee80b"},
      {pattern(241), "ac6c3492c3d6b45d8beadd3a8874fe17"},
      {pattern(1024), "18bc0eaca9a336369b81661c641c72b1"},
      {pattern(100000), "d9e155dd16e141d00c056f6fcc340974"},
      {pattern(3000001), "7077137ba79c57e880ab5b6b949147b8"},
      {seq_text(), "a6bb1ae3f57b6a512881c59907229fa4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of_whole(c.bytes), c.expected) << c.bytes.size() << " bytes";
    for (const Kernels& kernel : kernel_sets()) {
      EXPECT_EQ(text_with(kernel, c.bytes, {c.bytes.size() + 1}), c.expected)
          << kernel.name << ", " << c.bytes.size() << " bytes";
      // Pieces that end inside xxHash's stripes and blocks (64 and 1024 bytes).
      EXPECT_EQ(text_with(kernel, c.bytes, {1, 63, 1000, 4097, 65}), c.expected)
          << kernel.name << " in pieces, " << c.bytes.size() << " bytes";
    }
  }
}

// The widest kernels are the ones the commands use, and the plain ones are
// always there to fall back on.
TEST(Checksum, KernelsEndWithThePlainOnes) {
  const std::vector<Kernels> sets = kernel_sets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back().update, PLAIN_KERNELS.update);
  EXPECT_EQ(kernels().update, sets.front().update);
}

// The fold and its test for zero bytes give the same with every kernel,
// at every alignment and length around the strides.
TEST(Checksum, FoldKernelsAgree) {
  const std::string a = pattern(5000);
  std::string b = random_bytes(5000, 8);
  for (const Kernels& kernel : kernel_sets()) {
    for (const size_t offset : std::initializer_list<size_t>{0, 1, 31, 63}) {
      for (const size_t length : std::initializer_list<size_t>{0, 1, 63, 64, 65, 1000, 4096, 4900}) {
        SCOPED_TRACE(std::string(kernel.name) + " at " + std::to_string(offset) + ", " +
                     std::to_string(length) + " bytes");
        std::string target = b;
        kernel.xor_into(reinterpret_cast<unsigned char*>(target.data() + offset),
                        reinterpret_cast<const unsigned char*>(a.data() + offset),
                        static_cast<int64_t>(length));
        std::string expected = b;
        for (size_t i = offset; i < offset + length; ++i) expected[i] = static_cast<char>(b[i] ^ a[i]);
        EXPECT_TRUE(target == expected);
        std::string zeros(5000, '\0');
        EXPECT_TRUE(kernel.all_zero(reinterpret_cast<const unsigned char*>(zeros.data() + offset),
                                    static_cast<int64_t>(length)));
        if (length > 0) {
          zeros[offset + length - 1] = 1;
          EXPECT_FALSE(kernel.all_zero(reinterpret_cast<const unsigned char*>(zeros.data() + offset),
                                       static_cast<int64_t>(length)));
        }
      }
    }
  }
}

// Pieces of every size, down to single bytes and empty pieces, give the
// value of the whole.
TEST(Checksum, PiecesGiveTheValueOfTheWhole) {
  const std::string bytes = pattern(100000);
  std::mt19937_64 random(19);
  for (int round = 0; round < 20; ++round) {
    const size_t largest = size_t{1} << (round % 17);
    ChecksumState state;
    checksum_begin(state);
    for (size_t done = 0; done < bytes.size();) {
      size_t piece = static_cast<size_t>(random() % (largest + 1));
      if (piece > bytes.size() - done) piece = bytes.size() - done;
      checksum_add(state, bytes.data() + done, static_cast<int64_t>(piece));
      done += piece;
    }
    EXPECT_EQ(checksum_text(checksum_finish(state)), "d9e155dd16e141d00c056f6fcc340974")
        << "pieces of up to " << largest << " bytes";
  }
}

// A state begun again forgets what it had.
TEST(Checksum, BeginStartsAfresh) {
  ChecksumState state;
  checksum_begin(state);
  checksum_add(state, "xyz", 3);
  checksum_begin(state);
  checksum_add(state, "abc", 3);
  EXPECT_EQ(checksum_text(checksum_finish(state)), "06b05ab6733a618578af5f94892f3950");
}

TEST(Checksum, TextReadsBack) {
  const std::string text = "06b05ab6733a618578af5f94892f3950";
  Checksum value;
  ASSERT_TRUE(checksum_parse(text, &value));
  EXPECT_EQ(value.high, 0x06b05ab6733a6185u);
  EXPECT_EQ(value.low, 0x78af5f94892f3950u);
  EXPECT_EQ(checksum_text(value), text);
  Checksum upper;
  ASSERT_TRUE(checksum_parse("06B05AB6733A618578AF5F94892F3950", &upper));
  EXPECT_EQ(upper, value);

  for (const std::string bad :
       {"", "06b05ab6733a618578af5f94892f395", "06b05ab6733a618578af5f94892f39500",
        "06b05ab6733a618578af5f94892f395g", "g6b05ab6733a618578af5f94892f3950",
        " 06b05ab6733a618578af5f94892f395", "06b05ab6733a618578af5f94892f395 ",
        "0x6b05ab6733a618578af5f94892f3950", "-6b05ab6733a618578af5f94892f3950"}) {
    Checksum untouched = value;
    EXPECT_FALSE(checksum_parse(bad, &untouched)) << "'" << bad << "'";
    EXPECT_EQ(untouched, value) << "'" << bad << "'";
  }
}

}  // namespace
