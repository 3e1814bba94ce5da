# The WebAssembly build (the wasm preset, emscripten): the core and the
# chart arithmetic compiled into the module of the web page, the page
# assembled in <build>/web, and its tests (Node and headless Chromium), with
# the chart's GoogleTest suite compiled to WebAssembly and run under Node.
# Nothing else of the project is built here.

# The core reports faults by C++ exceptions; emscripten only catches them
# when every object and the link enable them.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# std::bit_cast, which the C++ library of Debian's emscripten lacks.
add_compile_options(-include ${PROJECT_SOURCE_DIR}/src/wasm/compat/bit_cast.h)

# Debian's emcc finds the acorn its JavaScript optimiser needs only through
# NODE_PATH: the link gets it whatever environment runs the build.
if(IS_DIRECTORY /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()

add_subdirectory(src/core)
add_subdirectory(src/chart)
add_subdirectory(src/wasm)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/web)
  include(cmake/OrvaneGTest.cmake)
  add_subdirectory(tests/chart)
endif()
