# Precompiled headers. Most of the tree includes nlohmann/json, and every test
# GoogleTest as well; parsing them costs each file seconds. Two headers are
# built once per build folder, and every target of the tree reuses one of them:
# the tests the one with GoogleTest, everything else the one with JSON alone.
# GCC skips a precompiled header whose flags do not match a file's (the
# WebKit targets' -m options), and that file then parses the headers itself,
# without a warning: a skipped header costs time, never correctness.

# The tests' line tables only (-g1): sanitizer and crash reports keep their
# files and lines, and without the variables' locations a test file compiles
# in about two thirds of the time. The code under test keeps full -g.
set(SOFTPHONE_TEST_DEBUG_INFO -g1)

# Every target defined under `directory`, its subdirectories included.
function(softphone_targets_under directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    softphone_targets_under("${subdirectory}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called at the end of the top-level CMakeLists.txt, once every target exists.
function(softphone_precompile_headers)
  softphone_targets_under("${PROJECT_SOURCE_DIR}" targets)
  set(source ${PROJECT_SOURCE_DIR}/cmake/precompiled_headers.cpp)

  add_library(softphone_pch_json STATIC ${source})
  target_link_libraries(softphone_pch_json PRIVATE softphone_platform)
  target_precompile_headers(softphone_pch_json PRIVATE <nlohmann/json.hpp>)

  if(TARGET softphone_fakes)
    add_library(softphone_pch_tests STATIC ${source})
    target_link_libraries(softphone_pch_tests PRIVATE softphone_platform GTest::gtest)
    target_compile_options(softphone_pch_tests PRIVATE ${SOFTPHONE_TEST_DEBUG_INFO})
    target_precompile_headers(softphone_pch_tests PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  endif()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "GTest::|softphone_fakes")
      target_compile_options(${target} PRIVATE ${SOFTPHONE_TEST_DEBUG_INFO})
      target_precompile_headers(${target} REUSE_FROM softphone_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM softphone_pch_json)
    endif()
    set_target_properties(${target} PROPERTIES PCH_WARN_INVALID OFF)
  endforeach()
endfunction()
