# GoogleTest: the machine's package for native builds; built from Debian's googletest
# sources with the cross compiler for the windows build.
if(WIN32)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  find_package(Threads REQUIRED)
else()
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
endif()
include(GoogleTest)

# qt3gp_add_test(NAME SOURCES... LIBS ...): one test program; each of its cases is a
# test of its own in CTest, listed when the tests run (under Wine for the windows build).
function(qt3gp_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
