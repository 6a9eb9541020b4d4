# R CMD check --no-manual of TARBALL in WORK_DIR; fails on any error or warning of the check (notes,
# such as the installed size, are allowed).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${R_COMMAND} CMD check --no-manual ${TARBALL} WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE checked OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output)
message("${check_output}")
if(NOT checked EQUAL 0 OR NOT check_output MATCHES "\nStatus: (OK|[0-9]+ NOTEs?)\n")
  file(GLOB failed_tests ${WORK_DIR}/quillmere.Rcheck/tests/*.Rout.fail)
  foreach(failed IN LISTS failed_tests)
    file(READ ${failed} failed_output)
    message("${failed}:\n${failed_output}")
  endforeach()
  message(FATAL_ERROR "R CMD check found errors or warnings")
endif()
