// Zandrel's entry point: assembles the application shell in a fixed order and runs it.

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app_definition.h"
#include "app_state.h"
#include "dispatch.h"
#include "run_time.h"
#include "shell/app.h"
#include "shutdown.h"

namespace {

constexpr std::size_t definition_stack_bytes = 8 * 1024 * 1024;
// Blocks this large go straight to the system and back when freed. Left to itself the
// allocator raises its threshold after the first such free, and a flood of long lines read
// and forwarded by many threads then leaves each thread's arena holding freed records.
constexpr int own_mapping_bytes = 256 * 1024;

[[noreturn]] void fail_start(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(101);
}

// Builds the definition on its own named thread with an 8 MiB stack and waits for it.
zandrel::AppDefinition build_definition_on_own_thread() {
  struct Job {
    std::optional<zandrel::AppDefinition> definition;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, definition_stack_bytes) != 0 ||
      pthread_create(&thread, &attr,
                     [](void* data) -> void* {
                       auto* job = static_cast<Job*>(data);
                       pthread_setname_np(pthread_self(), "app-definition");
                       try {
                         if (std::getenv("ZANDREL_TEST_DEFINITION_FAILS")) throw std::runtime_error("test");
                         job->definition = zandrel::build_app_definition();
                       } catch (...) {
                         job->failed = true;
                       }
                       return nullptr;
                     },
                     &job) != 0)
    fail_start("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.failed || !job.definition) fail_start("the generated context panicked during creation");
  return std::move(*job.definition);
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;

  zandrel::shell::App* app = nullptr;
  zandrel::shell::AppBuilder builder;
  builder.folder_dialog();
  builder.opener();
  builder.updater();
  auto state = std::make_shared<zandrel::AppState>();
  builder.manage(state);
  const zandrel::ShellPaths paths{zandrel::shell::executable_dir(), zandrel::shell::resource_dir()};
  std::shared_ptr<zandrel::shell::Clipboard> clipboard = zandrel::shell::gtk_clipboard();
  builder.invoke_handler([&app, state, paths, clipboard](zandrel::shell::Call& call, zandrel::shell::WindowOps& window) {
    zandrel::CommandContext context{state,         &window, &app->events(), app->opener(), &zandrel::run_time(),
                                    &app->definition(), paths, clipboard.get(), app->updater()};
    return zandrel::dispatch_command(call, std::move(context));
  });
  builder.automation(automation);

  auto definition = build_definition_on_own_thread();
  auto built = builder.build(std::move(definition));
  if (!built) {
    std::string message = "error while building the app: " + built.error();
    fail_start(message.c_str());
  }
  app = built->get();
  const int code = app->run(zandrel::on_run_event);
  std::fflush(nullptr);
  std::_Exit(code);
}
