/*
 * Shows native GTK file choosers without blocking and reports the outcome through a callback. Each
 * public function sets up a chooser from its options and passes it to show together with a lambda
 * that reads the result. show ties both to the "response" signal as a PendingDialog, which
 * on_response takes back, uses and frees. The lambdas copy the chosen paths while the dialog is
 * still alive, because its reference is dropped as soon as they return.
 */
#include "dialogs.h"

#include <filesystem>
#include <memory>

#include "gobject_ptr.h"

namespace app_lib::shell {

namespace {

// Lives from show until the response: owns the dialog and the callback.
struct PendingDialog {
  // GTK does not keep a native dialog alive by itself, so this reference must last until the user
  // answers.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(GtkFileChooser*, bool accepted)> on_response;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back what show released; the dialog and the callback are freed when this function ends.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // `data` is about to be freed, so no further response may reach this handler with it.
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Anything but ACCEPT, such as cancelling or closing the dialog, counts as not accepted.
  pending->on_response(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void show(GtkFileChooserNative* dialog,
          std::function<void(GtkFileChooser*, bool accepted)> on_done) {
  auto pending = std::make_unique<PendingDialog>();
  pending->dialog.reset(dialog);
  pending->on_response = std::move(on_done);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // From here the signal data owns the PendingDialog, and on_response is what frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> filename(GtkFileChooser* chooser) {
  // The name is newly allocated and may be null, when the choice has no local file name.
  GCharPtr name(gtk_file_chooser_get_filename(chooser));
  if (!name) return std::nullopt;
  return std::string(name.get());
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title =
      options.title ? options.title->c_str() : (options.directory ? "Open Folder" : "Open File");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  // Captures `done` and nothing of `options`, which may be gone by the time the user answers.
  show(dialog, [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
    if (!accepted) return done(std::nullopt);
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) {
      paths.emplace_back(static_cast<const char*>(it->data));
    }
    // The list and its strings both belong to the caller; the paths were copied above.
    g_slist_free_full(files, g_free);
    done(std::move(paths));
  });
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  const char* title = options.title ? options.title->c_str() : "Save File";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  // "/srv/docs/a.pdf" sets the folder "/srv/docs" and the name "a.pdf". A bare "a.pdf" sets the
  // name and leaves the folder to GTK, and "/srv/docs/" sets the folder alone.
  if (options.default_path && !options.default_path->empty()) {
    const std::filesystem::path p(*options.default_path);
    if (p.is_absolute() && p.has_parent_path()) {
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  show(dialog, [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
    done(accepted ? filename(chooser) : std::nullopt);
  });
}

}  // namespace app_lib::shell
