# The tests are built with line tables only (-g1): sanitizer and crash reports
# keep their files and lines, and a debugger still steps by line, while a test
# file compiles in about two thirds of the time without its variables'
# locations (GoogleTest's and nlohmann/json's templates make those costly).
# The code under test keeps the build type's full debug information (the
# sanitizer builds use line tables throughout).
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

# Called at the end of the top-level CMakeLists.txt, once every target exists:
# every target that links GoogleTest is test code.
function(softphone_set_test_debug_info)
  softphone_targets_under("${PROJECT_SOURCE_DIR}/tests" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "GTest::|softphone_fakes")
      target_compile_options(${target} PRIVATE ${SOFTPHONE_TEST_DEBUG_INFO})
    endif()
  endforeach()
endfunction()
