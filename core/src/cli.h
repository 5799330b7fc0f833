#pragma once
// Where the agent CLI is, and the command line of every kind of CLI run.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel {

struct CliSearch {
  std::optional<std::filesystem::path> cli_override;      // ZANDREL_CLI
  std::optional<std::filesystem::path> runtime_override;  // ZANDREL_NODE
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> resource_dir;
};

struct CliLocation {
  std::filesystem::path runtime;
  std::filesystem::path script;
};

struct CliInvocation {
  std::filesystem::path program;  // always the runtime
  std::vector<std::string> args;  // the entry script, then the CLI words
  std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
  std::optional<std::filesystem::path> cwd;
};

struct CliError {
  enum class Kind { NotFound, Unsupported };
  Kind kind;
  std::vector<std::filesystem::path> tried;  // NotFound
  std::string what;                          // Unsupported
  std::string value;                         // Unsupported

  static CliError not_found(std::vector<std::filesystem::path> tried);
  static CliError unsupported(std::string what, std::string value);
  std::string text() const;
};

inline constexpr std::array<std::string_view, 2> LOGIN_WORDS{"login", "--json"};
inline constexpr std::array<std::string_view, 2> USAGE_WORDS{"usage", "--json"};
inline constexpr std::array<std::string_view, 3> BYOK_STATUS_WORDS{"byok", "status", "--json"};
inline constexpr std::array<std::string_view, 1> LOGOUT_WORDS{"logout"};

// The runtime beside the executable, else this name on the search path.
inline constexpr std::string_view bundled_runtime_name = "zandrel-node";
inline constexpr std::string_view path_runtime_name = "node";

// Memory payloads larger than this are refused.
inline constexpr std::size_t max_memory_payload_bytes = 65536;

std::expected<CliLocation, CliError> locate_cli(const CliSearch& search);

CliInvocation cli_invocation(const CliLocation& location, std::span<const std::string_view> words,
                             std::optional<std::filesystem::path> cwd,
                             std::optional<std::string_view> language);

std::expected<CliInvocation, CliError> agent_invocation(const CliLocation& location,
                                                        const std::filesystem::path& project,
                                                        std::string_view mode,
                                                        std::optional<std::string_view> language);

std::expected<CliInvocation, CliError> memory_invocation(const CliLocation& location,
                                                         std::string_view verb,
                                                         std::string_view payload);

std::expected<CliInvocation, CliError> byok_invocation(const CliLocation& location,
                                                       std::string_view verb,
                                                       std::string_view provider,
                                                       std::optional<std::string_view> language);

// Drops the "\\?\" prefix of an extended-length path ("\\?\UNC\" becomes "\\").
std::filesystem::path simplify_verbatim_path(const std::filesystem::path& path);

// The languages the CLI is told about, and the permission modes an agent accepts.
bool is_supported_language(std::string_view language);
bool is_permission_mode(std::string_view mode);

}  // namespace zandrel
