/*
 * Runs the two halves of an application update. The check puts the release it found into the
 * pending slot, and a later install takes it from there, so an install without an earlier find is
 * refused. Both flows get their settings and their links to the application from an UpdateEnv,
 * which update_env fills for a real call. Network and installer work goes through env.blocking,
 * and the coroutine goes on when the job is done. An install downloads first, then awaits the
 * shutdown, and only then starts the installer.
 */
#include "commands/update.h"

#include <cstdlib>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "config.h"
#include "shell/app.h"
#include "shutdown.h"
#include "text.h"
#include "update/bundle.h"

namespace zandrel {

std::optional<std::string> update_disabled_reason(const std::optional<std::string>& no_update_value,
                                                  const std::optional<std::string>& installer_type) {
  std::optional<std::string_view> value;
  if (no_update_value && !no_update_value->empty() && lossy_utf8(*no_update_value) == *no_update_value)
    value = *no_update_value;
  // The variable is tested first, so a program that is both switched off and not bundled reports
  // "env".
  if (env_flag(value)) return "env";
  if (!installer_type) return "not_bundled";
  return std::nullopt;
}

std::optional<std::string> update_disabled_reason(const std::optional<std::filesystem::path>& install_dir) {
  std::optional<std::string> value;
  if (const char* v = std::getenv("ZANDREL_NO_UPDATE")) value = v;
  // An unknown install folder counts as having no installer type, which gives "not_bundled" unless
  // the variable is on.
  return update_disabled_reason(value, install_dir ? update::installer_type(*install_dir) : std::nullopt);
}

nlohmann::ordered_json update_status(std::string_view status, std::string_view current,
                                     const update::UpdateRecord* offered,
                                     const std::optional<std::string>& reason) {
  auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
  };
  std::optional<std::string> version, notes, date;
  if (offered) {
    const auto& r = offered->release;
    version = r.version;
    // Notes made of nothing but white space are answered as null; other notes keep their
    // surrounding blanks.
    if (r.notes && !trim_unicode_space(*r.notes).empty()) notes = r.notes;
    if (r.pub_date) date = update::release_date(*r.pub_date);
  }
  nlohmann::ordered_json out;
  // ordered_json keeps the order of insertion, so these assignments fix the order of the keys.
  // Absent values are written as null, not left out.
  out["status"] = status;
  out["current"] = current;
  out["version"] = text_or_null(version);
  out["notes"] = text_or_null(notes);
  out["date"] = text_or_null(date);
  out["reason"] = text_or_null(reason);
  return out;
}

boost::asio::awaitable<UpdateAnswer> run_update_check(UpdateEnv env) {
  if (auto reason = update_disabled_reason(env.install_dir))
    co_return update_status("disabled", env.current_version, nullptr, reason);
  auto updater = update::build_updater(env.settings, env.current_version, env.timeout);
  if (!updater) co_return std::unexpected(updater.error());
  std::expected<std::optional<update::UpdateRecord>, std::string> found;
  // The job may capture locals by reference because this frame stays suspended until the job has
  // ended. `found` is read only after that.
  co_await env.blocking([&] { found = update::check(*updater); });
  if (!found) co_return std::unexpected(found.error());
  std::shared_ptr<PendingUpdate> pending;
  if (*found) pending = std::make_shared<PendingUpdate>(PendingUpdate{**found});
  {
    // The slot is overwritten even when nothing was found, so an older offer cannot be installed
    // after a "none" answer. A check that failed has returned above and leaves the earlier offer
    // in place.
    auto slot = co_await env.pending->lock();
    *slot = pending;
  }
  if (!pending) co_return update_status("none", env.current_version, nullptr, std::nullopt);
  co_return update_status("available", env.current_version, &pending->record, std::nullopt);
}

