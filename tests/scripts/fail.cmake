# Stands in for tests that could not be built: fails with the reason (a
# leading blank keeps the message on one line).
message(FATAL_ERROR " ${HINT}")
