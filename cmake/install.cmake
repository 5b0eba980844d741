# What cmake --install puts under the prefix, and cpack -G DEB packs: bin/quorvel,
# bin/quorvel-node and bin/quorvel-gate (the curses module has its own rule, with its block in CMakeLists.txt);
# their manual pages, compressed; and share/doc/quorvel: a short README for an installed
# system (the repository's README.md is about the sources), the changelog, the licence as
# Debian's machine-readable copyright file, and examples/ (the sample board, the hand-off
# directory, the socket units, and the README that ties them together).
set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
set(generated ${PROJECT_BINARY_DIR}/package)

# The changelog's trailer names who made the package: the maintainer the packager sets.
configure_file(CHANGELOG ${generated}/CHANGELOG @ONLY)

# The licence's holder and text, from LICENSE, in the copyright file's format: the text as
# continuation lines, each indented by one space, an empty line a lone dot.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\" followed by the licence's text")
endif()
set(QUORVEL_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " QUORVEL_LICENSE_TEXT " ${text}")
configure_file(package/copyright.in ${generated}/copyright @ONLY)

# Manual pages and the changelog are installed compressed with gzip -9n: no name or time in
# the header, so the same sources give the same bytes.
find_program(QUORVEL_GZIP gzip REQUIRED)
set(compressed)
function(quorvel_compress source name)
  set(copy ${generated}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QUORVEL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(compressed ${compressed} ${copy}.gz PARENT_SCOPE)
endfunction()
quorvel_compress(${PROJECT_SOURCE_DIR}/man/quorvel.1 quorvel.1)
quorvel_compress(${PROJECT_SOURCE_DIR}/man/quorvel-node.1 quorvel-node.1)
quorvel_compress(${PROJECT_SOURCE_DIR}/man/quorvel-gate.1 quorvel-gate.1)
quorvel_compress(${generated}/CHANGELOG changelog)
add_custom_target(quorvel_compressed_docs ALL DEPENDS ${compressed})

install(TARGETS quorvel quorvel-node quorvel-gate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${generated}/gz/quorvel.1.gz ${generated}/gz/quorvel-node.1.gz ${generated}/gz/quorvel-gate.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES package/README ${generated}/gz/changelog.gz ${generated}/copyright DESTINATION ${QUORVEL_DOC_DIR})
install(DIRECTORY examples/board DESTINATION ${QUORVEL_DOC_DIR}/examples)
install(DIRECTORY examples/handoff examples/systemd DESTINATION ${QUORVEL_DOC_DIR}/examples
        USE_SOURCE_PERMISSIONS)
install(FILES examples/README.md DESTINATION ${QUORVEL_DOC_DIR}/examples)
