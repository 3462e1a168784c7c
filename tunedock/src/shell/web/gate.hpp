#pragma once
// What a page may ask of the program over the bridge, decided on the host's side. The
// page gets exactly what it uses: the program's sixteen commands, listening to events
// and stopping a listener, and whether the program starts at sign-in. Everything else
// (emitting events, windows, menus, trays, images, paths, the start entry itself, log
// records) is refused. Only the program's own page, served from its own origin, is
// answered at all.

#include <string>
#include <string_view>

#include "shell/page_commands.hpp"

namespace tunedock::shell::web {

// The origin every page of the program is served from.
inline constexpr std::string_view kScheme = "tunedock";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kOrigin = "tunedock://localhost";

// The declaration of the call a page asks for by `cmd` (exact, byte for byte), which also
// says who runs it; null when a page may not make it. The page bridge carries what it
// gives with the call, so that nothing after it looks the name up again.
const PageCommand* gate(std::string_view cmd);

// "Command NAME not allowed", the name with control characters escaped.
std::string refusal_text(std::string_view cmd);

// True when `uri` lies in the program's own origin: the scheme and host above, no port,
// no user info.
bool is_embedded_origin(std::string_view uri);

}  // namespace tunedock::shell::web
