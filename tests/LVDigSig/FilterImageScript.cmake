# cmake -DIN=<script> -DOUT=<script> -DDROP=<name> -P FilterImageScript.cmake
# Copies a resource script without the entry named DROP, with every file path made absolute
# (relative to IN's folder), so the copy may live elsewhere.
get_filename_component(dir ${IN} DIRECTORY)
file(STRINGS ${IN} lines)
set(out "# ${IN} without ${DROP}\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^(RCDATA|BITMAP) ([A-Z0-9_]+) (.+)$")
    if(NOT CMAKE_MATCH_2 STREQUAL DROP)
      string(APPEND out "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${dir}/${CMAKE_MATCH_3}\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUT} "${out}")
