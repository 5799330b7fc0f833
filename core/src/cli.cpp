/*
 * Finds the CLI script and the runtime for it, and builds command lines as plain data; no process
 * is started here. locate_cli yields the CliLocation that the invocation builders take. The agent,
 * memory and byok builders first check their words against the fixed lists below, then hand over
 * to cli_invocation, which assembles the arguments and environment. Refusals come back as CliError
 * values, and text() turns them into a message.
 */
#include "cli.h"

#include <algorithm>

#include "json_rules.h"
#include "text.h"

namespace zandrel {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> languages{"en", "tr", "de", "es", "fr", "pt-BR"};
constexpr std::array<std::string_view, 3> permission_modes{"ask", "accept-edits", "auto"};
constexpr std::array<std::string_view, 8> memory_verbs{
    "add", "list", "clear", "update", "remove", "import", "settings", "delete_workspace"};
constexpr std::array<std::string_view, 2> byok_verbs{"key", "remove"};
constexpr std::array<std::string_view, 3> providers{"opencode", "opencode-go", "openrouter"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// The error_code overload makes a missing or unreadable path false instead of an exception.
// Symbolic links are followed.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// An override that is set but empty counts as not set, so locate_cli moves on to its next choice.
bool non_empty(const std::optional<fs::path>& path) { return path && !path->empty(); }

}  // namespace

bool is_supported_language(std::string_view language) { return listed(languages, language); }
bool is_permission_mode(std::string_view mode) { return listed(permission_modes, mode); }

CliError CliError::not_found(std::vector<fs::path> tried) {
  return CliError{Kind::NotFound, std::move(tried), {}, {}};
}

CliError CliError::unsupported(std::string what, std::string value) {
  return CliError{Kind::Unsupported, {}, std::move(what), std::move(value)};
}

// When there was no candidate at all, tried is empty and the message ends in "(looked in: )".
std::string CliError::text() const {
  if (kind == Kind::Unsupported) return "unsupported " + what + ": " + value;
  std::string joined;
  for (const auto& path : tried) {
    if (!joined.empty()) joined += ", ";
    joined += lossy_utf8(path.native());
  }
  return "the Zandrel CLI was not found (looked in: " + joined + ")";
}

// A non-empty override decides alone: if it is not a file the search fails, without falling back
// to the resource directory. So tried holds at most one path.
std::expected<CliLocation, CliError> locate_cli(const CliSearch& search) {
  std::optional<fs::path> candidate;
  if (non_empty(search.cli_override))
    candidate = *search.cli_override;
  else if (search.resource_dir)
    candidate = *search.resource_dir / "cli" / "dist" / "bin.js";

  std::vector<fs::path> tried;
  if (candidate) tried.push_back(*candidate);
  if (!candidate || !is_file(*candidate)) return std::unexpected(CliError::not_found(tried));

  // Only the bundled runtime is tested for existence. An override is returned as given, and the
  // bare name is left to the search path.
  fs::path runtime;
  if (non_empty(search.runtime_override))
    runtime = *search.runtime_override;
  else if (search.exe_dir && is_file(*search.exe_dir / bundled_runtime_name))
    runtime = *search.exe_dir / bundled_runtime_name;
  else
    runtime = fs::path(path_runtime_name);

  return CliLocation{simplify_verbatim_path(runtime), simplify_verbatim_path(*candidate)};
}

// Each word becomes one argument of its own, with no quoting or splitting, so a JSON payload with
// spaces stays whole.
CliInvocation cli_invocation(const CliLocation& location, std::span<const std::string_view> words,
                             std::optional<fs::path> cwd, std::optional<std::string_view> language) {
  CliInvocation invocation;
  invocation.program = location.runtime;
  invocation.args.push_back(lossy_utf8(location.script.native()));
  for (auto word : words) invocation.args.emplace_back(word);
  // An unsupported language is dropped without an error; the run then keeps whatever ZANDREL_LANG
  // it inherits.
  if (language && is_supported_language(*language))
    invocation.env.emplace_back("ZANDREL_LANG", std::string(*language));
  invocation.cwd = std::move(cwd);
  return invocation;
}

std::expected<CliInvocation, CliError> agent_invocation(const CliLocation& location,
                                                        const fs::path& project,
                                                        std::string_view mode,
                                                        std::optional<std::string_view> language) {
  if (!is_permission_mode(mode))
    return std::unexpected(CliError::unsupported("permission mode", std::string(mode)));
  // The array only views mode; cli_invocation copies each word into a string before this function
  // returns.
  const std::array<std::string_view, 4> words{"--mode", "rpc", "--permission-mode", mode};
  auto invocation = cli_invocation(location, words, project, language);
  invocation.env.emplace_back("ZANDREL_DESKTOP", "1");
  return invocation;
}

std::expected<CliInvocation, CliError> memory_invocation(const CliLocation& location,
                                                         std::string_view verb,
                                                         std::string_view payload) {
  if (!listed(memory_verbs, verb))
    return std::unexpected(CliError::unsupported("memory command", std::string(verb)));
  // The size is tested first, so an oversized payload is never parsed: 65536 bytes may pass, 65537
  // may not.
  bool reasonable = payload.size() <= max_memory_payload_bytes;
  if (reasonable) {
    auto value = parse_json_value(payload);
    reasonable = value && value->is_object();
  }
  // The error carries a fixed phrase in place of the payload, so the payload's content does not
  // reach the message.
  if (!reasonable)
    return std::unexpected(
        CliError::unsupported("memory payload", "not a JSON object of reasonable size"));
  const std::array<std::string_view, 5> words{"memory", verb, "--json", "--payload", payload};
  return cli_invocation(location, words, std::nullopt, std::nullopt);
}

// The verb is checked before the provider, so if both are unknown the error names the verb.
// "status" is not accepted here; its words are a constant in the header.
std::expected<CliInvocation, CliError> byok_invocation(const CliLocation& location,
                                                       std::string_view verb,
                                                       std::string_view provider,
                                                       std::optional<std::string_view> language) {
  if (!listed(byok_verbs, verb))
    return std::unexpected(CliError::unsupported("byok command", std::string(verb)));
  if (!listed(providers, provider))
    return std::unexpected(CliError::unsupported("provider", std::string(provider)));
  const std::array<std::string_view, 4> words{"byok", verb, provider, "--json"};
  return cli_invocation(location, words, std::nullopt, language);
}

// For example, "\\?\C:\app\bin.js" becomes "C:\app\bin.js" and "\\?\UNC\srv\share" becomes
// "\\srv\share"; other paths come back unchanged. Binding native() to a std::string needs a
// platform whose paths are made of char.
fs::path simplify_verbatim_path(const fs::path& path) {
  const std::string& text = path.native();
  if (!text.starts_with("\\\\?\\")) return path;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  // The length test comes first because indexes 4 to 7 are read next. "UNC" matches in any letter
  // case.
  if (text.size() >= 8 && upper(text[4]) == 'U' && upper(text[5]) == 'N' &&
      upper(text[6]) == 'C' && text[7] == '\\')
    return fs::path("\\\\" + text.substr(8));
  return fs::path(text.substr(4));
}

}  // namespace zandrel
