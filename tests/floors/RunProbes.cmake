# Builds each probe target alone: every REFUSED one must fail to compile, every ACCEPTED one must build.
foreach(target IN LISTS ACCEPTED)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${target} should compile and does not")
  endif()
endforeach()
foreach(target IN LISTS REFUSED)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${target} compiled: an upward include is reachable")
  endif()
  if(NOT "${out}${err}" MATCHES "No such file or directory")
    message(FATAL_ERROR "${target} failed for another reason:\n${out}${err}")
  endif()
endforeach()
message(STATUS "refused: ${REFUSED}; accepted: ${ACCEPTED}")
