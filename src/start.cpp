// Process start-up: the standard streams are made safe, then everything
// else lives in the library, so tests can link it.
#include "main.h"
#include "platform.h"

int main(int argc, char** argv) {
  platform_start(&argc, &argv);
  return fragmoor_main(argc, argv);
}
