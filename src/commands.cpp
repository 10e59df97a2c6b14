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

// The fixed-length inner loop lets the compiler use wide vector operations
// even at -O2, where it leaves loops of unknown length alone.
void xor_into(unsigned char* __restrict__ target, const unsigned char* __restrict__ source,
              int64_t count) {
  constexpr int64_t STRIDE = 64;
  int64_t i = 0;
  for (; count - i >= STRIDE; i += STRIDE) {
    for (int64_t k = 0; k < STRIDE; ++k) target[i + k] ^= source[i + k];
  }
  for (; i < count; ++i) target[i] ^= source[i];
}

// stdio ignores the size asked for when it allocates a buffer itself, so the
// buffers are ours. Static: they outlive the exit that flushes open streams.
constexpr size_t LARGE_BUFFER_SIZE = size_t{1} << 20;
static char input_buffer[LARGE_BUFFER_SIZE];
static char output_buffer[LARGE_BUFFER_SIZE];

void set_large_buffer(FILE* file, BufferRole role) {
  char* buffer = role == BufferRole::INPUT ? input_buffer : output_buffer;
  // On refusal the stream keeps stdio's own buffer: slower, still correct.
  (void)setvbuf(file, buffer, _IOFBF, LARGE_BUFFER_SIZE);
}
