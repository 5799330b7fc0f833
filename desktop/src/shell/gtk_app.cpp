// The GTK 3 + WebKitGTK 4.1 backend of the application shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>

#include "shell/app.h"
#include "shell/app_origin.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/event_handover.h"
#include "shell/event_queue.h"

namespace zandrel::shell {

namespace {

constexpr const char* scheme = app_scheme;
// Serves both as the start of the page's address and, with a "*" added, as the pattern that limits
// the user scripts. The closing slash ends the host name, so a longer host that merely begins with
// "localhost" does not match.
constexpr const char* origin_prefix = "zandrel://localhost/";
constexpr const char* handler_name = "zandrel";
constexpr std::size_t events_in_flight_bound = 1024;
// WebKit writes web storage a little after the page does; a close waits this long at most.
constexpr guint storage_flush_ms = 700;

// Callable from any thread: GLib queues the function for the default main loop, which runs it
// once. The boxed copy is deleted by the destroy notification, so it is also freed if the source
// is removed without having run. Default priority keeps these calls from waiting behind redraws,
// as idle priority would.
void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::filesystem::path user_dir(const gchar* base, std::string_view identifier) {
  return std::filesystem::path(base) / std::string(identifier);
}

// Answers one bridge message through WebKit's reply, on the main thread.
class ReplyResponder final : public Responder {
 public:
  // The answer can come long after the signal handler has returned, so the responder holds its own
  // references to the reply and to the JavaScript context. The function posted by send releases
  // both.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCValue* value)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))) {}

  // A responder dropped without an answer still settles the page's call, with an error, instead of
  // leaving it pending. After an answer reply_ is null and nothing more is sent.
  ~ReplyResponder() override {
    if (reply_) send(std::unexpected(std::string("the command ended without an answer")));
  }

  void answer(CommandResult result) override { send(std::move(result)); }

 private:
  // Only the first answer counts: it takes reply_ and leaves null, so a later one returns without
  // effect. The JSON text is built here, on the caller's thread, while the WebKit and JavaScript
  // objects are touched and released only in the posted function on the main thread.
  void send(CommandResult result) {
    auto* reply = std::exchange(reply_, nullptr);
    auto* context = context_;
    context_ = nullptr;
    if (!reply) return;
    // Answers and errors alike travel as one JSON text: a value would lose its members'
    // order on the way to the web process, an error text its NULs and invalid bytes.
    post_to_main([reply, context, text = answer_text(result)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());  // JSON text holds no NUL
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkApp;

// The window operations a command handler is given. They work directly on the GtkApp that owns
// this object, and each checks window_ first, because finish_close clears it while a command may
// still hold on to these operations.
class MainWindowOps final : public WindowOps {
 public:
  explicit MainWindowOps(GtkApp& app) : app_(app) {}
  OpResult start_drag() override;
  OpResult minimize() override;
  OpResult maximize() override;
  OpResult unmaximize() override;
  std::expected<bool, std::string> is_maximized() override;
  OpResult close() override;

 private:
  GtkApp& app_;
};

// Puts a count of listeners per event name in front of the queue, so events nobody listens to are
// dropped before they are serialized or take up room. Its mutex_ guards only the counts; the queue
// has a lock of its own.
class PageEvents final : public EventSink {
 public:
  explicit PageEvents(EventQueue::Deliver deliver)
      : queue_(events_in_flight_bound, post_to_main, std::move(deliver)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      // The lock ends before the push, which may block an emitter until the page acknowledges a
      // batch. Held across that wait, it would stop the main thread in listen, unlisten or reset,
      // and the main thread is the one that makes the room.
      std::lock_guard lock(mutex_);
      auto it = listeners_.find(event);
      if (it == listeners_.end() || it->second == 0) return;
    }
    // Compact output without indentation. The replace handler turns invalid UTF-8 in a payload
    // into U+FFFD, where the default handler would throw in the emitter.
    queue_.push(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }

  void listen(const std::string& event) {
    std::lock_guard lock(mutex_);
    ++listeners_[event];
  }
  // Counts rather than flags, because a page may listen to one event several times: after two
  // listens and one unlisten the count is 1 and events still flow. A surplus or unknown unlisten
  // is ignored, so the count does not go below zero.
  void unlisten(const std::string& event) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(event);
    if (it != listeners_.end() && it->second > 0) --it->second;
  }
  // A new document has no listeners yet.
  void reset() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
  }
  void close() { queue_.close(); }

 private:
  std::mutex mutex_;
  // The transparent comparator lets emit look up a string_view without building a string for it.
  std::map<std::string, int, std::less<>> listeners_;
  EventQueue queue_;
};

// One application with one window. setup prepares the web context and the bridge without a window;
// run starts the loop, which creates the window; request_close hides it and cuts off events;
// finish_close destroys it and ends the loop. Page calls come in through on_message, assets and
// event pulls through serve, and emitted events go out from events_ through deliver to handover_,
// which answers the page's open pull.
class GtkApp final : public App {
 public:
  // assets_ is built from the member definition_, not from the moved-from parameter, so
  // definition_ must stay declared before it. The event queue remembers the constructing thread as
  // the main one, whose pushes do not wait, so this must run on the thread that later runs the
  // loop.
  GtkApp(AppDefinition definition, std::any state, InvokeHandler handler, bool dialog, bool opener,
         bool updater, bool automation)
      : definition_(std::move(definition)),
        assets_(definition_),
        token_(new_bridge_token()),
        handler_(std::move(handler)),
        dialog_(dialog),
        automation_(automation),
        window_ops_(*this),
        events_([this](std::string batch, std::function<void()> done) { deliver(std::move(batch), std::move(done)); }) {
    state_ = std::move(state);
    if (opener) opener_ = gio_opener();
    if (updater) updater_ = std::make_unique<Updater>(definition_.updater);
  }

