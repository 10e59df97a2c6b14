// Every call the tool makes into the operating system beyond the C++
// standard library. One implementation per system (platform_posix.cpp,
// platform_win32.cpp); the build picks one, and nothing else in the tool
// needs to know which.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Process start-up, before anything else runs: a standard descriptor (0, 1,
// 2) that is closed is opened on the null device, so that no file the tool
// opens later takes its number and receives its messages. Where the system
// hands over its command line in another encoding, argv is replaced by the
// same words in UTF-8. A file size limit makes a write fail rather than
// end the process (SIGXFSZ is ignored), so the run reports it and cleans up.
void platform_start(int* argc, char*** argv);
// True when descriptor 1 was closed when the process started (platform_start
// then gave it the null device).
bool standard_output_was_closed();
// True when the standard output goes to a terminal (a console on Windows).
bool standard_output_is_terminal();
// True where the system itself gives the standard output a file name
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1: POSIX); false on Windows.
bool system_names_standard_output();
// A stream of its own for a command's data, on the file the standard output
// is open on and from where that file stands (appending where the shell
// opened it to append), as cat writes. From then on, what the tool prints
// on standard output goes to standard error, so that it can't mix with the
// data. Null when no such stream can be made; nothing has changed then.
FILE* take_standard_output();

// Opens a file by name, as fopen does ("rb", "wb").
FILE* platform_open(const char* name, const char* mode);

// What opening a command's input gave.
enum class InputOpen { OPENED, CANT_OPEN, NOT_REGULAR };

// Opens name for binary reading. A FIFO, device, socket or directory is
// refused (NOT_REGULAR) without blocking and without reading from it.
InputOpen open_regular_input(const char* name, FILE** file);

// What opening split's input gave: something with a size (a regular file,
// a block device), a stream read to its end (a pipe, a FIFO), or a
// refusal: a name that can't be opened, something split doesn't read (a
// character device, a folder, a socket; on Windows every device name),
// a block device in use (mounted: it is opened exclusively).
enum class SourceOpen { SIZED, STREAM, CANT_OPEN, NOT_SUPPORTED, IN_USE };
// Opens name as split's input, for binary reading. A FIFO without a writer
// is waited for, as cat waits.
SourceOpen open_split_source(const char* name, FILE** file);
// The standard input, for reading raw bytes (no line-end translation, no
// end at a 0x1A byte on Windows).
FILE* take_standard_input();
// True when the standard input is a terminal (a console on Windows).
bool standard_input_is_terminal();

// Identity of a file (device and inode, or volume and file index), to tell
// when two names reach the same file.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
};
// False when the name can't be looked up (symbolic links are followed).
bool file_id_of_name(const char* name, FileId* id);
bool file_id_of_stream(FILE* file, FileId* id);
inline bool same_file(const FileId& a, const FileId& b) {
  return a.device == b.device && a.inode == b.inode;
}

// True when anything stands at the name: a file, a folder, a device, or a
// symbolic link of any kind, even one that leads nowhere (links are not
// followed).
bool name_exists(const char* name);

// Removes a file or a symbolic link (never a folder); false on failure.
bool remove_file(const char* name);

// ---- Files written under a temporary name -----------------------------
// A file the tool writes appears under its final name only when whole: it
// is written as .fragmoor.XXXXXX beside its final place and renamed there.
// Temporary files still open are removed when the run ends early, by an
// exit or by Ctrl-C, SIGTERM or SIGHUP (the console's Ctrl-C and close
// events on Windows); only a kill that can't be caught leaves them.

// A finished file of a run that must not outlast the run when it stops
// (the parts of a split from a stream, renamed into place as each is
// whole): removed, as the temporary files are, at an exit on a failure
// and by Ctrl-C, SIGTERM or SIGHUP, until the run lets it stay.
void remove_if_run_stops(const std::string& name);
void keep_after_run(const std::string& name);

// What a file keeps when it is replaced: its permission bits, and its
// owner and group where the process may set them (POSIX), or its
// attributes (Windows). A file without one gets a new file's defaults.
struct KeptAttributes {
  bool known = false;
  uint32_t mode = 0;
  int64_t owner = -1;
  int64_t group = -1;
};
// The attributes of the file at name, links followed (known is false when
// nothing is there).
KeptAttributes kept_attributes_of(const char* name);

