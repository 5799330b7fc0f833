/*
 * Turns one page call into one run of the agent CLI and that run's outcome into one answer.
 * plan_run decodes the arguments and builds the command line, run_cli_once runs it under the
 * caller's deadline, and one_shot_answer picks the reply. A key meant for the child stays in the
 * plan until the end, so that it can be struck from an error text. Sign-out leaves this path right
 * after the run and asks only whether the run itself succeeded.
 */
#include "one_shot.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app_info.h"
#include "cli.h"

namespace zandrel {

namespace {

inline constexpr std::string_view redacted_text = "***";

// What one run needs: its command line and its standard-input line.
struct OneShotRun {
  CliInvocation invocation;
  std::optional<std::string> input;
  std::string secret;  // kept out of every error text
};

std::expected<OneShotRun, std::string> plan_run(OneShotCommand command, const Args& args, const ShellPaths& paths) {
  // Arguments first: a call that cannot be decoded does nothing.
  std::optional<std::string> language, verb, payload, provider, key;
  // The second switch dereferences verb, payload and provider without a test, relying on this one
  // having set them for the same command. Change the two together.
  switch (command) {
    case OneShotCommand::usage:
    case OneShotCommand::byok_status:
    case OneShotCommand::sign_out:
      language = args.optional_text("language");
      break;
    case OneShotCommand::memory:
      verb = args.text("verb");
      payload = args.text("payload");
      break;
    case OneShotCommand::byok_provider:
      verb = args.text("verb");
      provider = args.text("provider");
      key = args.optional_text("key");
      language = args.optional_text("language");
      break;
  }

  auto location = locate_app_cli(paths);
  if (!location) return std::unexpected(location.error());
  OneShotRun run;
  switch (command) {
    case OneShotCommand::usage:
      run.invocation = cli_invocation(*location, USAGE_WORDS, std::nullopt, language);
      break;
    case OneShotCommand::byok_status:
      run.invocation = cli_invocation(*location, BYOK_STATUS_WORDS, std::nullopt, language);
      break;
    case OneShotCommand::sign_out:
      run.invocation = cli_invocation(*location, LOGOUT_WORDS, std::nullopt, language);
      break;
    case OneShotCommand::memory: {
      // Memory runs never get the CLI's language.
      auto invocation = memory_invocation(*location, *verb, *payload);
      if (!invocation) return std::unexpected(invocation.error().text());
      run.invocation = std::move(*invocation);
      break;
    }
    case OneShotCommand::byok_provider: {
      auto invocation = byok_invocation(*location, *verb, *provider, language);
      if (!invocation) return std::unexpected(invocation.error().text());
      run.invocation = std::move(*invocation);
      if (*verb == "key") {
        // A verb or provider that byok_invocation refuses is reported before a missing key. For
        // verbs other than "key", a key that was passed is ignored and the child gets no input
        // line.
        if (!key) return std::unexpected(std::string(no_key_text));
        // The key travels only on the child's standard input.
        nlohmann::json line = {{"key", *key}};
        // dump() without an indent writes one line and escapes quotes and line breaks, so the key
        // a"b is sent as {"key":"a\"b"}. The secret below is the raw key, without that escaping.
        run.input = line.dump();
        run.secret = std::move(*key);
      }
      break;
    }
  }
  return run;
}

}  // namespace

std::chrono::seconds one_shot_deadline(OneShotCommand command) {
  switch (command) {
    case OneShotCommand::usage: return usage_deadline;
    case OneShotCommand::memory: return memory_deadline;
    case OneShotCommand::byok_status:
    case OneShotCommand::byok_provider: return byok_deadline;
    case OneShotCommand::sign_out: return sign_out_deadline;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return byok_deadline;
}

CommandResult one_shot_answer(const std::expected<CliOutput, ProcessError>& run) {
  if (!run) return std::unexpected(run.error().message);
  if (!run->lines.empty()) return nlohmann::ordered_json(run->lines.front());
  if (!run->exit.stderr_text.empty()) return std::unexpected(run->exit.stderr_text);
  return std::unexpected(std::string(no_answer_text));
}

std::string redact(std::string text, std::string_view secret) {
  // An empty secret matches at every position, so the loop below would insert stars without end.
  if (secret.empty()) return text;
  // The search resumes behind the inserted stars, so a secret made of stars cannot match its own
  // replacement. With the secret "*", "a*b" becomes "a***b" and the next search starts at 4, on
  // the "b".
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + redacted_text.size())) {
    text.replace(at, secret.size(), redacted_text);
  }
  return text;
}

boost::asio::awaitable<CommandResult> run_one_shot(OneShotCommand command, Args args, CommandContext context,
                                                   SteadyClock::duration deadline) {
  auto run = plan_run(command, args, context.paths);
  if (!run) co_return std::unexpected(run.error());
  // The answer is the first JSON line; whatever the CLI prints after it is not kept.
  auto output = co_await run_cli_once(std::move(run->invocation), std::move(run->input), deadline, 1);
  if (command == OneShotCommand::sign_out) {
    // Whatever the CLI printed and whatever its exit code: the session is gone locally.
    if (!output) co_return std::unexpected(output.error().message);
    co_return nullptr;
  }
  auto answer = one_shot_answer(output);
  // Only the invocation and the input were moved out of the plan, so its secret is still intact
  // here. For commands without a key it is empty and the text passes unchanged.
  if (!answer) co_return std::unexpected(redact(std::move(answer.error()), run->secret));
  co_return answer;
}

}  // namespace zandrel
