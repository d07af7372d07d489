# morvex_package(<target> [TEST_SUPPORT] [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# One call per package folder: every *.cpp beside the CMakeLists.txt that is not a test goes into the
# static library <target>; every *_test.cpp goes into the test program <target>_test, registered with
# ctest. The repository root is the include root, so headers are included as "platform/x/y.h".
# TEST_SUPPORT marks a package that only tests use (stand-in servers, fixtures, test data): it and
# the test programs exist only when MORVEX_TESTS is ON.
function(morvex_package target)
  cmake_parse_arguments(PKG "TEST_SUPPORT" "" "DEPS;TEST_DEPS" ${ARGN})
  if(PKG_TEST_SUPPORT AND NOT MORVEX_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${PKG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${PKG_DEPS})
  endif()
  if(tests AND MORVEX_TESTS)
    add_executable(${target}_test ${tests})
    # Every program counts its requests' allocations (platform/memory/counting).
    target_link_libraries(${target}_test PRIVATE ${target} ${PKG_TEST_DEPS} platform_memory_counting
                                                 GTest::gmock GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target}_test)
    set_tests_properties(${target} PROPERTIES LABELS unit)
  endif()
endfunction()

# morvex_bench(<name> DEPS <targets...>): bench/<name>.cpp as a Google Benchmark program.
function(morvex_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${B_DEPS} platform_memory_counting benchmark::benchmark)
  # Measured under the allocator the service runs with.
  if(MORVEX_TCMALLOC)
    target_link_libraries(${name} PRIVATE tcmalloc)
  endif()
endfunction()

# morvex_processor(<folder> [FORWARDS_LATER] [FACTORY <function>] [ROAD_TEST <name> [<targets...>]])
#
# Registers a processor type; internal/factories/processors.cmake holds one call per type, in the
# registration table's order. <folder> is the type's package folder: its target is the folder's
# path with `_` for `/`, and its factory.h declares the factory function, by default NewFactory in
# the folder's namespace (morvex::components::<name>processor for components/processor/...,
# platform::processors::<type> for platform/processors/...). From the calls, the generated
# processors.cpp of internal/factories lists the factories in this order, internal_factories
# links every registered package, and ROAD_TEST adds the program api/roadtest/<name>_test.cpp
# linking the package and <targets...>. FORWARDS_LATER marks a type whose instances hand batches
# on after their consume call has returned (its factory sets `.forwardsLater = true`); the road
# test `registered` holds every factory to its line.
function(morvex_processor folder)
  cmake_parse_arguments(P "FORWARDS_LATER" "FACTORY" "ROAD_TEST" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvex_processor(${folder}): unexpected ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/factory.h)
    message(FATAL_ERROR "morvex_processor: ${folder}/factory.h does not exist")
  endif()
  string(REPLACE "/" "_" target ${folder})
  if(NOT P_FACTORY)
    if(folder MATCHES "^components/processor/([a-z0-9_]+)$")
      set(P_FACTORY "morvex::components::${CMAKE_MATCH_1}::NewFactory")
    elseif(folder MATCHES "^platform/processors/([a-z0-9_]+)$")
      set(P_FACTORY "platform::processors::${CMAKE_MATCH_1}::NewFactory")
    else()
      message(FATAL_ERROR "morvex_processor(${folder}): give its FACTORY")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_FOLDERS ${folder})
  set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_FACTORIES ${P_FACTORY})
  if(P_FORWARDS_LATER)
    set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_FORWARDS_LATER true)
  else()
    set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_FORWARDS_LATER false)
  endif()
  if(P_ROAD_TEST)
    # One entry per road test: its name, the package and the further targets, joined by commas.
    list(POP_FRONT P_ROAD_TEST name)
    string(REPLACE ";" "," road "${name};${target};${P_ROAD_TEST}")
    string(REGEX REPLACE ",$" "" road "${road}")
    set_property(GLOBAL APPEND PROPERTY MORVEX_PROCESSOR_ROAD_TESTS "${road}")
  endif()
endfunction()
