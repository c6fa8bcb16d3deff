# cmake -DDIR=folder -DFILES=a.html,b.js -DOUTPUT=file.cpp -DHEADER=dir/header.h -DNAMESPACE=ns
#       -DTYPE=File -DFUNCTION=name -P EmbedText.cmake
# Writes a source file whose function `std::span<const TYPE> FUNCTION()` returns
# each listed file of DIR as {name, bytes}. HEADER declares TYPE (two
# string_view fields) and the function.
set(delimiter "embedded_text")
string(REPLACE "," ";" files "${FILES}")
set(texts "")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${DIR}/${name}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${DIR}/${name} contains the raw-string delimiter )${delimiter}\"")
  endif()
  string(APPEND texts "constexpr char file${index}[] = R\"${delimiter}(${text})${delimiter}\";\n")
  string(APPEND table "    {\"${name}\", {file${index}, sizeof file${index} - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Made at build time from ${DIR}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "namespace {\n\n"
  "${texts}\n"
  "constexpr ${TYPE} files[] = {\n${table}};\n\n"
  "}  // namespace\n\n"
  "std::span<const ${TYPE}> ${FUNCTION}() { return files; }\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
