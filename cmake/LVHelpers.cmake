# Adds every child folder of the current folder that has a CMakeLists.txt, in name order.
function(lv_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# lv_add_gtest(NAME SOURCES... LIBS ... [FIXTURE name]): one GoogleTest executable registered with
# CTest; with FIXTURE each of its tests runs after that CTest fixture (set up once per run, however
# many tests need it).
function(lv_add_gtest name)
  cmake_parse_arguments(ARG "" "FIXTURE" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The suites' authority issues its tokens under the demo arc, which the library takes only when
  # the setting names it.
  set(properties ENVIRONMENT "LV_BUILD_DIR=${CMAKE_BINARY_DIR}" ENVIRONMENT_MODIFICATION
                 "LV_MAKER_POLICY_ARCS=set:1.2.3.4.")
  if(ARG_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${ARG_FIXTURE})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# lv_add_plugin(<module> OBJECTS <object-library> RESOURCES <resource-object> LIBS ...): a plug-in
# the host loads. The folder's sources are compiled once into the object library (tests link it
# to reach the plug-in's inner pieces, with the plug-in's and the foundation's string names on
# its include path); the module is made from it with its own and the foundation's resources.
# Only what <module>.map exports is seen (PlugInMain). Once loaded, the plug-in stays mapped
# until the process ends (nodelete), as a plug-in of the original host does: its process-wide
# objects live to process exit and are destroyed there, never left behind by an unload. Every
# library it calls is recorded as needed (a library reached only through a static floor would
# otherwise be dropped), and nothing is left to resolve at load time.
function(lv_add_plugin module)
  cmake_parse_arguments(ARG "" "OBJECTS;RESOURCES" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${ARG_OBJECTS} OBJECT ${sources})
  target_include_directories(${ARG_OBJECTS} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${ARG_OBJECTS}
                             PUBLIC $<TARGET_PROPERTY:${ARG_RESOURCES},INTERFACE_INCLUDE_DIRECTORIES>
                                    $<TARGET_PROPERTY:lvres_foundation,INTERFACE_INCLUDE_DIRECTORIES>)
  add_dependencies(${ARG_OBJECTS} ${ARG_RESOURCES} lvres_foundation)
  target_link_libraries(${ARG_OBJECTS} PUBLIC ${ARG_LIBS})

  add_library(${module} MODULE $<TARGET_OBJECTS:${ARG_OBJECTS}> $<TARGET_OBJECTS:${ARG_RESOURCES}>
                               $<TARGET_OBJECTS:lvres_foundation>)
  set_target_properties(${module} PROPERTIES PREFIX "")
  target_link_libraries(${module} PRIVATE ${ARG_LIBS})
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${module}.map)
  target_link_options(${module} PRIVATE LINKER:--no-as-needed LINKER:--no-undefined)
  target_link_options(${module} PRIVATE -Wl,--version-script=${map} -Wl,-z,nodelete)
  set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
