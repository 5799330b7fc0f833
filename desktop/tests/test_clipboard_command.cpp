// clipboard_image with a clipboard that answers what the test puts there, and, under a
// display, with GTK's real clipboard.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sodium.h>

#include "commands/clipboard_commands.h"
#include "support/fake_shell.h"

using namespace zandrel;
using zandrel::testing::FakeShell;

namespace {

// Runs clipboard_image against two sources and judges the answer by the picture size it carries.
// The fake clipboard holds one of three things: no image, which answers null; pixels, which come
// back as a PNG data address; or an error, which comes back as text. error_of turns a result into
// one comparable string, and png_size decodes the address again. The last test puts text and then
// a picture on GTK's clipboard and keeps the main loop turning until the command has answered.
std::string error_of(const CommandResult& result) { return result ? "ok" : result.error(); }

// The width and height in the IHDR of a PNG data address.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  // Base64 decodes to fewer bytes than it has characters, so the length of the address is room
  // enough.
  std::vector<unsigned char> png(url.size());
  std::size_t length = 0;
  // With no end pointer given, libsodium fails unless it can read the whole input, so stray
  // characters after the image data are caught too.
  EXPECT_EQ(sodium_base642bin(png.data(), png.size(), url.data() + prefix.size(), url.size() - prefix.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL), 0);
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type.
  // Width therefore begins at byte 16 and height at byte 20, both with the highest byte first.
  return {be32(16), be32(20)};
}

}  // namespace

TEST(ClipboardCommand, AnswersNullAnImageOrTheReadersText) {
  FakeShell shell;
  auto empty = shell.call_and_wait("clipboard_image");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, nullptr);

  // Four bytes a pixel: 3 x 2 x 4 = 24. The later case with 23 is one byte short.
  shell.clipboard.image = std::optional<shell::RgbaImage>(shell::RgbaImage{3, 2, std::vector<std::uint8_t>(24, 200)});
  auto image = shell.call_and_wait("clipboard_image");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(png_size(image->get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{3, 2}));

  shell.clipboard.image = std::unexpected(std::string("the image data could not be decoded"));
  EXPECT_EQ(error_of(shell.call_and_wait("clipboard_image")),
            "could not read the clipboard image: the image data could not be decoded");

  // A wrong byte count is the encoder's own error, passed on unchanged.
  shell.clipboard.image = std::optional<shell::RgbaImage>(shell::RgbaImage{3, 2, std::vector<std::uint8_t>(23, 0)});
  auto wrong = shell.call_and_wait("clipboard_image");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().find("could not read"), std::string::npos) << wrong.error();
}

// Runs the command while this thread iterates GTK's main loop, as the application's does.
CommandResult call_with_main_loop(FakeShell& shell, shell::Clipboard& clipboard) {
  auto context = shell.context();
  context.clipboard = &clipboard;
  auto responder = std::make_unique<zandrel::testing::AnswerWaiter>();
  auto answer = responder->answer_future();
  shell::Call call{"clipboard_image", nlohmann::json::object(), std::move(responder)};
  EXPECT_TRUE(dispatch_command(call, context));
  // The command may need this thread's main loop to get its answer, so blocking on the future here
  // could wait forever. FALSE makes an iteration return when nothing is pending, and the future is
  // then checked again.
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  return answer.get();
}

TEST(ClipboardCommand, ReadsGtksClipboard) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display (the xvfb variant of this test runs it)";
  FakeShell shell;
  auto clipboard = shell::gtk_clipboard();
  GtkClipboard* system = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

  gtk_clipboard_set_text(system, "only text", -1);
  auto text = call_with_main_loop(shell, *clipboard);
  ASSERT_TRUE(text) << text.error();
  // A clipboard that holds only text is no error; it answers null like an empty one.
  EXPECT_EQ(*text, nullptr);

  // Width and height differ so that swapping them would show. The picture has no alpha channel,
  // unlike the four-byte pixels of the fake clipboard.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 37, 11);
  gdk_pixbuf_fill(pixbuf, 0xff000000);
  gtk_clipboard_set_image(system, pixbuf);
  // The clipboard keeps its own reference to the picture, so this one can be given up before the
  // command reads it.
  g_object_unref(pixbuf);
  auto image = call_with_main_loop(shell, *clipboard);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(png_size(image->get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{37, 11}));
}
