/*
 * Answers with a loopback link to a project file, reusing the running server while the root stays
 * the same. The slot stays locked from the root comparison until the port is read, so a concurrent
 * call cannot swap the server in between.
 */
#include "commands/preview_commands.h"

#include "preview.h"
#include "text.h"

namespace zandrel {

boost::asio::awaitable<CommandResult> preview_file(Args args, CommandContext context) {
  const std::string path = args.text("path");
  const std::optional<std::string> cwd = args.optional_text("cwd");
  auto target = preview_target(path, cwd);
  if (!target) co_return std::unexpected(target.error());

  auto slot = co_await context.state->preview_server.lock();
  std::shared_ptr<PreviewServer>& server = *slot;
  if (!server || server->root() != target->root) {
    server.reset();  // the previous root's addresses stop answering here
    auto started = start_preview_server(target->root);
    // A failed start leaves the slot empty, so the next call tries again.
    if (!started) co_return std::unexpected("could not start the preview server: " + started.error());
    server = std::make_shared<PreviewServer>(std::move(*started));
  }
  nlohmann::ordered_json link;
  link["url"] = "http://127.0.0.1:" + std::to_string(server->port()) + target->url_path;
  link["path"] = lossy_utf8(target->file.native());
  co_return link;
}

}  // namespace zandrel