boost::asio::awaitable<UpdateAnswer> run_update_install(UpdateEnv env) {
  if (auto reason = update_disabled_reason(env.install_dir))
    co_return std::unexpected("updates are turned off (" + *reason + ")");
  std::shared_ptr<PendingUpdate> pending;
  {
    auto slot = co_await env.pending->lock();
    // Copying the pointer keeps the record alive through the awaits below even if a check replaces
    // the slot meanwhile. Because the slot is not emptied, a failed install can be tried again
    // without a new check.
    pending = *slot;  // the record stays in the slot
  }
  if (!pending) co_return std::unexpected("no update has been found yet");
  const update::UpdateRecord& record = pending->record;
  // The record's own settings, so a check during the download cannot change them.
  auto updater = update::build_updater(record.settings, env.current_version, env.timeout);
  if (!updater) co_return std::unexpected(updater.error());

  update::ProgressCounter counter;
  std::expected<std::vector<std::uint8_t>, std::string> package;
  co_await env.blocking([&] {
    package = update::download(*updater, record, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
      // Called from inside the blocking job, so emit_progress must cope with running off the
      // coroutine's own thread. A chunk for which the counter returns nothing sends no event.
      if (auto event = counter.on_chunk(length, total)) env.emit_progress(*event);
    });
  });
  if (!package) co_return std::unexpected(package.error());
  env.emit_progress(update::installing_progress(counter.received()));

  // A failed download has already returned, so the application is shut down only once the whole
  // package is in memory.
  co_await env.shutdown();

  if (!env.install_dir) co_return std::unexpected("the install folder of this program is unknown");
  std::expected<void, std::string> installed;
  co_await env.blocking([&] {
    installed = update::install(*updater, record, *package, *env.install_dir, env.end_process);
  });
  if (!installed) co_return std::unexpected(installed.error());
  co_return nullptr;  // reached only when end_process returns, as in tests
}

void emit_update_progress(shell::EventSink* events, const update::UpdateProgress& progress) {
  if (!events) return;
  // Progress is only informative: an exception from the sink would otherwise travel through the
  // download callback into the blocking job.
  try {
    events->emit("update-progress", update::progress_json(progress));
  } catch (...) {
  }
}

namespace {

// Resumes on the caller's executor once `job` has run on the blocking pool. The job stays
// in this frame, which lives until then. (Kept free of by-value callables in coroutine
// parameters of lambdas, which g++ 12 destroys twice.)
boost::asio::awaitable<void> on_blocking_pool(RunTime* run_time, std::function<void()> job) {
  auto executor = co_await boost::asio::this_coro::executor;
  // The completion handler is move-only, so it is put behind a shared_ptr to keep both lambdas
  // copyable. The pool thread does not resume the coroutine itself but posts the handler to the
  // caller's executor. `job` can be captured by reference because the frame that owns it is
  // suspended until then.
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [run_time, executor, &job](auto handler) {
        auto done = std::make_shared<decltype(handler)>(std::move(handler));
        run_time->spawn_blocking([executor, &job, done] {
          job();
          boost::asio::post(executor, [done] { std::move(*done)(); });
        });
      },
      boost::asio::use_awaitable);
}

}  // namespace

// timeout and end_process keep their UpdateEnv defaults, so a real install ends in std::_Exit.
// That runs no destructors or exit handlers, so whatever must end in order has to be done by the
// shutdown step. `pending` points into the application state and does not own it, so the state
// must outlive the flow.
UpdateEnv update_env(const CommandContext& context) {
  UpdateEnv env;
  env.pending = &context.state->pending_update;
  if (context.updater) env.settings = context.updater->settings();
  env.current_version = std::string(context.definition->identity.version);
  env.install_dir = context.paths.exe_dir;
  env.blocking = [run_time = context.run_time](std::function<void()> job) {
    return on_blocking_pool(run_time, std::move(job));
  };
  env.emit_progress = [events = context.events](const update::UpdateProgress& p) { emit_update_progress(events, p); };
  env.shutdown = [state = context.state] { return shutdown(state); };
  return env;
}

boost::asio::awaitable<CommandResult> update_check(Args, CommandContext context) {
  if (!context.updater) co_return std::unexpected("the updater is not available");
  co_return co_await run_update_check(update_env(context));
}

boost::asio::awaitable<CommandResult> update_install(Args, CommandContext context) {
  if (!context.updater) co_return std::unexpected("the updater is not available");
  co_return co_await run_update_install(update_env(context));
}

}  // namespace zandrel
