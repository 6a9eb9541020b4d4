# Installs the build into a fresh prefix, then runs a case with the installed program from a folder
# of its own and compares its console and report with the case's expected files; with FIT_CASE_DIR,
# runs that case of the data tool with the installed quillmere-fit too.
#   cmake -DBUILD_DIR=... -DCASE_DIR=... -DWORK_DIR=... [-DFIT_CASE_DIR=...] -P install_test.cmake
foreach(variable BUILD_DIR CASE_DIR WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/run")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(installed bin/quillmere bin/quillmere-fit share/doc/quillmere/README.md)
  if(NOT EXISTS "${WORK_DIR}/prefix/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

file(GLOB inputs "${CASE_DIR}/*.dat")
file(COPY ${inputs} DESTINATION "${WORK_DIR}/run")
execute_process(COMMAND "${WORK_DIR}/prefix/bin/quillmere"
                WORKING_DIRECTORY "${WORK_DIR}/run"
                INPUT_FILE "${CASE_DIR}/replies"
                OUTPUT_FILE "${WORK_DIR}/console.out"
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed program ended with ${status}: ${errors}")
endif()
foreach(pair "console.out;console.expected" "run/report.txt;report.expected")
  list(GET pair 0 actual)
  list(GET pair 1 expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/${actual}" "${CASE_DIR}/${expected}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${actual} differs from ${CASE_DIR}/${expected}")
  endif()
endforeach()

# The data tool, installed beside it, on its own first case.
if(DEFINED FIT_CASE_DIR)
  file(MAKE_DIRECTORY "${WORK_DIR}/fit")
  file(GLOB fit_inputs "${FIT_CASE_DIR}/*.csv")
  file(COPY ${fit_inputs} DESTINATION "${WORK_DIR}/fit")
  file(STRINGS "${FIT_CASE_DIR}/arguments" fit_arguments)
  execute_process(COMMAND "${WORK_DIR}/prefix/bin/quillmere-fit" ${fit_arguments}
                  WORKING_DIRECTORY "${WORK_DIR}/fit"
                  OUTPUT_FILE "${WORK_DIR}/fit.out"
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "the installed quillmere-fit ended with ${status}: ${errors}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/fit.out" "${FIT_CASE_DIR}/stdout.expected"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "the installed quillmere-fit's output differs from ${FIT_CASE_DIR}/stdout.expected")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