  std::expected<void, std::string> setup();
  int run(RunCallback callback) override;
  const AppDefinition& definition() const override { return definition_; }
  EventSink& events() override { return events_; }
  Opener* opener() override { return opener_.get(); }
  Updater* updater() override { return updater_.get(); }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // An owned copy of the latest button press in the view, null before the first one. It is freed
  // when the next press replaces it and in finish_close.
  GdkEvent* last_press_ = nullptr;
  bool maximized_ = false;
  void request_close();

 private:
  void create_main_window();
  void serve(WebKitURISchemeRequest* request);
  void serve_events(WebKitURISchemeRequest* request);
  void page_gone();
  gboolean on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void open_dialog(const nlohmann::json& options, std::unique_ptr<Responder> responder);
  gboolean on_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void deliver(std::string batch, std::function<void()> done);
  void finish_close();
  // Before run has stored the callback, events are dropped.
  void emit_run_event(RunEventKind kind, int code = 0) {
    if (callback_) callback_(*this, RunEvent{kind, code});
  }

  AppDefinition definition_;
  AssetStore assets_;
  std::string token_;
  InvokeHandler handler_;
  bool dialog_;
  bool automation_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<Updater> updater_;
  MainWindowOps window_ops_;
  PageEvents events_;
  EventHandover handover_;
  RunCallback callback_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Set once by request_close and not cleared again. From then on batches are acknowledged without
  // being delivered, event pulls are refused and an ended web process is not reloaded.
  bool closing_ = false;
  int exit_code_ = 0;
};

std::expected<void, std::string> GtkApp::setup() {
  // Unlike gtk_init, this variant returns when there is no display instead of ending the process,
  // so the caller gets an error text.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  g_set_application_name(std::string(definition_.identity.product_name).c_str());

  const auto identifier = definition_.identity.identifier;
  auto data_dir = user_dir(g_get_user_data_dir(), identifier);
  auto cache_dir = user_dir(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager; this drops the one from its creation.
  g_object_unref(data);

  // The page's scheme is registered secure (a secure context keeps navigator.clipboard and
  // web storage) and CORS-enabled (the `crossorigin` module script and style sheet load).
  // Registering it local was seen to break those `crossorigin` loads.
  webkit_web_context_register_uri_scheme(
      context_, scheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->serve(request); },
      this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Zandrel");
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          // The session may ask for its view before or after the
                                          // loop has created the window. create_main_window does
                                          // nothing when a window exists, so both orders end with
                                          // the same single view.
                                          auto* app = static_cast<GtkApp*>(self);
                                          app->create_main_window();
                                          return app->view_;
                                        }),
                                        self);
                     }),
                     this);
  }

  // The bridge: a handler with reply in a script world of its own, which only the app's
  // top-level document gets. Frames cannot see the handler, so nothing they send arrives;
  // the page reaches that world through DOM events.
  const std::string world(bridge_world_name);
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name, world.c_str());
  // The detail after "::" limits the signal to this handler's name, here
  // "script-message-with-reply-received::zandrel".
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkApp*>(self)->on_message(value, reply);
                   }),
                   this);
  const std::string allow = std::string(origin_prefix) + "*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  const std::string world_script = bridge_world_script(handler_name, token_);
  const std::string page_script = bridge_page_script();
  // Both scripts run at document start, before the page's own scripts, so the bridge is there when
  // those first call it. The token goes only into the script of the bridge's world; the page's
  // script is built without it. The allow list, ended by null, keeps both to the app's own
  // addresses.
  WebKitUserScript* scripts[] = {
      webkit_user_script_new_for_world(world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list,
                                       nullptr),
      webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr),
  };
  for (auto* user_script : scripts) {
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  return {};
}

