// Buffered byte streams: the blocks the file is asked for or given, byte by
// byte and in spans, and the failures that end the run.
#include "stream.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Stands in for one FILE: fread and fwrite on it are answered here and noted
// in `log`, one token per call ("r4=3": asked for 4 one-byte items, got 3).
// A cookie FILE can't show this, since glibc reads cookies through its own
// buffer and keeps the end once seen; the stream's own calls are what count.
struct Tap {
  FILE* file = nullptr;
  std::string source;        // what reads deliver, front to back
  size_t offset = 0;
  std::deque<size_t> limits;  // caps on the next reads (0: a false end)
  std::string sink;          // what writes took
  size_t room = SIZE_MAX;    // bytes the writes may still take
  bool closed = false;
  bool announce_close = false;  // say "[closed]" on standard error
  std::vector<std::string> log;
};
Tap tap;

// "r4=3", or "r2*4=3" for items of 2 bytes. (Built by appending: g++ 12
// warns wrongly about "literal" + std::string.)
std::string call_token(char kind, size_t size, size_t count, size_t items) {
  std::string text(1, kind);
  if (size != 1) text.append(std::to_string(size)).append("*");
  return text.append(std::to_string(count)).append("=").append(std::to_string(items));
}

std::string count_token(int32_t count) { return std::string("|").append(std::to_string(count)); }

// Test-side events; runs of "b" (a byte got) and "p" (a byte put) merge.
void note(const std::string& token) {
  const bool run = token == "b" || token == "p";
  if (run && !tap.log.empty() && tap.log.back().find_first_not_of(token) == std::string::npos) {
    tap.log.back() += token;
  } else {
    tap.log.push_back(token);
  }
}

// "" when equal; otherwise where they part (the data is too long to print).
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  const auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(parted.first - got.begin());
}

std::string log_text() {
  std::string text;
  for (const std::string& token : tap.log) text += (text.empty() ? "" : " ") + token;
  return text;
}

int close_tap(void*) {
  tap.closed = true;
  if (tap.announce_close) {
    static const char kClosed[] = "[closed]\n";
    if (write(2, kClosed, sizeof kClosed - 1) < 0) return -1;
  }
  return 0;
}

// A fresh tap on a cookie FILE that only notes its closing.
void reset_tap() {
  if (tap.file != nullptr && !tap.closed) std::fclose(tap.file);
  tap = Tap{};
  tap.file = fopencookie(nullptr, "r+", cookie_io_functions_t{nullptr, nullptr, nullptr, close_tap});
  ASSERT_NE(tap.file, nullptr);
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" size_t fread(void* data, size_t size, size_t count, FILE* file) {
  if (file != tap.file) {
    static const auto real = next_definition<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    return real(data, size, count, file);
  }
  size_t available = tap.source.size() - tap.offset;
  if (!tap.limits.empty()) {
    available = std::min(available, tap.limits.front());
    tap.limits.pop_front();
  }
  const size_t items = size == 0 ? 0 : std::min(count, available / size);
  std::copy_n(tap.source.data() + tap.offset, items * size, static_cast<char*>(data));
  tap.offset += items * size;
  tap.log.push_back(call_token('r', size, count, items));
  return items;
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* file) {
  if (file != tap.file) {
    static const auto real = next_definition<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    return real(data, size, count, file);
  }
  const size_t items = size == 0 ? 0 : std::min(count, tap.room / size);
  tap.sink.append(static_cast<const char*>(data), items * size);
  tap.room -= items * size;
  tap.log.push_back(call_token('w', size, count, items));
  return items;
}

namespace {

class Stream : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    reset_tap();
  }
  void TearDown() override {
    if (!tap.closed) std::fclose(tap.file);
    tap = Tap{};
    ScratchTest::TearDown();
  }
};

// `calls` calls of stream_get_byte, noted as "b" per byte and "E" per end.
std::string get_bytes(ByteStream* stream, int calls) {
  std::string got;
  for (int i = 0; i < calls; ++i) {
    const int value = stream_get_byte(stream);
    note(value < 0 ? "E" : "b");
    if (value >= 0) got += static_cast<char>(value);
  }
  return got;
}

struct ReadCase {
  const char* name;
  size_t size;                // bytes in the file
  std::deque<size_t> limits;  // short blocks the file gives first
  int calls;                  // calls of stream_get_byte
  const char* log;
};

