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
