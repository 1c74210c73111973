#pragma once

// The function WebKit calls in a web process extension it loads, with the
// data the UI process gave it: WebKit2GTK 4.1's name for it (WebKitGTK 6.0
// calls it webkit_web_process_extension_initialize_with_user_data). Plain
// C, so that an extension needs none of WebKit's headers.
#define SOFTPHONE_WEB_PROCESS_EXTENSION_ENTRY webkit_web_extension_initialize_with_user_data

typedef struct _WebKitWebExtension SoftphoneWebProcessExtension;
typedef struct _GVariant GVariant;
