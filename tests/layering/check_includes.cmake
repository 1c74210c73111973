cmake_minimum_required(VERSION 3.25)
# Holds every folder of code to the INCLUDE_RULES file beside it. Run with
# -DROOT=<source dir>.
#
# A folder's rules name, one per line, what its files may include besides the
# C++ standard library and the folder's own headers:
#   a project folder, by its path from the root (platform, linux_host/gtk);
#   system headers, by a pattern in angle brackets (<glib.h>, <sys/*>);
#   "links <folder>": a folder whose targets a program here links, but whose
#   headers the folder may not include (tests/layering/check_link_graph.cmake).
# Lines starting with # are comments. Fails when a file includes what its
# folder's rules do not allow, when a folder of code has no rules, when the
# system's own code names anything but its own folders and platform/, or when
# the folders' rules form a cycle.

set(code_roots platform call_service recordings app simulation automation timeline shell linux_host demo driver tests bench)
# Small trees that each break a rule on purpose, for the check's own tests.
set(skipped "tests/layering/fixtures")
# The system's own code reaches any host only through platform/.
set(system_code platform call_service recordings app)

set(violations "")

# Every folder under the code roots that holds sources.
set(folders "")
foreach(code_root IN LISTS code_roots)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${code_root}/*.h" "${ROOT}/${code_root}/*.cpp"
       "${ROOT}/${code_root}/*.in")
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    if(NOT folder MATCHES "^${skipped}(/|$)")
      list(APPEND folders "${folder}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)

function(glob_to_regex pattern out)
  string(REGEX REPLACE "([.+?^$()|\\[\\]])" "\\\\\\1" escaped "${pattern}")
  string(REPLACE "*" ".*" escaped "${escaped}")
  set(${out} "^${escaped}$" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS folders)
  set(rules_file "${ROOT}/${folder}/INCLUDE_RULES")
  if(NOT EXISTS "${rules_file}")
    string(APPEND violations "  ${folder}/ has no INCLUDE_RULES\n")
    continue()
  endif()
  file(STRINGS "${rules_file}" lines)
  set(allowed_folders "${folder}")
  set(allowed_headers "")
  set(edges_${folder} "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    elseif(line MATCHES "^links (.+)$")
      if(NOT IS_DIRECTORY "${ROOT}/${CMAKE_MATCH_1}")
        string(APPEND violations "  ${folder}/INCLUDE_RULES links ${CMAKE_MATCH_1}, which is not a folder\n")
      endif()
    elseif(line MATCHES "^<(.+)>$")
      glob_to_regex("${CMAKE_MATCH_1}" regex)
      list(APPEND allowed_headers "${regex}")
      if(folder IN_LIST system_code AND NOT line MATCHES "^<nlohmann/")
        string(APPEND violations "  ${folder}/INCLUDE_RULES allows ${line}: the system's own code includes no host's headers\n")
      endif()
    elseif(IS_DIRECTORY "${ROOT}/${line}")
      list(APPEND allowed_folders "${line}")
      list(APPEND edges_${folder} "${line}")
      if(folder IN_LIST system_code AND NOT line IN_LIST system_code)
        string(APPEND violations "  ${folder}/INCLUDE_RULES allows ${line}/: the system's own code reaches hosts only through platform/\n")
      endif()
    else()
      string(APPEND violations "  ${folder}/INCLUDE_RULES names ${line}, which is neither a folder nor <header>\n")
    endif()
  endforeach()

  file(GLOB sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.in")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      get_filename_component(header_folder "${header}" DIRECTORY)
      set(ok FALSE)
      if(header_folder AND IS_DIRECTORY "${ROOT}/${header_folder}" AND EXISTS "${ROOT}/${header}")
        # One of ours: its folder must be named exactly.
        if(header_folder IN_LIST allowed_folders)
          set(ok TRUE)
        endif()
      elseif(line MATCHES "<" AND NOT header MATCHES "[./]")
        set(ok TRUE)  # the C++ standard library
      else()
        foreach(regex IN LISTS allowed_headers)
          if(header MATCHES "${regex}")
            set(ok TRUE)
          endif()
        endforeach()
      endif()
      if(NOT ok)
        string(APPEND violations "  ${relative}: ${line} (not allowed by ${folder}/INCLUDE_RULES)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The folders must form a one-way graph: take away, round by round, every
# folder that names no folder still left; what stays lies on a cycle.
set(left ${folders})
set(progress TRUE)
while(progress)
  set(progress FALSE)
  set(still "")
  foreach(folder IN LISTS left)
    set(blocked FALSE)
    foreach(target IN LISTS edges_${folder})
      if(target IN_LIST left AND NOT target STREQUAL folder)
        set(blocked TRUE)
      endif()
    endforeach()
    if(blocked)
      list(APPEND still "${folder}")
    else()
      set(progress TRUE)
    endif()
  endforeach()
  set(left ${still})
endwhile()
if(left)
  list(JOIN left ", " cycle)
  string(APPEND violations "  these folders' rules form a cycle or lead into one: ${cycle}\n")
endif()

if(violations)
  message(FATAL_ERROR "Includes outside the folders' rules:\n${violations}")
endif()
list(LENGTH folders count)
message(STATUS "Layering holds in ${count} folders")
