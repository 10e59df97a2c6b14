# Run by CPack on the installed tree before it packs it (CPACK_PRE_BUILD_SCRIPTS).
# The Debian package gets what Debian wants beyond the plain install: the
# copyright file (which holds the licence texts, so they aren't shipped a
# second time), the changelog and the manual page, both gzipped with -9n
# so the package is the same from build to build, and a program without the
# compiler's .comment notes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(src "${CPACK_FRAGMOOR_SOURCE_DIR}")
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_FRAGMOOR_DOCDIR}")
find_program(GZIP gzip REQUIRED)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: failed (${status}): ${err}")
  endif()
endfunction()

# The changelog's newest entry must name the version being packed.
file(STRINGS "${src}/packaging/debian/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with \"${top}\", "
                      "not an entry for ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}")
endif()
# A version without a Debian revision (1.01, not 1.01-1) is a native package:
# its changelog is changelog.gz, not changelog.Debian.gz.
if(CPACK_PACKAGE_VERSION MATCHES "-")
  set(changelog changelog.Debian)
else()
  set(changelog changelog)
endif()
file(COPY_FILE "${src}/packaging/debian/changelog" "${doc}/${changelog}")
run("${GZIP}" -9n "${doc}/${changelog}")
file(COPY_FILE "${src}/packaging/debian/copyright" "${doc}/copyright")
foreach(licence ${CPACK_FRAGMOOR_LICENSE_FILES})
  get_filename_component(name "${licence}" NAME)
  file(REMOVE "${doc}/${name}")
endforeach()

run("${GZIP}" -9n "${root}/${CPACK_FRAGMOOR_MANDIR}/man1/fragmoor.1")

if(CPACK_STRIP_FILES)
  run("${CPACK_FRAGMOOR_OBJCOPY}" --remove-section=.comment
      "${root}/${CPACK_FRAGMOOR_BINDIR}/fragmoor")
endif()