TEST_F(Stream, ReadsWholeBlocksOnlyWhenAllIsHandedOut) {
  const ReadCase cases[] = {
      {"empty file", 0, {}, 2, "r4=0 E r4=0 E"},
      {"exactly capacity", 4, {}, 6, "r4=4 bbbb r4=0 E r4=0 E"},
      {"capacity + 1", 5, {}, 7, "r4=4 bbbb r4=1 b r4=0 E r4=0 E"},
      {"short blocks and a false end", 10, {3, 0, 2}, 12, "r4=3 bbb r4=0 E r4=2 bb r4=4 bbbb r4=1 b r4=0 E"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tap();
    tap.source = random_bytes(c.size, 1);
    tap.limits = c.limits;
    ByteStream* stream = stream_create(tap.file, 4);
    EXPECT_EQ(get_bytes(stream, c.calls), tap.source);
    EXPECT_EQ(log_text(), c.log);
    stream_free(stream);
  }
}

TEST_F(Stream, HighBytesAreNotTheEnd) {
  for (int value = 0; value < 256; ++value) tap.source += static_cast<char>(value);
  ByteStream* stream = stream_create(tap.file, 16);  // 0xFF ends a block
  std::vector<int> got;
  for (int i = 0; i < 257; ++i) got.push_back(stream_get_byte(stream));
  std::vector<int> expected;
  for (int value = 0; value < 256; ++value) expected.push_back(value);
  expected.push_back(-1);
  EXPECT_EQ(got, expected);
  stream_free(stream);
}

struct WriteCase {
  const char* name;
  const char* script;  // p: put the next byte, f: flush
  const char* log;
  size_t written;      // bytes the file has got
};

TEST_F(Stream, WritesFullBlocksOnlyWhenAnotherByteComes) {
  const WriteCase cases[] = {
      {"exactly capacity", "ppppf", "pppp f w4=4", 4},
      {"capacity + 1", "pppppf", "pppp w4=4 p f w1=1", 5},
      {"two blocks and a byte", "pppppppppf", "pppp w4=4 pppp w4=4 p f w1=1", 9},
      {"flush in between", "ppppfpf", "pppp f w4=4 p f w1=1", 5},
      {"flush twice", "pppff", "ppp f w3=3 f w0=0", 3},
      {"flush with nothing put", "f", "f w0=0", 0},
      {"free without flush", "ppppp", "pppp w4=4 p", 4},
  };
  const std::string data = random_bytes(16, 2);
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tap();
    ByteStream* stream = stream_create(tap.file, 4);
    size_t put = 0;
    for (const char* action = c.script; *action != '\0'; ++action) {
      if (*action == 'p') {
        // Values beyond a byte, as a signed char widens: only the low 8 bits count.
        stream_put_byte(static_cast<signed char>(data[put]) - 0x100 * static_cast<int>(put % 3), stream);
        ++put;
        note("p");
      } else {
        note("f");
        stream_flush(stream);
      }
    }
    stream_free(stream);
    EXPECT_EQ(log_text(), c.log);
    EXPECT_EQ(tap.sink, data.substr(0, c.written));
    EXPECT_FALSE(tap.closed);
  }
}

// Span sizes drawn at random, the same bytes one at a time: the file must see
// the same calls at the same points.
struct SpanCase {
  int32_t capacity;
  size_t size;      // bytes moved
  int32_t longest;  // longest span asked for
  uint32_t seed;
};

const SpanCase kSpanCases[] = {
    {1, 40, 3, 1}, {4, 300, 11, 2}, {7, 1000, 7, 3}, {64, 5000, 200, 4}, {10000, 65000, 25000, 5},
};

TEST_F(Stream, PutSpansGiveTheBlocksOfSingleBytes) {
  for (const SpanCase& c : kSpanCases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    const std::string data = random_bytes(c.size, c.seed);
    std::mt19937 random(c.seed);
    std::vector<size_t> spans;
    for (size_t total = 0; total < c.size;) {
      const size_t span = std::min<size_t>(random() % static_cast<uint32_t>(c.longest + 1), c.size - total);
      spans.push_back(span);
      total += span;
    }

    reset_tap();
    ByteStream* stream = stream_create(tap.file, c.capacity);
    size_t at = 0;
    for (size_t span : spans) {
      stream_put_span(stream, reinterpret_cast<const unsigned char*>(data.data()) + at,
                      static_cast<int64_t>(span));
      at += span;
      note("|");
    }
    stream_flush(stream);
    stream_free(stream);
    const std::vector<std::string> by_spans = tap.log;
    EXPECT_EQ(difference(tap.sink, data), "");

    reset_tap();
    stream = stream_create(tap.file, c.capacity);
    at = 0;
    for (size_t span : spans) {
      for (size_t i = 0; i < span; ++i) stream_put_byte(static_cast<unsigned char>(data[at + i]), stream);
      at += span;
      note("|");
    }
    stream_flush(stream);
    stream_free(stream);
    EXPECT_EQ(by_spans, tap.log);
    EXPECT_EQ(difference(tap.sink, data), "");
  }
}

