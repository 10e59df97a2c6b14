// Part-file names and file length.
#include "parts.h"

#include "platform.h"

void make_first_part_name(PartName& name, const char* base) {
  name.text.assign(base);
  name.dot = name.text.size();
  name.text += ".000";
}

void set_part_number(PartName& name, int64_t number) {
  name.text.resize(name.dot + 1);
  if (number < 1000) {
    name.text += static_cast<char>('0' + number / 100);
    name.text += static_cast<char>('0' + (number / 10) % 10);
    name.text += static_cast<char>('0' + number % 10);
  } else {
    // Past 999 the three places have no room: the suffix grows instead.
    name.text += std::to_string(number);
  }
}

void set_shadow_suffix(PartName& name) {
  name.text.resize(name.dot + 1);
  name.text += "SHA";
}

void set_checksum_suffix(PartName& name) {
  name.text.resize(name.dot + 1);
  name.text += "SUM";
}

int64_t file_length(FILE* file) {
  const int64_t here = stream_tell(file);
  stream_seek(file, 0, SEEK_END);
  const int64_t end = stream_tell(file);
  stream_seek(file, here, SEEK_SET);
  return end < 0 ? -1 : end;
}
