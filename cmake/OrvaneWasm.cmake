# The WebAssembly build (the wasm preset, emscripten): the core and the
# chart arithmetic compiled into the module of the web page, the page
# assembled in <build>/web, and its tests (Node and headless Chromium).
# Nothing else of the project is built here.

# The core reports faults by C++ exceptions; emscripten only catches them
# when every object and the link enable them.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# std::bit_cast, which the C++ library of Debian's emscripten lacks.
add_compile_options(-include ${PROJECT_SOURCE_DIR}/src/wasm/compat/bit_cast.h)

add_subdirectory(src/core)
add_subdirectory(src/chart)
add_subdirectory(src/wasm)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/web)
endif()
