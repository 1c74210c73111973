# The real host's pieces beside the file system and the log: queues on
# threads and on the GLib main loop, and (with WebKit) the window and the web view.
add_library(softphone_thread_queue STATIC ${CMAKE_CURRENT_LIST_DIR}/thread_queue.cpp)
target_link_libraries(softphone_thread_queue PUBLIC softphone_platform Threads::Threads)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/glib ${CMAKE_CURRENT_BINARY_DIR}/glib)
