# Fails when one of the application room's sources that need nothing of the application includes it:
#   cmake -DSOURCES="a.cpp;a.h" -P StandsAlone.cmake
foreach(source ${SOURCES})
  file(STRINGS ${source} includes REGEX "#include \"src/app/ofApp.h\"")
  if(includes)
    message(FATAL_ERROR "${source} includes the application, which it does not need")
  endif()
endforeach()
