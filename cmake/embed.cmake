# Writes a C++ source that holds files as byte arrays, for the export's
# page: cmake -DOUTPUT=file.cpp -DNAMES="A|B" -DFILES="a|b" -P embed.cmake
# defines rpcsight::A and rpcsight::B as std::string_view of the files'
# bytes. A file of parts, "b1+b2+b3", is their bytes one after another;
# with -DFUNCTIONS="B", a script of parts whose declarations the parts
# share is made one function in strict mode, which the browser runs at
# once and which leaves nothing behind of them. A source map comment at
# the end of a file is left out: the page is self-contained and would only
# ask the browser to look for the map.
#
# For the page's Content-Security-Policy it also defines A_HASH, the
# source expression 'sha256-...' of the bytes as they go into their
# element, which a browser compares with the hash of the element's text;
# and A_STYLE_HASHES, the same of every style attribute that a script sets
# with setAttribute("style", "..."), separated by spaces (empty for most).
# The digest is CMake's; coreutils' basenc and base64 turn it from hex
# into base64.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" FUNCTIONS "${FUNCTIONS}")

# The CSP source expression of `text`, into the variable `out`.
function(csp_hash out text)
  string(SHA256 hex "${text}")
  string(TOUPPER "${hex}" hex)
  execute_process(COMMAND printf %s "${hex}"
                  COMMAND basenc --base16 -d
                  COMMAND base64 -w 0
                  OUTPUT_VARIABLE base64 RESULTS_VARIABLE results)
  foreach(result ${results})
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cannot turn a SHA-256 digest into base64 with basenc and base64: ${results}")
    endif()
  endforeach()
  if(NOT base64 MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "basenc and base64 gave \"${base64}\" for a SHA-256 digest")
  endif()
  set(${out} "'sha256-${base64}'" PARENT_SCOPE)
endfunction()

set(text "// Made by cmake/embed.cmake at build time; not to be edited.\n")
string(APPEND text "#include <string_view>\n\nnamespace rpcsight {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} parts)
  string(REPLACE "+" ";" parts "${parts}")
  set(content "")
  foreach(file ${parts})
    file(READ "${file}" part)
    string(REGEX REPLACE "\n?(//|/\\*)# sourceMappingURL=[^\n]*\n?$" "\n" part "${part}")
    string(APPEND content "${part}")
  endforeach()
  list(FIND FUNCTIONS "${name}" function)
  if(NOT function EQUAL -1)
    set(content "(function () {\n\"use strict\";\n\n${content}})();\n")
  endif()
  set(style_hashes "")
  # The style and the scripts go inside <style> and <script> elements of
  # the page, which text like this would end early. A browser reads a
  # carriage return there as a line feed, and its hash would differ.
  if(NOT name STREQUAL "PAGE_HTML")
    string(TOLOWER "${content}" lower)
    foreach(end "</script" "</style" "<!--" "\r")
      string(FIND "${lower}" "${end}" found)
      if(NOT found EQUAL -1)
        message(FATAL_ERROR "${parts} holds \"${end}\" and cannot go inside the page")
      endif()
    endforeach()
    # A loop rather than a list of matches: a style holds semicolons.
    set(rest "${content}")
    while(rest MATCHES "setAttribute\\( *[\"']style[\"'] *, *\"([^\"\\\\]*)\" *\\)")
      string(LENGTH "${CMAKE_MATCH_0}" call_length)
      string(FIND "${rest}" "${CMAKE_MATCH_0}" at)
      csp_hash(hash "${CMAKE_MATCH_1}")
      string(FIND " ${style_hashes} " " ${hash} " seen)
      if(seen EQUAL -1)
        string(APPEND style_hashes " ${hash}")
      endif()
      math(EXPR at "${at} + ${call_length}")
      string(SUBSTRING "${rest}" ${at} -1 rest)
    endwhile()
    string(STRIP "${style_hashes}" style_hashes)
  endif()
  csp_hash(hash "${content}")
  string(HEX "${content}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND text "namespace {\nconst unsigned char ${name}_BYTES[] = {\n${bytes}0};\n}  // namespace\n")
  string(APPEND text "extern const std::string_view ${name}(reinterpret_cast<const char*>(${name}_BYTES), ${size});\n")
  string(APPEND text "extern const std::string_view ${name}_HASH(\"${hash}\");\n")
  string(APPEND text "extern const std::string_view ${name}_STYLE_HASHES(\"${style_hashes}\");\n")
endforeach()
string(APPEND text "\n}  // namespace rpcsight\n")
file(WRITE "${OUTPUT}" "${text}")
