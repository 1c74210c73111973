# Every system library the tree builds against, looked up once, here; the
# folders link the imported targets by these names.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET GLOBAL libsystemd)
# JavaScriptCore alone, without a web view: the display-less demo page and the
# tests that run scripts in a real engine.
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET GLOBAL javascriptcoregtk-6.0)
if(SOFTPHONE_WITH_WEBKIT)
  pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET GLOBAL gtk4)
  # Window placement and screenshots on our own X server.
  pkg_check_modules(GTK4_X11 REQUIRED IMPORTED_TARGET GLOBAL gtk4-x11 x11)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET GLOBAL webkitgtk-6.0)
endif()
