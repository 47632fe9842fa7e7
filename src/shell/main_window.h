#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "page_events.h"
#include "window_state.h"

namespace app_lib::shell {

class SchemeHandler;
class WebEventSink;

inline constexpr char kWindowLabel[] = "main";
inline constexpr char kWindowTitle[] = "Kestrovan";
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;

struct MainWindowOptions {
  // Where the web view keeps its storage (local storage, caches); created as needed.
  // Empty: nothing is kept, the storage lives in memory.
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
  // The window-state file; none: the window always opens at its defaults, nothing saved.
  std::optional<std::filesystem::path> state_file;
  // Allows WebKit automation (WebDriver) for this window's context.
  bool automation = false;
  // First page.
  std::string start_uri = "kestrovan://localhost/index.html";
  // The web process extensions' folder; empty: none are loaded.
  std::filesystem::path web_extensions_dir;
};

// The folder beside the executable that holds the web process extension (the build puts it there).
inline constexpr char kWebExtensionsFolder[] = "web-extensions";

// The one application window: a web view on the kestrovan scheme, with its size, position
// and state restored and saved, and files dropped on it reported to the page as events.
class MainWindow {
 public:
  MainWindow(GtkApplication* app, SchemeHandler& scheme, WebEventSink& events,
             const MainWindowOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Brings the window back: un-minimise, show, focus.
  void present();

  // Writes the current state to the state file now.
  void save_state();

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*,
                                    guint info, guint time, gpointer self);

  // The work area of the monitor the state places the window on (the primary one when unplaced).
  WorkArea work_area_for(const WindowState& state) const;
  void apply_state(const WindowState& state, Size least);
  void capture_geometry();
  void schedule_save();
  bool is_file_drag(GdkDragContext* context) const;
  // Sends a drag event with the drag's paths; a leave (no position) carries none.
  void emit_drag(const char* event, std::optional<DropPoint> at);
  void finish_drop(GdkDragContext* context, guint time);

  SchemeHandler& scheme_;
  WebEventSink& events_;
  std::optional<std::filesystem::path> state_file_;
  GObjectPtr<WebKitWebContext> web_context_;
  GtkWindow* window_ = nullptr;    // owned by GTK (toplevel); null once destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  WindowState state_;
  guint save_source_ = 0;

  // The file drag in progress over the view.
  struct Drag {
    GdkDragContext* context = nullptr;  // identity only
    bool requested = false;             // data asked for
    bool have_paths = false;
    bool dropped = false;  // drop seen, waiting for the data
    std::vector<std::string> paths;
    DropPoint at;
    guint time = 0;
  } drag_;
  guint leave_source_ = 0;
};

}  // namespace app_lib::shell
