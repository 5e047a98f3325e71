# Install step run last: every installed program and library loses its debug information, which is kept
# beside the build in SHOP_SYMBOLS_DIR/<same relative path>.debug (for reading crash dumps of exactly these
# files); each installed file names its symbol file in a .gnu_debuglink section.
# Expects SHOP_OBJDUMP, SHOP_OBJCOPY, SHOP_STRIP and SHOP_SYMBOLS_DIR; installs under
# $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*.exe" "${prefix}/*.dll")
foreach(rel ${installed})
  set(file "${prefix}/${rel}")
  set(symbols "${SHOP_SYMBOLS_DIR}/${rel}.debug")
  # A file that an earlier install split and this one left as it was has no debug information left.
  execute_process(COMMAND "${SHOP_OBJDUMP}" -h "${file}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(NOT sections MATCHES "\\.debug_info")
    continue()
  endif()
  message(STATUS "Symbols: ${symbols}")
  get_filename_component(symbols_dir "${symbols}" DIRECTORY)
  get_filename_component(symbols_name "${symbols}" NAME)
  file(MAKE_DIRECTORY "${symbols_dir}")
  execute_process(COMMAND "${SHOP_OBJCOPY}" --only-keep-debug "${file}" "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
  # The symbol file takes the built file's time, and gives it back to the stripped file below: the next
  # install then finds the installed file up to date.
  execute_process(COMMAND touch -r "${file}" "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${SHOP_STRIP}" --strip-all "${file}" COMMAND_ERROR_IS_FATAL ANY)
  # The link holds the symbol file's name and checksum; run beside it so the name has no folder.
  execute_process(COMMAND "${SHOP_OBJCOPY}" "--add-gnu-debuglink=${symbols_name}" "${file}"
                  WORKING_DIRECTORY "${symbols_dir}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND touch -r "${symbols}" "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
