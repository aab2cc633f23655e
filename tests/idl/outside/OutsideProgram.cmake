# Installs svcadmintypes into a fresh prefix, builds the outside program against it alone, runs it.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                        --component svcadmintypes
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror ${flags} ${SOURCE}
                        -I${WORK}/prefix/include -L${WORK}/prefix/lib -lsvcadmintypes
                        -Wl,-rpath,${WORK}/prefix/lib -o ${WORK}/outside
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program does not build against the installed headers")
endif()
execute_process(COMMAND ${WORK}/outside RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program failed")
endif()
