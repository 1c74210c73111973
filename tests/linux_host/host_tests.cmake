# Tests of the real host's queues. The GLib queue's tests carry the label
# "host": they need GLib's main loop and stay out of ThreadSanitizer runs.
softphone_add_test(NAME thread_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_queue_test.cpp
  LIBS softphone_thread_queue)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
softphone_add_test(NAME glib_main_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glib/glib_main_queue_test.cpp
  LIBS softphone_glib_main_queue PkgConfig::GLIB
  LABELS host)

softphone_add_test(NAME launch_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_config_test.cpp
  LIBS softphone_launch_config)
