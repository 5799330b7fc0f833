#pragma once
// What the last update check found: the record in AppState's `pending_update` slot.

#include "update/updater.h"

namespace zandrel {

struct PendingUpdate {
  update::UpdateRecord record;
};

}  // namespace zandrel
