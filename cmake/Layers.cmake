# Each layer compiles against a folder of its own that shows only itself and the layers below it,
# so an include that points up does not compile. The folders are links into the source tree.
function(vireplex_layer_includes target)
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  foreach(layer ${ARGN})
    if(NOT EXISTS ${view}/${layer})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${view}/${layer} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
