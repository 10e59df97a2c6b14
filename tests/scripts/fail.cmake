# Stands in for tests that could not be built: fails with the reason.
message(FATAL_ERROR "${HINT}")
