# The layers and the direction between them. A check runs with every build and
# fails it when a folder includes a header of a layer it may not use.
get_target_property(_qtGuiIncludes Qt6::Gui INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(_qtWidgetsIncludes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
set(KOLTAR_QT_GUI_INCLUDES "")
foreach(dir IN LISTS _qtGuiIncludes _qtWidgetsIncludes)
  # Only the modules' own folders: the shared parent folder also holds Qt Core.
  if(dir MATCHES "QtGui$|QtWidgets$")
    list(APPEND KOLTAR_QT_GUI_INCLUDES "${dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES KOLTAR_QT_GUI_INCLUDES)

# koltar_layer(<target> FOLDER <dir> ALLOWED <dir>... [QT_CORE_ONLY])
function(koltar_layer target)
  cmake_parse_arguments(layer "QT_CORE_ONLY" "FOLDER" "ALLOWED" ${ARGN})
  set(forbidden "")
  if(layer_QT_CORE_ONLY)
    set(forbidden "${KOLTAR_QT_GUI_INCLUDES}")
  endif()
  string(REPLACE "/" "_" stampName "${layer_FOLDER}")
  set(stamp "${CMAKE_BINARY_DIR}/layer_checks/${stampName}.stamp")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/${layer_FOLDER}/*.h" "${PROJECT_SOURCE_DIR}/${layer_FOLDER}/*.cpp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${layer_FOLDER}
            "-DALLOWED=${layer_FOLDER}$<SEMICOLON>$<JOIN:${layer_ALLOWED},$<SEMICOLON>>"
            "-DQT_FORBIDDEN=$<JOIN:${forbidden},$<SEMICOLON>>" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${layer_FOLDER}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layer_check)
endfunction()
