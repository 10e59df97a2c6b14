// The operating system calls of platform.h on POSIX systems.
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

void platform_start(int*, char***) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // Without the null device every later file could take the place of a
      // standard stream: safer not to run at all.
      if (opened >= 0) close(opened);
      std::_Exit(1);
    }
  }
}

FILE* platform_open(const char* name, const char* mode) { return std::fopen(name, mode); }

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

bool name_exists(const char* name) {
  struct stat info;
  return lstat(name, &info) == 0;
}

// unlink, not remove(): remove() would take away an empty folder too.
bool remove_file(const char* name) { return unlink(name) == 0; }

FILE* create_temporary_beside(const char* target, std::string* temp_name) {
  // A short name of its own, so that a target name near the length limit
  // still leaves room for it.
  const std::string path = target;
  const size_t slash = path.rfind('/');
  std::string pattern = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                        ".fragmoor.XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(pattern.c_str());
    return nullptr;
  }
  *temp_name = pattern;
  return file;
}

bool replace_with_temporary(const char* temp_name, const char* target) {
  struct stat info;
  if (stat(target, &info) != 0) return false;
  if (chmod(temp_name, info.st_mode & 07777) != 0) return false;
  return rename(temp_name, target) == 0;
}

int64_t stream_tell(FILE* file) { return static_cast<int64_t>(ftello(file)); }

bool stream_seek(FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

// ---- Folders and the console, as check needs them.

bool stderr_is_terminal() { return isatty(2) == 1; }

bool list_folder(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool whole = true;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(dir);
  return whole;
}

bool same_component(const std::string& a, const std::string& b) { return a == b; }

std::string last_component(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
