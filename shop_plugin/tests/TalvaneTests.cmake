# Tests of the plug-in Talvane (included from Talvane.cmake; paths are relative to shop_plugin/).
shop_add_gtest(talvane_logic_test
  SOURCES tests/TalvaneLogicTest.cpp
  LIBS talvane_core shop_test_support)

shop_add_gtest(talvane_window_test
  SOURCES tests/TalvaneWindowTest.cpp
  LIBS talvane_core shop_test_support)