void GtkApp::create_main_window() {
  // Called by the loop's start and by an automation session; whichever comes second finds the
  // window and leaves it alone.
  if (window_) return;
  const auto& spec = definition_.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(spec.title).c_str());
  // A screen smaller than the usual size (a 1366 x 768 laptop) gets a window that fits its work
  // area rather than one whose bottom bar and window buttons lie outside it.
  int width = spec.width, height = spec.height;
  GdkDisplay* display = gdk_display_get_default();
  // A display may name no primary monitor; the first one then stands in. With no monitor at all
  // the size from the definition is used as it is.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // The work area caps the size, but the minimum wins over it. If the definition asked for a
    // width of 1440 with a minimum of 1000, a 1366 wide area would give 1366 and a 900 wide one
    // 1000. An empty area is ignored.
    if (area.width > 0) width = std::max(spec.min_width, std::min(width, area.width));
    if (area.height > 0) height = std::max(spec.min_height, std::min(height, area.height));
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  GdkGeometry geometry{};
  geometry.min_width = spec.min_width;
  geometry.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window_), spec.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable);
  // The icon beside the program (a build or the bundle), else the one installed for the id.
  const auto icon = resource_dir().value_or(std::filesystem::path()) / "icons" / "256x256.png";
  // With an error_code the check reports a missing or unreadable path as false instead of
  // throwing, and the file is then not loaded at all.
  std::error_code missing;
  if (!std::filesystem::is_regular_file(icon, missing) ||
      !gtk_window_set_icon_from_file(GTK_WINDOW(window_), icon.c_str(), nullptr))
    gtk_window_set_icon_name(GTK_WINDOW(window_), std::string(definition_.identity.identifier).c_str());
  gtk_window_set_accept_focus(GTK_WINDOW(window_), spec.focusable);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, spec.devtools);
  // Would apply to every frame, the in-app browser's too.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // The context, the content manager and the automation flag can only be set while the view is
  // constructed, so they are passed here rather than through setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The window takes over the new view's floating reference and so owns it: view_ is a plain
  // pointer that is valid only as long as the window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkApp*>(self)->request_close();
                     // TRUE stops GTK from destroying the window at once. It has to outlive the
                     // storage wait, and finish_close destroys it.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                     auto* app = static_cast<GtkApp*>(self);
                     // The signal also reports changes of focus, tiling or minimizing. Only a
                     // change of the maximized bit may touch maximized_, or the state that
                     // maximize has set ahead of the window manager would be overwritten by an
                     // unrelated event.
                     if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
                       app->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     app->emit_run_event(RunEventKind::window_event);
                     return FALSE;
                   }),
                   this);
  // The drag of the frameless window starts from the press that the page saw.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                     auto* app = static_cast<GtkApp*>(self);
                     if (app->last_press_) gdk_event_free(app->last_press_);
                     // GDK's event is valid only during this handler, hence the copy. FALSE passes
                     // the press on to WebKit, so the page still gets its click.
                     app->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkApp*>(self)->on_policy(decision, type);
                   }),
                   this);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // no second window
                   }),
                   nullptr);
  // WebDriver ends its session by closing the view; that closes the window like the user.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<GtkApp*>(self)->request_close();
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     // At the commit the new document replaces the old one. Clearing earlier would
                     // cut off a page that stays because the load fails; clearing later could wipe
                     // out listeners that the new page has already registered.
                     if (event == WEBKIT_LOAD_COMMITTED) app->page_gone();
                     app->emit_run_event(RunEventKind::webview_event);
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                     auto* app = static_cast<GtkApp*>(self);
                     // This comes before the early return, because emitters may be waiting for an
                     // acknowledgement that the ended process can no longer send.
                     app->page_gone();
                     // An end asked for through the API is deliberate, and during a close the view
                     // is about to go, so neither brings the page back.
                     if (app->closing_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     // WebKit ends the web process itself for some loads of a frame (a redirect
                     // to a local file): the page comes back afresh, without what it ran.
                     app->emit_run_event(RunEventKind::page_lost);
                     webkit_web_view_reload(view);
                   }),
                   this);

  // Loading starts after the signals are connected, so the policy check and the commit handler see
  // the first document too.
  webkit_web_view_load_uri(view_, (std::string(origin_prefix) + std::string(spec.content)).c_str());
  gtk_widget_show_all(window_);
  if (spec.focus) gtk_window_present(GTK_WINDOW(window_));
}

