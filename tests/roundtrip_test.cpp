// Randomized round trips through the built tool with fixed seeds: split an
// input, lose one part (or none), rebuild it from the others and the shadow
// file, join, and compare with the original. Every case prints its seed and
// figures on failure, so it can be replayed alone.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t BASE_SEED = 0x5eed2024;

std::string part_name(const std::string& base, int64_t number) {
  std::string digits = std::to_string(number);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return base + "." + digits;
}

struct RoundTrip {
  uint64_t seed = 0;
  int64_t size = 0;        // input length
  int32_t requested = 0;   // the -s value
  bool shadow = true;      // false: split with -n, nothing repaired
  int64_t lost = -1;       // part deleted and rebuilt, -1 for none
};

std::string describe(const RoundTrip& trip) {
  return "seed " + std::to_string(trip.seed) + ": size " + std::to_string(trip.size) + ", -s " +
         std::to_string(trip.requested) + (trip.shadow ? "" : ", -n") + ", lost part " +
         std::to_string(trip.lost);
}

int64_t part_count(int64_t size, int64_t part_size) {
  return size == 0 ? 1 : (size + part_size - 1) / part_size;
}

// Sizes that matter most: empty, one byte, around the 32768-byte progress
// steps, around whole multiples of the part size, and plain random ones up
// to a few MiB.
RoundTrip make_round_trip(uint64_t seed, bool shadow) {
  std::mt19937_64 random(seed);
  auto pick = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  RoundTrip trip;
  trip.seed = seed;
  trip.shadow = shadow;
  switch (pick(0, 9)) {
    case 0: trip.requested = 10000; break;
    case 1: trip.requested = static_cast<int32_t>(pick(1000000, 2000000)); break;
    default: trip.requested = static_cast<int32_t>(pick(10000, 300000)); break;
  }
  switch (pick(0, 9)) {
    case 0: trip.size = pick(0, 1); break;
    case 1: trip.size = pick(2, 9999); break;
    case 2:
    case 3: trip.size = 32768 * pick(1, 8) + pick(-2, 2); break;
    case 4:
    case 5:
    case 6: trip.size = int64_t{trip.requested} * pick(1, 6) + pick(-1, 1); break;
    case 7: trip.size = pick(1, 4 << 20); break;
    default: trip.size = pick(1, 1 << 20); break;
  }
  const int64_t part_size = std::min<int64_t>(trip.requested, trip.size);
  if (shadow && pick(0, 5) != 0) trip.lost = pick(0, part_count(trip.size, part_size) - 1);
  return trip;
}

class RoundTripTest : public ScratchTest {
 protected:
  // Runs one round trip in its own folder, which is removed afterwards.
  void round_trip(const RoundTrip& trip) {
    SCOPED_TRACE(describe(trip));
    const std::string folder = path("case" + std::to_string(trip.seed));
    fs::create_directories(folder);
    RunOptions in_folder;
    in_folder.cwd = folder;

    const std::string original = random_bytes(static_cast<size_t>(trip.size), trip.seed);
    write_file(folder + "/input.bin", original);
    const int64_t part_size = std::min<int64_t>(trip.requested, trip.size);
    const int64_t parts = part_count(trip.size, part_size);

    std::vector<std::string> split_args = {"split", "input.bin", "-s", std::to_string(trip.requested),
                                           "-o", "piece"};
    if (!trip.shadow) split_args.push_back("-n");
    const RunResult split = run(split_args, in_folder);
    ASSERT_EQ(split.status, 0) << split.out << split.err;
    EXPECT_TRUE(split.out.ends_with("Output: " + std::to_string(parts + (trip.shadow ? 1 : 0)) +
                                    " files\n"))
        << split.out;
    for (int64_t k = 0; k < parts; ++k) {
      ASSERT_TRUE(file_exists(folder + "/" + part_name("piece", k))) << "part " << k;
    }
    EXPECT_FALSE(file_exists(folder + "/" + part_name("piece", parts)));
    EXPECT_EQ(file_exists(folder + "/piece.SHA"), trip.shadow);

    std::string expected_joined = original;
    if (trip.lost >= 0) {
      const std::string lost_name = part_name("piece", trip.lost);
      fs::remove(folder + "/" + lost_name);
      std::vector<std::string> repair_args = {"repair"};
      for (int64_t k = 0; k < parts; ++k) {
        if (k != trip.lost) repair_args.push_back(part_name("piece", k));
      }
      repair_args.push_back("piece.SHA");
      // The inputs' order must not matter.
      std::mt19937_64 shuffle_random(trip.seed);
      std::shuffle(repair_args.begin() + 1, repair_args.end(), shuffle_random);
      repair_args.push_back("as");
      repair_args.push_back(lost_name);
      const RunResult repair = run(repair_args, in_folder);
      ASSERT_EQ(repair.status, 0) << repair.out << repair.err;

      // A short last part comes back zero-padded to a full part, and the
      // padding then ends up in the joined file.
      const int64_t start = trip.lost * part_size;
      const int64_t length = std::min<int64_t>(part_size, trip.size - start);
      std::string expected_part = original.substr(static_cast<size_t>(start), static_cast<size_t>(length));
      expected_part.append(static_cast<size_t>(part_size - length), '\0');
      EXPECT_TRUE(read_file(folder + "/" + lost_name) == expected_part) << "rebuilt part differs";
      expected_joined.append(static_cast<size_t>(part_size - length), '\0');
    }

    const RunResult join = run({"join", "piece", "as", "joined.bin"}, in_folder);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    EXPECT_TRUE(join.err.ends_with("Done writing joined.bin\n")) << join.err;
    const std::string joined = read_file(folder + "/joined.bin");
    EXPECT_EQ(joined.size(), expected_joined.size());
    EXPECT_TRUE(joined == expected_joined) << "joined file differs";
    EXPECT_TRUE(read_file(folder + "/input.bin") == original) << "input changed";

    fs::remove_all(folder);
  }
};

TEST_F(RoundTripTest, WithShadowLoseAnyPartRepairJoin) {
  for (uint64_t n = 0; n < 200; ++n) {
    round_trip(make_round_trip(BASE_SEED + n, true));
    if (HasFatalFailure()) return;
  }
}

TEST_F(RoundTripTest, WithoutShadowSplitJoin) {
  for (uint64_t n = 0; n < 60; ++n) {
    round_trip(make_round_trip(BASE_SEED + 1000 + n, false));
    if (HasFatalFailure()) return;
  }
}

// Fixed corners on top of the random ones: the empty input, one byte, and
// an input of exactly two parts with either part lost.
TEST_F(RoundTripTest, FixedCorners) {
  const RoundTrip corners[] = {
      {1, 0, 10000, true, 0},          {2, 0, 10000, true, -1}, {3, 1, 10000, true, 0},
      {4, 20000, 10000, true, 0},      {5, 20000, 10000, true, 1},
      {6, 20001, 10000, true, 2},      {7, 65536, 32768, true, 1},
      {8, 32767, 10000, true, 3},      {9, 1, 10000, false, -1},
  };
  for (const RoundTrip& trip : corners) {
    round_trip(trip);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
