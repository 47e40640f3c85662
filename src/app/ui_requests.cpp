// The GUI pass over the application's parts, and its requests, carried out right after it in a
// fixed order. Only the file actions wait for the end of the frame; everything else happens here.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>

#include "app/tamsk_app.h"
#include "auto_update.h"
#include "file_manager.h"
#include "platform/logging.h"
#include "platform/window_pointer.h"
#include "ui/gui_pass.h"

namespace {
spdlog::logger& log() { return logging::logger("tamsk::app"); }
}  // namespace

GuiParts gui_parts(TamskApp& app) {
    return {.window = app.window,
            .title_bar_close_requested = app.title_bar_close_requested,
            .recent_projects = app.recent_projects,
            .document_state = app.document_state,
            .layer_rename = app.layer_rename,
            .tool = app.tool,
            .brush_color = app.brush_color,
            .brush_size = app.brush_size,
            .brush_type = app.brush_type,
            .scale_brush_with_zoom = app.scale_brush_with_zoom,
            .cursor_position = app.cursor_position,
            .key_bindings = app.key_bindings,
            .show_keybindings_editor = app.show_keybindings_editor,
            .capturing_key = app.capturing_key,
            .capture_action = app.capture_action,
            .capture_text = app.capture_text,
            .settings = app.settings,
            .display_scale = app.display_scale,
            .gui_fonts = app.gui_fonts,
            .show_options = app.show_options,
            .show_bug_report = app.show_bug_report,
            .bug_report_title = app.bug_report_title,
            .bug_report_description = app.bug_report_description,
            .include_screenshot = app.include_screenshot,
            .show_update_dialog = app.show_update_dialog,
            .update_info = app.update_info,
            .update_downloading = app.update_downloading,
            .update_error = app.update_error,
            .surface_width = static_cast<float>(app.surface_config.width),
            .surface_height = static_cast<float>(app.surface_config.height)};
}

UiFrame ui_frame_for(const TamskApp& app) { return ui_frame_for(app.settings, app.display_scale, app.gui_fonts); }

void TamskApp::show_ui(const std::string& title, bool show_unsaved_prompt_before, UiRequests& requests) {
    ::show_ui(gui_parts(*this), title, show_unsaved_prompt_before, requests);
}

namespace {

// The toolkit's backend takes the pointer as the global position less SDL's record of the
// window's position, which a window manager started after the window leaves stale: its moves of
// the frame reach SDL as no move of the window, and a maximise puts the GUI's pointer off by the
// window's old place. The window system's own answer replaces it, under the backend's conditions
// (the window has the keyboard, no button held: events place the pointer then).
void correct_gui_pointer(SDL_Window* window) {
    if (!window || SDL_GetKeyboardFocus() != window || SDL_GetMouseState(nullptr, nullptr) != 0) return;
    if (auto at = platform::pointer_in_window(window))
        ImGui::GetIO().AddMousePosEvent(static_cast<float>((*at)[0]), static_cast<float>((*at)[1]));
}

}  // namespace

void TamskApp::run_gui_pass() {
    ImGui_ImplSDL2_NewFrame();
    correct_gui_pointer(window.get());
    const std::string title = title_text(document_state.current_file_path, document_state.has_unsaved_changes);
    UiRequests requests;
    const bool show_unsaved_prompt_before = show_unsaved_prompt;
    const PromptIntent prompt_intent_before = prompt_intent;
    ImGui::NewFrame();
    show_ui(title, show_unsaved_prompt_before, requests);
    // Tessellates the GUI into its meshes; the cursor shape, clipboard and text input go to the
    // window through the input state as the pass asks for them.
    ImGui::Render();
    handle_ui_requests(requests, show_unsaved_prompt_before, prompt_intent_before);
}

// Every step looks only at its own fields, so all requests of one frame are handled. The
// Unsaved Changes answer acts on the intent the dialog was drawn with, not on what earlier
// steps of this frame set.
void TamskApp::handle_ui_requests(UiRequests& requests, bool, PromptIntent prompt_intent_before) {
    if (requests.layer_actions) apply_layer_actions(*requests.layer_actions);

    if (title_bar_close_requested) {
        ask_before_losing_work(PromptIntent::Quit);
        title_bar_close_requested = false;
    }

    // Whether New needs confirming is decided when the action runs.
    if (requests.new_requested) pending_file_action = FileAction::New;

    // Without unsaved changes: the path left pending by an earlier Open Recent, else the Open dialog.
    if (requests.open_requested) ask_before_losing_work(PromptIntent::Open);
    if (requests.open_recent) ask_before_losing_work(PromptIntent::Open, *requests.open_recent);

    if (requests.save_requested) pending_file_action = FileAction::Save;
    if (requests.save_as_requested) pending_file_action = FileAction::SaveAs;
    if (requests.export_image_requested) pending_file_action = FileAction::ExportImage;
    if (requests.export_svg_requested) pending_file_action = FileAction::ExportSvg;

    if (requests.preferences_requested) show_options = true;
    if (requests.edit_keybindings_requested) show_keybindings_editor = true;
    if (requests.report_bug_requested) show_bug_report = true;

    if (requests.check_updates_requested && !update_checking) check_for_updates_manually();

    if (requests.bug_report_submit) {
        submit_bug_report();
        // Closed and emptied whatever the report did.
        reset_bug_report_form();
    }
    if (requests.bug_report_cancel) reset_bug_report_form();

    if (requests.update_install && !update_downloading && update_info) install_update();
    if (requests.update_dismiss) {
        show_update_dialog = false;
        update_error.reset();
    }

    answer_unsaved_prompt(requests.unsaved_choice, prompt_intent_before);
}

// The flags keep a second check from starting while one runs.
void TamskApp::check_for_updates_manually() {
    update_checking = true;
    update_error.reset();
    log().info("Manually checking for updates...");
    if (auto info = check_for_update()) {
        log().info("Update check successful: needs_update={}", info->needs_update);
        show_update_dialog = true;
        update_info = std::move(*info);
    } else {
        // An open update window keeps its former answer and shows the error.
        log().error("Failed to check for updates: {}", info.error().message());
        update_error = info.error().message();
    }
    update_checking = false;
}

void TamskApp::reset_bug_report_form() {
    show_bug_report = false;
    include_screenshot = true;
    bug_report_title.clear();
    bug_report_description.clear();
}

void TamskApp::install_update() {
    update_downloading = true;
    update_error.reset();
    log().info("Starting update download...");
    // The program goes on running the old version until it is started again.
    if (auto installed = download_and_install_update(*update_info)) {
        log().info("Update installed successfully! Please restart the application.");
        update_downloading = false;
        show_update_dialog = false;
    } else {
        log().error("Failed to download/install update: {}", installed.error().message());
        update_error = fmt::format("Update failed: {}", installed.error().message());
        update_downloading = false;
    }
}

void TamskApp::answer_unsaved_prompt(const UnsavedChangesChoice& choice, PromptIntent frame_intent) {
    if (choice.save) {
        // The save at the end of the frame resumes the guarded action once it has succeeded.
        pending_file_action = FileAction::Save;
        if (frame_intent != PromptIntent::None) prompt_intent = frame_intent;
        show_unsaved_prompt = false;
    }
    if (choice.dont_save) {
        if (frame_intent != PromptIntent::None) {
            document_state.has_unsaved_changes = false;
            new_document_or_prompt_result(frame_intent);
        }
        show_unsaved_prompt = false;
    }
    if (choice.cancel) {
        // A path chosen in Open Recent stays pending for a later Open.
        prompt_intent = PromptIntent::None;
        show_unsaved_prompt = false;
    }
}
