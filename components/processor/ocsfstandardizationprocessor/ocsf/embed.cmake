# Embedding of release data files into the program as byte arrays (g++ 12 has no #embed).
#
# In a CMakeLists.txt:  include(embed.cmake) then
#   ocsf_embed(<target> <data file> <function>)   adds a generated .cpp to <target> that defines
#       std::string_view morvex::components::ocsfstandardizationprocessor::ocsf::embedded::<function>()
#       returning the file's bytes; it is regenerated whenever the file changes.
# As a script (cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P embed.cmake) it writes that .cpp.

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
       "namespace morvex::components::ocsfstandardizationprocessor::ocsf::embedded {\n"
       "namespace {\n"
       "// The file's bytes and a terminating zero, so that an empty file still makes an array.\n"
       "const unsigned char kBytes[] = {\n${bytes}\n0x00};\n"
       "}  // namespace\n\n"
       "std::string_view ${FUNCTION}() {\n"
       "  return std::string_view(reinterpret_cast<const char*>(kBytes), ${size});\n"
       "}\n\n"
       "}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::embedded\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(OCSF_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(ocsf_embed target input function)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DFUNCTION=${function}
            -P ${OCSF_EMBED_SCRIPT}
    DEPENDS ${input} ${OCSF_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
