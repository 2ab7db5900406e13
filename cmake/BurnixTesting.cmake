# burnix_add_test(<name> SOURCES <files...> LIBS <targets...> LABELS <unit|engine|sim|gui|writer...>
#                 [ENV <VAR=value...>] [TIMEOUT <seconds>])
#
# Builds one GoogleTest executable and registers it with CTest. Every test runs with the
# simulated hardware on the library search path and TARVIX_PORT_DRIVER pointing at the
# simulator's stand-in device, with its own settings directory, and with the offscreen Qt
# platform, so no test can reach the machine's ports, kernel modules, /etc or real profile.
# TARVIX_SANDBOX keeps the port-access library itself away from the system even where a
# test reaches its fall-backs (tests may run as root): in-process port access counts as
# refused and the port driver's start and install steps as denied.
function(burnix_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT BURNIX_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    ENVIRONMENT "LD_LIBRARY_PATH=${BURNIX_SIM_DIR}:${BURNIX_LIB_DIR};TARVIX_PORT_DRIVER=${BURNIX_SIM_DIR}/parport-sim;TARVIX_SANDBOX=1;XDG_CONFIG_HOME=${_home}/config;HOME=${_home};QT_QPA_PLATFORM=offscreen;BURNIX_SIM_DIR=${BURNIX_SIM_DIR};BURNIX_BIN_DIR=${BURNIX_BIN_DIR};BURNIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1;${T_ENV}")
endfunction()

# burnix_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
#
# A libFuzzer target, built only with BURNIX_FUZZ (clang). Its binary lands in fuzz/ of
# the build tree, where the test script runs every one of them; seeds may be kept in
# fuzz/seeds/<name>/ of the source tree.
if(BURNIX_FUZZ AND NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()
function(burnix_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BURNIX_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
endfunction()
