// The operating system calls of platform.h on POSIX systems.
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "fault.h"

namespace {
void remove_temporaries_on_signals();

bool stdout_closed_at_start = false;

}  // namespace

void platform_start(int*, char***) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 1) stdout_closed_at_start = true;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // Without the null device every later file could take the place of a
      // standard stream: safer not to run at all.
      if (opened >= 0) close(opened);
      std::_Exit(1);
    }
  }
  // Past a file size limit a write then fails with EFBIG, and the run
  // reports it and removes its temporary files like after any failed write.
  signal(SIGXFSZ, SIG_IGN);
  remove_temporaries_on_signals();
}

bool standard_output_was_closed() { return stdout_closed_at_start; }

bool standard_output_is_terminal() { return isatty(1) == 1; }

bool system_names_standard_output() { return true; }

FILE* take_standard_output() {
  std::fflush(stdout);
  // The copy shares the file's position and its append flag with
  // descriptor 1, so the data lands where the shell meant it to.
  const int data = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (data < 0) return nullptr;
  FILE* file = fdopen(data, "wb");
  if (file == nullptr || dup2(2, 1) < 0) {
    if (file != nullptr) {
      std::fclose(file);
    } else {
      close(data);
    }
    return nullptr;
  }
  // Each message reaches standard error in its place among the others.
  setvbuf(stdout, nullptr, _IONBF, 0);
  return file;
}

FILE* platform_open(const char* name, const char* mode) {
  if (mode[0] == 'w' && fault_point(FaultStep::CREATE)) return nullptr;
  return std::fopen(name, mode);
}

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

SourceOpen open_split_source(const char* name, FILE** file) {
  *file = nullptr;
  struct stat info;
  if (stat(name, &info) != 0) return SourceOpen::CANT_OPEN;
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    return SourceOpen::NOT_SUPPORTED;
  }
  // A block device is taken exclusively: Linux refuses that (EBUSY) while
  // it is mounted or held so by another, whose writes would tear the parts.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | (S_ISBLK(info.st_mode) ? O_EXCL : 0));
  if (fd < 0) return S_ISBLK(info.st_mode) && errno == EBUSY ? SourceOpen::IN_USE : SourceOpen::CANT_OPEN;
  // What was opened decides, not what stood there a moment before.
  if (fstat(fd, &info) != 0 ||
      (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode) && !S_ISFIFO(info.st_mode))) {
    close(fd);
    return SourceOpen::NOT_SUPPORTED;
  }
  *file = fdopen(fd, "rb");
  if (*file == nullptr) {
    close(fd);
    return SourceOpen::CANT_OPEN;
  }
  return S_ISFIFO(info.st_mode) ? SourceOpen::STREAM : SourceOpen::SIZED;
}

FILE* take_standard_input() { return stdin; }

bool standard_input_is_terminal() { return isatty(0) == 1; }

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
bool remove_file(const char* name) {
  if (fault_point(FaultStep::REMOVE)) return false;
  return unlink(name) == 0;
}

// ---- Files written under a temporary name -----------------------------

