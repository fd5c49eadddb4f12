#pragma once

#include "web/http_types.h"

#include <string>

namespace bina::web {

// The panel's pages, scripts and styles (built into bina-board) by their path ("/app.js"), and
// Chart.js from Debian's libjs-chart.js as "/chart.min.js". 404 for anything else.
HttpReply staticFile(const std::string& path);

}  // namespace bina::web
