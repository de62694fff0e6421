# Preprocesses one include with one layer's view of the sources and checks the outcome:
#   cmake -DCOMPILER=c++ -DVIEW=<layers/target> -DHEADER=ui/VxWidget.h -DEXPECT=refused|compiles -P IncludeLayer.cmake
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/include-probe.cpp "#include \"${HEADER}\"\n")
execute_process(
  COMMAND ${COMPILER} -std=c++17 -E -I${VIEW} ${CMAKE_CURRENT_BINARY_DIR}/include-probe.cpp
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(EXPECT STREQUAL "refused" AND status EQUAL 0)
  message(FATAL_ERROR "${HEADER} was found from ${VIEW}: an include pointing up would compile")
elseif(EXPECT STREQUAL "compiles" AND NOT status EQUAL 0)
  message(FATAL_ERROR "${HEADER} was not found from ${VIEW}:\n${errors}")
endif()
