# Tests of the plug-in Talvane (included from Talvane.cmake; paths are relative to shop_plugin/).
shop_add_gtest(talvane_logic_test
  SOURCES tests/TalvaneLogicTest.cpp
  LIBS talvane_core shop_test_support)

shop_add_gtest(talvane_window_test
  SOURCES tests/TalvaneWindowTest.cpp tests/HeapAllocations.cpp
  LIBS talvane_core shop_test_support)

# A host that calls IMMain like the shop host program, and a fake game with a window.
add_executable(talvane_test_host tests/TalvaneTestHost.cpp)
add_executable(talvane_fake_game tests/TalvaneFakeGame.cpp)
shop_add_gtest(talvane_host_test
  SOURCES tests/TalvaneHostTest.cpp
  LIBS shop_test_support)
target_include_directories(talvane_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(talvane_host_test PRIVATE jsoncpp)
add_dependencies(talvane_host_test talvane_test_host talvane_fake_game Talvane)
# The page-side bridge script that the shop's folder carries in "cefres" (a Wine path of the source file).
string(REPLACE "/" "\\\\" TALVANE_BRIDGE_SCRIPT_PATH "Z:${PROJECT_SOURCE_DIR}/subprocess/cefres/NativeInterface.js")
target_compile_definitions(talvane_host_test PRIVATE "TALVANE_BRIDGE_SCRIPT=L\"${TALVANE_BRIDGE_SCRIPT_PATH}\"")
# The page test needs the browser control and the render process.
if(TARGET external AND TALVANE_BROWSER_SOURCE STREQUAL "ShopBrowser.cpp")
  add_dependencies(talvane_host_test external)
else()
  target_compile_definitions(talvane_host_test PRIVATE TALVANE_NO_PAGE)
endif()
