// The operating system calls of platform.h on Windows. Names arrive in UTF-8
// (platform_start makes argv so) and go to the wide file functions as UTF-16,
// so any name the file system can hold works, whatever the code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fault.h"
#include "platform.h"

namespace {

void remove_temporaries_on_console_events();

std::wstring wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
  result.resize(static_cast<size_t>(length - 1));  // the terminator is the string's own
  return result;
}

std::string narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  result.resize(static_cast<size_t>(length - 1));
  return result;
}

bool handle_is_open(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2 && handle != 0;
}

// Opens a name only to look at it; folders too (backup semantics), and
// without keeping anyone else from reading, writing or deleting it.
HANDLE open_for_query(const char* name, DWORD access) {
  return CreateFileW(wide(name).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool file_id_of_handle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Device names (CON, NUL, COM1 ..., in any folder and with any extension)
// are in the device namespace once the path is made full.
bool names_a_device(const char* name) {
  const std::wstring path = wide(name);
  wchar_t full[MAX_PATH + 1];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  return length > 4 && length <= MAX_PATH && std::wstring(full, 4) == L"\\\\.\\";
}

// Gives a handle to a C stream; the handle is closed on every failure.
FILE* stream_of_handle(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

bool stdout_closed_at_start = false;

}  // namespace

void platform_start(int* argc, char*** argv) {
  // The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
  // when the process was started without those handles, so no file opened
  // later can take their place, and its streams without a handle drop what
  // is written to them. The descriptors themselves get the null device, for
  // anything that uses them directly.
  for (int fd = 0; fd <= 2; ++fd) {
    if (handle_is_open(fd)) continue;
    if (fd == 1) stdout_closed_at_start = true;
    const int null_device = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null_device < 0) continue;
    _dup2(null_device, fd);
    _close(null_device);
  }

  // The command line in UTF-16, as the system keeps it; argv from the C
  // runtime would have passed through the ANSI code page and lost letters.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words != nullptr) {
    // Kept for the whole run, as argv is.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) texts.push_back(narrow(words[i]));
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    LocalFree(words);
    *argc = count;
    *argv = pointers.data();
  }
  // The names printed are UTF-8; a console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
  remove_temporaries_on_console_events();
}

bool standard_output_was_closed() { return stdout_closed_at_start; }

bool standard_output_is_terminal() {
  const intptr_t handle = _get_osfhandle(1);
  if (handle == -1 || handle == -2 || handle == 0) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// No file name leads to the standard output here; "/dev/stdout" is a file
// \dev\stdout on the current drive like any other name.
bool system_names_standard_output() { return false; }

FILE* take_standard_output() {
  std::fflush(stdout);
  const int data = _dup(1);
  if (data < 0) return nullptr;
  _setmode(data, _O_BINARY);
  FILE* file = _fdopen(data, "wb");
  if (file == nullptr || _dup2(2, 1) != 0) {
    if (file != nullptr) {
      std::fclose(file);
    } else {
      _close(data);
    }
    return nullptr;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  return file;
}

FILE* platform_open(const char* name, const char* mode) {
  if (mode[0] == 'w' && fault_point(FaultStep::CREATE)) return nullptr;
  return _wfopen(wide(name).c_str(), wide(mode).c_str());
}

InputOpen open_regular_input(const char* name, FILE** file) {
  *file = nullptr;
  // Opening a device or a pipe this way doesn't read from it, so nothing
  // waits here; what it is shows afterwards.
  HANDLE handle = open_for_query(name, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) {
    // A pipe whose every instance is taken is still a pipe, and a device
    // that won't open (CON without a console) is still a device.
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_BUSY) return InputOpen::NOT_REGULAR;
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && names_a_device(name)) {
      return InputOpen::NOT_REGULAR;
    }
    // A folder that can't be opened is still there: say what it is.
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return folder ? InputOpen::NOT_REGULAR : InputOpen::CANT_OPEN;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return InputOpen::NOT_REGULAR;
  }
  *file = stream_of_handle(handle, _O_RDONLY, "rb");
  return *file == nullptr ? InputOpen::CANT_OPEN : InputOpen::OPENED;
}

// Windows gives split no devices: a name is read as a file, or not at all.
SourceOpen open_split_source(const char* name, FILE** file) {
  switch (open_regular_input(name, file)) {
    case InputOpen::OPENED:
      return SourceOpen::SIZED;
    case InputOpen::NOT_REGULAR:
      return SourceOpen::NOT_SUPPORTED;
    case InputOpen::CANT_OPEN:
      break;
  }
  return SourceOpen::CANT_OPEN;
}

FILE* take_standard_input() {
  _setmode(_fileno(stdin), _O_BINARY);
  return stdin;
}