TEST_F(Stream, GetSpansReadTheBlocksOfSingleBytes) {
  for (const SpanCase& c : kSpanCases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    const std::string source = random_bytes(c.size, c.seed);
    std::mt19937 random(c.seed);
    // Some blocks come short, some empty though more follows.
    std::deque<size_t> limits;
    for (int i = 0; i < 20; ++i) limits.push_back(random() % static_cast<uint32_t>(2 * c.capacity + 1));

    reset_tap();
    tap.source = source;
    tap.limits = limits;
    ByteStream* stream = stream_create(tap.file, c.capacity);
    std::vector<int32_t> counts;
    std::string got;
    int ends_after_all = 0;
    // A stream that loses bytes would never get to the end of the data.
    for (size_t calls = 0; ends_after_all < 2; ++calls) {
      ASSERT_LT(calls, 2 * c.size + 100) << "the data never ends";
      const auto longest = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(c.longest));
      const unsigned char* data = nullptr;
      const int32_t count = stream_get_span(stream, &data, longest);
      ASSERT_LE(count, longest);
      got.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
      counts.push_back(count);
      note(count_token(count));
      if (count == 0 && got.size() == source.size()) ++ends_after_all;
    }
    stream_free(stream);
    const std::vector<std::string> by_spans = tap.log;
    EXPECT_EQ(difference(got, source), "");

    reset_tap();
    tap.source = source;
    tap.limits = limits;
    stream = stream_create(tap.file, c.capacity);
    got.clear();
    for (int32_t count : counts) {
      if (count == 0) {
        EXPECT_EQ(stream_get_byte(stream), -1);
      }
      for (int32_t i = 0; i < count; ++i) got += static_cast<char>(stream_get_byte(stream));
      note(count_token(count));
    }
    stream_free(stream);
    EXPECT_EQ(by_spans, tap.log);
    EXPECT_EQ(difference(got, source), "");
  }
}

struct FailureCase {
  const char* name;
  size_t room;         // bytes the file takes before it fails
  const char* script;  // p: put a byte, f: flush, m: say "mark" on standard error
  const char* err;
};

TEST_F(Stream, FailedWriteClosesTheFileAndEndsTheRun) {
  const FailureCase cases[] = {
      {"full block", 0, "ppppmp", "mark\nWrite failed - aborting.\n[closed]\n"},
      {"second full block", 5, "ppppppppmp", "mark\nWrite failed - aborting.\n[closed]\n"},
      {"flush", 0, "pppmf", "mark\nWrite failed - aborting.\n[closed]\n"},
      {"flush written in part", 2, "pppmf", "mark\nWrite failed - aborting.\n[closed]\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          tap.room = c.room;
          tap.announce_close = true;
          ByteStream* stream = stream_create(tap.file, 4);
          for (const char* action = c.script; *action != '\0'; ++action) {
            if (*action == 'p') stream_put_byte('x', stream);
            if (*action == 'f') stream_flush(stream);
            if (*action == 'm') std::fprintf(stderr, "mark\n");
          }
          std::fprintf(stderr, "survived\n");
        },
        testing::ExitedWithCode(1), testing::Eq(std::string(c.err)));
  }
}

TEST_F(Stream, FullDeviceEndsTheRun) {
  for (const int flush : {0, 1}) {
    SCOPED_TRACE(flush ? "flush" : "full block");
    EXPECT_EXIT(
        {
          FILE* file = std::fopen("/dev/full", "wb");
          if (file == nullptr || std::setvbuf(file, nullptr, _IONBF, 0) != 0) std::exit(2);
          ByteStream* stream = stream_create(file, 10000);
          const std::string data(flush ? 10 : 10001, 'x');
          stream_put_span(stream, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int64_t>(data.size()));
          if (flush) stream_flush(stream);
          std::fprintf(stderr, "survived\n");
        },
        testing::ExitedWithCode(1), testing::Eq(std::string("Write failed - aborting.\n")));
  }
}

void limit_address_space(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
}

TEST_F(Stream, NoMemoryEndsTheRun) {
  if (built_with_asan()) GTEST_SKIP() << "address-space limits don't mix with AddressSanitizer";
  EXPECT_EXIT(
      {
        limit_address_space(rlim_t{1} << 30);
        stream_create(tap.file, INT32_MAX);
        std::fprintf(stderr, "survived\n");
      },
      testing::ExitedWithCode(1),
      testing::Eq(std::string("Captain, sensors reveal a distortion in the\n"
                              "space/time continuum. We cannot find space\n"
                              "for our 2147483647 bytes buffer at this time\n"
                              "Starfleet is aborting our mission.\n")));
}

}  // namespace
