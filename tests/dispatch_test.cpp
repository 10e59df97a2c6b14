// Choosing the command by the first word.
#include "harness.h"

class Dispatch : public ScratchTest {};

TEST_F(Dispatch, NoWordShowsGeneralPage) {
  const RunResult result = run({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
}
