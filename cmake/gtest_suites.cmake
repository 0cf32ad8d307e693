# koltar_discover_suites(<target> [TIMEOUT <seconds>] [COST <weight>] [LABELS <label>...]
#                        [ENVIRONMENT <variable=value>...])
# One CTest test a GoogleTest suite of <target>, named after the suite ("SettingsFile",
# "Values/Charset"), so that a sanitizer process starts once a suite rather than once a case.
# One case runs by name with the program itself: <target> --gtest_filter=SettingsFile.SomeCase
#
# The suites are listed after each link, as gtest_discover_tests lists cases.
set(KOLTAR_LIST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/list_gtest_suites.cmake")

function(koltar_discover_suites target)
  cmake_parse_arguments(discover "" "TIMEOUT;COST" "LABELS;ENVIRONMENT" ${ARGN})
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:${target}>" "-DOUTPUT=${suites}"
            -P "${KOLTAR_LIST_SUITES_SCRIPT}"
    BYPRODUCTS "${suites}"
    VERBATIM)

  set(properties "")
  foreach(property IN ITEMS TIMEOUT COST LABELS ENVIRONMENT)
    if(DEFINED discover_${property})
      string(APPEND properties " ${property} [==[${discover_${property}}]==]")
    endif()
  endforeach()
  file(GENERATE OUTPUT "${include}" CONTENT
"if(NOT EXISTS [==[${suites}]==])
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
file(STRINGS [==[${suites}]==] suites)
foreach(suite IN LISTS suites)
  add_test(\"\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\")
  set_tests_properties(\"\${suite}\" PROPERTIES${properties})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
