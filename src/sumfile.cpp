// The checksum file's text: writing its lines and reading it back.
#include "sumfile.h"

#include <cstdio>
#include <string_view>

#include "platform.h"

namespace {

constexpr std::string_view HEADER_START = "# fragmoor: ";
constexpr std::string_view AFTER_LENGTH = " bytes, ";
constexpr std::string_view AFTER_PARTS = " parts of ";
constexpr std::string_view HEADER_END = " bytes, XXH128";
constexpr size_t HEX_DIGITS = 32;
constexpr size_t SHORTEST_CHECKSUM = 8;
// How many lines from the top are looked at for a checksum line's form: a
// bad sector or a garbled transfer spoils the lines it hits, not all ten.
constexpr int64_t LINES_LOOKED_AT = 10;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view OUR_MARK = "# fragmoor";

// The lines split writes hold a name without its folder, so no longer than
// a file system allows a name, and twice that when escaped. A longer line
// is none of ours, and isn't read into memory whole.
constexpr size_t LONGEST_LINE = 65536;

enum class LineRead { LINE, END, UNREADABLE };

// The next line without its "\n", nor the "\r" before it (a copy made
// through a text-mode transfer ends its lines in CR LF); a last line
// without a newline counts as well.
LineRead read_line(FILE* file, std::string* line) {
  line->clear();
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF) {
      if (std::ferror(file)) return LineRead::UNREADABLE;
      if (line->empty()) return LineRead::END;
      break;
    }
    if (c == '\n') break;
    if (line->size() == LONGEST_LINE) return LineRead::UNREADABLE;
    *line += static_cast<char>(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return LineRead::LINE;
}

// A line of blanks alone, as an editor leaves at the end of a file.
bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool take_text(std::string_view* rest, std::string_view text) {
  if (rest->substr(0, text.size()) != text) return false;
  rest->remove_prefix(text.size());
  return true;
}

enum class NumberRead { NUMBER, NOT_A_NUMBER, OUT_OF_RANGE };

// An optional '-' and decimal digits, as %lld writes a number.
NumberRead take_number(std::string_view* rest, int64_t* value) {
  const bool negative = !rest->empty() && rest->front() == '-';
  if (negative) rest->remove_prefix(1);
  if (rest->empty() || rest->front() < '0' || rest->front() > '9') return NumberRead::NOT_A_NUMBER;
  bool in_range = true;
  uint64_t magnitude = 0;
  constexpr uint64_t LIMIT = uint64_t{1} << 63;  // |INT64_MIN|
  while (!rest->empty() && rest->front() >= '0' && rest->front() <= '9') {
    const auto digit = static_cast<uint64_t>(rest->front() - '0');
    if (magnitude > (LIMIT - digit) / 10) in_range = false;
    if (in_range) magnitude = magnitude * 10 + digit;
    rest->remove_prefix(1);
  }
  if (!in_range || (!negative && magnitude == LIMIT)) return NumberRead::OUT_OF_RANGE;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return NumberRead::NUMBER;
}

enum class HeaderRead { NOT_A_HEADER, OUT_OF_RANGE, READ };

HeaderRead read_header(std::string_view line, SumFile* sums) {
  int64_t* const numbers[] = {&sums->length, &sums->parts, &sums->part_size};
  const std::string_view before[] = {HEADER_START, AFTER_LENGTH, AFTER_PARTS};
  bool in_range = true;
  for (size_t i = 0; i < 3; ++i) {
    if (!take_text(&line, before[i])) return HeaderRead::NOT_A_HEADER;
    int64_t value = 0;
    switch (take_number(&line, &value)) {
      case NumberRead::NOT_A_NUMBER:
        return HeaderRead::NOT_A_HEADER;
      case NumberRead::OUT_OF_RANGE:
        in_range = false;
        break;
      case NumberRead::NUMBER:
        *numbers[i] = value;
        break;
    }
  }
  if (line != HEADER_END) return HeaderRead::NOT_A_HEADER;
  return in_range ? HeaderRead::READ : HeaderRead::OUT_OF_RANGE;
}

// (parts - 1) x size < length <= parts x size with at least one part, or
// an empty file as one empty part; without the products, which could
// overflow.
bool numbers_fit(const SumFile& sums) {
  if (sums.parts < 1 || sums.part_size < 0 || sums.length < 0) return false;
  if (sums.length == 0) return sums.parts == 1 && sums.part_size == 0;
  if (sums.part_size == 0) return false;
  return sums.parts == (sums.length - 1) / sums.part_size + 1;
}

// 32 hex digits, optionally after a backslash (an escaped name), two
// blanks and a name of at least one character.
bool read_file_line(std::string_view line, Checksum* value) {
  if (!line.empty() && line.front() == '\\') line.remove_prefix(1);
  if (line.size() < HEX_DIGITS + 3) return false;
  return checksum_parse(line.substr(0, HEX_DIGITS), value) &&
         line.substr(HEX_DIGITS, 2) == "  ";
}

// The form of any tool's checksum line: an optional backslash, at least
// eight hex digits (the shortest checksum in common use, CRC32 or XXH32),
// two blanks and a name. A line of that form near the top makes the file
// a checksum file even where its first line is damaged.
bool checksum_line_form(std::string_view line) {
  if (!line.empty() && line.front() == '\\') line.remove_prefix(1);
  const size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
  return digits != std::string_view::npos && digits >= SHORTEST_CHECKSUM &&
         line.substr(digits, 2) == "  " && line.size() > digits + 2;
}

void mark_damaged(SumFile* sums, int64_t line_number) {
  sums->damaged = true;
  sums->bad_line = line_number;
  sums->part_sums.clear();
  sums->has_shadow = false;
}

// Whether a file whose first line (read already, without a byte order
// mark) isn't our header is a checksum file all the same: an empty one,
// one that starts like ours, or one with a line of a checksum's form
// among its first LINES_LOOKED_AT.
bool counts_without_header(FILE* file, LineRead first, std::string* line) {
  if (first == LineRead::END) return true;
  if (first == LineRead::UNREADABLE) return false;
  if (line->starts_with(OUR_MARK) || checksum_line_form(*line)) return true;
  for (int64_t number = 2; number <= LINES_LOOKED_AT; ++number) {
    if (read_line(file, line) != LineRead::LINE) return false;
    if (checksum_line_form(*line)) return true;
  }
  return false;
}

}  // namespace

