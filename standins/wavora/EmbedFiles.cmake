# cmake -DOUTPUT=file.cpp -DNAMES=kName1,kName2 -DFILES=path1,path2 -P EmbedFiles.cmake
# Writes a C++ source that defines each name as a zero-terminated array of the bytes of its file.
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" FILES "${FILES}")
set(source "namespace corvane::standin {\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ ${file} bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(APPEND source "extern const char ${name}[];\nconst char ${name}[] = {${bytes}0};\n")
endforeach()
string(APPEND source "} // namespace corvane::standin\n")
file(WRITE ${OUTPUT} "${source}")
