# Fails when the system's own code includes anything but the standard library,
# nlohmann/json and the allowed project folders. Run with -DROOT=<source dir>.
#
# Each checked folder names the project folders it may include from.
set(rules
  "platform|platform"
  "call_service|platform,call_service"
  "recordings|platform,call_service,recordings"
  "app|platform,call_service,app"
)

set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        set(header "${CMAKE_MATCH_1}")
        set(ok FALSE)
        if(header STREQUAL "nlohmann/json.hpp")
          set(ok TRUE)
        elseif(header MATCHES "^([a-z_]+)/")
          list(FIND allowed "${CMAKE_MATCH_1}" index)
          if(NOT index EQUAL -1)
            set(ok TRUE)
          endif()
        elseif(line MATCHES "<" AND NOT header MATCHES "[./]")
          set(ok TRUE)  # a standard library header
        endif()
        if(NOT ok)
          file(RELATIVE_PATH relative "${ROOT}" "${source}")
          string(APPEND violations "  ${relative}: ${line}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes outside the allowed layers:\n${violations}")
endif()
message(STATUS "Layering holds")
