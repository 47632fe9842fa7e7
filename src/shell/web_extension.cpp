// The window's web process extension. It gives the page two functions. kestrovanReleaseMemory():
// a moment after it is called, the page's JavaScript heap is collected in full, the engine drops
// its caches as it does when the system runs short of memory, and the allocators hand their free
// pages back to the system. The engine collects only as the page allocates, so an idle page keeps
// what a closed book left, and an ended worker's heap (the pdf.js worker's) goes only once the
// page's heap no longer reaches it. It releases its caches (decoded images, fonts, glyphs, loaded
// resources, compiled code) and its allocator's free pages only past a share of the system's memory
// near a gigabyte, which a long session reaches one closed book at a time. Large blocks of the C
// allocator are kept in mappings of their own from the start (shell/malloc_limits.h).
// kestrovanHeapStatistics(): the page's script heap as the engine counts it, as JSON text (its
// size, capacity, memory outside it that its objects hold, object counts), or "null" where the
// engine does not say; memory measurements read it beside the process's own figures.
#include <dlfcn.h>
#include <malloc.h>

#include <string>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "gobject_ptr.h"
#include "shell/malloc_limits.h"

namespace {

// Calls within this pause are served by one collection, after the worker has ended.
constexpr guint kReleaseDelayMs = 1000;
constexpr char kReleaseFunction[] = "kestrovanReleaseMemory";
constexpr char kStatisticsFunction[] = "kestrovanHeapStatistics";

using CollectNow = void (*)(JSContextRef);
// The engine's memory-pressure handler: its instance, and its release(critical, synchronous), a
// member function taking two bool-sized enums, called with the instance as its first argument.
using PressureHandler = void* (*)();
using ReleaseMemory = void (*)(void*, bool, bool);
// Its allocator's release of free pages, for a build whose handler cannot be reached.
using ReleaseFreePages = void (*)();
// The script heap's figures as an object of the context's.
using MemoryStatistics = JSObjectRef (*)(JSContextRef);

struct Release {
  WebKitWebExtension* extension = nullptr;
  guint64 page_id = 0;
  guint timer = 0;
};

Release& release() {
  static Release state;
  return state;
}

template <typename Function>
Function engine_function(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, symbol));
}

// The engine's synchronous full collection when this build exports it, else its request for
// one soon.
void collect(JSGlobalContextRef context) {
  static const auto now = engine_function<CollectNow>("JSSynchronousGarbageCollectForDebugging");
  if (now != nullptr) {
    now(context);
  } else {
    JSGarbageCollect(context);
  }
}

// The page's main frame's script context, or null once the page is gone.
JSGlobalContextRef page_context() {
  const Release& state = release();
  WebKitWebPage* page = webkit_web_extension_get_page(state.extension, state.page_id);
  if (page == nullptr) return nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context =
      webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return context;
}

// What the engine does under critical memory pressure, at once: caches dropped, a full collection,
// the allocator's free pages returned (those also where the handler is not reachable or has no
// release of its own installed).
void release_engine_memory() {
  static const auto handler =
      engine_function<PressureHandler>("_ZN3WTF21MemoryPressureHandler9singletonEv");
  static const auto release = engine_function<ReleaseMemory>(
      "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
  static const auto free_pages =
      engine_function<ReleaseFreePages>("_ZN3WTF27releaseFastMallocFreeMemoryEv");
  if (handler != nullptr && release != nullptr) release(handler(), true, true);
  if (free_pages != nullptr) free_pages();
}

gboolean on_release_due(gpointer) {
  release().timer = 0;
  JSGlobalContextRef context = page_context();
  if (context != nullptr) collect(context);
  release_engine_memory();
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// Runs outside any script: a collection is never started from inside the page's own call.
void on_release_asked(gpointer) {
  Release& state = release();
  if (state.timer == 0) state.timer = g_timeout_add(kReleaseDelayMs, on_release_due, nullptr);
}

// Answers a string the caller owns (the engine frees it).
char* on_statistics_asked(gpointer) {
  static const auto statistics = engine_function<MemoryStatistics>("JSGetMemoryUsageStatistics");
  JSGlobalContextRef context = page_context();
  if (statistics == nullptr || context == nullptr) return g_strdup("null");
  JSStringRef json = JSValueCreateJSONString(context, statistics(context), 0, nullptr);
  if (json == nullptr) return g_strdup("null");
  std::string text(JSStringGetMaximumUTF8CStringSize(json), '\0');
  text.resize(JSStringGetUTF8CString(json, text.data(), text.size()) - 1);
  JSStringRelease(json);
  return g_strdup(text.c_str());
}

void set_function(JSCContext* context, const char* name, GCallback callback, GType returns) {
  app_lib::shell::GObjectPtr<JSCValue> function(
      jsc_value_new_function(context, name, callback, nullptr, nullptr, returns, 0));
  app_lib::shell::GObjectPtr<JSCValue> global(jsc_context_get_global_object(context));
  jsc_value_object_set_property(global.get(), name, function.get());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  release().page_id = webkit_web_page_get_id(page);
  app_lib::shell::GObjectPtr<JSCContext> context(
      webkit_frame_get_js_context_for_script_world(frame, world));
  set_function(context.get(), kReleaseFunction, G_CALLBACK(on_release_asked), G_TYPE_NONE);
  set_function(context.get(), kStatisticsFunction, G_CALLBACK(on_statistics_asked), G_TYPE_STRING);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  release().extension = extension;
  // Set before the page allocates: what a closed book's pages drew into goes back when freed.
  if (!app_lib::shell::keep_large_blocks_mapped())
    g_warning("the allocator kept its own mapping threshold");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
