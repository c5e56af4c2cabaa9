# cmake -DIMAGE=<built Tavlet> -DSTRIP=<strip or empty> -DOUTPUT=<image copy> -DOFFSET_OUTPUT=<file>
#   -P EmbedDropletImage.cmake
# Copies the droplet program for the resource file (without debug information) and records
# where its product marker lies: the 9 bytes "NOFLAG\0\0\0" followed by a zero byte, which
# must occur exactly once in the image.
set(temporary "${OUTPUT}.part")
file(COPY_FILE "${IMAGE}" "${temporary}")
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-debug "${temporary}" RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "Could not strip the droplet image ${temporary}")
  endif()
endif()
file(READ "${temporary}" image HEX)
set(marker "4e4f464c41470000000000")
string(FIND "${image}" "${marker}" first)
string(FIND "${image}" "${marker}" last REVERSE)
math(EXPR odd "${first} % 2")
if(first LESS 0 OR NOT first EQUAL last OR odd)
  file(REMOVE "${temporary}")
  message(FATAL_ERROR "The droplet image ${IMAGE} must carry its product marker exactly once")
endif()
math(EXPR offset "${first} / 2")
file(WRITE "${OFFSET_OUTPUT}" "${offset}\n")
file(RENAME "${temporary}" "${OUTPUT}")
