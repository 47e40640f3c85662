#pragma once
// The running application: window, GPU, GUI toolkit, the open document, the configuration and
// the state of the canvas tools and dialogs. Built once on the first resume, on the main thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <SDL.h>

#include "app/canvas_gesture.h"
#include "app/canvas_mesh.h"
#include "app/event_routing.h"
#include "app/gui_fonts.h"
#include "app/gui_renderer.h"
#include "app/stroke_renderer.h"
#include "auto_update.h"
#include "document_manager.h"
#include "error.h"
#include "gpu/gpu.h"
#include "keybindings.h"
#include "platform/file_dialog.h"
#include "recent_projects.h"
#include "settings.h"
#include "stroke.h"
#include "ui/gui_types.h"
#include "ui/ui_frame.h"

inline constexpr std::uint32_t FALLBACK_WINDOW_WIDTH = 1280;
inline constexpr std::uint32_t FALLBACK_WINDOW_HEIGHT = 720;
inline constexpr std::uint32_t MIN_USABLE_WINDOW_SIDE = 100;
inline constexpr double DENSITY_REFERENCE_WIDTH = 2560.0;
inline constexpr float MIN_DENSITY_FACTOR = 0.55f;
inline constexpr float MAX_DENSITY_FACTOR = 1.3f;
inline constexpr float GUI_BASE_MIN_WIDTH = 800.0f;
inline constexpr float GUI_BASE_MIN_HEIGHT = 600.0f;
inline constexpr float GUI_MIN_WIDTH_FLOOR = 400.0f;
inline constexpr float GUI_MIN_HEIGHT_FLOOR = 300.0f;
// Every canvas point divides by the zoom: the lower bound keeps it, and all that follows, finite.
inline constexpr float MIN_ZOOM = 0.01f;
inline constexpr float MAX_ZOOM = 20.0f;

// The file action the frame carries out at its end.
enum class FileAction : std::uint8_t { None, Save, SaveAs, Open, ExportImage, ExportSvg, New };

// The surface size for a window of this size: the window's own, or the fallback when a side is
// below MIN_USABLE_WINDOW_SIDE.
std::pair<std::uint32_t, std::uint32_t> usable_surface_size(std::uint32_t width, std::uint32_t height);

// The first non-sRGB format listed, else the first: an sRGB target would show every colour
// lighter than chosen. None for an empty list.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats);
// Opaque when listed, else the first listed.
std::optional<gpu::CompositeAlphaMode> choose_alpha_mode(std::span<const gpu::CompositeAlphaMode> modes);

struct DensityFactor {
    float factor;
    double logical_width;
};
// From the monitor's width in display points (none without a monitor) and the two scale factors.
DensityFactor density_factor(std::optional<double> monitor_width_points, double monitor_scale, double window_scale);
// The window's minimum size in logical units for a density factor.
std::pair<float, float> minimum_window_size(float density_factor);

// The window's display-density factor; logs it.
float display_density_scale(SDL_Window* window);

// The document name of the title bar: the file's name, or "untitled.tamsk", and "*" while
// there are unsaved changes.
std::string title_text(const std::optional<std::filesystem::path>& current_file_path, bool has_unsaved_changes);


// The canvas clear colour of a theme.
gpu::Color canvas_background(Theme theme);

// Logs a failed acquisition and says what the frame returns; `reconfigure` runs for a lost surface.
Result<> surface_error_outcome(gpu::SurfaceError error, const std::function<void()>& reconfigure);

struct TamskApp {
    // Window and GPU
    std::shared_ptr<SDL_Window> window;
    gpu::Instance instance;
    gpu::Surface surface;
    gpu::SurfaceConfiguration surface_config;
    gpu::Device device;
    gpu::Queue queue;
    StrokeRenderer stroke_renderer;
    CanvasMeshWork canvas_mesh;  // the mesh step's lists, kept between frames
    float display_scale = 1.0f;

    // GUI toolkit, released renderer first
    std::unique_ptr<GuiContext> gui_context;
    GuiFonts gui_fonts;
    std::unique_ptr<GuiInputState> gui_input_state;
    std::unique_ptr<GuiRenderer> gui_renderer;

    // Document and configuration
    DocumentState document_state;
    RecentProjectsConfig recent_projects;
    KeyBindings key_bindings;
    SettingsConfig settings;

    // Canvas tools
    Tool tool = Tool::Brush;
    std::array<float, 4> brush_color = {0, 0, 0, 1};
    float brush_size = 10.0f;
    BrushType brush_type = BrushType::Circle;
    bool scale_brush_with_zoom = true;
    std::array<float, 2> pan = {0, 0};
    float zoom = 1.0f;
    CanvasGesture gesture;
    std::optional<std::array<double, 2>> cursor_position;
    KeyModifiers modifiers;

    // Pending actions, dialogs and GUI-held state
    FileAction pending_file_action = FileAction::None;
    std::optional<std::filesystem::path> pending_open_path;
    PromptIntent prompt_intent = PromptIntent::None;
    bool show_unsaved_prompt = false;
    bool title_bar_close_requested = false;
    LayerRenameState layer_rename;  // renaming_layer_id and rename_text
    bool show_keybindings_editor = false;
    bool capturing_key = false;
    std::optional<Action> capture_action;
    std::string capture_text;
    bool show_options = false;
    bool show_bug_report = false;
    std::string bug_report_title;
    std::string bug_report_description;
    bool include_screenshot = true;
    bool show_update_dialog = false;
    std::optional<UpdateInfo> update_info;
    std::optional<std::string> update_error;
    bool update_checking = false;
    bool update_downloading = false;
    // The native dialog; tests put a scripted one in its place.
    std::unique_ptr<platform::FileDialog> file_dialog = std::make_unique<platform::GtkFileDialog>();

