# cmake -DOUT=file -DPARTS="a;b" -P join.cmake: OUT is the files of PARTS one after another.
file(WRITE ${OUT} "")
foreach(part ${PARTS})
  file(READ ${part} text)
  file(APPEND ${OUT} "${text}")
endforeach()
