# velotrand_library(NAME SOURCES a.cpp ... PLATFORM b ... DEPS x ...)
# Adds the static library velotrand_NAME. Every PLATFORM entry b stands for the
# file b_win.cpp or b_linux.cpp, whichever belongs to the target being built.
function(velotrand_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PLATFORM;DEPS" ${ARGN})
  set(files ${ARG_SOURCES})
  foreach(stem ${ARG_PLATFORM})
    list(APPEND files "${stem}_${VELOTRAND_PLATFORM}.cpp")
  endforeach()
  add_library(velotrand_${name} STATIC ${files})
  target_include_directories(velotrand_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(velotrand_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(velotrand_${name} PRIVATE -Wall -Wextra)
endfunction()
