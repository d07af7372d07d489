# Embedding of data files into the program as byte arrays (g++ 12 has no #embed).
#
# In a CMakeLists.txt:  include(${PROJECT_SOURCE_DIR}/cmake/embed.cmake) then
#   morvex_embed(<target> <data file> <namespace> <function>)   adds a generated .cpp to <target>
#       that defines std::string_view <namespace>::<function>() returning the file's bytes; it is
#       regenerated whenever the file changes.
# As a script (cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P embed.cmake) it
# writes that .cpp.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # 16 bytes per line, each as 0xNN.
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
       "// Generated from ${INPUT} by embed.cmake; do not edit.\n"
       "#include <string_view>\n\n"
       "namespace ${NAMESPACE} {\n"
       "namespace {\n"
       "// The file's bytes and a terminating zero, so that an empty file still makes an array.\n"
       "const unsigned char kBytes[] = {\n${bytes}\n0x00};\n"
       "}  // namespace\n\n"
       "std::string_view ${FUNCTION}() {\n"
       "  return std::string_view(reinterpret_cast<const char*>(kBytes), ${size});\n"
       "}\n\n"
       "}  // namespace ${NAMESPACE}\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(MORVEX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(morvex_embed target input namespace function)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DFUNCTION=${function} -P ${MORVEX_EMBED_SCRIPT}
    DEPENDS ${input} ${MORVEX_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
