// Runs the built program on Windows: CreateProcessW with the words quoted
// the way the C runtime splits them again, standard output and error going
// to temporary files, and the console's CR LF turned back into "\n".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "harness.h"

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// One word of a command line: quoted when it holds blanks or quotes (or is
// empty), backslashes doubled only where a quote follows them.
void append_word(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A temporary file the child inherits as a standard handle; it goes away
// when the last handle to it is closed.
HANDLE capture_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"fmt", 0, name) == 0) {
    throw std::runtime_error("no temporary file for the output");
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the output file");
  return file;
}

std::string read_back(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  CloseHandle(file);
  return text;
}

std::string without_carriage_returns(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

}  // namespace

RunResult run_fragmoor(const std::vector<std::string>& args, const RunOptions& options) {
  if (options.file_size_limit >= 0 || options.address_space_limit >= 0 || options.user_id >= 0) {
    throw std::runtime_error("resource limits and user ids are POSIX-only run options");
  }
  std::string program = options.program.empty() ? FRAGMOOR_BIN : options.program;
  const std::string argv0 = options.argv0.empty() ? program : options.argv0;
  if (!options.fault.empty() || !options.tuning.empty()) program = FRAGMOOR_FAULTY_BIN;
  // The child inherits the environment: set for this run, cleared for the next.
  SetEnvironmentVariableW(L"FRAGMOOR_FAULT",
                          options.fault.empty() ? nullptr : wide(options.fault).c_str());
  SetEnvironmentVariableW(L"FRAGMOOR_TUNING",
                          options.tuning.empty() ? nullptr : wide(options.tuning).c_str());
  std::wstring line;
  append_word(line, wide(argv0));
  for (const std::string& arg : args) append_word(line, wide(arg));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE out = capture_file();
  HANDLE err = capture_file();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The standard input's pipe: its reading end goes to the program, and a
  // thread of the test writes stdin_data into the other end.
  HANDLE feed_read = nullptr;
  HANDLE feed_write = nullptr;
  if (options.feed_stdin) {
    if (!CreatePipe(&feed_read, &feed_write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(feed_write, HANDLE_FLAG_INHERIT, 0);
  }
  startup.hStdInput = options.close_stdin ? nullptr : options.feed_stdin ? feed_read : null_in;
  startup.hStdOutput = options.close_stdout ? nullptr : out;
  startup.hStdError = options.close_stderr ? nullptr : err;
  PROCESS_INFORMATION process{};
  const std::wstring program_path = wide(program);
  const std::wstring cwd = wide(options.cwd);
  // Wine now and then fails a start under load with an internal error that
  // a second attempt doesn't meet; any other failure is final.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, TRUE,
                             options.own_process_group ? CREATE_NEW_PROCESS_GROUP : 0, nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    start_error = started ? 0 : GetLastError();
    if (start_error != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(null_in);
  std::thread feeder;
  if (options.feed_stdin) {
    CloseHandle(feed_read);
    feeder = std::thread([&options, feed_write] {
      size_t done = 0;
      while (done < options.stdin_data.size()) {
        const size_t left = options.stdin_data.size() - done;
        DWORD wrote = 0;
        if (!WriteFile(feed_write, options.stdin_data.data() + done,
                       static_cast<DWORD>(left < (size_t{1} << 20) ? left : (size_t{1} << 20)), &wrote,
                       nullptr) ||
            wrote == 0) {
          break;
        }
        done += wrote;
      }
      CloseHandle(feed_write);
    });
  }
  if (!started) {
    if (feeder.joinable()) feeder.join();
    SetLastError(start_error);
    CloseHandle(out);
    CloseHandle(err);
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(GetLastError()) +
                             ", command line of " + std::to_string(line.size()) + " characters)");
  }
  if (options.while_running) options.while_running(static_cast<int64_t>(process.dwProcessId));
  WaitForSingleObject(process.hProcess, INFINITE);
  if (feeder.joinable()) feeder.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  RunResult result;
  result.status = static_cast<int>(code);
  result.out = read_back(out);
  result.err = read_back(err);
  if (!options.raw_console_text) {
    result.out = without_carriage_returns(result.out);
    result.err = without_carriage_returns(result.err);
  }
  return result;
}

int64_t process_id() { return static_cast<int64_t>(GetCurrentProcessId()); }
