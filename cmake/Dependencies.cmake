# Header-only libraries come from the Debian packages. The cross build must not
# see /usr/include as a whole (its C library headers are Linux ones), so it gets
# a folder that holds only links to the Boost and nlohmann trees.
if(CMAKE_CROSSCOMPILING)
  set(VELOTRAND_HEADER_LINKS "${CMAKE_BINARY_DIR}/host-headers")
  file(MAKE_DIRECTORY "${VELOTRAND_HEADER_LINKS}")
  foreach(tree boost nlohmann)
    file(CREATE_LINK "/usr/include/${tree}" "${VELOTRAND_HEADER_LINKS}/${tree}" SYMBOLIC)
  endforeach()
  add_library(velotrand_host_headers INTERFACE)
  target_include_directories(velotrand_host_headers SYSTEM INTERFACE "${VELOTRAND_HEADER_LINKS}")
else()
  add_library(velotrand_host_headers INTERFACE)
endif()

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(NOT WIN32)
  find_package(OpenSSL REQUIRED)
  find_package(Threads REQUIRED)
endif()
