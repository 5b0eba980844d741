# The sanitizer reports of the end-to-end tests in a sanitized build (tests/CMakeLists.txt):
#   cmake -DREPORTS=<directory> -DACTION=clear -P sanitizer_reports.cmake   empties it, before the tests
#   cmake -DREPORTS=<directory> -DACTION=check -P sanitizer_reports.cmake   fails with each report, after them
if(ACTION STREQUAL "clear")
  file(REMOVE_RECURSE ${REPORTS})
  file(MAKE_DIRECTORY ${REPORTS})
elseif(ACTION STREQUAL "check")
  file(GLOB reports ${REPORTS}/*)
  if(reports)
    foreach(report ${reports})
      file(READ ${report} text)
      message("== ${report}\n${text}")
    endforeach()
    list(LENGTH reports count)
    message(FATAL_ERROR "${count} sanitizer reports from the programs the end-to-end tests ran")
  endif()
else()
  message(FATAL_ERROR "ACTION must be clear or check, not '${ACTION}'")
endif()