// Creates a new, empty file for binary writing in the folder of place,
// under a name no other file has; that name goes to *temp_name. Null when
// no such file can be made.
FILE* create_temporary_beside(const char* place, std::string* temp_name);
// Gives the closed temporary file the attributes (a new file's defaults
// when none are known) and renames it to place, replacing what is there.
// False when that can't be done; the temporary file is then still there.
bool rename_temporary(const char* temp_name, const char* place, const KeptAttributes& kept);
// Removes a temporary file (closed or not) and forgets it.
void remove_temporary(const char* temp_name);

// Follows symbolic links from name to the name of what they lead to (which
// need not exist) and puts that in *place: the name itself where it is no
// link, or where the links go round in a loop. False when a link on the
// way is one the system refuses to follow for a careful program: in a
// folder with the sticky bit that others may write (/tmp), a link owned by
// neither this user nor the folder's owner, as another user may have
// planted it there to lead elsewhere.
bool follow_links(const char* name, std::string* place);
// True for a name that is written in place rather than replaced: anything
// under /proc, a device name, or anything but a regular file once links are
// followed (a FIFO, a device, /dev/null). A name with nothing there is not,
// under /dev (/dev/shm) or elsewhere.
bool written_in_place(const char* name);
// True when a regular file stands at name, links followed: no folder,
// device, FIFO or socket, and no link that leads nowhere.
bool is_regular_file(const char* name);
// True when something other than a folder stands at name (links followed)
// and this user may open it for writing.
bool may_write_file(const char* name);
// True when a file of that name could be created: a last component the
// file system takes (not empty, not "." or "..", not too long).
bool may_create_file(const char* name);
// True when this user may remove the file or link at name: not a folder,
// in a folder the user may write to (and, where that folder has the sticky
// bit, owned by the user); on Windows not read-only.
bool may_remove_file(const char* name);
// True when the folders that hold a and b are one folder (compared by
// identity; neither a nor b needs to exist, their folders must).
bool same_folder(const char* a, const char* b);
// True when two names within one folder name the same entry by the file
// system's rules: letter case is ignored on Windows.
bool same_component(const std::string& a, const std::string& b);
// The last component of a path (after the last folder separator).
std::string last_component(const std::string& name);

// 64-bit position of a stream, -1 when it can't be told; and a seek to a
// 64-bit offset (whence as for fseek), false on failure.
int64_t stream_tell(FILE* file);
bool stream_seek(FILE* file, int64_t offset, int whence);

// --- Names as the checksum file and check's messages show them.
// The name as one word for the system's shell, to paste into a command
// line: as it is when it holds only ASCII letters, digits and "._/-";
// otherwise in single quotes, each quote inside written as that shell
// reads it (POSIX sh: '\''; PowerShell on Windows: doubled).
std::string shell_quoted(const std::string& name);
// The program as it was run (its argv[0]), as the first word of a command
// line that runs it again when pasted into the same shell: a path as it
// was given, or the bare name the shell found on the PATH, quoted as
// shell_quoted quotes a name; on Windows a quoted word gets "& " in front,
// as PowerShell runs a quoted word only through its call operator.
// "fragmoor" when the process was given no name.
std::string program_as_run(const std::string& argv0);

// ---- Folders and the console, as check needs them.

// True when standard error goes to a terminal (a console on Windows): a
// progress line that rewrites itself is shown there, and nowhere else.
bool stderr_is_terminal();

// The names of the entries in a folder ("" is the current one), in UTF-8,
// without "." and "..". False when the folder can't be read to its end.
bool list_folder(const std::string& folder, std::vector<std::string>* names);


// ---- Reading files side by side (parts larger than memory should hold).

// Reads up to count bytes at offset; the number read goes to *got (fewer
// only at the end of the file). False on a read error. The stream's own
// buffer and position are not used: a file read this way is read only so.
bool read_at(FILE* file, int64_t offset, void* data, int64_t count, int64_t* got);
// Reads what the file gives in one go, up to count bytes, at its current
// position (no stdio buffer in between): from a pipe, what has arrived.
// The number read, 0 at the end, -1 on a read error.
int64_t read_available(FILE* file, void* data, int64_t count);
// Tells the system that count bytes at offset are to be read soon, so that
// a disk reads them in one go rather than block by block. Only a hint.
void hint_will_read(FILE* file, int64_t offset, int64_t count);
// How many files the process may hold open at once, after raising its own
// limit as far as the system lets it.
int64_t open_file_limit();
