# The Windows host's share of the native build: its platform-neutral rules (host/core) as a library
# for the tests. Included after tests/, so the host's tests exist to link it.
file(GLOB RUVO_HOST_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*.cpp ${CMAKE_CURRENT_LIST_DIR}/core/*.h)
add_library(ruvo_host_core STATIC ${RUVO_HOST_CORE_SOURCES})
target_include_directories(ruvo_host_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/core)
target_link_libraries(ruvo_host_core PUBLIC ruvo_engine_client)
set_target_properties(ruvo_host_core PROPERTIES AUTOMOC OFF CXX_STANDARD 17)

get_property(RUVO_TEST_TARGETS DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY RUVO_TEST_PROGRAMS)
list(FILTER RUVO_TEST_TARGETS INCLUDE REGEX "^host_")
foreach(test IN LISTS RUVO_TEST_TARGETS)
  target_link_libraries(${test} PRIVATE ruvo_host_core)
endforeach()

# The Windows program itself, cross-built in its own folder with its own flags (the sanitizers do
# not apply to it).
find_program(RUVO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT RUVO_MINGW_CXX)
  message(STATUS "Windows host: x86_64-w64-mingw32-g++-posix not found, not cross-built")
else()
  # The program icon, drawn from the brand mark at build time (PNGs of each size beside it).
  add_executable(ruvo_make_icon ${CMAKE_CURRENT_LIST_DIR}/icon/make_icon.cpp)
  target_link_libraries(ruvo_make_icon PRIVATE ruvo_kit)
  set(RUVO_HOST_ICON_DIR ${CMAKE_BINARY_DIR}/host-icon)
  add_custom_command(OUTPUT ${RUVO_HOST_ICON_DIR}/Ruvo.ico
    COMMAND ruvo_make_icon ${RUVO_HOST_ICON_DIR}/Ruvo.ico ${RUVO_HOST_ICON_DIR}
    DEPENDS ruvo_make_icon VERBATIM)
  add_custom_target(ruvo_host_icon DEPENDS ${RUVO_HOST_ICON_DIR}/Ruvo.ico)

  include(ExternalProject)
  set(RUVO_HOST_WIN_DIR ${CMAKE_BINARY_DIR}/host-windows)
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  ExternalProject_Add(ruvo_host_windows
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/host
    BINARY_DIR ${RUVO_HOST_WIN_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DCMAKE_BUILD_TYPE=Release -DRUVO_HOST_ICON=${RUVO_HOST_ICON_DIR}/Ruvo.ico ${launcher}
    # cmake --build takes its job count from CMAKE_BUILD_PARALLEL_LEVEL, as the outer build does.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS ruvo_host_icon)

  # Under wine and a virtual screen larger than the biggest window the tests open.
  find_program(RUVO_WINE wine)
  find_program(RUVO_XVFB_RUN xvfb-run)
  find_package(Python3 COMPONENTS Interpreter)
  if(RUVO_WINE AND RUVO_XVFB_RUN AND Python3_FOUND)
    add_test(NAME host_wine
             COMMAND ${RUVO_XVFB_RUN} -a -s "-screen 0 2560x1600x24"
                     ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/host/wine_host.py
                     ${RUVO_HOST_WIN_DIR}/bin ${RUVO_HOST_WIN_DIR}/wine)
    set_tests_properties(host_wine PROPERTIES TIMEOUT 600)
  else()
    message(STATUS "Windows host: wine, xvfb-run or Python missing, the host is built but not run")
  endif()
endif()
