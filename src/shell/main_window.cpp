/*
 * Builds the application window around one WebKit view, keeps its geometry across runs and turns
 * file drags from other programs into events for the page. The constructor sets up the web
 * context, view and window, restores the saved state, connects the signals and loads the page near
 * the end. Window events update state_, which a short timer or the closing of the window writes to
 * disk. The drag handlers share drag_, which describes the current drag, and leave_source_, a
 * postponed leave. on_destroy cancels both sources and clears the pointers that other methods
 * test.
 */
#include "main_window.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "painting.h"
#include "scheme_handler.h"
#include "web_event_sink.h"

namespace app_lib::shell {

namespace {

constexpr guint kSaveDelayMs = 400;
constexpr char kUriListTarget[] = "text/uri-list";

GtkTargetList* uri_targets() {
  // Built on first use and kept for the life of the process.
  static GtkTargetList* list = [] {
    const GtkTargetEntry entry{const_cast<gchar*>(kUriListTarget), 0, 0};
    return gtk_target_list_new(&entry, 1);
  }();
  return list;
}

constexpr char kDamagedRegionsFeature[] = "UseDamagingInformationForCompositing";

struct FeatureListUnref {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};

// The compositor redraws the whole window for every change, however small, unless it is told to
// use the damaged regions. Painting on the CPU, that makes a text field's blinking caret cost a
// tenth of a core at 1280 x 800 (more with a PDF's pages in view); drawing only what changed
// brings it to a few percent.
void composite_damaged_regions_only(WebKitSettings* settings) {
  // Only the presence of the variable counts; even an empty value turns this on.
  if (std::getenv(kCpuPaintingVariable) == nullptr) return;
  // The features belong to the list, so they are used while it is still held.
  std::unique_ptr<WebKitFeatureList, FeatureListUnref> all(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(all.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all.get(), i);
    // Looked up by name: where WebKit has no such feature, the loop ends and the settings stay as
    // they were.
    if (g_strcmp0(webkit_feature_get_identifier(feature), kDamagedRegionsFeature) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, SchemeHandler& scheme, WebEventSink& events,
                       const MainWindowOptions& options)
    : scheme_(scheme), events_(events), state_file_(options.state_file) {
  // Without a data directory the web data stays in memory, and web_cache_dir is not used.
  GObjectPtr<WebKitWebsiteDataManager> data(
      options.web_data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", options.web_data_dir.c_str(),
                                            "base-cache-directory", options.web_cache_dir.c_str(),
                                            nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // Must come before the page is loaded, so that WebKit knows the scheme when a request uses it.
  scheme_.register_scheme(web_context_.get());
  if (!options.web_extensions_dir.empty()) {
    webkit_web_context_set_web_extensions_directory(web_context_.get(),
                                                    options.web_extensions_dir.c_str());
  }
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  composite_damaged_regions_only(settings.get());
  // The context and the automation flag can be set only while the view is constructed, hence
  // g_object_new. Automation needs this flag as well as the permission on the context.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                       "settings", settings.get(), "is-controlled-by-automation",
                                       static_cast<gboolean>(options.automation), nullptr));

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_widget_set_name(GTK_WIDGET(window_), kWindowLabel);
  gtk_window_set_role(window_, kWindowLabel);
  gtk_window_set_title(window_, kWindowTitle);
  // The container takes over the view's floating reference, so destroying the window lets go of
  // the view too.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  if (state_file_) {
    if (auto saved = read_window_state(*state_file_, kWindowLabel)) state_ = *saved;
  }
  // The saved (or first) size and place are fitted to the screen the window opens on; on a
  // screen smaller than the least size the window may be as small as the screen.
  const WorkArea area = work_area_for(state_);
  const Size least = least_window_size(area, {kMinWidth, kMinHeight});
  GdkGeometry geometry{};
  // Where the work area has no positive width or height, as when no monitor is found, the fixed
  // minimum stands.
  geometry.min_width = area.width > 0 ? least.width : kMinWidth;
  geometry.min_height = area.height > 0 ? least.height : kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  state_ = fit_window_state(state_, area, {kMinWidth, kMinHeight});
  apply_state(state_, {geometry.min_width, geometry.min_height});

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  // Connected before WebKit's own handlers run, so file drags from outside can be taken.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);

  // Attached before the load begins, so both know the view by the time the page runs.
  scheme_.attach(view_, window_);
  events_.attach(view_);
  webkit_web_view_load_uri(view_, options.start_uri.c_str());
  // A state saved while the window was hidden must not start an invisible window.
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
  // Destroying the window runs on_destroy while the members still exist. If the user has closed it
  // already, window_ is null and nothing is left to do.
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Prefers the monitor at the saved position, then the primary one, then the first. Some displays,
// Wayland ones among them, may name no primary monitor.
WorkArea MainWindow::work_area_for(const WindowState& state) const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  if (state.x && state.y) monitor = gdk_display_get_monitor_at_point(display, *state.x, *state.y);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return {};
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return {r.x, r.y, r.width, r.height};
}

// Size and place are set even for a maximised or full-screen window, so that it has something to
// return to.
void MainWindow::apply_state(const WindowState& state, Size least) {
  gtk_window_set_default_size(window_, std::max(state.width, least.width),
                              std::max(state.height, least.height));
  if (state.x && state.y) gtk_window_move(window_, *state.x, *state.y);
  gtk_window_set_decorated(window_, state.decorated);
  if (state.maximized) gtk_window_maximize(window_);
  if (state.fullscreen) gtk_window_fullscreen(window_);
}

void MainWindow::present() {
  // on_destroy clears window_, so a call after closing does nothing.
  if (window_ == nullptr) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::save_state() {
  // Drops a pending timer, as this call does its work. When the timer itself calls, save_source_
  // is already 0.
  if (save_source_ != 0) {
    g_source_remove(save_source_);
    save_source_ = 0;
  }
  if (!state_file_ || window_ == nullptr) return;
  // Without a window manager no configure event may ever arrive: read the geometry now.
  capture_geometry();
  state_.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  state_.decorated = gtk_window_get_decorated(window_);
  if (auto error = write_window_state(*state_file_, kWindowLabel, state_)) {
    std::cerr << "could not save the window state: " << *error << "\n";
  }
}

// The first change starts the timer and later ones do not restart it: changes at 0, 100 and 300 ms
// lead to one write at about 400 ms, with the state of that moment.
void MainWindow::schedule_save() {
  if (!state_file_ || save_source_ != 0) return;
  save_source_ = g_timeout_add(
      kSaveDelayMs,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<MainWindow*>(self);
        // Cleared first, or save_state would try to remove the source that is running now.
        w->save_source_ = 0;
        w->save_state();
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->capture_geometry();
  w->schedule_save();
  // FALSE lets GTK go on with its own handling of the event.
  return FALSE;
}

void MainWindow::capture_geometry() {
  // Size and place are those of the restored window; maximised or full screen keep them.
  if (window_ == nullptr || state_.maximized || state_.fullscreen) return;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_get_position(window_, &x, &y);
  state_.width = width;
  state_.height = height;
  state_.x = x;
  state_.y = y;
}

// These flags also tell capture_geometry when to leave the stored size and place alone.
gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->state_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->schedule_save();
  return FALSE;
}

// Saves while the window still exists and its geometry can be read; FALSE then lets GTK destroy
// it.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->save_state();
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Both sources hold a pointer to this object and must not fire after it is gone.
  if (w->save_source_ != 0) g_source_remove(w->save_source_);
  if (w->leave_source_ != 0) g_source_remove(w->leave_source_);
  w->save_source_ = w->leave_source_ = 0;
  w->events_.attach(nullptr);
  w->scheme_.attach(nullptr, nullptr);
  w->window_ = nullptr;
  w->view_ = nullptr;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Goes through "delete-event", so the state is saved as it is when the user closes the window.
  if (w->window_ != nullptr) gtk_window_close(w->window_);
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kestrovan");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // The session is given the existing view instead of a new one.
                     return static_cast<MainWindow*>(self)->view_;  // transfer none
                   }),
                   self);
}

