// The fault hook of the test build of the program (fragmoor_faulty). The
// environment variable FRAGMOOR_FAULT="<step>:<n>:<action>" picks the n-th
// time (from 1) the run reaches a step (create, remove, rename) and what
// happens there: fail (the step fails as if the system refused it), kill
// (the process ends at once, as by a kill that can't be caught: no exit
// handlers run), term, int or hup (the process sends itself SIGTERM,
// SIGINT or SIGHUP, which the program may catch or ignore) or wait (the
// run announces that it got there and waits to be stopped from outside).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fault.h"

namespace {

struct Fault {
  std::string step;
  long count = 0;
  std::string action;
};

Fault wanted_fault() {
  Fault fault;
  const char* text = std::getenv("FRAGMOOR_FAULT");
  if (text == nullptr) return fault;
  const std::string words = text;
  const size_t first = words.find(':');
  const size_t second = words.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return fault;
  fault.step = words.substr(0, first);
  fault.count = std::strtol(words.substr(first + 1, second - first - 1).c_str(), nullptr, 10);
  fault.action = words.substr(second + 1);
  return fault;
}

const char* step_name(FaultStep step) {
  switch (step) {
    case FaultStep::CREATE:
      return "create";
    case FaultStep::REMOVE:
      return "remove";
    case FaultStep::RENAME:
      return "rename";
  }
  return "";
}

// How long a run waits to be stopped, and the status it ends with when
// nobody came: a test that never stops it fails instead of hanging.
constexpr auto LONGEST_WAIT = std::chrono::seconds(60);
constexpr int NOBODY_CAME = 124;

// Creates the file named by FRAGMOOR_FAULT_MARKER (from the run's working
// folder), so the test knows the run has arrived, then waits.
[[noreturn]] void wait_to_be_stopped() {
  if (const char* marker = std::getenv("FRAGMOOR_FAULT_MARKER")) {
    if (FILE* file = std::fopen(marker, "wb")) std::fclose(file);
  }
  const auto until = std::chrono::steady_clock::now() + LONGEST_WAIT;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::_Exit(NOBODY_CAME);
}

}  // namespace

bool fault_point(FaultStep step) {
  static const Fault fault = wanted_fault();
  static long seen = 0;
  if (fault.step != step_name(step) || ++seen != fault.count) return false;
  if (fault.action == "kill") std::_Exit(137);
  if (fault.action == "term") std::raise(SIGTERM);
  if (fault.action == "int") std::raise(SIGINT);
#ifdef SIGHUP  // POSIX only
  if (fault.action == "hup") std::raise(SIGHUP);
#endif
  if (fault.action == "wait") wait_to_be_stopped();
  return fault.action == "fail";
}
