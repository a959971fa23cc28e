# Makes the user's manual, a PDF, from its groff sources (-ms macros with eqn, tbl and preconv):
#
#   cmake -DSOURCE_FOLDER=<folder of manual.ms and its chapters> -DOUTPUT=<pdf> -P make_manual_pdf.cmake
#
# The PDF is written beside its target and renamed over it once groff has succeeded, so that a
# failed run leaves no half-written manual. Without groff's PDF writer (gropdf, of Debian's package
# "groff"; "groff-base" lacks it) no manual is made: the build says so and goes on.
find_program(TAVIK_GROFF groff)
find_program(TAVIK_GROPDF gropdf)
if(NOT TAVIK_GROFF OR NOT TAVIK_GROPDF)
  message("The user's manual was not made: groff with its PDF writer gropdf (Debian package \"groff\", "
          "which scripts/setup.sh installs) was not found. The manual command finds no manual until it is.")
  return()
endif()
set(partial "${OUTPUT}.partial")
execute_process(
  COMMAND ${TAVIK_GROFF} -Kutf8 -k -e -t -s -ms -dpaper=a4 -P-pa4 -Tpdf manual.ms
  WORKING_DIRECTORY ${SOURCE_FOLDER}
  OUTPUT_FILE ${partial}
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
file(SIZE ${partial} size)
if(NOT result EQUAL 0 OR size EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "groff could not make the manual (${result}):\n${errors}")
endif()
if(errors)
  message("groff, on the manual:\n${errors}")
endif()
file(RENAME ${partial} ${OUTPUT})