std::string sum_file_header(int64_t length, int64_t parts, int64_t part_size) {
  char text[128];
  std::snprintf(text, sizeof text, "# fragmoor: %lld bytes, %lld parts of %lld bytes, XXH128\n",
                static_cast<long long>(length), static_cast<long long>(parts),
                static_cast<long long>(part_size));
  return text;
}

std::string sum_file_line(const Checksum& value, const std::string& name) {
  const std::string bare = last_component(name);
  const bool escaped = bare.find_first_of("\\\n\r") != std::string::npos;
  std::string line;
  if (escaped) line += '\\';
  line += checksum_text(value);
  line += "  ";
  if (!escaped) {
    line += bare;
    line += '\n';
    return line;
  }
  for (const char c : bare) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

SumFile sum_file_read(const char* name) {
  SumFile sums;
  FILE* file = nullptr;
  if (open_regular_input(name, &file) != InputOpen::OPENED) return sums;
  std::string line;
  const LineRead first = read_line(file, &line);
  // An editor may put a byte order mark before the first line.
  if (line.starts_with(BYTE_ORDER_MARK)) line.erase(0, BYTE_ORDER_MARK.size());
  HeaderRead header = HeaderRead::NOT_A_HEADER;
  if (first == LineRead::LINE) header = read_header(line, &sums);
  if (header == HeaderRead::NOT_A_HEADER) {
    const bool counts = counts_without_header(file, first, &line);
    std::fclose(file);  // read only: nothing to lose
    sums = SumFile();
    sums.counts = counts;
    if (counts) mark_damaged(&sums, 1);
    return sums;
  }
  sums.counts = true;
  if (header == HeaderRead::OUT_OF_RANGE || !numbers_fit(sums)) {
    mark_damaged(&sums, 1);
    std::fclose(file);
    return sums;
  }

  // A line per part, then at most one for the shadow file, then blank
  // lines alone up to the end.
  int64_t first_blank = 0;  // the line that began a run of blank lines
  for (int64_t line_number = 2;; ++line_number) {
    const LineRead got = read_line(file, &line);
    const auto listed = static_cast<int64_t>(sums.part_sums.size());
    if (got == LineRead::END) {
      if (listed < sums.parts) mark_damaged(&sums, first_blank != 0 ? first_blank : line_number);
      break;
    }
    if (got == LineRead::LINE && blank_line(line)) {
      if (first_blank == 0) first_blank = line_number;
      continue;
    }
    Checksum value;
    if (first_blank != 0 || got == LineRead::UNREADABLE || !read_file_line(line, &value) ||
        (listed == sums.parts && sums.has_shadow)) {
      mark_damaged(&sums, first_blank != 0 ? first_blank : line_number);
      break;
    }
    if (listed < sums.parts) {
      sums.part_sums.push_back(value);
    } else {
      sums.has_shadow = true;
      sums.shadow_sum = value;
    }
  }
  std::fclose(file);  // read only: nothing to lose
  return sums;
}

int64_t sum_file_part_length(const SumFile& sums, int64_t part) {
  if (part < sums.parts - 1) return sums.part_size;
  return sums.length - (sums.parts - 1) * sums.part_size;
}
