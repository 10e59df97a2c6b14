// The fault hook of the test build of the program (fragmoor_faulty). The
// environment variable FRAGMOOR_FAULT="<step>:<n>:<action>" picks the n-th
// time (from 1) the run reaches a step (create, remove, rename) and what
// happens there: fail (the step fails as if the system refused it), kill
// (the process ends at once, as by a kill that can't be caught: no exit
// handlers run) or term (SIGTERM, which the program may catch).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

bool fault_point(FaultStep step) {
  static const Fault fault = wanted_fault();
  static long seen = 0;
  if (fault.step != step_name(step) || ++seen != fault.count) return false;
  if (fault.action == "kill") std::_Exit(137);
  if (fault.action == "term") std::raise(SIGTERM);
  return fault.action == "fail";
}
