// The window, the asset scheme, the message channel and automation, on GTK 3
// and WebKitGTK 4.1. The only file of the program that includes their headers.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "builtins.hpp"
#include "command_queue.hpp"
#include "painting.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/webview/run.hpp"

namespace vantrel::webview {

namespace {

struct object_unref {
  void operator()(gpointer object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using g_object_ptr = std::unique_ptr<T, object_unref>;

struct g_free_deleter {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using g_string_ptr = std::unique_ptr<gchar, g_free_deleter>;

template <typename F>
void connect(gpointer instance, const char* signal, F* callback, gpointer data) {
  g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(callback), data, nullptr,
                        static_cast<GConnectFlags>(0));
}

// GLib and WebKit call our handlers from C, where no exception may pass:
// each handler runs its work through this and answers a failure itself.
template <typename Work, typename OnFailure>
void without_throwing(Work&& work, OnFailure&& on_failure) noexcept {
  try {
    work();
    return;
  } catch (const std::exception& failure) {
    try {
      on_failure(failure.what());
      return;
    } catch (...) {
    }
  } catch (...) {
    try {
      on_failure("unknown failure");
      return;
    } catch (...) {
    }
  }
  g_warning("a window handler failed and could not answer");
}

std::string app_address(const AppContext& context) {
  return std::string(app_origin) + "/" + context.main_window().url;
}

struct application {
  AppContext context;
  std::string token;
  bool automation = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // What the page asks a screen reader to say (see add_announcers), and the
  // one that says the next announcement.
  std::array<GtkWidget*, 4> announcers{};
  std::size_t next_announcer = 0;
  // Texts waiting for the page's change to pass, and the timer that says them.
  std::vector<std::string> pending_announcements;
  guint announce_timer = 0;
  std::unique_ptr<command_queue> commands;
  bool framed_and_centred = false;
};

// An answer travelling from the command thread back to the window's thread.
struct pending_reply {
  WebKitScriptMessageReply* reply;  // one reference, released on the window's thread
  JSCContext* js;                   // one reference
  command_answer answer;
};

void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const command_answer& answer) {
  const std::string text =
      answer.resolved ? resolved_reply(answer.text) : rejected_reply(answer.text);
  g_object_ptr<JSCValue> value(jsc_value_new_from_json(js, text.c_str()));
  if (!value || jsc_context_get_exception(js) != nullptr) {
    jsc_context_clear_exception(js);
    const std::string fallback = rejected_reply("the answer of the command is not valid JSON");
    value.reset(jsc_value_new_from_json(js, fallback.c_str()));
  }
  webkit_script_message_reply_return_value(reply, value.get());
}

// Nothing for a caller that is not the app's own page: the promise settles
// with undefined.
void send_nothing(WebKitScriptMessageReply* reply, JSCContext* js) {
  g_object_ptr<JSCValue> undefined(jsc_value_new_undefined(js));
  webkit_script_message_reply_return_value(reply, undefined.get());
}

gboolean deliver_on_main(gpointer data) {
  std::unique_ptr<pending_reply> pending(static_cast<pending_reply*>(data));
  without_throwing([&] { send_reply(pending->reply, pending->js, pending->answer); },
                   [&](const char*) { send_nothing(pending->reply, pending->js); });
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  return G_SOURCE_REMOVE;
}

monitor_facts describe(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  return {.name = model != nullptr ? model : "",
          .x = area.x,
          .y = area.y,
          .width = area.width,
          .height = area.height,
          .scale_factor = gdk_monitor_get_scale_factor(monitor)};
}

window_facts gather_facts(const application& app) {
  window_facts facts;
  auto* window = GTK_WINDOW(app.window);
  facts.title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
  gtk_window_get_position(window, &facts.x, &facts.y);
  GtkAllocation view_area{};
  gtk_widget_get_allocation(GTK_WIDGET(app.view), &view_area);
  facts.width = view_area.width;
  facts.height = view_area.height;
  facts.scale_factor = gtk_widget_get_scale_factor(app.window);
  facts.decorated = gtk_window_get_decorated(window) != FALSE;
  facts.resizable = gtk_window_get_resizable(window) != FALSE;
  facts.visible = gtk_widget_get_visible(app.window) != FALSE;
  facts.enabled = gtk_widget_get_sensitive(app.window) != FALSE;
  facts.focused = gtk_window_is_active(window) != FALSE;
  facts.skip_taskbar = gtk_window_get_skip_taskbar_hint(window) != FALSE;
  if (GdkWindow* surface = gtk_widget_get_window(app.window)) {
    const auto state = gdk_window_get_state(surface);
    facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    facts.outer_width = frame.width;
    facts.outer_height = frame.height;
    if (GdkWindow* view_surface = gtk_widget_get_window(GTK_WIDGET(app.view)))
      gdk_window_get_origin(view_surface, &facts.inner_x, &facts.inner_y);
    GdkDisplay* display = gdk_window_get_display(surface);
    if (GdkMonitor* current = gdk_display_get_monitor_at_window(display, surface))
      facts.current_monitor = describe(current);
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
      facts.primary_monitor = describe(primary);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      facts.monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  }
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  facts.dark_theme = dark != FALSE;
  facts.zoom = webkit_web_view_get_zoom_level(app.view);
  facts.webview_version = std::to_string(webkit_get_major_version()) + "."
                          + std::to_string(webkit_get_minor_version()) + "."
                          + std::to_string(webkit_get_micro_version());
  const std::string& id = app.context.config.identifier;
  auto under = [&id](const char* base) { return std::string(base) + "/" + id; };
  facts.directories = {{"home", g_get_home_dir()},
                       {"data", g_get_user_data_dir()},
                       {"cache", g_get_user_cache_dir()},
                       {"config", g_get_user_config_dir()},
                       {"temp", g_get_tmp_dir()},
                       {"app_data", under(g_get_user_data_dir())},
                       {"app_cache", under(g_get_user_cache_dir())},
                       {"app_config", under(g_get_user_config_dir())}};
  return facts;
}

// WebKitGTK tells a screen reader nothing of text that changes in a page, its
// live regions included, and Orca does not listen for ATK's announcements. It
// does say a notification that shows: labels of that role, over the view,
// which take no room, no pointer and no focus, and show nothing.
void add_announcers(application& app, GtkOverlay* overlay) {
  // The overlay's only children besides the view.
  connect(
      overlay, "get-child-position",
      +[](GtkOverlay*, GtkWidget*, GdkRectangle* place, gpointer) -> gboolean {
        *place = {.x = 0, .y = 0, .width = 1, .height = 1};
        return TRUE;
      },
      nullptr);
  for (auto& label : app.announcers) {
    label = gtk_label_new(nullptr);
    gtk_widget_set_can_focus(label, FALSE);
    gtk_widget_set_opacity(label, 0.0);
    atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_NOTIFICATION);
    gtk_overlay_add_overlay(overlay, label);
    gtk_overlay_set_overlay_pass_through(overlay, label, TRUE);
  }
}

// Said each time, the same text again too: a label that shows anew. Orca
// reads the text when it comes to the event, which may be after the next
// announcement, and takes a label's later event for its earlier one: each
// announcement takes the next label, which the ones after it leave alone.
gboolean say_pending(gpointer data) {
  auto& app = *static_cast<application*>(data);
  app.announce_timer = 0;
  for (const auto& text : app.pending_announcements) {
    GtkWidget* label = app.announcers[app.next_announcer];
    app.next_announcer = (app.next_announcer + 1) % app.announcers.size();
    gtk_widget_hide(label);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_show(label);
  }
  app.pending_announcements.clear();
  return G_SOURCE_REMOVE;
}

// A text comes with a change of the page, whose own events may be many (every
// button of a list turning insensitive while a flow runs). When they fill
// Orca's queue and the focus then moves, Orca drops what is queued, a
// notification too. Shown a moment later, the notification follows them.
constexpr guint announcement_delay_ms = 250;

void announce(application& app, std::string text) {
  app.pending_announcements.push_back(std::move(text));
  if (app.pending_announcements.size() > app.announcers.size()) {
    app.pending_announcements.erase(app.pending_announcements.begin());
  }
  if (app.announce_timer == 0) {
    app.announce_timer = g_timeout_add(announcement_delay_ms, &say_pending, &app);
  }
}

void take_message(application& app, JSCValue* value, WebKitScriptMessageReply* reply,
                  JSCContext* js) {
  // Three guards, since the channel itself answers every frame of every
  // origin: the view must show the app's page, the message must be the
  // bridge's text, and it must carry the token that only the app origin's
  // top frame was given.
  const char* shown = webkit_web_view_get_uri(app.view);
  if (shown == nullptr || !is_app_address(shown) || !jsc_value_is_string(value)) {
    send_nothing(reply, js);
    return;
  }
  g_string_ptr posted(jsc_value_to_string(value));
  auto call = read_bridge_call(posted.get(), app.token);
  if (!call) {
    send_nothing(reply, js);
    return;
  }
  if (call->refusal) {
    send_reply(reply, js, {.resolved = false, .text = *call->refusal});
    return;
  }
  if (call->announcement) {
    if (!call->announcement->empty()) announce(app, std::move(*call->announcement));
    send_reply(reply, js, {.resolved = true, .text = "null"});
    return;
  }
#ifdef VANTREL_AUTOMATION
  // The real-window suite's proof that a program ending in the middle of a
  // session is reported with its own last words; never in a normal build.
  if (app.automation && call->command == "automation_abort") {
    const std::string reason =
        call->arguments.is_object() ? call->arguments.value("reason", "") : "";
    std::fprintf(stderr, "vantrel: aborting as the automation asked: %s\n", reason.c_str());
    std::abort();
  }
#endif
  if (auto builtin = answer_builtin(app.context, app.context.main_window().label, call->command,
                                    call->arguments, gather_facts(app))) {
    send_reply(reply, js, *builtin);
    return;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto* pending = new pending_reply{.reply = reply, .js = js, .answer = {}};
  app.commands->post({.command = std::move(call->command),
                      .arguments = std::move(call->arguments),
                      .reply = pending});
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  JSCContext* js = jsc_value_get_context(value);
  without_throwing(
      [&] { take_message(*static_cast<application*>(data), value, reply, js); },
      [&](const char* what) { send_reply(reply, js, {.resolved = false, .text = what}); });
  return TRUE;
}

bool is_web_address(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // http(s) goes to the system browser; whether one starts is not our
    // concern. Nothing opens a second view.
    if (uri != nullptr && is_web_address(uri)) {
      g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri != nullptr && is_app_address(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void answer_asset(const application& app, WebKitURISchemeRequest* request) {
  auto answer =
      answer_asset_request(app.context.assets, webkit_uri_scheme_request_get_uri(request));
  auto* body_bytes = g_bytes_new(answer.body.data(), answer.body.size());
  g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body_bytes));
  g_bytes_unref(body_bytes);
  g_object_ptr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type().c_str());
  // Without the header the page's scripts would not see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  const auto& policy = app.context.config.security.csp;
  if (policy && answer.content_type() == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  without_throwing([&] { answer_asset(*static_cast<const application*>(data), request); },
                   [&](const char* what) {
                     GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, what);
                     webkit_uri_scheme_request_finish_error(request, error);
                     g_error_free(error);
                   });
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& app = *static_cast<application*>(data);
  if (app.window != nullptr) gtk_widget_destroy(app.window);
}

GdkRGBA gdk_color(const rgba_color& color) {
  return {.red = color.red / 255.0,
          .green = color.green / 255.0,
          .blue = color.blue / 255.0,
          .alpha = color.alpha / 255.0};
}

// The window's background through its own style: what GTK draws beneath the
// web view until the view has drawn its own.
void paint_window_background(GtkWidget* window, const rgba_color& color) {
  const std::string css = "window { background-color: rgba(" + std::to_string(color.red) + ","
                          + std::to_string(color.green) + "," + std::to_string(color.blue) + ","
                          + std::to_string(color.alpha / 255.0) + "); }";
  g_object_ptr<GtkCssProvider> style(gtk_css_provider_new());
  gtk_css_provider_load_from_data(style.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The window's own buttons and frame: what the configuration takes away, the
// window manager is asked not to offer (GDK_FUNC_ALL with other bits set
// means all but those).
void on_window_realize(GtkWidget* widget, gpointer data) {
  const auto& config = static_cast<const application*>(data)->context.main_window();
  if (config.background_color) {
    // The X server fills a window that maps with its background before GTK
    // draws anything; without one it shows whatever lay there. GTK 3 no
    // longer gives the window's style to it, and only this deprecated call
    // sets it.
    const GdkRGBA color = gdk_color(*config.background_color);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  unsigned removed = 0;
  if (!config.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!config.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!config.closable) removed |= GDK_FUNC_CLOSE;
  if (!config.resizable) removed |= GDK_FUNC_RESIZE;
  if (removed == 0) return;
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

// GTK centres the window before the window manager has framed it, which
// leaves a decorated window low by half its title bar. Once the frame is
// known, the whole window, frame included, is centred on the work area.
gboolean on_window_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& app = *static_cast<application*>(data);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (app.framed_and_centred || surface == nullptr) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  // Until the window manager has set _NET_FRAME_EXTENTS, GDK takes the frame
  // window's own geometry, and a window manager may reparent the window into
  // its frame before it sizes it (openbox's is 1 x 1 for a moment): centred on
  // that, the frame's corner would land in the middle of the screen. A frame
  // that does not hold the whole window is not the frame yet: the window
  // manager's notice that it has placed the window brings the real one.
  const int width = gdk_window_get_width(surface);
  const int height = gdk_window_get_height(surface);
  if (frame.width < width || frame.height < height
      || (frame.width == width && frame.height == height)) {
    return FALSE;  // no frame (yet)
  }
  app.framed_and_centred = true;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return FALSE;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // With the default gravity, a move places the frame's top left corner.
  gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - frame.width) / 2,
                  area.y + (area.height - frame.height) / 2);
  return FALSE;
}

// Each window option of the context, set here rather than left to GTK's
// defaults happening to agree.
void configure_window(application& app) {
  const auto& config = app.context.main_window();
  auto* window = GTK_WINDOW(app.window);
  auto* view = GTK_WIDGET(app.view);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, config.focus ? TRUE : FALSE);
  // The sizes are the view's: the window holds nothing else, and the window
  // manager's frame comes on top. A window that may not be resized asks for
  // exactly its size, which also tells window managers to offer no maximize.
  if (config.resizable) {
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    unsigned given = 0;
    if (config.min_width || config.min_height) {
      limits.min_width = config.min_width.value_or(0);
      limits.min_height = config.min_height.value_or(0);
      given |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      limits.max_width = config.max_width.value_or(G_MAXINT);
      limits.max_height = config.max_height.value_or(G_MAXINT);
      given |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(given));
  } else {
    gtk_widget_set_size_request(view, config.width, config.height);
  }
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (config.decorations) connect(app.window, "configure-event", &on_window_configure, &app);
  }
  // Files dropped on the window are WebKit's to handle, unless taken away.
  if (!config.drag_drop) gtk_drag_dest_unset(view);
  if (config.theme) {
    // GTK's settings are the process's: the window is its only one.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *config.theme == window_theme::dark ? TRUE : FALSE, nullptr);
  }
  if (config.background_color) paint_window_background(app.window, *config.background_color);
}

// Each web-view option of the context. WebKitGTK has no zoom hotkeys of its
// own, so with none configured there are none; the zoom starts at 100 %.
void configure_web_view(const application& app) {
  const auto& config = app.context.main_window();
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  // Drawn until the page paints, and wherever the page leaves its own
  // background transparent.
  if (config.background_color) {
    const GdkRGBA color = gdk_color(*config.background_color);
    webkit_web_view_set_background_color(app.view, &color);
  }
  webkit_web_view_set_zoom_level(app.view, 1.0);
}

// Without compositing, WebKit's web process paints the page on the
// processor, and never through GL.
void paint_as_chosen(WebKitWebView* view, page_painting painting) {
  if (painting != page_painting::processor) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Where the web view keeps its storage: the identifier's folders, or
// nowhere for an incognito window.
WebKitWebsiteDataManager* data_manager_for(const application& app) {
  const auto& config = app.context.main_window();
  WebKitWebsiteDataManager* manager = nullptr;
  if (config.incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const auto& id = app.context.config.identifier;
    g_string_ptr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    g_string_ptr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                     "base-cache-directory", cache_dir.get(), nullptr));
  }
  if (config.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(config.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return manager;
}

// A select's options show in a list in a pop-up window, which WebKit sizes
// to as many rows as there are options, each as high as the one row it
// measures; the list sizes each row to its text, whose height is that of the
// font that draws it. The languages' own names are drawn in as many fonts
// (Arabic and Devanagari in shorter lines than Chinese), so the rows were
// uneven and the last one was cut off. Every row takes the height of the
// tallest, set as the list comes into its pop-up window, before WebKit
// measures it.
void even_rows(GtkTreeView* list) {
  GtkTreeViewColumn* column = gtk_tree_view_get_column(list, 0);
  GtkTreeModel* model = gtk_tree_view_get_model(list);
  if (column == nullptr || model == nullptr) return;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  struct walk {
    GtkWidget* list;
    GtkTreeViewColumn* column;
    GList* cells;
    int tallest;
  } state{GTK_WIDGET(list), column, cells, 0};
  gtk_tree_model_foreach(
      model,
      [](GtkTreeModel* rows, GtkTreePath*, GtkTreeIter* row, gpointer data) -> gboolean {
        auto& walk = *static_cast<struct walk*>(data);
        gtk_tree_view_column_cell_set_cell_data(walk.column, rows, row, FALSE, FALSE);
        for (GList* cell = walk.cells; cell != nullptr; cell = cell->next) {
          int height = 0;
          gtk_cell_renderer_get_preferred_height(GTK_CELL_RENDERER(cell->data), walk.list, nullptr,
                                                 &height);
          walk.tallest = std::max(walk.tallest, height);
        }
        return FALSE;
      },
      &state);
  for (GList* cell = cells; cell != nullptr; cell = cell->next) {
    gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(cell->data), -1, state.tallest);
  }
  g_list_free(cells);
}

gboolean on_parent_set(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (GTK_IS_SCROLLED_WINDOW(widget) && GTK_IS_WINDOW(parent)
      && gtk_window_get_window_type(GTK_WINDOW(parent)) == GTK_WINDOW_POPUP) {
    if (GtkWidget* list = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_TREE_VIEW(list)) {
      even_rows(GTK_TREE_VIEW(list));
    }
  }
  return TRUE;  // stays for the process's life
}

void even_select_rows() {
  gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, &on_parent_set,
                             nullptr, nullptr);
  g_type_class_unref(widget_class);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  static_cast<application*>(data)->window = nullptr;
  gtk_main_quit();
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<application*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& app = *static_cast<application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context.config.product_name.c_str());
  const auto& version = app.context.package.version;
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  connect(session, "create-web-view", &on_create_web_view, &app);
}

