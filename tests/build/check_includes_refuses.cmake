# Runs the include check on a small tree of faults and fails unless it refuses each of them (and
# only them).
#   cmake -DCHECK=<check_includes.cmake> -DWIDGETS=<file> -DFIXTURE=<folder> -DWORK=<folder> -P ...
cmake_policy(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/features.txt "compose|\nconversation|compose\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DAPP=${FIXTURE}/app -DFEATURES=${WORK}/features.txt -DWIDGETS=${WIDGETS}
                        -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of faults:\n${out}${err}")
endif()
set(expected
  "compose/relative.cpp: \"../shell/shell_keys.h\" climbs out of its folder"
  "compose/widgets.cpp: <QLabel> is a widget header, included from a core file"
  "compose/widgets.cpp: <QtWidgets/QWidget> is a widget header, included from a core file"
  "compose/beside.cpp: \"ui/composer.h\" does not start with a layer's folder"
  "compose/screens.cpp: \"compose/ui/composer.h\" is widget code, included from a core file"
  "compose/upward.cpp: \"conversation/chat.h\" is in conversation/, which compose does not use")
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "${err}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
foreach(fine "QString" "compose/ui/composer.cpp" "conversation/chat.cpp")
  string(FIND "${err}" "${fine}" at)
  if(NOT at EQUAL -1)
    list(APPEND missing "refused what is allowed: ${fine}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n" missing "${missing}")
  message(FATAL_ERROR "not refused as expected:\n${missing}\n--- the check said:\n${err}")
endif()
message("the include check refuses each fault of the fixture")
