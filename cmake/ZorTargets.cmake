# Helpers that place targets into the program folder with $ORIGIN-relative run paths,
# so the folder works from the build tree and from any install location. The build tree
# uses the install run path too: CMake would otherwise append the absolute folders of
# in-tree libraries, and a copy of the program folder would quietly load the build tree's.

# zor_add_module(<name> <sources...>): a module library ZOR_<name>.so in the program folder.
function(zor_add_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${ZOR_APPDIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN:$ORIGIN/Bibliotecas")
  target_link_libraries(${name} PRIVATE zor_module_contract)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# zor_add_program(<name> <sources...>): an executable in the program folder.
function(zor_add_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${ZOR_APPDIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN:$ORIGIN/Bibliotecas")
endfunction()

# zor_add_bibliotecas_library(<name> <sources...>): a shared library lib<name>.so in the
# program folder's Bibliotecas/, run path $ORIGIN, so the libraries there find one another
# (the audio layer's plug-ins find its core; programs and modules reach the folder through
# their own $ORIGIN/Bibliotecas).
function(zor_add_bibliotecas_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${ZOR_LIBDIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# zor_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT s])
# A GoogleTest executable registered with CTest; ZOR_TEST_APPDIR names the program folder.
function(zor_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zor_test_files GTest::gtest GTest::gtest_main Threads::Threads)
  if(ZOR_SANITIZE STREQUAL "address")
    target_link_libraries(${name} PRIVATE zor_asan_system_libs) # tests/support/AsanSystemLibraries.cpp
  endif()
  target_compile_definitions(${name} PRIVATE
    ZOR_TEST_APPDIR="${ZOR_APPDIR}"
    ZOR_TEST_BINDIR="${CMAKE_CURRENT_BINARY_DIR}"
    ZOR_TEST_SRCDIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
