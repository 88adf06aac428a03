# Compresses page files with Brotli and writes them into a C++ source as the program's asset
# table. Run in script mode:
#   cmake -DBROTLI=<tool> -DOUTPUT=<file.cpp> -DROOT=<dir> -DFILES=<a,b,...> -P embed_assets.cmake
# A listed file that does not exist is left out with a warning, so that a page under construction
# does not stop everyone's build; it is then answered as not found.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS FILES)
  set(source "${ROOT}/${name}")
  if(NOT EXISTS "${source}")
    message(WARNING "page asset ${source} is missing; it will not be served")
    continue()
  endif()
  file(SIZE "${source}" plain_size)
  set(packed "${OUTPUT}.${index}.br")
  execute_process(COMMAND "${BROTLI}" --quality=11 --force --output=${packed} -- "${source}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${source}")
  endif()
  file(READ "${packed}" hex HEX)
  file(REMOVE "${packed}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR packed_size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"/${name}\", {kAsset${index}, ${packed_size}}, ${plain_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time from the page files; do not edit.\n")
string(APPEND text "#include \"gtk/origin/assets.hpp\"\n\nnamespace tessan::gtk {\nnamespace {\n\n")
string(APPEND text "${arrays}\n")
string(APPEND text "const PackedAsset kAssets[] = {\n${entries}    {{}, {}, 0},\n};\n\n")
string(APPEND text "}  // namespace\n\n")
string(APPEND text "std::span<const PackedAsset> packed_assets() {\n")
string(APPEND text "  return {kAssets, sizeof(kAssets) / sizeof(kAssets[0]) - 1};\n}\n\n")
string(APPEND text "}  // namespace tessan::gtk\n")

file(WRITE "${OUTPUT}" "${text}")
