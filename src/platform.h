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
// same words in UTF-8.
void platform_start(int* argc, char*** argv);

// Opens a file by name, as fopen does ("rb", "wb").
FILE* platform_open(const char* name, const char* mode);

// What opening a command's input gave.
enum class InputOpen { OPENED, CANT_OPEN, NOT_REGULAR };

// Opens name for binary reading. A FIFO, device, socket or directory is
// refused (NOT_REGULAR) without blocking and without reading from it.
InputOpen open_regular_input(const char* name, FILE** file);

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

// Creates a new, empty file for binary writing in the folder of target,
// under a name no other file has; that name goes to *temp_name. Null when
// no such file can be made.
FILE* create_temporary_beside(const char* target, std::string* temp_name);
// Puts the finished temporary file in the place of target (which exists),
// with target's permission bits; false when that can't be done, and then
// target is as it was.
bool replace_with_temporary(const char* temp_name, const char* target);

// 64-bit position of a stream, -1 when it can't be told; and a seek to a
// 64-bit offset (whence as for fseek), false on failure.
int64_t stream_tell(FILE* file);
bool stream_seek(FILE* file, int64_t offset, int whence);

// ---- Folders and the console, as check needs them.

// True when standard error goes to a terminal (a console on Windows): a
// progress line that rewrites itself is shown there, and nowhere else.
bool stderr_is_terminal();

// The names of the entries in a folder ("" is the current one), in UTF-8,
// without "." and "..". False when the folder can't be read to its end.
bool list_folder(const std::string& folder, std::vector<std::string>* names);

// True when two names within one folder name the same entry by the file
// system's rules: letter case is ignored on Windows.
bool same_component(const std::string& a, const std::string& b);
// The last component of a path (after the last folder separator).
std::string last_component(const std::string& name);
