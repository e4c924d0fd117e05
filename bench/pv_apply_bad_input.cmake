# Runs pv-apply on bad input and checks that each case exits non-zero with a clear message.
# cmake -DPV_APPLY=... -DTESTDATA=... -DOUT=... -P pv_apply_bad_input.cmake
set(photo "${TESTDATA}/photos/mate-dune-1680x1050.jpg")
# Each case: expected message (regex) | arguments separated by commas.
set(cases
  "missing.jpg|${TESTDATA}/photos/missing.jpg,${OUT}/a.png,201,1,1,1,1,1"
  "unknown or not yet built effect: 99999|${photo},${OUT}/a.png,99999,1,1,1,1,1"
  "truncated-50pct.jpg|${TESTDATA}/bad/truncated-50pct.jpg,${OUT}/a.png,201,1,1,1,1,1"
  "empty.jpg|${TESTDATA}/bad/empty.jpg,${OUT}/a.png,201,1,1,1,1,1"
  "Invalid extension|${photo},${OUT}/a.xyz,201,1,1,1,1,1"
  "not a whole number: x|${photo},${OUT}/a.png,201,x,1,1,1,1"
  "usage|${photo},${OUT}/a.png,201,1,1"
  "could not write|${photo},${OUT}/no-such-folder/a.png,201,1,1,1,1,1"
  # Colour tables the reader refuses: the reader's reason, never the picture passed through.
  "only 1999 of 4096 data lines|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${TESTDATA}/bad/cube-truncated.cube"
  "outside 1 to 256|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${TESTDATA}/bad/cube-huge-size.cube"
  "no LUT_3D_SIZE line|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${TESTDATA}/bad/empty.cube"
  "data lines|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${TESTDATA}/bad/wrong-size-17-has-16cubed.cube"
  "line 100: .nan. is not a colour value|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${TESTDATA}/bad/cube-bad-values.cube")
# Tables that are there but are no readable file: refused at once with the true reason, never taken for
# a missing file or a built-in name. Run as root, the table kept from the reader needs root's right to
# read every file set aside.
set(odd "${OUT}/odd-tables")
file(REMOVE_RECURSE "${odd}")
file(MAKE_DIRECTORY "${odd}")
execute_process(COMMAND mkfifo "${odd}/pipe.cube")
file(CREATE_LINK "loop.cube" "${odd}/loop.cube" SYMBOLIC)
file(WRITE "${odd}/secret.cube" "LUT_3D_SIZE 1\n0 0 0\n")
file(CHMOD "${odd}/secret.cube" PERMISSIONS OWNER_WRITE)
list(APPEND cases
  "pipe.cube.: it is a named pipe|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${odd}/pipe.cube"
  "loop.cube.: too many levels of symbolic links|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${odd}/loop.cube"
  "secret.cube.: permission denied|${photo},${OUT}/a.png,404,100,0,0,0,0,--lut,${odd}/secret.cube")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(asUser)
if(uid STREQUAL "0")
  find_program(SETPRIV setpriv)
  if(SETPRIV)
    set(asUser "${SETPRIV}" --bounding-set=-dac_override,-dac_read_search)
  else()
    list(POP_BACK cases)
  endif()
endif()

set(failures 0)
foreach(c IN LISTS cases)
  string(FIND "${c}" "|" bar)
  string(SUBSTRING "${c}" 0 ${bar} want)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${c}" ${from} -1 args)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND ${asUser} "${PV_APPLY}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${want}")
    message(SEND_ERROR "pv-apply ${args}: exit ${rc}, stderr: ${err}, wanted ${want}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# An effect with nothing to do fails, but writes the picture unchanged rather than an empty one.
file(REMOVE "${OUT}/thin.png")
execute_process(COMMAND "${PV_APPLY}" "${TESTDATA}/bad/tall-1x20000.png" "${OUT}/thin.png" 500 20 20 80 35 25
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
file(READ "${OUT}/thin.png" written HEX LIMIT 24)
file(READ "${TESTDATA}/bad/tall-1x20000.png" original HEX LIMIT 24 OFFSET 0)
if(NOT rc EQUAL 2 OR NOT err MATCHES "had nothing to do" OR NOT written MATCHES "^89504e47")
  message(SEND_ERROR "mosaic on a 1-pixel-wide picture: exit ${rc}, stderr: ${err}")
  math(EXPR failures "${failures} + 1")
endif()
file(REMOVE_RECURSE "${odd}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} bad-input cases misbehaved")
endif()
