#include "platform/file_dialog.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include <SDL_hints.h>
#include <SDL_mouse.h>
#include <SDL_video.h>
#include <gtk/gtk.h>

#include "platform/logging.h"

namespace platform {
namespace {

constexpr std::string_view log_target = "tamsk::file_dialog";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

GtkFileFilter* make_gtk_filter(const FileFilter& filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    return f;
}

// A key press can move the focus to a widget GTK has not laid out yet: the first letter typed,
// or Ctrl+L, shows the location entry and focuses it at once. The key releases that follow, and
// keys typed quickly, then reach an unrealised widget, which GTK refuses with a critical warning
// ("gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed") and the key
// is dropped. Realising the widget as it takes the focus lets it take them.
gboolean realise_new_focus(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 2) return TRUE;
    auto* window = GTK_WIDGET(g_value_get_object(&params[0]));
    auto* focus = static_cast<GtkWidget*>(g_value_get_object(&params[1]));
    if (focus && gtk_widget_get_realized(window) && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
    return TRUE;  // stay installed
}

// GTK needs SDL's display connection to exist first, so it is initialised on the first dialog.
bool gtk_ready() {
    static const bool ready = [] {
        // The dialog belongs on SDL's display: GTK would otherwise try Wayland first, whatever
        // SDL opened, and libwayland complains on standard error when no socket is named.
        const char* sdl_driver = SDL_GetCurrentVideoDriver();
        const char* chosen = std::getenv("GDK_BACKEND");
        if (sdl_driver && (!chosen || !*chosen)) gdk_set_allowed_backends(sdl_driver);
        bool ok = gtk_init_check(nullptr, nullptr);
        if (ok) g_signal_add_emission_hook(g_signal_lookup("set-focus", GTK_TYPE_WINDOW), 0, realise_new_focus, nullptr, nullptr);
        // GTK adopts the user's locale; numbers must go on being read and written the C way.
        std::setlocale(LC_NUMERIC, "C");
        return ok;
    }();
    return ready;
}

std::optional<std::filesystem::path> run_dialog(FileDialogKind kind, const FileDialogRequest& request) {
    if (!gtk_ready()) {
        logging::logger(log_target).error("Failed to open the file dialog: GTK could not be initialized");
        return std::nullopt;
    }
    bool save = kind == FileDialogKind::Save;
    std::unique_ptr<GtkFileChooserNative, GObjectUnref> dialog(gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    for (const auto& filter : request.filters) gtk_file_chooser_add_filter(chooser, make_gtk_filter(filter));
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.proposed_name) gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
    }

    // A button held on the canvas as the dialog opens (a shortcut in the middle of a drag) keeps
    // SDL's pointer grab until SDL hears the release, which it cannot while the dialog runs: every
    // click would go to the window behind it. The grab is let go for the dialog's time.
    const char* auto_capture = SDL_GetHint(SDL_HINT_MOUSE_AUTO_CAPTURE);
    const std::string auto_capture_before = auto_capture ? auto_capture : "1";
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_CaptureMouse(SDL_FALSE);
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    dialog.reset();
    // Let GTK finish tearing the dialog down before control goes back to SDL's loop.
    while (gtk_events_pending()) gtk_main_iteration();
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, auto_capture_before.c_str());
    return chosen;
}

}  // namespace

FileDialogRequest document_save_dialog() { return {std::nullopt, {{"Tamsk Files", {"tamsk"}}}, "untitled.tamsk"}; }

FileDialogRequest document_open_dialog() { return {std::nullopt, {{"Tamsk Files", {"tamsk"}}}, std::nullopt}; }

FileDialogRequest image_export_dialog() {
    return {std::nullopt,
            {{"PNG Image", {"png"}},
             {"JPEG Image", {"jpg", "jpeg"}},
             {"WebP Image", {"webp"}},
             {"AVIF Image", {"avif"}}},
            "export.png"};
}

FileDialogRequest svg_export_dialog() { return {std::nullopt, {{"SVG Image", {"svg"}}}, "export.svg"}; }

std::optional<std::filesystem::path> GtkFileDialog::save(const FileDialogRequest& request) {
    return run_dialog(FileDialogKind::Save, request);
}

std::optional<std::filesystem::path> GtkFileDialog::open(const FileDialogRequest& request) {
    return run_dialog(FileDialogKind::Open, request);
}

bool gtk_filter_accepts(const FileFilter& filter, const std::string& file_name) {
    std::unique_ptr<GtkFileFilter, GObjectUnref> f(GTK_FILE_FILTER(g_object_ref_sink(make_gtk_filter(filter))));
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = file_name.c_str();
    return gtk_file_filter_filter(f.get(), &info);
}

std::optional<std::filesystem::path> ScriptedFileDialog::save(const FileDialogRequest& request) {
    return next(FileDialogKind::Save, request);
}

std::optional<std::filesystem::path> ScriptedFileDialog::open(const FileDialogRequest& request) {
    return next(FileDialogKind::Open, request);
}

std::optional<std::filesystem::path> ScriptedFileDialog::next(FileDialogKind kind, const FileDialogRequest& request) {
    asked_.push_back({kind, request});
    if (answers_.empty()) return std::nullopt;
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace platform
