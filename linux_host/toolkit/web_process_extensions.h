#pragma once

// Loading the host's own extension into every web process of a context.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>

namespace linux_host::toolkit {

// Each web process of `context` loads the extensions in `directory` before
// its first page, handing them the two numbers as "(uu)"; WebKit binds the
// directory into the sandbox (WebKitGTK 6.0 names the two calls
// ..._web_process_extensions_...). Before the context's first view.
inline void loadWebProcessExtensions(WebKitWebContext* context, const std::filesystem::path& directory,
                                     std::uint32_t first, std::uint32_t second) {
    webkit_web_context_set_web_extensions_directory(context, directory.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new("(uu)", first, second));
}

}  // namespace linux_host::toolkit
