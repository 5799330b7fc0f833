#pragma once
// The webview application shell: a builder that takes the facilities, the managed state and
// the command handler, and an application that runs the GTK event loop on the main thread and
// reports run events to a callback.

#include <any>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_definition.h"
#include "shell/shell.h"
#include "update/updater.h"

namespace zandrel::shell {

// page_lost: the page's web process ended unasked; the page is loaded again, afresh.
enum class RunEventKind { ready, exit_requested, window_event, webview_event, page_lost, exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;  // exit
};

class App;
using RunCallback = std::function<void(App&, const RunEvent&)>;
// Answers or takes over the call and returns true, or returns false for an unknown command.
using InvokeHandler = std::function<bool(Call&, WindowOps&)>;

// The updater facility: the definition's updater settings with the build's CA bundle, which
// the update commands build their updater from (desktop/src/update/).
class Updater {
 public:
  explicit Updater(const UpdaterSettings& settings);
  explicit Updater(update::UpdaterSettings settings) : settings_(std::move(settings)) {}
  const update::UpdaterSettings& settings() const { return settings_; }

 private:
  update::UpdaterSettings settings_;
};

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop until the main window has closed; answers the loop's exit code.
  virtual int run(RunCallback callback) = 0;
  virtual const AppDefinition& definition() const = 0;
  virtual EventSink& events() = 0;
  virtual Opener* opener() = 0;    // null unless registered
  virtual Updater* updater() = 0;  // null unless registered

  template <class T>
  std::shared_ptr<T> state() const {
    return std::any_cast<std::shared_ptr<T>>(state_);
  }

 protected:
  std::any state_;
  friend class AppBuilder;
};

class AppBuilder {
 public:
  AppBuilder& folder_dialog() { dialog_ = true; return *this; }
  AppBuilder& opener() { opener_ = true; return *this; }
  AppBuilder& updater() { updater_ = true; return *this; }
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) { state_ = std::move(state); return *this; }
  AppBuilder& invoke_handler(InvokeHandler handler) { handler_ = std::move(handler); return *this; }
  // Lets WebKitWebDriver drive the window (the `--automation` argument).
  AppBuilder& automation(bool on) { automation_ = on; return *this; }

  std::expected<std::unique_ptr<App>, std::string> build(AppDefinition definition);

 private:
  bool dialog_ = false, opener_ = false, updater_ = false, automation_ = false;
  std::any state_;
  InvokeHandler handler_;
};

// The opener over GIO's default handlers.
std::unique_ptr<Opener> gio_opener();

// The folder of the running program file; the app's resources live there too.
std::optional<std::filesystem::path> executable_dir();
std::optional<std::filesystem::path> resource_dir();

}  // namespace zandrel::shell