namespace {

// WebKit does not take over the error, so it is freed here.
void refuse_request(WebKitURISchemeRequest* request, GQuark domain, int code, const char* text) {
  GError* error = g_error_new_literal(domain, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void not_found(WebKitURISchemeRequest* request, const char* path) {
  const std::string text = std::string(path ? path : "/") + " not found";
  refuse_request(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
}

// Answers with `stream` as the body; `extra` holds further header pairs.
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& mime,
             std::initializer_list<std::pair<const char*, const char*>> extra) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // A null value leaves its header out, which lets serve pass the content security policy whether
  // or not the asset has one.
  for (const auto& [name, value] : extra)
    if (value) soup_message_headers_append(headers, name, value);
  // The answer's header set belongs to the response from here on and must not be freed here,
  // unlike the response itself, which is released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void GtkApp::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Requests for any host of the scheme arrive here. One whose address is not the app's gets
  // neither events nor assets, whatever its path.
  const bool own = is_app_page_uri(webkit_uri_scheme_request_get_uri(request));
  // The comparison is by content and exact, and it comes before the asset lookup, so an asset
  // stored under "/events" would not be reached.
  if (own && path && path == event_pull_path) {
    serve_events(request);
    return;
  }
  auto asset = own ? assets_.find(path ? path : "/") : std::nullopt;
  if (!asset) {
    not_found(request, path);
    return;
  }
  // The stream borrows the bytes: nothing is copied and no free function is given. WebKit may read
  // them after this method has returned, so the bytes that find points to must outlive the
  // request.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), asset->bytes.size(), nullptr);
  respond(request, stream, static_cast<gint64>(asset->bytes.size()), std::string(asset->mime),
          {{"Content-Security-Policy", asset->csp ? asset->csp->c_str() : nullptr}});
  g_object_unref(stream);
}

void GtkApp::serve_events(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::string header(event_pull_token_header);
  // A pull that fails the check, or comes during a close, is answered like an unknown path and
  // does not reach the handover, where it would push out the page's open request.
  if (closing_ || !headers ||
      !is_event_pull(webkit_uri_scheme_request_get_http_method(request), soup_message_headers_get_one(headers, "Origin"),
                     soup_message_headers_get_one(headers, header.c_str()), token_)) {
    not_found(request, webkit_uri_scheme_request_get_path(request));
    return;
  }
  // The request may stay open until the next event, long after this handler has returned. This
  // reference keeps it alive, and both branches of the answer below release it.
  g_object_ref(request);
  handover_.request([request](std::optional<std::string> batch) {
    // No batch means the request is given up: a newer pull has replaced it, the document is gone
    // or the window is closing. It still has to be finished, or WebKit would keep it pending.
    if (!batch) {
      refuse_request(request, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the page is gone");
      g_object_unref(request);
      return;
    }
    // WebKit streams the body to the web process: the batch never becomes a script, nor a
    // string of a JavaScript context in this process.
    auto* text = new std::string(std::move(*batch));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer owned) { delete static_cast<std::string*>(owned); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // Each pull uses the same address but must get a new batch, so no cache may keep an answer.
    respond(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), "application/json",
            {{"Cache-Control", "no-store"}});
    // The response holds the stream and the stream the bytes, so the local references can go now.
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
  });
}

void GtkApp::page_gone() {
  // The counts go first, so no further events are queued for the old document. Resetting the
  // handover then runs the outstanding acknowledgements, which free room in the queue and wake
  // waiting emitters.
  events_.reset();
  handover_.reset();
}

// Returns TRUE once it has refused the load itself; FALSE leaves the decision to WebKit, which
// lets the load go on.
gboolean GtkApp::on_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  auto refuse = [&] {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  };
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return refuse();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The top-level document stays the app's; no frame ever holds one of the app's scheme,
    // which would share the page's origin and with it the bridge.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // This step does not tell frames from the top-level document, so it refuses only addresses
    // that have the app's scheme without being the app's page. What depends on the frame is
    // decided when the response arrives.
    if (is_app_scheme_uri(uri) && !is_app_page_uri(uri)) return refuse();
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
    // The top-level document must be the app's page, and a frame must not use the app's scheme at
    // all. So an https page is refused at the top but passes in a frame, and the app's own page
    // passes at the top but is refused in a frame.
    if (main ? !is_app_page_uri(uri) : is_app_scheme_uri(uri)) return refuse();
  }
  return FALSE;
}

