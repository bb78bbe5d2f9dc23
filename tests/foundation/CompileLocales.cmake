# cmake -DDIR=<folder> -P CompileLocales.cmake: compiles the locales the date-format tests use into
# DIR (a folder for LOCPATH). A machine without a locale's sources leaves it out; the tests then
# skip it, so this never fails.
file(MAKE_DIRECTORY ${DIR})
foreach(base de_DE ja_JP)
  if(NOT EXISTS ${DIR}/${base}.UTF-8/LC_TIME)
    execute_process(COMMAND localedef -i ${base} -f UTF-8 ${DIR}/${base}.UTF-8 OUTPUT_QUIET ERROR_QUIET)
  endif()
endforeach()
