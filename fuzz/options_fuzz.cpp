// Fuzz target for the option scanner: the input is cut at its NUL bytes into
// words, and next_option scans them twice, with split's "s:no:" and with the
// first word as the option string. Each word, the list and the option string
// are allocated to their exact size, so a read past any of them trips
// AddressSanitizer. Every step is checked against a small model of the scan
// and against the scan's invariants (index bounds, arg inside a word, end).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

namespace {

// The scan as a user of the scanner expects it, written from the rules of
// the scan rather than from the scanner's code.
struct ModelScan {
  const char* arg = nullptr;
  int32_t index = 1;
  int32_t pos = 0;
  int32_t current = 0;
};

void model_finish_word(ModelScan& scan, const char* word) {
  if (word[scan.pos + 1] == '\0') {
    ++scan.index;
    scan.pos = 0;
  }
}

int model_next(ModelScan& scan, int32_t count, char* const* list, const char* option_string) {
  scan.arg = nullptr;
  if (scan.index >= count) return -1;
  const char* word = list[scan.index];
  if (word[0] != '-') return -1;
  const char c = word[scan.pos + 1];
  scan.current = static_cast<signed char>(c);
  if (c == '\0') return -1;
  if (c == '-') {
    ++scan.index;
    return -1;
  }
  ++scan.pos;
  const char* found = c == ':' ? nullptr : std::strchr(option_string, c);
  if (found == nullptr) {
    model_finish_word(scan, word);
    return '?';
  }
  if (found[1] == ':') {
    int result = '?';
    if (word[scan.pos + 1] != '\0') {
      scan.arg = word + scan.pos + 1;
      result = static_cast<unsigned char>(c);
    } else if (list[scan.index + 1] != nullptr) {
      ++scan.index;
      scan.arg = list[scan.index];
      result = static_cast<unsigned char>(c);
    }
    scan.pos = 0;
    ++scan.index;
    return result;
  }
  model_finish_word(scan, word);
  return static_cast<unsigned char>(c);
}

char* exact_copy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool points_into_a_word(const char* arg, char* const* list, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const std::size_t length = std::strlen(list[k]);
    if (arg >= list[k] && arg <= list[k] + length) return true;
  }
  return false;
}

void scan_words(const std::vector<std::string>& words, const std::string& wanted_options) {
  const int32_t count = static_cast<int32_t>(words.size());
  char** list = new char*[words.size() + 1];
  std::size_t characters = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    list[k] = exact_copy(words[k]);
    characters += words[k].size();
  }
  list[words.size()] = nullptr;
  char* option_string = exact_copy(wanted_options);

  option_scanner = OptionScanner{};
  option_scanner.report = 0;  // the reports would only slow the fuzzing down
  ModelScan model;
  const int32_t highest_index = count > 0 ? count : 1;
  const std::size_t most_calls = characters + words.size() + 1;

  for (std::size_t calls = 1;; ++calls) {
    FUZZ_CHECK(calls <= most_calls);
    const int32_t index_before = option_scanner.index;
    const int result = next_option(count, list, option_string);
    const int expected = model_next(model, count, list, option_string);

    // A high byte may come back widened with or without its sign (so an
    // option character 0xff in the option string reads like the end).
    const bool same_result =
        result == expected ||
        (expected > 127 && result == static_cast<signed char>(static_cast<char>(expected)));
    FUZZ_CHECK(same_result);
    FUZZ_CHECK(option_scanner.arg == model.arg);
    FUZZ_CHECK(option_scanner.index == model.index);
    FUZZ_CHECK(option_scanner.pos == model.pos);
    FUZZ_CHECK(option_scanner.current == model.current);
    FUZZ_CHECK(option_scanner.report == 0);

    FUZZ_CHECK(option_scanner.index >= index_before);
    FUZZ_CHECK(option_scanner.index >= 1 && option_scanner.index <= highest_index);
    if (option_scanner.arg != nullptr) {
      FUZZ_CHECK(points_into_a_word(option_scanner.arg, list, count));
    }
    if (expected == -1) break;
  }

  delete[] option_string;
  for (std::size_t k = 0; k < words.size(); ++k) delete[] list[k];
  delete[] list;
}

// An empty input has no words; otherwise k NUL bytes give k + 1 words.
std::vector<std::string> cut_words(const uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size == 0) return words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      words.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> words = cut_words(data, size);
  scan_words(words, "s:no:");
  if (!words.empty()) {
    const std::string option_string = words.front();
    words.erase(words.begin());
    scan_words(words, option_string);
  }
  return 0;
}
