#pragma once
// The `tunedock` URL scheme of the web views: the embedded page, served to the program's
// own origin only.

#include <webkit2/webkit2.h>

namespace tunedock::shell::gtk {

// Registers the scheme in `context`, secure and CORS-enabled.
void register_page_scheme(WebKitWebContext* context);

}  // namespace tunedock::shell::gtk
