# Tests are Windows programs run under Wine through CTest. The generated emulator script keeps one
# Wine prefix inside the build folder (headless, null graphics driver) and one persistent wineserver.
enable_testing()

set(SHOP_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(NOT SHOP_ARCH)
  set(SHOP_ARCH i686)
endif()
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# shop_add_test(<test name> <executable target> [ALLOW_CRASH] [args...]): one CTest test that runs the program
# under Wine through scripts/run-test.sh, which fails it unless it ends with status 0, reaches the closing line
# of our GoogleTest main (a program that stops part-way fails even with status 0), and no process of it reports
# an unhandled exception. ALLOW_CRASH: the test makes a process crash on purpose.
function(shop_add_test name target)
  set(flags)
  set(args ${ARGN})
  if(args)
    list(GET args 0 first)
    if(first STREQUAL "ALLOW_CRASH")
      list(APPEND flags --allow-crash)
      list(REMOVE_AT args 0)
    endif()
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-test.sh ${CMAKE_BINARY_DIR}/wine-run.sh ${flags}
                   $<TARGET_FILE:${target}> ${args}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# shop_add_gtest(<target> SOURCES a.cpp ... [LIBS x y ...] [ARGS ...]): a GoogleTest program and its test.
function(shop_add_gtest target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} shop_gtest_main GTest::gmock)
  shop_add_test(${target} ${target} ${T_ARGS})
endfunction()
