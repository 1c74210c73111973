# The real host's pieces beside the file system and the log: queues on
# threads and on the GLib main loop, and (with WebKit) the window, the web
# view, the automation interface and the launch.
add_library(softphone_thread_queue STATIC ${CMAKE_CURRENT_LIST_DIR}/thread_queue.cpp)
target_link_libraries(softphone_thread_queue PUBLIC softphone_platform Threads::Threads)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/glib ${CMAKE_CURRENT_BINARY_DIR}/glib)

# Pure parts of the launch and of the bundle's serving, testable without a display.
add_library(softphone_launch_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/launch/launch_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch/main_bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webkit/bundle_path.cpp
)
target_link_libraries(softphone_launch_config PUBLIC softphone_platform)

if(SOFTPHONE_WITH_WEBKIT)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/gtk ${CMAKE_CURRENT_BINARY_DIR}/gtk)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/webkit ${CMAKE_CURRENT_BINARY_DIR}/webkit)
  # The automation interface and the program need the simulation and the
  # recordings helper's log and file system.
  if(TARGET softphone_simulation AND TARGET softphone_posix_host)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/automation ${CMAKE_CURRENT_BINARY_DIR}/automation)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/launch ${CMAKE_CURRENT_BINARY_DIR}/launch)
  endif()
endif()
