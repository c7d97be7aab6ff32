# Compiles every source of the plain C++ engine client with another compiler, in C++17 and C++20:
# hosts build these files with whatever compiler they use.
#   cmake -DCOMPILER=<c++ compiler> -DCLIENT_DIR=<engine/client> -P compile_client.cmake
file(GLOB sources ${CLIENT_DIR}/*.cpp)
set(failed 0)
foreach(std 17 20)
  foreach(src IN LISTS sources)
    execute_process(COMMAND ${COMPILER} -std=c++${std} -fsyntax-only -Wall -Wextra ${src}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message("${src} (C++${std}):\n${out}")
      math(EXPR failed "${failed} + 1")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed} compilation(s) failed")
endif()
