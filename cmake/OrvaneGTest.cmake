# GoogleTest for the test suites: the installed package, or built from its
# sources (Debian's libgtest-dev ships them in /usr/src/googletest) for a
# cross build or the WebAssembly build. Defines GTest::gtest and
# GTest::gtest_main either way, and gtest_discover_tests.
set(ORVANE_GTEST_SOURCE_DIR "" CACHE PATH "Build GoogleTest from these sources instead of finding it")
if(ORVANE_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  if(EMSCRIPTEN)
    # The module is built without threads.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${ORVANE_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # Its own build defines the GTest:: names.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
