#pragma once
// The preview module: request rules, the loopback server and preview targets.

#include "preview_rules.h"
#include "preview_server.h"
#include "preview_target.h"