    // Builds the whole state for the window; the error carries the one message that is logged.
    static Result<std::unique_ptr<TamskApp>> create(std::shared_ptr<SDL_Window> window);

    TamskApp() = default;
    TamskApp(const TamskApp&) = delete;
    TamskApp& operator=(const TamskApp&) = delete;
    ~TamskApp();

    // The surface follows a window of this size in physical pixels.
    void resize(std::uint32_t width, std::uint32_t height);

    // One frame (frame.cpp); the error's message is what the handler logs.
    Result<> render();
    void update_viewport_uniform();
    Result<> handle_surface_error(gpu::SurfaceError error);
    // The canvas into a texture of the surface's format and size: the kept picture of the finished
    // strokes brought up to date and copied, the stroke in progress drawn over it.
    void record_canvas(gpu::CommandEncoder& encoder, const gpu::Texture& target, const gpu::TextureView& view);

    // Work the frame and the event handler hand on; each is filled by the part that owns it.
    void update_canvas_mesh();
    // The strokes this frame draws, in drawing order (canvas_mesh.cpp).
    const std::vector<const Stroke*>& collect_visible_strokes();
    void show_ui(const std::string& title, bool show_unsaved_prompt_before, UiRequests& requests);
    // The frame's GUI part: the window input gathered since the last frame, the pass, its meshes,
    // and the requests it raised.
    void run_gui_pass();
    // The quit intent stands and no Unsaved Changes dialog holds it back.
    bool quit_requested() const { return prompt_intent == PromptIntent::Quit && !show_unsaved_prompt; }
    void handle_ui_requests(UiRequests& requests, bool show_unsaved_prompt_before, PromptIntent prompt_intent_before);
    void run_pending_file_action();
    void handle_shortcut(KeyCode key);
    void handle_pointer_move(double x, double y);
    void handle_mouse_button(ElementState state, MouseButton button);
    // Ends the left button's drag as its release does.
    void end_drag();
    void zoom_at_cursor(float delta);
    void handle_touch(const TouchEvent& touch);
    // Ends the drags in progress as their releases would.
    void handle_focus_lost();
    // The brush's stroke while it is being drawn, else none.
    const Stroke* stroke_in_progress() const {
        const auto* brush = std::get_if<BrushDrag>(&gesture.drag);
        return brush ? &brush->current_stroke : nullptr;
    }
    // Cuts the active layer's strokes where the eraser at this canvas point reaches them.
    void erase_at(tessellation::Point p);
    // The canvas point under a window position, and the width of a new stroke.
    tessellation::Point canvas_point(double x, double y) const;
    float brush_width() const;
    // Moves the GUI scale by the step within its bounds and saves the settings at once.
    void step_gui_scale(float step);

    // The open document's history, index and layer edits (document_actions.cpp).
    void save_undo_state();
    void undo();
    void redo();
    void rebuild_stroke_index();
    void apply_layer_actions(const LayerPanelActions& actions);
    // New: a fresh document. Open: the pending open path, else the Open dialog at the end of the
    // frame. Quit: the program ends after the frame.
    void new_document_or_prompt_result(PromptIntent intent);

    // Downloads the executable the answer names and puts it in place of the running one
    // (update_install.cpp).
    Result<> download_and_install_update(const UpdateInfo& info);
    // Writes a bug report from the dialog's fields; reports only through the log and the console
    // (app/bug_report_submit.cpp).
    void submit_bug_report();
    // The canvas as the frame prepared it, off screen, as PNG bytes; none when the read-back fails.
    std::optional<std::string> capture_screenshot();

    // The steps of the frame's requests (ui_requests.cpp).
    void check_for_updates_manually();
    void reset_bug_report_form();
    void install_update();
    void answer_unsaved_prompt(const UnsavedChangesChoice& choice, PromptIntent frame_intent);

    // Every road that would replace or end the drawing comes here: with unsaved changes the
    // Unsaved Changes dialog opens and holds the intent (and the recent project chosen, for Open);
    // else the intent is carried out now (a recent project opened at once).
    void ask_before_losing_work(PromptIntent intent, std::optional<std::filesystem::path> recent_project = std::nullopt);
    // The file actions the frame carries out at its end (file_actions.cpp).
    void new_file();
    void save_file();
    void save_file_as();
    void open_file();
    // Resumes the action the Unsaved Changes dialog guarded, once a save has been tried.
    void continue_prompt_intent();
    // After a save that failed or was cancelled.
    void keep_unsaved_document();
    // Dialog, off-screen render, read-back and encoding (image_export.cpp).
    void export_image();
    // Dialog, then the visible layers as SVG text (file_actions.cpp).
    void export_svg();
};

// The parts of the application a GUI pass shows and edits (ui/gui_pass.h), and the pass's scales
// and colours (ui_requests.cpp).
struct GuiParts;
GuiParts gui_parts(TamskApp& app);
UiFrame ui_frame_for(const TamskApp& app);
