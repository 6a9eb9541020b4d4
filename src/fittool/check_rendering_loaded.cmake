# PNG and PDF load librsvg and cairo at run time only.
#   cmake -DREADELF=readelf -DPROGRAM=quillmere-fit -P check_rendering_loaded.cmake
#     the program's dynamic section needs neither library (nor glib, which they bring)
#   cmake -DPROGRAM=quillmere-fit -DSTUB=DIR -DINPUT=FILE -DOUT=DIR -P check_rendering_loaded.cmake
#     with DIR's librsvg-2.so.2 (a library without librsvg's functions) found first, a --png run ends
#     with status 1 and a message naming the library, the function and the package, and writes nothing
if(DEFINED READELF)
  execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed (${status})")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
  if(NOT needed MATCHES "libc\\.so")
    message(FATAL_ERROR "no NEEDED entry for libc found in:\n${dynamic}")
  endif()
  foreach(entry IN LISTS needed)
    if(entry MATCHES "rsvg|cairo|glib|gobject|pango|fontconfig")
      message(FATAL_ERROR "${PROGRAM} links what only PNG and PDF need: ${entry}")
    endif()
  endforeach()
else()
  file(REMOVE_RECURSE ${OUT})
  file(MAKE_DIRECTORY ${OUT})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${STUB}
                          ${PROGRAM} --png=${OUT} --svg=${OUT} -o ${OUT}/tables.csv ${INPUT}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "status ${status}, not 1; standard error:\n${err}")
  endif()
  string(CONCAT expected "quillmere-fit: --png: figures cannot be rendered: librsvg-2.so.2 has no function "
                "rsvg_handle_new_from_data (Debian package librsvg2-2, 2.52 or later); no output file was written\n")
  if(NOT err STREQUAL expected)
    message(FATAL_ERROR "standard error:\n${err}\nnot:\n${expected}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "standard output was written:\n${out}")
  endif()
  file(GLOB written ${OUT}/*)
  if(written)
    message(FATAL_ERROR "files were written: ${written}")
  endif()
endif()
