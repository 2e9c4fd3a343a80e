# tarnwick_area(NAME <target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#
# One static library per area folder. Sources are every .cpp in the folder and
# its subfolders, so adding a file needs no edit here. Headers are included by
# their path from the repository root: #include "platform/Log.hpp".
function(tarnwick_area)
  cmake_parse_arguments(A "" "NAME" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    # An area whose first files are still to come builds as an empty library.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_empty.cpp)
    file(WRITE ${placeholder} "// empty area\n")
    set(sources ${placeholder})
  endif()
  add_library(${A_NAME} STATIC ${sources})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tarnwick_tests(AREA <name> DEPS <targets>...)
#
# Builds the tests of one area folder under tests/<name>: files ending in
# Test.cpp form the unit suite (label "unit"); files ending in
# IntegrationTest.cpp form the integration suite (label "integration");
# files ending in E2ETest.cpp form the end-to-end suite (label "e2e").
# Other .cpp files in the folder are shared fixtures linked into each suite.
function(tarnwick_tests)
  cmake_parse_arguments(T "" "AREA" "DEPS" ${ARGN})
  string(REPLACE "/" "_" id ${T_AREA})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # tools/ holds small programs of the area's tests, built by its own CMakeLists.
  list(FILTER all EXCLUDE REGEX "/tools/[^/]*\\.cpp$")
  set(unit "")
  set(integration "")
  set(e2e "")
  set(fixtures "")
  foreach(f IN LISTS all)
    if(f MATCHES "IntegrationTest\\.cpp$")
      list(APPEND integration ${f})
    elseif(f MATCHES "E2ETest\\.cpp$")
      list(APPEND e2e ${f})
    elseif(f MATCHES "Test\\.cpp$")
      list(APPEND unit ${f})
    else()
      list(APPEND fixtures ${f})
    endif()
  endforeach()
  foreach(kind IN ITEMS unit integration e2e)
    if(${kind})
      set(exe tests_${id}_${kind})
      add_executable(${exe} ${${kind}} ${fixtures})
      target_link_libraries(${exe} PRIVATE ${T_DEPS} tw_testsupport GTest::gtest GTest::gmock)
      # Integration and end-to-end tests time real sockets, servers and displays:
      # each takes two of ctest's job slots so that a parallel run leaves them
      # room to keep their timing.
      set(procs 1)
      if(NOT kind STREQUAL "unit")
        set(procs 2)
      endif()
      # The app's own integration tests each run a whole `tarnwick` with its X
      # server, bus and peer: one at a time, so that none starves another.
      set(lock "")
      if(id STREQUAL "app" AND kind STREQUAL "integration")
        set(lock RESOURCE_LOCK tarnwick_app)
      endif()
      # A suite named ...IntegrationPhase holds the steps that a parent test runs inside a
      # private session (a keyring, a gvfs bus) it starts itself: ctest runs the
      # parent, never a phase on its own.
      gtest_discover_tests(${exe}
        PROPERTIES LABELS ${kind} PROCESSORS ${procs} ${lock}
        TEST_FILTER "-*IntegrationPhase.*"
        DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
