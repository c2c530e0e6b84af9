# Writes a C++ source that holds files as byte arrays, for the export's
# page: cmake -DOUTPUT=file.cpp -DNAMES="A|B" -DFILES="a|b" -P embed.cmake
# defines rpcsight::A and rpcsight::B as std::string_view of the files'
# bytes. A source map comment at the end of a file is left out: the page
# is self-contained and would only ask the browser to look for the map.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Made by cmake/embed.cmake at build time; not to be edited.\n")
string(APPEND text "#include <string_view>\n\nnamespace rpcsight {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" content)
  string(REGEX REPLACE "\n?(//|/\\*)# sourceMappingURL=[^\n]*\n?$" "\n" content "${content}")
  # The style and the scripts go inside <style> and <script> elements of
  # the page, which text like this would end early.
  if(NOT name STREQUAL "PAGE_HTML")
    string(TOLOWER "${content}" lower)
    foreach(end "</script" "</style" "<!--")
      string(FIND "${lower}" "${end}" found)
      if(NOT found EQUAL -1)
        message(FATAL_ERROR "${file} holds \"${end}\" and cannot go inside the page")
      endif()
    endforeach()
  endif()
  string(HEX "${content}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND text "namespace {\nconst unsigned char ${name}_BYTES[] = {\n${bytes}0};\n}  // namespace\n")
  string(APPEND text "extern const std::string_view ${name}(reinterpret_cast<const char*>(${name}_BYTES), ${size});\n")
endforeach()
string(APPEND text "\n}  // namespace rpcsight\n")
file(WRITE "${OUTPUT}" "${text}")