// File drags from other programs. Drags that start in the page itself, or carry no file
// list, are left to WebKit.
bool MainWindow::is_file_drag(GdkDragContext* context) const {
  // GTK knows the source widget only for drags that begin in this program.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  return gtk_drag_dest_find_target(GTK_WIDGET(view_), context, uri_targets()) != GDK_NONE;
}

void MainWindow::emit_drag(const char* event, std::optional<DropPoint> at) {
  events_.emit(
      event,
      drop_payload(event == std::string_view(kDragLeave) ? std::vector<std::string>{} : drag_.paths,
                   at));
}

gboolean MainWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // A drag already taken on skips the check; FALSE leaves a foreign one to WebKit.
  if (w->drag_.context != context && !w->is_file_drag(context)) return FALSE;
  if (w->drag_.context != context) {
    if (w->leave_source_ != 0) {
      // An earlier drag left and this one arrived before its leave was sent.
      g_source_remove(w->leave_source_);
      w->leave_source_ = 0;
      // The page was told of the old drag only if it had local files, so only then is a leave due.
      if (w->drag_.have_paths && !w->drag_.paths.empty()) w->emit_drag(kDragLeave, std::nullopt);
    }
    w->drag_ = Drag{};
    w->drag_.context = context;
    // on_drag_data_received ignores lists that were not requested here, so this is set before
    // asking.
    w->drag_.requested = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  }
  const DropPoint at{static_cast<double>(x), static_cast<double>(y)};
  // GTK may repeat the motion signal for a pointer at rest; the page hears of real moves only.
  const bool moved = at.x != w->drag_.at.x || at.y != w->drag_.at.y;
  w->drag_.at = at;
  // Until the list has arrived the drag is taken tentatively; a list without local files
  // is refused.
  const bool files = !w->drag_.have_paths || !w->drag_.paths.empty();
  // Copy is preferred where the source offers it; otherwise its suggested action is taken.
  const GdkDragAction copy = (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0
                                 ? GDK_ACTION_COPY
                                 : gdk_drag_context_get_suggested_action(context);
  gdk_drag_status(context, files ? copy : static_cast<GdkDragAction>(0), time);
  if (w->drag_.have_paths && !w->drag_.paths.empty() && moved) w->emit_drag(kDragOver, at);
  return TRUE;
}

void MainWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* data, guint, guint, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Data for another drag, data not asked for here and a second answer all pass on to WebKit.
  if (context != w->drag_.context || !w->drag_.requested || w->drag_.have_paths) return;
  // Keeps WebKit's own handler from seeing the list requested here.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** it = uris; it != nullptr && *it != nullptr; ++it) {
    GCharPtr path(g_filename_from_uri(*it, nullptr, nullptr));
    // An entry that is not a file URI yields null and is skipped, so the list may end up empty.
    if (path) w->drag_.paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  w->drag_.have_paths = true;
  // The drop came before the list. The page then gets the drop without an enter before it.
  if (w->drag_.dropped) return w->finish_drop(context, w->drag_.time);
  if (!w->drag_.paths.empty()) w->emit_drag(kDragEnter, w->drag_.at);
}

void MainWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (context != w->drag_.context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before every drop; wait for the loop to see whether one follows.
  if (w->leave_source_ != 0) return;
  w->leave_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* w = static_cast<MainWindow*>(self);
        w->leave_source_ = 0;
        if (w->drag_.dropped) return G_SOURCE_REMOVE;
        if (w->drag_.have_paths && !w->drag_.paths.empty()) w->emit_drag(kDragLeave, std::nullopt);
        // Forgets the context too, so the same drag coming back starts afresh and asks for its
        // list again.
        w->drag_ = Drag{};
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean MainWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  guint time, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // A drop may arrive for a drag that is not the one in drag_; it is checked and taken on here.
  if (context != w->drag_.context) {
    if (!w->is_file_drag(context)) return FALSE;
    w->drag_ = Drag{};
    w->drag_.context = context;
  }
  // The leave that came just before belongs to this drop. Left in place, it would stay queued
  // behind a drop that has already been handled.
  if (w->leave_source_ != 0) {
    g_source_remove(w->leave_source_);
    w->leave_source_ = 0;
  }
  w->drag_.dropped = true;
  w->drag_.at = {static_cast<double>(x), static_cast<double>(y)};
  w->drag_.time = time;
  // With the list at hand the drop ends now. If it was requested but has not arrived,
  // on_drag_data_received ends the drop; if it was never requested, it is requested here.
  if (w->drag_.have_paths) {
    w->finish_drop(context, time);
  } else if (!w->drag_.requested) {
    w->drag_.requested = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  }
  return TRUE;
}

void MainWindow::finish_drop(GdkDragContext* context, guint time) {
  const bool files = !drag_.paths.empty();
  // Sent before the reset below, since emit_drag reads the paths from drag_.
  if (files) emit_drag(kDragDrop, drag_.at);
  // Reports success only if there were local files. The FALSE tells the source not to delete its
  // originals.
  gtk_drag_finish(context, files, FALSE, time);
  drag_ = Drag{};
}

}  // namespace app_lib::shell
