#pragma once
// The application's one managed state: four slots, each behind its own FIFO async lock.
// No operation holds two slot locks at once; a slot lock comes before a process's input lock.

#include <map>
#include <memory>
#include <string>

#include "runtime.h"

namespace zandrel {

struct AgentProcess;  // a running CLI child; releasing the last reference kills it
class PreviewServer;  // the loopback preview server; dropping it stops the server
struct PendingUpdate;  // what the last update check found

struct AppState {
  AsyncLocked<std::shared_ptr<AgentProcess>> login_process;
  AsyncLocked<std::shared_ptr<PreviewServer>> preview_server;
  AsyncLocked<std::shared_ptr<PendingUpdate>> pending_update;
  AsyncLocked<std::map<std::string, std::shared_ptr<AgentProcess>>> agents;
};

}  // namespace zandrel
