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
  LIBS brovix_objects duktape)
