// File checks shared by the commands.
#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputOpen open_regular_input(const char* name, FILE** file) {
  *file = nullptr;
  // O_NONBLOCK keeps a FIFO without writer from hanging the open.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // A socket can't be opened at all, but it is there: say what it is.
    const bool special = stat(name, &info) == 0 && !S_ISREG(info.st_mode);
    return special ? InputOpen::NOT_REGULAR : InputOpen::CANT_OPEN;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return InputOpen::NOT_REGULAR;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *file = fdopen(fd, "rb");
  if (*file == nullptr) {
    close(fd);
    return InputOpen::CANT_OPEN;
  }
  return InputOpen::OPENED;
}

static FileId file_id_of(const struct stat& info) {
  FileId id;
  id.device = static_cast<uint64_t>(info.st_dev);
  id.inode = static_cast<uint64_t>(info.st_ino);
  return id;
}

bool file_id_of_name(const char* name, FileId* id) {
  struct stat info;
  if (stat(name, &info) != 0) return false;
  *id = file_id_of(info);
  return true;
}

bool file_id_of_stream(FILE* file, FileId* id) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  *id = file_id_of(info);
  return true;
}

void set_large_buffer(FILE* file) {
  // Best effort: stdio allocates the buffer itself and keeps its own
  // default when it can't.
  setvbuf(file, nullptr, _IOFBF, 1 << 20);
}