GdkPixbuf* window_icon(const rgba_image& icon) {
  // The pixbuf reads the constant data in place; nothing frees it.
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                  icon.height, icon.width * 4, nullptr, nullptr);
}

// GTK reads its settings and styles from the user's folders, GLib's
// launchers read which program opens a link and how, and the web view makes
// its storage there: all with the program's rights. A folder whose way
// another user may lead elsewhere is refused before any of them looks.
result<void> check_own_user_folders(const std::string& identifier) {
  struct user_folder {
    const char* what;
    std::string folder;
    const char* variable;
  };
  const user_folder folders[] = {
      {"The configuration folder", g_get_user_config_dir(), "XDG_CONFIG_HOME"},
      {"The web view's data folder", join_path(g_get_user_data_dir(), identifier), "XDG_DATA_HOME"},
      {"The web view's cache folder", join_path(g_get_user_cache_dir(), identifier),
       "XDG_CACHE_HOME"},
  };
  for (const auto& user : folders) {
    if (auto own = check_own_way(user.what, user.folder, user.variable); !own) return own;
  }
  return {};
}

std::string display_failure() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr || *name == '\0')
    return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY names one";
  return std::string("cannot open display ") + name;
}

}  // namespace

bool automation_requested(int argc, const char* const* argv) {
#ifdef VANTREL_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

result<void> run_erased(std::shared_ptr<void> state, command_handler handler, AppContext context,
                        launch_options options) {
  if (auto own = check_own_user_folders(context.config.identifier); !own) return own;
  // The driver names the inspector server it wants in the environment; a
  // start that may not be automated must never listen on it.
  const bool automation = options.automation && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (!automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }

  // Through GL or on the processor: looked at beside GTK's start, settled
  // before WebKit's.
  graphics_look look;
  const auto look_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);

  application app{.context = std::move(context),
                  .token = {},
                  .automation = automation,
                  .window = nullptr,
                  .view = nullptr,
                  .announcers = {},
                  .next_announcer = 0,
                  .pending_announcements = {},
                  .announce_timer = 0,
                  .commands = nullptr};
  g_set_prgname("vantrel");
  g_set_application_name(app.context.config.product_name.c_str());
  // Never argv: the program has no command-line options, and GTK's own
  // (--display, --gtk-debug, ...) must not become some.
  if (gtk_init_check(nullptr, nullptr) == FALSE) return fail(display_failure());
  even_select_rows();

  const page_painting painting = choose_painting(look.found(look_until));

  g_string_ptr token(g_uuid_string_random());
  app.token = token.get();

  g_object_ptr<WebKitWebsiteDataManager> data_manager(data_manager_for(app));
  g_object_ptr<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_set_sandbox_enabled(web_context.get(), TRUE);
  webkit_web_context_set_automation_allowed(web_context.get(), automation ? TRUE : FALSE);
  if (automation) connect(web_context.get(), "automation-started", &on_automation_started, &app);

  const auto languages = preferred_languages([](const char* name) { return g_getenv(name); });
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context.get(), list.data());
  }
  webkit_web_context_register_uri_scheme(web_context.get(), std::string(app_scheme).c_str(),
                                         &on_asset_request, &app, nullptr);

  g_object_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string signal =
      "script-message-with-reply-received::" + std::string(message_handler_name);
  connect(content.get(), signal.c_str(), &on_message, &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), std::string(message_handler_name).c_str(), nullptr);
  const std::string script = bridge_script(app.token);
  const std::string allowed_pages = std::string(app_origin) + "/*";
  const gchar* const allow_list[] = {allowed_pages.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);

  app.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager", content.get(),
      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  connect(app.view, "decide-policy", &on_decide_policy, &app);
  connect(app.view, "close", &on_view_close, &app);
  paint_as_chosen(app.view, painting);
  configure_web_view(app);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(app.window);
  g_object_ptr<GdkPixbuf> icon(window_icon(app.context.default_window_icon));
  gtk_window_set_icon(window, icon.get());
  configure_window(app);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(app.view));
  add_announcers(app, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  connect(app.window, "realize", &on_window_realize, &app);
  connect(app.window, "destroy", &on_window_destroy, &app);

  app.commands =
      std::make_unique<command_queue>(std::move(handler), [](void* reply, command_answer answer) {
        auto* pending = static_cast<pending_reply*>(reply);
        pending->answer = std::move(answer);
        g_idle_add(&deliver_on_main, pending);
      });

  webkit_web_view_load_uri(app.view, app_address(app.context).c_str());
  gtk_widget_show(GTK_WIDGET(app.view));
  gtk_widget_show(overlay);
  if (app.context.main_window().visible) gtk_widget_show(app.window);
  if (app.context.main_window().focus) gtk_widget_grab_focus(GTK_WIDGET(app.view));
  gtk_main();
  if (app.announce_timer != 0) g_source_remove(app.announce_timer);

  // The window is gone; a command still running finishes first.
  for (void* unanswered : app.commands->stop()) {
    auto* pending = static_cast<pending_reply*>(unanswered);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    delete pending;
  }
  state.reset();
  return {};
}

}  // namespace vantrel::webview
