# Installs the build into a fresh prefix and checks the installed tree: the
# program, manual page, bash completion, README and licence texts, each where
# it belongs, nothing else, the same bytes as in the source tree, and a
# program that runs.
# Run as: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DPROGRAM=<bin/...>
#   -DMAN_PAGE=<share/man/...> -DCOMPLETION=<share/...> -DREADME=<share/doc/...>
#   -DLICENSES=<licence files in the source tree, comma-separated>
#   -P install_tree.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(failures "")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "${PROGRAM}" "${MAN_PAGE}" "${COMPLETION}" "${README}")
# The licence texts go beside the README.
get_filename_component(doc_dir "${README}" DIRECTORY)
string(REPLACE "," ";" licences "${LICENSES}")
set(licence_pairs "")
foreach(licence ${licences})
  get_filename_component(name "${licence}" NAME)
  list(APPEND expected "${doc_dir}/${name}")
  list(APPEND licence_pairs "${licence}=${doc_dir}/${name}")
endforeach()
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(APPEND failures "installed files:\n  ${installed}\nexpected:\n  ${expected}\n")
endif()

foreach(pair "doc/fragmoor.1=${MAN_PAGE}" "completion/fragmoor.bash=${COMPLETION}"
             "README.md=${README}" ${licence_pairs})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  if(EXISTS "${PREFIX}/${target}")
    file(SHA256 "${SOURCE_DIR}/${source}" want)
    file(SHA256 "${PREFIX}/${target}" got)
    if(NOT want STREQUAL got)
      string(APPEND failures "${target} differs from ${source}\n")
    endif()
  endif()
endforeach()

# The installed program runs on its own and prints the worked example
# (status 1, as for every manual page and the example).
execute_process(COMMAND "${PREFIX}/${PROGRAM}" example
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${SOURCE_DIR}/tests/expected/example.txt" example)
if(NOT status EQUAL 1)
  string(APPEND failures "installed ${PROGRAM} example: status ${status}, expected 1\n")
endif()
if(NOT out STREQUAL example)
  string(APPEND failures "installed ${PROGRAM} example: standard output is not the example\n")
endif()
if(NOT err STREQUAL "")
  string(APPEND failures "installed ${PROGRAM} example: standard error not empty: ${err}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed tree is complete: ${expected}")
