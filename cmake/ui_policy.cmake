# Writes the interface page beside the program: the script modules joined into the page's
# template, and its Content-Security-Policy completed.
#
# The template (ui/index.html) holds the page's markup and style, and the line @VLM_SCRIPT@
# inside its <script> element where the modules listed in ui/script/modules.cmake go, joined in
# that order. The page's policy names its inline <script> and <style> elements by the SHA-256 of
# their exact text, so that the browser runs and applies nothing else; the hashes change with
# every edit of the page, so they are computed here rather than kept in the source, which holds
# the markers @VLM_SCRIPT_HASHES@ and @VLM_STYLE_HASHES@ in their place.
#
#   cmake -DVLM_PAGE=<ui/index.html> -DVLM_SCRIPT_DIR=<ui/script> -DVLM_OUTPUT=<build/ui/index.html> -P cmake/ui_policy.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT VLM_PAGE OR NOT VLM_SCRIPT_DIR OR NOT VLM_OUTPUT)
  message(FATAL_ERROR "ui_policy: set VLM_PAGE, VLM_SCRIPT_DIR and VLM_OUTPUT")
endif()

# CSP wants the digest itself in base64; CMake gives it in hex.
function(vlm_base64_of_hex Hex Out)
  set(Alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${Hex}" Length)
  set(Encoded "")
  set(Index 0)
  while(Index LESS Length)
    string(SUBSTRING "${Hex}" ${Index} 6 Group)
    string(LENGTH "${Group}" GroupLength)
    string(SUBSTRING "${Group}0000" 0 6 Group)
    math(EXPR Value "0x${Group}")
    foreach(Shift 18 12 6 0)
      math(EXPR Digit "(${Value} >> ${Shift}) & 63")
      string(SUBSTRING "${Alphabet}" ${Digit} 1 Char)
      string(APPEND Encoded "${Char}")
    endforeach()
    # A last group of one or two bytes ends in two or one "=".
    if(GroupLength EQUAL 2)
      string(REGEX REPLACE "..$" "==" Encoded "${Encoded}")
    elseif(GroupLength EQUAL 4)
      string(REGEX REPLACE ".$" "=" Encoded "${Encoded}")
    endif()
    math(EXPR Index "${Index} + 6")
  endwhile()
  set(${Out} "${Encoded}" PARENT_SCOPE)
endfunction()

# The policy sources for every <Tag> element of Page: 'sha256-...' each, space separated.
# Only plain <script> and <style> elements are hashed, so one with attributes is refused
# rather than left out of the policy.
function(vlm_inline_hashes Page Tag Out)
  if(Page MATCHES "<${Tag}[^>]")
    message(FATAL_ERROR "ui_policy: ${VLM_PAGE} has a <${Tag}> element with attributes; write it as plain <${Tag}>")
  endif()
  set(Sources "")
  set(Rest "${Page}")
  string(LENGTH "<${Tag}>" OpenLength)
  while(TRUE)
    string(FIND "${Rest}" "<${Tag}>" Open)
    if(Open EQUAL -1)
      break()
    endif()
    math(EXPR Start "${Open} + ${OpenLength}")
    string(SUBSTRING "${Rest}" ${Start} -1 Rest)
    string(FIND "${Rest}" "</${Tag}>" Close)
    if(Close EQUAL -1)
      message(FATAL_ERROR "ui_policy: ${VLM_PAGE} has a <${Tag}> element that is not closed")
    endif()
    string(SUBSTRING "${Rest}" 0 ${Close} Body)
    string(SHA256 Hex "${Body}")
    vlm_base64_of_hex(${Hex} Digest)
    string(APPEND Sources " 'sha256-${Digest}'")
    string(SUBSTRING "${Rest}" ${Close} -1 Rest)
  endwhile()
  if(Sources STREQUAL "")
    message(FATAL_ERROR "ui_policy: ${VLM_PAGE} has no <${Tag}> element")
  endif()
  string(STRIP "${Sources}" Sources)
  set(${Out} "${Sources}" PARENT_SCOPE)
endfunction()

# The modules joined in their order. A module must end with a line break, or its last line would
# run into the next module's first, and must not hold "</script" or "<!--", which would end or
# change the page's <script> element before its end.
function(vlm_joined_script Out)
  include("${VLM_SCRIPT_DIR}/modules.cmake")
  if(NOT VLM_UI_SCRIPT)
    message(FATAL_ERROR "ui_policy: ${VLM_SCRIPT_DIR}/modules.cmake lists no module in VLM_UI_SCRIPT")
  endif()
  set(Script "")
  foreach(Module IN LISTS VLM_UI_SCRIPT)
    file(READ "${VLM_SCRIPT_DIR}/${Module}" Text)
    string(TOLOWER "${Text}" Lower)
    foreach(Forbidden "</script" "<!--")
      string(FIND "${Lower}" "${Forbidden}" At)
      if(NOT At EQUAL -1)
        message(FATAL_ERROR "ui_policy: ${VLM_SCRIPT_DIR}/${Module} holds \"${Forbidden}\", which would break the page's <script> element")
      endif()
    endforeach()
    string(REGEX MATCH "\n$" LastBreak "${Text}")
    if(NOT LastBreak)
      message(FATAL_ERROR "ui_policy: ${VLM_SCRIPT_DIR}/${Module} does not end with a line break")
    endif()
    string(APPEND Script "${Text}")
  endforeach()
  set(${Out} "${Script}" PARENT_SCOPE)
endfunction()

file(READ "${VLM_PAGE}" Page)
string(FIND "${Page}" "\n@VLM_SCRIPT@\n" At)
string(FIND "${Page}" "@VLM_SCRIPT@" Last REVERSE)
math(EXPR Expected "${At} + 1")
if(At EQUAL -1 OR NOT Last EQUAL Expected)
  message(FATAL_ERROR "ui_policy: ${VLM_PAGE} must hold the line @VLM_SCRIPT@ once, where the script modules go")
endif()
vlm_joined_script(Script)
string(REPLACE "@VLM_SCRIPT@\n" "${Script}" Page "${Page}")
foreach(Marker @VLM_SCRIPT_HASHES@ @VLM_STYLE_HASHES@)
  string(FIND "${Page}" "${Marker}" At)
  if(At EQUAL -1)
    message(FATAL_ERROR "ui_policy: ${VLM_PAGE} has no ${Marker} in its Content-Security-Policy")
  endif()
endforeach()
vlm_inline_hashes("${Page}" script ScriptHashes)
vlm_inline_hashes("${Page}" style StyleHashes)
string(REPLACE "@VLM_SCRIPT_HASHES@" "${ScriptHashes}" Page "${Page}")
string(REPLACE "@VLM_STYLE_HASHES@" "${StyleHashes}" Page "${Page}")
file(WRITE "${VLM_OUTPUT}" "${Page}")
