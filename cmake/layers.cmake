# The layers of the build: the arrows of layers.txt, read once at configuration, and the
# functions that define the layers' libraries and the programs and check each of their
# links against the arrows. scripts/check-layers checks the #include lines against the same
# file; tests/tools/layer_links_test.py checks these functions on small projects of its own.
#
# Included by the top CMakeLists.txt; reads ${PROJECT_SOURCE_DIR}/layers.txt, whose lines
# that start with a letter are its arrows, "LAYER: LAYERS..." (the rule check-layers reads
# it by). Sets QUORVEL_LAYERS, QUORVEL_ARROWS_<layer> and QUORVEL_REACH_<layer>.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/layers.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/layers.txt quorvel_arrow_lines REGEX "^[a-z]")
set(QUORVEL_LAYERS)
foreach(line IN LISTS quorvel_arrow_lines)
  if(NOT line MATCHES "^([a-z]+):([a-z ]*)$")
    message(FATAL_ERROR "layers.txt: not \"LAYER: LAYERS...\": ${line}")
  endif()
  list(APPEND QUORVEL_LAYERS ${CMAKE_MATCH_1})
  separate_arguments(QUORVEL_ARROWS_${CMAKE_MATCH_1} UNIX_COMMAND "${CMAKE_MATCH_2}")
endforeach()
# QUORVEL_REACH_<layer>: the layer and every layer its arrows lead to.
foreach(layer IN LISTS QUORVEL_LAYERS)
  set(reach ${layer})
  set(todo ${layer})
  while(todo)
    list(POP_FRONT todo next)
    foreach(target IN LISTS QUORVEL_ARROWS_${next})
      if(NOT target IN_LIST reach)
        list(APPEND reach ${target})
        list(APPEND todo ${target})
      endif()
    endforeach()
  endwhile()
  set(QUORVEL_REACH_${layer} ${reach})
endforeach()
unset(quorvel_arrow_lines)
unset(reach)
unset(todo)
unset(next)

# Stops the configuration when `what` (a library, program or test program of `layer`)
# would link a library of a layer that the arrows from `layer` do not reach, or a library
# of the project's that belongs to no layer. Libraries from outside the project (GTest,
# ncursesw, the dl library) are no layer's and pass. With STAND_INS the simulated
# machine's stand-ins are reached too: a test may run its layer on them.
function(quorvel_check_links what layer)
  cmake_parse_arguments(PARSE_ARGV 2 check "STAND_INS" "" "LINKS")
  if(NOT layer IN_LIST QUORVEL_LAYERS)
    message(FATAL_ERROR "${what}: ${layer} is no layer of layers.txt")
  endif()
  set(reach ${QUORVEL_REACH_${layer}})
  if(check_STAND_INS)
    list(APPEND reach ${QUORVEL_REACH_sim})
  endif()
  foreach(link IN LISTS check_LINKS)
    if(NOT TARGET ${link})
      if(link MATCHES "^quorvel")
        message(FATAL_ERROR "${what} (${layer}) links ${link}, which is not defined before it")
      endif()
      continue()
    endif()
    get_target_property(imported ${link} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(link_layer ${link} QUORVEL_LAYER)
    if(NOT link_layer)
      message(FATAL_ERROR "${what} (${layer}) links ${link}, which belongs to no layer")
    elseif(NOT link_layer IN_LIST reach)
      message(FATAL_ERROR "${what} (${layer}) links ${link} (${link_layer}): "
                          "no arrow of layers.txt leads from ${layer} to ${link_layer}")
    endif()
  endforeach()
endfunction()

# A library of a layer, built from the .cc files of whole folders (DIRS), of single files
# (SOURCES, named from the repository's root) or of both, less EXCLUDE (full paths); with
# no sources it gathers other libraries of its layer (LINKS alone). Its layer is LAYER, or
# else the top folder its sources lie in, which must be the same for all of them. It
# declares the one include root every file is named from and links LINKS, which must lie
# within its layer's reach.
function(quorvel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "LAYER" "DIRS;SOURCES;LINKS;EXCLUDE")
  set(sources)
  foreach(dir ${layer_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cc)
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(source ${layer_SOURCES})
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  if(layer_EXCLUDE)
    list(REMOVE_ITEM sources ${layer_EXCLUDE})
  endif()
  set(in "${layer_LAYER}")
  foreach(path ${layer_DIRS} ${layer_SOURCES})
    string(REGEX MATCH "^[^/]+" top ${path})
    if(NOT in)
      set(in ${top})
    elseif(NOT top STREQUAL in)
      message(FATAL_ERROR "${name}: ${path} lies outside the folder of its layer, ${in}")
    endif()
  endforeach()
  if(NOT in)
    message(FATAL_ERROR "${name}: neither a LAYER nor sources that tell its layer")
  endif()
  quorvel_check_links(${name} ${in} LINKS ${layer_LINKS})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${layer_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${layer_LINKS})
  endif()
  set_target_properties(${name} PROPERTIES QUORVEL_LAYER ${in})
endfunction()

# One of the programs (the app layer's): SOURCES named from the repository's root, linking
# LINKS within the app layer's reach.
function(quorvel_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "SOURCES;LINKS")
  quorvel_check_links(${name} app LINKS ${program_LINKS})
  add_executable(${name} ${program_SOURCES})
  target_link_libraries(${name} PRIVATE ${program_LINKS})
endfunction()
