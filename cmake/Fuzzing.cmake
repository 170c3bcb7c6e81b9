# qt3gp_add_fuzzer(NAME SOURCES... LIBS... CORPUS DIR): a libFuzzer target of the fuzz
# preset (clang), run by CTest for a bounded time on a copy of its committed seed corpus.
set(QT3GP_FUZZ_SECONDS 60 CACHE STRING "How long each fuzzer runs under CTest")

function(qt3gp_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer
            $<TARGET_FILE:${name}> ${ARG_CORPUS} ${work} ${QT3GP_FUZZ_SECONDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
