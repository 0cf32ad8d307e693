# koltar_test_paths(<target> <NAME>=<path>...): each NAME a define that holds <path> (a program
# of the build, a file of the tree; generator expressions too) from the folder of the test
# program, which besideTestProgram() resolves: the tree's own folder stays out of compile lines.
function(koltar_test_paths target)
  foreach(definition IN LISTS ARGN)
    string(REGEX MATCH "^([A-Z_]+)=(.+)$" matched "${definition}")
    target_compile_definitions(${target} PRIVATE
      "${CMAKE_MATCH_1}=\"$<PATH:RELATIVE_PATH,${CMAKE_MATCH_2},$<TARGET_FILE_DIR:${target}>>\"")
  endforeach()
endfunction()
