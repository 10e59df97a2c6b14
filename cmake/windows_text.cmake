# Writes one text file of the Windows zip with CR LF line ends; a manual page
# (a .1 file) is formatted as plain ASCII text first.
# Run as: cmake -DIN=<file> -DOUT=<file> [-DGROFF=<groff>] -P windows_text.cmake
if(IN MATCHES "\\.1$")
  # -P-cbou: no escape sequences and no overstriking, just the characters.
  execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${IN}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff failed on ${IN} (${status}):\n${err}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
