# Every system library the tree builds against, looked up once, here; the
# folders link the imported targets by these names.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
# GObject alone: owning its objects (linux_host/gobject).
pkg_check_modules(GOBJECT REQUIRED IMPORTED_TARGET GLOBAL gobject-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET GLOBAL libsystemd)
# JavaScriptCore alone, without a web view: the display-less demo page and the
# tests that run scripts in a real engine.
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET GLOBAL javascriptcoregtk-4.1)
if(SOFTPHONE_WITH_WEBKIT)
  # GTK 3 with WebKit2GTK 4.1: the flavour Debian builds with WebDriver input
  # (linux_host/toolkit/toolkit.h says what moving on would take).
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
  # Window placement and screenshots on our own X server.
  pkg_check_modules(GTK_X11 REQUIRED IMPORTED_TARGET GLOBAL gtk+-x11-3.0 x11)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
  # softphone-driver's WebDriver endpoint and its relay to the private drivers.
  pkg_check_modules(LIBSOUP REQUIRED IMPORTED_TARGET GLOBAL libsoup-3.0)
  # GTK 4 + WebKitGTK 6.0 only for the start-up benchmark's reference program.
  pkg_check_modules(BARE_GTK4 IMPORTED_TARGET GLOBAL gtk4 webkitgtk-6.0)
endif()