namespace {

// The temporary files not yet renamed or removed, in chunks of slots that
// are only ever added to: a signal handler walks them while the run goes
// on, so a name is complete before its slot points at it, and a chunk is
// whole before the chunk before it points at it. A split of large parts
// keeps one temporary file per part, thousands of them.
constexpr int CHUNK_SLOTS = 64;
struct TemporaryChunk {
  std::atomic<char*> slots[CHUNK_SLOTS] = {};
  std::atomic<TemporaryChunk*> next = nullptr;
};
TemporaryChunk first_chunk;
// Where each name is, for the run itself (never read by the handler).
std::unordered_map<std::string, std::atomic<char*>*> temporary_slots;

std::atomic<char*>* free_temporary_slot() {
  TemporaryChunk* chunk = &first_chunk;
  for (;;) {
    for (std::atomic<char*>& slot : chunk->slots) {
      if (slot.load() == nullptr) return &slot;
    }
    TemporaryChunk* next = chunk->next.load();
    if (next == nullptr) {
      next = new TemporaryChunk;
      chunk->next.store(next);
    }
    chunk = next;
  }
}

void remember_temporary(const std::string& name) {
  std::atomic<char*>* slot = free_temporary_slot();
  slot->store(strdup(name.c_str()));
  temporary_slots[name] = slot;
}

void forget_temporary(const char* name) {
  const auto found = temporary_slots.find(name);
  if (found == temporary_slots.end()) return;
  char* kept = found->second->exchange(nullptr);
  std::free(kept);
  temporary_slots.erase(found);
}

// Only unlink: safe in a signal handler.
void remove_all_temporaries() {
  for (TemporaryChunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load()) {
    for (std::atomic<char*>& slot : chunk->slots) {
      if (char* name = slot.load()) unlink(name);
    }
  }
}

void remove_temporaries_at_exit() { remove_all_temporaries(); }

// The run's temporary files go, then the signal ends the process as it
// would have without a handler, so the caller sees 128 + its number.
void stop_by_signal(int number) {
  remove_all_temporaries();
  signal(number, SIG_DFL);
  raise(number);
}

void remove_temporaries_on_signals() {
  std::atexit(remove_temporaries_at_exit);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    if (sigaction(number, nullptr, &current) != 0) continue;
    // A signal ignored from the start (nohup, a background job) stays so.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = stop_by_signal;
    sigemptyset(&handler.sa_mask);
    sigaction(number, &handler, nullptr);
  }
}

// The permission bits a plain create gives: 0666 less the umask.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The folder part of a name, with its slash ("" for a bare name).
std::string folder_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The folder that holds a name, as a name of its own ("." for a bare name).
std::string holding_folder(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

}  // namespace

KeptAttributes kept_attributes_of(const char* name) {
  KeptAttributes kept;
  struct stat info;
  if (stat(name, &info) != 0) return kept;
  kept.known = true;
  kept.mode = static_cast<uint32_t>(info.st_mode & 07777);
  kept.owner = static_cast<int64_t>(info.st_uid);
  kept.group = static_cast<int64_t>(info.st_gid);
  return kept;
}

FILE* create_temporary_beside(const char* place, std::string* temp_name) {
  if (fault_point(FaultStep::CREATE)) return nullptr;
  // A short name of its own, so that a name near the length limit still
  // leaves room for it.
  std::string pattern = folder_of(place) + ".fragmoor.XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(pattern.c_str());
    return nullptr;
  }
  remember_temporary(pattern);
  *temp_name = pattern;
  return file;
}

bool rename_temporary(const char* temp_name, const char* place, const KeptAttributes& kept) {
  if (fault_point(FaultStep::RENAME)) return false;
  mode_t mode = new_file_mode();
  if (kept.known) {
    // Owner first: a change of owner clears the set-id bits that the mode
    // then puts back. Only root may give a file away; a group of one's
    // own may still be kept.
    // Where neither can be set, the new file is the user's own.
    if (chown(temp_name, static_cast<uid_t>(kept.owner), static_cast<gid_t>(kept.group)) != 0 &&
        chown(temp_name, static_cast<uid_t>(-1), static_cast<gid_t>(kept.group)) != 0) {
    }
    mode = static_cast<mode_t>(kept.mode);
  }
  if (chmod(temp_name, mode) != 0) return false;
  if (rename(temp_name, place) != 0) return false;
  forget_temporary(temp_name);
  return true;
}

void remove_if_run_stops(const std::string& name) { remember_temporary(name); }

void keep_after_run(const std::string& name) { forget_temporary(name.c_str()); }

void remove_temporary(const char* temp_name) {
  unlink(temp_name);
  forget_temporary(temp_name);
}

