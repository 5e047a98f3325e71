# The browser control classes of the Brovix library (windowed and off-screen browser control, host
# objects and page queries), compiled with the rest of the library.
target_sources(brovix_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BrovixBrowserUI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrovixBrowserUIOsr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrovixBrowserUIScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrovixBrowserUIEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsrInputFlags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptLiteral.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemUrlOpener.cpp)
target_link_libraries(brovix_objects PUBLIC imm32)

shop_add_gtest(brovix_control_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/BrowserControlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/BrowserControlFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TestSupport.cpp
  LIBS brovix_objects duktape)

# With the real runtime and render process; registered once the whole tree is read (the render program
# is defined after this folder).
function(brovix_add_control_page_test)
  get_property(folder GLOBAL PROPERTY BROVIX_CONTROL_DIR)
  if(NOT TARGET external)
    return()
  endif()
  shop_add_gtest(brovix_control_page_test
    SOURCES ${folder}/tests/BrowserControlPageTest.cpp ${folder}/tests/PageWindow.cpp ${folder}/tests/TestSupport.cpp
    LIBS brovix_objects)
  # The bridge end to end, with the page-side bridge script served from beside the test.
  shop_add_gtest(brovix_bridge_page_test
    SOURCES ${folder}/tests/BridgePageTest.cpp ${folder}/tests/PageWindow.cpp ${folder}/tests/TestSupport.cpp
    LIBS brovix_objects hostile_message_sweep)
  add_dependencies(brovix_bridge_page_test subprocess_bridge_script)
  shop_add_gtest(brovix_shutdown_test
    SOURCES ${folder}/tests/BrowserShutdownTest.cpp ${folder}/tests/PageWindow.cpp ${folder}/tests/TestSupport.cpp
    LIBS brovix_objects)
  foreach(test brovix_control_page_test brovix_shutdown_test brovix_bridge_page_test)
    add_dependencies(${test} external)
    if(TARGET Pipwyn)
      add_dependencies(${test} Pipwyn)
    endif()
  endforeach()
endfunction()
set_property(GLOBAL PROPERTY BROVIX_CONTROL_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL brovix_add_control_page_test)
