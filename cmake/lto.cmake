# Link-time optimization of the service. Optimized GCC builds on x86-64 compile every object with
# its intermediate code beside its machine code (fat objects), and the service's link optimizes the
# program whole from the intermediate code: a request's road crosses many files (the HTTP layer,
# the router's middleware, the handler, the codec), whose small functions then inline into each
# other. Every other program (the tests, the benchmarks) links the machine code, as fast as
# without it. An instrumented build (MORVEX_PROFILE=generate) and a sanitizer build go without.
#
# The archives' symbol indexes are made from the machine code's symbols alone (ar told the object
# format, so that it does not read the intermediate code through the compiler's plugin): an index
# made from the intermediate code names functions the machine code inlined away, and a link
# without the optimization then takes an archive member a second time for such a name.
#
#   MORVEX_LTO=ON (default) | OFF
option(MORVEX_LTO "Optimize the service's link across its files (optimized GCC builds)" ON)
set(morvex_lto OFF)
if(MORVEX_LTO AND NOT MORVEX_SANITIZE AND NOT MORVEX_PROFILE STREQUAL "generate"
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(morvex_lto ON)
  add_compile_options(-flto=auto -ffat-lto-objects)
  # A program links the machine code unless morvex_link_whole marked it (an object with
  # intermediate code is otherwise optimized at the link by default).
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:MORVEX_LINK_WHOLE>>>:-fno-lto>")
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> --target=elf64-x86-64 qcs <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> --target=elf64-x86-64 qs <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_FINISH "")
  message(STATUS "Link-time optimization: the service")
endif()

# Links `target` optimized whole when the build does so.
function(morvex_link_whole target)
  if(morvex_lto)
    set_target_properties(${target} PROPERTIES MORVEX_LINK_WHOLE ON)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
endfunction()
