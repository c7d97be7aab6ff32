# The application library loads before the first frame; what only some screens need comes in
# modules beside it, loaded on first use. Checks that the library needs none of those libraries
# and that the modules sit where it looks for them.
#   cmake -DLIBRARY=<application library> -DMODULES=<module;...> -DREFUSED=<regex> -P check_start_libraries.cmake
cmake_policy(VERSION 3.25)

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no needed libraries listed for ${LIBRARY}")
endif()
foreach(line IN LISTS needed)
  if(line MATCHES "${REFUSED}")
    message(SEND_ERROR "${LIBRARY} needs a library its first frame does not use: ${line}")
  endif()
endforeach()

get_filename_component(folder ${LIBRARY} DIRECTORY)
foreach(module IN LISTS MODULES)
  get_filename_component(module_folder ${module} DIRECTORY)
  if(NOT module_folder STREQUAL folder)
    message(SEND_ERROR "${module} is not beside ${LIBRARY}, where the loader looks first")
  endif()
  if(NOT EXISTS ${module})
    message(SEND_ERROR "${module} is missing")
  endif()
endforeach()
