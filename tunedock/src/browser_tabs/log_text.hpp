#pragma once
// The log-safe text helpers, shared with the page bridge, live in common.

#include "velmora/log_text.hpp"

namespace tunedock::browser_tabs {

using velmora::log_safe;
using velmora::log_safe_cut;
using velmora::log_safe_excerpt;
using velmora::log_safe_url;

}  // namespace tunedock::browser_tabs
