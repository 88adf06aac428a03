# Writes a script file into a C++ header as a string constant, for injection into the page. The
# file is one function expression (a formatter ends the statement with ';', which is dropped, so
# that the program can call the function as it injects it). Run in script mode:
#   cmake -DINPUT=<file.js> -DOUTPUT=<file.hpp> -DNAME=<constant> -P embed_script.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" source)
string(REGEX REPLACE ";[ \t\r\n]*$" "" source "${source}")
string(FIND "${source}" ")JS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end marker )JS\"")
endif()
get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated at build time from ${input_name}; do not edit.\n#pragma once\n\n")
string(APPEND text "#include <string_view>\n\nnamespace tessan::gtk {\n\n")
string(APPEND text "inline constexpr std::string_view ${NAME} = R\"JS(${source})JS\";\n\n")
string(APPEND text "}  // namespace tessan::gtk\n")
file(WRITE "${OUTPUT}.part" "${text}")
file(COPY_FILE "${OUTPUT}.part" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.part")
