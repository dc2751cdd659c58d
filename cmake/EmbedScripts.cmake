# Turns every page script in resources/scripts into a string constant, so that the
# scripts stay readable files while the program needs no resource lookup at run time.
file(GLOB VIRI_PAGE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/scripts/*.js)
set(VIRI_EMBEDDED_SCRIPTS_CPP ${CMAKE_BINARY_DIR}/generated/page_scripts_data.cpp)
add_custom_command(
  OUTPUT ${VIRI_EMBEDDED_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${VIRI_EMBEDDED_SCRIPTS_CPP} -DSCRIPT_DIR=${CMAKE_SOURCE_DIR}/resources/scripts
          -P ${CMAKE_SOURCE_DIR}/cmake/write_scripts.cmake
  DEPENDS ${VIRI_PAGE_SCRIPTS} ${CMAKE_SOURCE_DIR}/cmake/write_scripts.cmake
  COMMENT "Embedding page scripts")
