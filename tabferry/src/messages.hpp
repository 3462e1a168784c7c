#pragma once
// The messages the bridge composes itself: {"payload":{...},"type":"...","v":1}, compact,
// keys of every object in byte order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_list.hpp"

namespace tabferry {

std::string presence_status(std::string_view browser, std::string_view connection_id,
                            std::uint64_t timestamp_ms);
std::string browser_name_answer(std::string_view browser);
// `created` holds the creation times (Unix ms) of the listed windows the monitor saw.
std::string windows_list_answer(std::string_view connection_id,
                                const std::map<std::int64_t, std::uint64_t>& created,
                                const std::vector<BrowserWindow>& windows);

// Reports of an endpoint's or debug client's control and binary frames. `kind` is
// "ping", "pong" or "binary" (the latter as "debug.binary").
std::string debug_bytes(std::string_view kind, std::size_t bytes);
std::string debug_close(std::optional<std::uint16_t> code, std::string_view reason);
// An endpoint's binary frame, reported to the debug clients in its fixed key order.
std::string error_binary(std::size_t bytes);

}  // namespace tabferry
