# cmake -DHEADER=player.h -DOUT=constants.js -P constants.cmake: the start
# flags and the output volume's unity as the player's header defines them,
# as JavaScript constants, so that the interface takes them from there.
file(STRINGS ${HEADER} lines REGEX "^(enum { )? *(PLAY_[A-Z_]+|OUTPUT_VOLUME_UNITY) = [0-9]+")
set(text "\n// The player's start flags and output volume unity, from player.h.\n")
foreach(line ${lines})
  string(REGEX REPLACE "^(enum { )? *([A-Z_]+) = ([0-9]+).*" "const \\2 = \\3;\n" constant "${line}")
  string(APPEND text "${constant}")
endforeach()
file(WRITE ${OUT} "${text}")