gboolean GtkApp::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before any check, so that whichever way this method is left the page gets an answer, if
  // need be from the destructor. TRUE is returned throughout, which tells WebKit that the reply
  // may come later.
  auto responder = std::make_unique<ReplyResponder>(reply, value);
  if (!jsc_value_is_string(value)) {
    responder->answer(std::unexpected(std::string(foreign_caller_text)));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto request = read_bridge_message(text ? std::string_view(text) : std::string_view(), token_,
                                     definition_.main_window.label, definition_.permissions);
  // The request holds its own strings, and so does a refusal, so the message text is no longer
  // needed.
  g_free(text);
  if (!request) {
    responder->answer(std::unexpected(request.error()));
    return TRUE;
  }
  switch (request->op) {
    case BridgeOp::invoke: {
      // The call now owns the responder, and a command may answer after this method has returned.
      // When there is no handler, or it returns false for an unknown name, the call is still here
      // and gets the error.
      Call call{request->command, std::move(request->args), std::move(responder)};
      if (!handler_ || !handler_(call, window_ops_)) call.answer(std::unexpected("command " + call.name + " not found"));
      break;
    }
    case BridgeOp::event_listen:
      // Counted before the answer goes out, so once the page learns that it is listening, events
      // emitted from then on are queued.
      events_.listen(request->event);
      responder->answer(nullptr);
      break;
    case BridgeOp::event_unlisten:
      events_.unlisten(request->event);
      responder->answer(nullptr);
      break;
    case BridgeOp::dialog_open:
      if (!dialog_) {
        responder->answer(std::unexpected(std::string("the dialog facility is not available")));
        break;
      }
      // The dialog takes the responder along and answers when the user has decided; the main loop
      // is not blocked meanwhile.
      open_dialog(request->options, std::move(responder));
      break;
  }
  return TRUE;
}

void GtkApp::open_dialog(const nlohmann::json& options, std::unique_ptr<Responder> responder) {
  // An option that is missing or of the wrong type counts as not given: a "title" of 5 yields an
  // empty text, and a "multiple" of "yes" yields false.
  auto text_option = [&](const char* key) -> std::string {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag_option = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
  };
  const bool directory = flag_option("directory");
  const bool multiple = flag_option("multiple");
  const std::string title = text_option("title");
  const std::string start = text_option("defaultPath");
  // An empty title becomes null, which leaves the choice to GTK, as the null button labels do.
  // Tying the dialog to window_ keeps it above the application.
  auto* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), GTK_WINDOW(window_),
                                             directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN,
                                             nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  struct Pending {
    std::unique_ptr<Responder> responder;
    bool multiple;
  };
  // The dialog outlives this method, so what the answer needs goes to the heap. The response
  // handler takes it back into a unique_ptr and frees it when it returns.
  auto* pending = new Pending{std::move(responder), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     // Stays null when the user cancels. With "multiple" the answer is an array
                     // even for one file, as in ["/a"]; without it the answer is the bare path
                     // "/a".
                     nlohmann::ordered_json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                       nlohmann::ordered_json list = nlohmann::ordered_json::array();
                       // Each path is copied into a JSON string here, which is why the list and
                       // its names can be freed right after the loop.
                       for (GSList* it = files; it; it = it->next) list.push_back(static_cast<char*>(it->data));
                       g_slist_free_full(files, g_free);
                       if (pending->multiple) answer = list;
                       else if (!list.empty()) answer = list.front();
                     }
                     pending->responder->answer(answer);
                     // Releases the reference from the dialog's creation, since a native chooser
                     // has no parent container that would own it.
                     g_object_unref(native);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkApp::deliver(std::string batch, std::function<void()> done) {
  // With no page to take it, the batch is dropped and acknowledged at once. Without that call the
  // queue would count it as out and not send another.
  if (!view_ || closing_) {
    done();
    return;
  }
  handover_.offer(std::move(batch), std::move(done));
}