bool standard_input_is_terminal() {
  const intptr_t handle = _get_osfhandle(0);
  if (handle == -1 || handle == -2 || handle == 0) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool file_id_of_name(const char* name, FileId* id) {
  HANDLE handle = open_for_query(name, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = file_id_of_handle(handle, id);
  CloseHandle(handle);
  return known;
}

bool file_id_of_stream(FILE* file, FileId* id) {
  const intptr_t handle = _get_osfhandle(_fileno(file));
  if (handle == -1 || handle == -2) return false;
  return file_id_of_handle(reinterpret_cast<HANDLE>(handle), id);
}

bool name_exists(const char* name) {
  // The attributes of a link are its own: it isn't followed.
  if (GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Something held open without sharing, or guarded, is still there.
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

bool remove_file(const char* name) {
  if (fault_point(FaultStep::REMOVE)) return false;
  const std::wstring path = wide(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // A link to a folder is removed as a folder would be, without its target.
  if ((attributes & FOLDER_LINK) == FOLDER_LINK) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

// ---- Files written under a temporary name -----------------------------

namespace {

// The temporary files not yet renamed or removed; the console's control
// handler runs on a thread of its own and removes them too.
std::set<std::string> temporaries;
SRWLOCK temporaries_lock = SRWLOCK_INIT;

void remember_temporary(const std::string& name) {
  AcquireSRWLockExclusive(&temporaries_lock);
  temporaries.insert(name);
  ReleaseSRWLockExclusive(&temporaries_lock);
}

void forget_temporary(const char* name) {
  AcquireSRWLockExclusive(&temporaries_lock);
  temporaries.erase(name);
  ReleaseSRWLockExclusive(&temporaries_lock);
}

// The files were opened with FILE_SHARE_DELETE, so an open one goes too
// (as soon as its handle is closed).
void remove_all_temporaries() {
  AcquireSRWLockExclusive(&temporaries_lock);
  for (const std::string& name : temporaries) DeleteFileW(wide(name.c_str()).c_str());
  ReleaseSRWLockExclusive(&temporaries_lock);
}

void remove_temporaries_at_exit() { remove_all_temporaries(); }

// Ctrl-C, Ctrl-Break and the console's close: the temporary files go, then
// the process ends with the status of a console program stopped by Ctrl-C.
BOOL WINAPI stop_by_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  remove_all_temporaries();
  TerminateProcess(GetCurrentProcess(), 0xC000013A);
  return TRUE;
}

void remove_temporaries_on_console_events() {
  std::atexit(remove_temporaries_at_exit);
  // A parent that ignored Ctrl-C passes that on; this program wants it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(stop_by_console_event, TRUE);
}

std::string folder_of(const std::string& name) {
  const size_t end_of_folder = name.find_last_of("/\\:");
  return end_of_folder == std::string::npos ? std::string() : name.substr(0, end_of_folder + 1);
}

std::string holding_folder(const std::string& name) {
  const size_t end_of_folder = name.find_last_of("/\\:");
  return end_of_folder == std::string::npos ? std::string(".") : name.substr(0, end_of_folder + 1);
}

}  // namespace

KeptAttributes kept_attributes_of(const char* name) {
  KeptAttributes kept;
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kept;
  kept.known = true;
  kept.mode = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept;
}

FILE* create_temporary_beside(const char* place, std::string* temp_name) {
  if (fault_point(FaultStep::CREATE)) return nullptr;
  // A short name of its own, so that a name near the length limit still
  // leaves room for it.
  const std::string folder = folder_of(place);
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + ".fragmoor.";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      name += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    HANDLE handle = CreateFileW(wide(name.c_str()).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    FILE* file = stream_of_handle(handle, _O_WRONLY, "wb");
    if (file == nullptr) {
      DeleteFileW(wide(name.c_str()).c_str());
      return nullptr;
    }
    remember_temporary(name);
    *temp_name = name;
    return file;
  }
  return nullptr;
}

bool rename_temporary(const char* temp_name, const char* place, const KeptAttributes& kept) {
  if (fault_point(FaultStep::RENAME)) return false;
  const std::wstring path = wide(place);
  if (!MoveFileExW(wide(temp_name).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  forget_temporary(temp_name);
  // The new contents are in place; attributes that can't be set don't
  // undo that.
  if (kept.known) SetFileAttributesW(path.c_str(), kept.mode == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : kept.mode);
  return true;
}

void remove_if_run_stops(const std::string& name) { remember_temporary(name); }

void keep_after_run(const std::string& name) { forget_temporary(name.c_str()); }

void remove_temporary(const char* temp_name) {
  DeleteFileW(wide(temp_name).c_str());
  forget_temporary(temp_name);
}

// Links on Windows are rare and need rights to make: the name is taken as
// it stands.
bool follow_links(const char* name, std::string* place) {
  *place = name;
  return true;
}

bool written_in_place(const char* name) {
  if (names_a_device(name)) return true;
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  HANDLE handle = open_for_query(name, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return !disk;
}

bool is_regular_file(const char* name) {
  if (names_a_device(name)) return false;
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A named pipe or a device reached another way is no file on a disk.
  HANDLE handle = open_for_query(name, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

bool may_write_file(const char* name) {
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  HANDLE handle = open_for_query(name, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

bool may_create_file(const char* name) {
  const std::wstring last = wide(last_component(name).c_str());
  return !last.empty() && last != L"." && last != L".." && last.size() <= 255;
}

bool may_remove_file(const char* name) {
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FOLDER_LINK) != FOLDER_LINK) {
    return false;
  }
  return (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool same_folder(const char* a, const char* b) {
  FileId id_a, id_b;
  return file_id_of_name(holding_folder(a).c_str(), &id_a) &&
         file_id_of_name(holding_folder(b).c_str(), &id_b) && same_file(id_a, id_b);
}

bool same_component(const std::string& a, const std::string& b) {
  const std::wstring wide_a = wide(a.c_str());
  const std::wstring wide_b = wide(b.c_str());
  return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

std::string last_component(const std::string& name) {
  const size_t end_of_folder = name.find_last_of("/\\:");
  return end_of_folder == std::string::npos ? name : name.substr(end_of_folder + 1);
}

int64_t stream_tell(FILE* file) { return static_cast<int64_t>(_ftelli64(file)); }

bool stream_seek(FILE* file, int64_t offset, int whence) {
  return _fseeki64(file, static_cast<__int64>(offset), whence) == 0;
}

// --- Names as the checksum file and check's messages show them.
std::string shell_quoted(const std::string& name) {
  static const char plain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-";
  if (!name.empty() && name.find_first_not_of(plain) == std::string::npos) return name;
  // PowerShell: a quote inside single quotes is written twice. Besides '
  // it takes the typographic single quotes U+2018 to U+201B (UTF-8 E2 80
  // 98 to 9B) as quotes too, so those are doubled as well.
  std::string word = "'";
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\'') {
      word += "''";
    } else if (name.compare(i, 2, "\xE2\x80") == 0 && i + 2 < name.size() &&
               static_cast<unsigned char>(name[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(name[i + 2]) <= 0x9B) {
      const std::string quote = name.substr(i, 3);
      word += quote + quote;
      i += 2;
    } else {
      word += name[i];
    }
  }
  return word + "'";
}

std::string program_as_run(const std::string& argv0) {
  // PowerShell takes a line that starts with a quoted word for a string to
  // print; "& " makes it a command. cmd.exe has no single quotes at all:
  // the rebuild line is written for PowerShell, the console's shell.
  const std::string word = shell_quoted(argv0.empty() ? "fragmoor" : argv0);
  return word.starts_with('\'') ? "& " + word : word;
}

// ---- Folders and the console, as check needs them.

bool stderr_is_terminal() {
  // Only a console has a console mode; a file, a pipe and the NUL device
  // (a character device too) have none.
  const intptr_t handle = _get_osfhandle(2);
  if (handle == -1 || handle == -2 || handle == 0) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool list_folder(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide((folder + "*").c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileW(search, &found));
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return whole;
}


// ---- Reading files side by side.

bool read_at(FILE* file, int64_t offset, void* data, int64_t count, int64_t* got) {
  *got = 0;
  const intptr_t handle = _get_osfhandle(_fileno(file));
  if (handle == -1) return false;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*got < count) {
    OVERLAPPED at = {};
    const uint64_t position = static_cast<uint64_t>(offset + *got);
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const int64_t left = count - *got;
    const DWORD want = left < (int64_t{1} << 30) ? static_cast<DWORD>(left) : DWORD{1} << 30;
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), bytes + *got, want, &read, &at)) {
      return GetLastError() == ERROR_HANDLE_EOF;
    }
    if (read == 0) break;
    *got += read;
  }
  return true;
}

int64_t read_available(FILE* file, void* data, int64_t count) {
  const unsigned int want = count < (int64_t{1} << 30) ? static_cast<unsigned int>(count) : 1u << 30;
  return static_cast<int64_t>(_read(_fileno(file), data, want));
}

// Windows reads ahead on its own for each open file it sees read in order.
void hint_will_read(FILE*, int64_t, int64_t) {}

int64_t open_file_limit() {
  // The C library's own table of streams, 512 at the start, can grow to 8192.
  return _setmaxstdio(8192) == 8192 ? 8192 : _getmaxstdio();
}
