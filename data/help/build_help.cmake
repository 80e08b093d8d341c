# Compiles the help project into Help.chm with chmcmd, run by the build as
#   cmake -DCHMCMD=... -DPROJECT=.../Help.hhp -DWORK=<folder> -DOUTPUT=.../Help.chm -P build_help.cmake
# chmcmd's exit code does not always tell a failure (a missing project ends
# with 0), so the output is checked too: no warning or error printed, and a
# file that begins like every compiled help file ("ITSF").
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CHMCMD} ${PROJECT}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "chmcmd failed (${result}):\n${out}")
endif()
if(out MATCHES "[Ww]arning|[Ee]rror|[Ee]xception|[Cc]an't")
  message(FATAL_ERROR "chmcmd reported a problem:\n${out}")
endif()
get_filename_component(name ${OUTPUT} NAME)
if(NOT EXISTS ${WORK}/${name})
  message(FATAL_ERROR "chmcmd wrote no ${name}:\n${out}")
endif()
file(READ ${WORK}/${name} magic LIMIT 4 HEX)
if(NOT magic STREQUAL "49545346")
  message(FATAL_ERROR "${WORK}/${name} is not a compiled help file")
endif()
file(COPY_FILE ${WORK}/${name} ${OUTPUT})