void GtkApp::request_close() {
  // The window's close button, the view's close signal and the close operation all end up here,
  // and only the first one starts the shutdown.
  if (closing_) return;
  // Sent while the window and the event path still work, so the callback can act before anything
  // is cut off.
  emit_run_event(RunEventKind::exit_requested);
  closing_ = true;
  // Closing the queue first releases the waiting emitters and makes it ignore the acknowledgements
  // that the handover's reset runs next, so these post no further drains.
  events_.close();
  handover_.reset();
  // Hide at once; let WebKit write what the page stored just before, then end the loop.
  gtk_widget_hide(window_);
  // A timer rather than a sleep: the loop keeps running during the wait, so the messages between
  // WebKit's processes are still handled.
  g_timeout_add(storage_flush_ms, [](gpointer self) -> gboolean {
    static_cast<GtkApp*>(self)->finish_close();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkApp::finish_close() {
  if (last_press_) gdk_event_free(std::exchange(last_press_, nullptr));
  // window_ is already null when the destruction starts, so window operations called from then on
  // report that the window is gone. The view goes with its window, hence view_ is cleared without
  // being released.
  gtk_widget_destroy(std::exchange(window_, nullptr));
  view_ = nullptr;
  gtk_main_quit();
}

int GtkApp::run(RunCallback callback) {
  callback_ = std::move(callback);
  // The window is created once the loop runs, so no command can arrive before.
  post_to_main([this] {
    // The ready callback runs before the page exists, so whatever it sets up is in place when the
    // first command arrives.
    emit_run_event(RunEventKind::ready);
    create_main_window();
  });
  gtk_main();
  // Closing twice does no harm. It is repeated for a loop that ended without request_close, as
  // emitters would otherwise wait for a main thread that no longer drains.
  events_.close();
  emit_run_event(RunEventKind::exit, exit_code_);
  return exit_code_;
}

OpResult MainWindowOps::start_drag() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  auto* press = app_.last_press_;
  if (!press) return std::unexpected(std::string("no mouse button is pressed"));
  // The window manager needs the button, the position on the screen and the time of the press to
  // take over the pointer. GDK gives the position as fractions, which are cut to whole pixels:
  // 100.7 becomes 100.
  gtk_window_begin_move_drag(GTK_WINDOW(app_.window_), static_cast<gint>(press->button.button),
                             static_cast<gint>(press->button.x_root), static_cast<gint>(press->button.y_root),
                             press->button.time);
  return {};
}

OpResult MainWindowOps::minimize() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  gtk_window_iconify(GTK_WINDOW(app_.window_));
  return {};
}

// The window manager confirms a maximize later, if at all; the state is the one asked for
// until it reports otherwise.
OpResult MainWindowOps::maximize() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  gtk_window_maximize(GTK_WINDOW(app_.window_));
  app_.maximized_ = true;
  return {};
}

OpResult MainWindowOps::unmaximize() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  gtk_window_unmaximize(GTK_WINDOW(app_.window_));
  app_.maximized_ = false;
  return {};
}

std::expected<bool, std::string> MainWindowOps::is_maximized() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  // The remembered state, set by maximize and unmaximize and corrected by the window-state
  // handler, so a query right after maximize already says true.
  return app_.maximized_;
}

OpResult MainWindowOps::close() {
  if (!app_.window_) return std::unexpected(std::string("the window is gone"));
  GtkWidget* window = app_.window_;
  // The extra reference keeps the window object valid until the posted function has run, even if
  // finish_close destroys the window before that.
  g_object_ref(window);
  post_to_main([window] {
    // Takes the same way as the user's close, through the delete-event handler to request_close.
    // It is posted so that the calling command returns before the shutdown begins.
    gtk_window_close(GTK_WINDOW(window));
    g_object_unref(window);
  });
  return {};
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppDefinition definition) {
  // The builder's state and handler are moved into the application, so a builder can build only
  // once. It must do so on the thread that will call run.
  auto app = std::make_unique<GtkApp>(std::move(definition), std::move(state_), std::move(handler_), dialog_, opener_,
                                      updater_, automation_);
  // If setup fails, the half-prepared application is destroyed on return and the caller gets only
  // the text.
  if (auto ready = app->setup(); !ready) return std::unexpected(ready.error());
  return app;
}

}  // namespace zandrel::shell
