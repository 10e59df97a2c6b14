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

#include <cstdlib>
#include <vector>

#include "platform.h"

namespace {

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

}  // namespace

void platform_start(int* argc, char*** argv) {
  // The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
  // when the process was started without those handles, so no file opened
  // later can take their place, and its streams without a handle drop what
  // is written to them. The descriptors themselves get the null device, for
  // anything that uses them directly.
  for (int fd = 0; fd <= 2; ++fd) {
    if (handle_is_open(fd)) continue;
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
}

FILE* platform_open(const char* name, const char* mode) {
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
  const std::wstring path = wide(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD FOLDER_LINK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // A link to a folder is removed as a folder would be, without its target.
  if ((attributes & FOLDER_LINK) == FOLDER_LINK) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

FILE* create_temporary_beside(const char* target, std::string* temp_name) {
  // A short name of its own, so that a target name near the length limit
  // still leaves room for it.
  const std::string path = target;
  const size_t end_of_folder = path.find_last_of("/\\:");
  const std::string folder =
      end_of_folder == std::string::npos ? std::string() : path.substr(0, end_of_folder + 1);
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + ".fragmoor.";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      name += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    HANDLE handle = CreateFileW(wide(name.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    FILE* file = stream_of_handle(handle, _O_WRONLY, "wb");
    if (file == nullptr) {
      DeleteFileW(wide(name.c_str()).c_str());
      return nullptr;
    }
    *temp_name = name;
    return file;
  }
  return nullptr;
}

bool replace_with_temporary(const char* temp_name, const char* target) {
  const std::wstring temp = wide(temp_name);
  const std::wstring path = wide(target);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A read-only target refuses to be replaced, where a POSIX rename would
  // not care: the flag is taken off for the move and carried over with the
  // rest of the target's attributes.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only && !SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return false;
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (read_only) SetFileAttributesW(path.c_str(), attributes);
    return false;
  }
  // The new contents are in place; attributes that can't be set don't
  // undo that.
  SetFileAttributesW(path.c_str(), kept == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : kept);
  return true;
}

int64_t stream_tell(FILE* file) { return static_cast<int64_t>(_ftelli64(file)); }

bool stream_seek(FILE* file, int64_t offset, int whence) {
  return _fseeki64(file, static_cast<__int64>(offset), whence) == 0;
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

bool same_component(const std::string& a, const std::string& b) {
  // NTFS and FAT compare names by an upper-case table, ordinal: no locale.
  return CompareStringOrdinal(wide(a.c_str()).c_str(), -1, wide(b.c_str()).c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

std::string last_component(const std::string& name) {
  // "C:name" lies in the current folder of drive C:.
  const size_t end_of_folder = name.find_last_of("/\\:");
  return end_of_folder == std::string::npos ? name : name.substr(end_of_folder + 1);
}
