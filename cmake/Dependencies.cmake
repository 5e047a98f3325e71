# Outside dependencies, all from Debian's packages (installed by scripts/install-deps.sh), compiled here
# with the MinGW toolchain. Nothing of them is kept in the repository, and /usr/include is never put on
# the MinGW include path: the few headers needed are copied into the build tree.
set(SHOP_DEPS_CACHE "/var/cache/shop-deps" CACHE PATH "Unpacked Debian source packages")
set(SHOP_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${SHOP_DEPS_INCLUDE})

# A dependency that is not there stops the configuration, naming the Debian package that brings it.
function(shop_require_dep_file file what)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: install ${what} (scripts/install-deps.sh does)")
  endif()
endfunction()

function(shop_copy_dep_file src dst package)
  shop_require_dep_file(${src} "the Debian package ${package}")
  configure_file(${src} ${dst} COPYONLY)
endfunction()

# easylogging++ (libeasyloggingpp-dev ships easylogging++.h and .cc). Thread-safe, no default log file.
set(EL_DIR ${CMAKE_BINARY_DIR}/deps/easyloggingpp)
shop_copy_dep_file(/usr/include/easylogging++.h ${EL_DIR}/easylogging++.h libeasyloggingpp-dev)
shop_copy_dep_file(/usr/include/easylogging++.cc ${EL_DIR}/easylogging++.cc libeasyloggingpp-dev)
add_library(easyloggingpp STATIC ${EL_DIR}/easylogging++.cc)
target_include_directories(easyloggingpp SYSTEM PUBLIC ${EL_DIR})
target_compile_definitions(easyloggingpp PUBLIC ELPP_THREAD_SAFE ELPP_NO_DEFAULT_LOG_FILE ELPP_WINSOCK2
                           ELPP_NO_LOG_TO_FILE_DISABLE)
target_compile_options(easyloggingpp PRIVATE -w)

# jsoncpp 1.9.5 from its Debian source package, as a static library.
set(JSONCPP_SRC ${SHOP_DEPS_CACHE}/jsoncpp)
shop_require_dep_file(${JSONCPP_SRC}/src/lib_json/json_reader.cpp
                      "the Debian source package libjsoncpp, unpacked into ${JSONCPP_SRC}")
add_library(jsoncpp STATIC
  ${JSONCPP_SRC}/src/lib_json/json_reader.cpp
  ${JSONCPP_SRC}/src/lib_json/json_value.cpp
  ${JSONCPP_SRC}/src/lib_json/json_writer.cpp)
target_include_directories(jsoncpp SYSTEM PUBLIC ${JSONCPP_SRC}/include)
target_include_directories(jsoncpp PRIVATE ${JSONCPP_SRC}/src/lib_json)
target_compile_options(jsoncpp PRIVATE -w)
add_library(JsonCpp::JsonCpp ALIAS jsoncpp)

# Duktape (duktape-dev ships duktape.c with its headers).
set(DUK_DIR ${CMAKE_BINARY_DIR}/deps/duktape)
shop_copy_dep_file(/usr/share/duktape/duktape.c ${DUK_DIR}/duktape.c duktape-dev)
shop_copy_dep_file(/usr/share/duktape/duktape.h ${DUK_DIR}/duktape.h duktape-dev)
shop_copy_dep_file(/usr/share/duktape/duk_config.h ${DUK_DIR}/duk_config.h duktape-dev)
add_library(duktape STATIC ${DUK_DIR}/duktape.c)
target_include_directories(duktape SYSTEM PUBLIC ${DUK_DIR})
target_compile_options(duktape PRIVATE -w)

# GoogleTest and GoogleMock from /usr/src/googletest (targets GTest::gtest, GTest::gtest_main, GTest::gmock).
shop_require_dep_file(/usr/src/googletest/CMakeLists.txt "the Debian package googletest")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(INSTALL_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()
