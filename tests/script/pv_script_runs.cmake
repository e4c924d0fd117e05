# Runs pv-script over the scripts in scripts/ on real photos, then on bad input.
# cmake -DPV_SCRIPT=... -DTESTDATA=... -DSCRIPTS=... -DOUT=... -P pv_script_runs.cmake
# Scripts read colour tables relative to the test data folder, as a user's script reads them relative
# to where it is started.

# The PNG header's width and height, as "WxH".
function(png_size file out)
  file(READ "${file}" ihdr HEX OFFSET 16 LIMIT 8)
  string(SUBSTRING "${ihdr}" 0 8 w)
  string(SUBSTRING "${ihdr}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(${out} "${w}x${h}" PARENT_SCOPE)
endfunction()

set(failures 0)
macro(complain text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# Each case: script | photo | size of the result.
set(runs
  "example.pvs|photos/skimage-coffee-600x400.png|640x440"
  "example.pvs|photos/mate-dune-1680x1050.jpg|1720x1090"
  "slots-and-blends.pvs|photos/skimage-chelsea-451x300.png|451x300"
  "frames-and-lettering.pvs|photos/skimage-rocket-640x427.jpg|900x600"
  "looks-and-lines.pvs|photos/skimage-astronaut-512.png|512x512")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 script)
  list(GET run 1 photo)
  list(GET run 2 want)
  file(SHA256 "${TESTDATA}/${photo}" before)
  set(result "${OUT}/${script}.png")
  file(REMOVE "${result}")
  execute_process(COMMAND "${PV_SCRIPT}" "${SCRIPTS}/${script}" "${photo}" "${result}" --seed 7 --quiet
                  WORKING_DIRECTORY "${TESTDATA}" RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  file(SHA256 "${TESTDATA}/${photo}" after)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${result}")
    complain("${script} on ${photo}: exit ${rc}, stderr: ${err}")
    continue()
  endif()
  png_size("${result}" got)
  if(NOT got STREQUAL want)
    complain("${script} on ${photo}: result is ${got}, wanted ${want}")
  endif()
  if(NOT before STREQUAL after)
    complain("${script} changed its input ${photo}")
  endif()
endforeach()

# Bad input: each case exits with 1 or 2 (never a signal's code) and says why, naming the line.
file(WRITE "${OUT}/faulty.pvs" "RESET\nBLUR 3\nEFFECT\n# fine\nBLEND only\n")
file(WRITE "${OUT}/no-slot.pvs" "RESET\n\nLOAD nowhere\n")
file(WRITE "${OUT}/huge.pvs" "RESIZE 2000000000 2000000000\n")
# What is no file is refused at once with what it is: a pipe named as the script, the picture or the
# colour table would otherwise hold the run for ever, and a loop of links is no missing table.
set(odd "${OUT}/odd-files")
file(REMOVE_RECURSE "${odd}")
file(MAKE_DIRECTORY "${odd}")
execute_process(COMMAND mkfifo "${odd}/pipe.pvs" "${odd}/pipe.png" "${odd}/pipe.cube")
file(CREATE_LINK "loop.cube" "${odd}/loop.cube" SYMBOLIC)
file(WRITE "${OUT}/lut-loop.pvs" "RESET\nLUT_FILE ${odd}/loop.cube\nEFFECT LUTs 100 50 50 50 50\n")
file(WRITE "${OUT}/lut-pipe.pvs" "RESET\nLUT_FILE ${odd}/pipe.cube\nEFFECT LUTs 100 50 50 50 50\n")
set(photo "photos/skimage-chelsea-451x300.png")
set(cases
  "pipe.pvs.: it is a named pipe|${odd}/pipe.pvs,${photo},${OUT}/a.png"
  "pipe.png: it is a named pipe|${SCRIPTS}/example.pvs,${odd}/pipe.png,${OUT}/a.png"
  "Line 3: Cannot read file .*loop.cube.: too many levels of symbolic links|${OUT}/lut-loop.pvs,${photo},${OUT}/a.png"
  "Line 3: Cannot read file .*pipe.cube.: it is a named pipe|${OUT}/lut-pipe.pvs,${photo},${OUT}/a.png"
  "Line 2: Unknown command .BLUR..*Line 3: EFFECT requires.*Line 5: BLEND requires|${OUT}/faulty.pvs,${photo},${OUT}/a.png"
  "Line 3: Slot \"nowhere\" not found|${OUT}/no-slot.pvs,${photo},${OUT}/a.png"
  "Line 1: Could not create|${OUT}/huge.pvs,${photo},${OUT}/a.png"
  "missing.pvs|${OUT}/missing.pvs,${photo},${OUT}/a.png"
  "missing.jpg|${SCRIPTS}/example.pvs,photos/missing.jpg,${OUT}/a.png"
  "Invalid extension|${SCRIPTS}/example.pvs,${photo},${OUT}/a.xyz"
  "could not write|${SCRIPTS}/example.pvs,${photo},${OUT}/no-such-folder/a.png"
  "usage|${SCRIPTS}/example.pvs,${photo}")
foreach(c IN LISTS cases)
  string(FIND "${c}" "|" bar)
  string(SUBSTRING "${c}" 0 ${bar} want)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${c}" ${from} -1 args)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND "${PV_SCRIPT}" ${args} WORKING_DIRECTORY "${TESTDATA}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  if(NOT rc MATCHES "^[12]$" OR NOT err MATCHES "${want}")
    complain("pv-script ${args}: exit ${rc}, stderr: ${err}, wanted ${want}")
  endif()
endforeach()

file(REMOVE_RECURSE "${odd}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} pv-script runs misbehaved")
endif()