namespace {

// A link in a folder with the sticky bit that others may write is followed
// only when this user or the folder's owner owns it (the rule of Linux's
// fs.protected_symlinks, kept whatever that setting says).
bool link_may_be_followed(const std::string& link, const struct stat& link_info) {
  struct stat folder;
  if (stat(holding_folder(link).c_str(), &folder) != 0) return false;
  const bool guarded = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !guarded || link_info.st_uid == geteuid() || link_info.st_uid == folder.st_uid;
}

}  // namespace

bool follow_links(const char* name, std::string* place) {
  std::string current = name;
  *place = name;
  // As many links as the system itself follows before it calls it a loop.
  for (int step = 0; step < 40; ++step) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *place = current;
      return true;
    }
    if (!link_may_be_followed(current, info)) return false;
    std::string target(static_cast<size_t>(PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return true;
    target.resize(static_cast<size_t>(length));
    current = target[0] == '/' ? target : folder_of(current) + target;
  }
  return true;
}

bool written_in_place(const char* name) {
  // A name under /proc stands for something a rename can't reach (a
  // descriptor of a process, a setting of the kernel).
  if (std::strncmp(name, "/proc/", 6) == 0) return true;
  struct stat info;
  return stat(name, &info) == 0 && !S_ISREG(info.st_mode);
}

bool is_regular_file(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

bool may_write_file(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && !S_ISDIR(info.st_mode) && access(name, W_OK) == 0;
}

bool may_create_file(const char* name) {
  const std::string last = last_component(name);
  if (last.empty() || last == "." || last == "..") return false;
  const std::string folder = holding_folder(name);
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest < 0 || last.size() <= static_cast<size_t>(longest);
}

bool may_remove_file(const char* name) {
  struct stat info;
  if (lstat(name, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  const std::string folder = holding_folder(name);
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0 || access(folder.c_str(), W_OK | X_OK) != 0) {
    return false;
  }
  const uid_t user = geteuid();
  if ((folder_info.st_mode & S_ISVTX) != 0 && user != 0 && info.st_uid != user &&
      folder_info.st_uid != user) {
    return false;
  }
  return true;
}

bool same_folder(const char* a, const char* b) {
  const std::string folder_a = holding_folder(a);
  const std::string folder_b = holding_folder(b);
  FileId id_a, id_b;
  return file_id_of_name(folder_a.c_str(), &id_a) && file_id_of_name(folder_b.c_str(), &id_b) &&
         same_file(id_a, id_b);
}

bool same_component(const std::string& a, const std::string& b) { return a == b; }

std::string last_component(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int64_t stream_tell(FILE* file) { return static_cast<int64_t>(ftello(file)); }

bool stream_seek(FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

// --- Names as the checksum file and check's messages show them.
std::string shell_quoted(const std::string& name) {
  static const char plain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-";
  if (!name.empty() && name.find_first_not_of(plain) == std::string::npos) return name;
  // Nothing is special between single quotes but the quote itself, which
  // ends them: close, an escaped quote, open again.
  std::string word = "'";
  for (const char c : name) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string program_as_run(const std::string& argv0) {
  // A name without a slash was looked up on the PATH, and is looked up so again.
  return shell_quoted(argv0.empty() ? "fragmoor" : argv0);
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


// ---- Reading files side by side.

bool read_at(FILE* file, int64_t offset, void* data, int64_t count, int64_t* got) {
  *got = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*got < count) {
    const ssize_t read = pread(fileno(file), bytes + *got, static_cast<size_t>(count - *got),
                               static_cast<off_t>(offset + *got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) break;
    *got += read;
  }
  return true;
}

int64_t read_available(FILE* file, void* data, int64_t count) {
  for (;;) {
    const ssize_t got = read(fileno(file), data, static_cast<size_t>(count));
    if (got >= 0 || errno != EINTR) return static_cast<int64_t>(got);
  }
}

void hint_will_read(FILE* file, int64_t offset, int64_t count) {
  (void)posix_fadvise(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(count),
                      POSIX_FADV_WILLNEED);
}

int64_t open_file_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT64_MAX) return INT64_MAX;
  return static_cast<int64_t>(limit.rlim_cur);
}
