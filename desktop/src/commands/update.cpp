#include "commands/update.h"

#include <cstdlib>

#include "config.h"
#include "text.h"
#include "update/bundle.h"

namespace zandrel {

std::optional<std::string> update_disabled_reason(const std::optional<std::string>& no_update_value,
                                                  const std::optional<std::string>& installer_type) {
  std::optional<std::string_view> value;
  if (no_update_value && !no_update_value->empty() && lossy_utf8(*no_update_value) == *no_update_value)
    value = *no_update_value;
  if (env_flag(value)) return "env";
  if (!installer_type) return "not_bundled";
  return std::nullopt;
}

std::optional<std::string> update_disabled_reason(const std::optional<std::filesystem::path>& install_dir) {
  std::optional<std::string> value;
  if (const char* v = std::getenv("ZANDREL_NO_UPDATE")) value = v;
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
    if (r.notes && !trim_unicode_space(*r.notes).empty()) notes = r.notes;
    if (r.pub_date) date = update::release_date(*r.pub_date);
  }
  nlohmann::ordered_json out;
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
  co_await env.blocking([&] { found = update::check(*updater); });
  if (!found) co_return std::unexpected(found.error());
  std::shared_ptr<PendingUpdate> pending;
  if (*found) pending = std::make_shared<PendingUpdate>(PendingUpdate{**found});
  {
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
      if (auto event = counter.on_chunk(length, total)) env.emit_progress(*event);
    });
  });
  if (!package) co_return std::unexpected(package.error());
  env.emit_progress(update::installing_progress(counter.received()));

  co_await env.shutdown();

  if (!env.install_dir) co_return std::unexpected("the install folder of this program is unknown");
  std::expected<void, std::string> installed;
  co_await env.blocking([&] {
    installed = update::install(*updater, record, *package, *env.install_dir, env.end_process);
  });
  if (!installed) co_return std::unexpected(installed.error());
  co_return nullptr;  // reached only when end_process returns, as in tests
}

}  // namespace zandrel
