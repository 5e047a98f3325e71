# The shop window plug-in Talvane: start-up and shutdown, error window, shop window and page object.
if(NOT TARGET Brovix OR NOT TARGET shop_common)
  message(STATUS "shop_plugin: Brovix or shop_common is not available yet, Talvane is skipped")
  return()
endif()

# The browser control of the Brovix library, when it has landed; until then (or with TALVANE_PAGELESS) the
# shop runs without a page.
option(TALVANE_PAGELESS "Build Talvane without the browser control" OFF)
if(EXISTS ${PROJECT_SOURCE_DIR}/browser_control/BrovixBrowserUI.h AND NOT TALVANE_PAGELESS)
  set(TALVANE_BROWSER_SOURCE ShopBrowser.cpp)
else()
  message(STATUS "shop_plugin: no browser control yet, Talvane opens the shop without a page")
  set(TALVANE_BROWSER_SOURCE ShopBrowserPending.cpp)
endif()

# Everything of the plug-in but its entry, shared by the DLL and the tests.
add_library(talvane_core STATIC
  ErrorTipDlg.cpp
  MainDlg.cpp
  ProcessWatch.cpp
  ShopJson.cpp
  ShopStartup.cpp
  ShopText.cpp
  ${TALVANE_BROWSER_SOURCE})
target_include_directories(talvane_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(talvane_core PUBLIC shop_common Brovix Orvane jsoncpp user32)

add_library(Talvane SHARED dllmain.cpp)
target_link_libraries(Talvane PRIVATE talvane_core)
set_target_properties(Talvane PROPERTIES PREFIX "" OUTPUT_NAME "Talvane")
install(TARGETS Talvane RUNTIME DESTINATION ${SHOP_PLUGIN_DIR} LIBRARY DESTINATION ${SHOP_PLUGIN_DIR})

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/TalvaneTests.cmake)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/TalvaneTests.cmake)
endif()
