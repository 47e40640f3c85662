/*
 * Runs the GUI headlessly for tests, with each harness owning its own toolkit context. Every
 * harness built on the shared atlas draws its fonts from one atlas that is built once per run.
 * Input helpers queue toolkit IO events and then run one pass. During a pass the item recorder
 * hooks collect every item with its rectangle, label and window into a scratch list, which becomes
 * the queryable item list when the pass ends. AppGui drives the real application through SDL
 * events and its event handler, with one frame per event. GuiPixels draws the last pass's draw
 * data on a software GPU and reads it back, and captured_text reads the toolkit's log buffer.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>
#include <imgui_impl_vulkan.h>

#include "gpu_test_support.h"
#include "ui/gui_pass.h"

namespace test {

namespace {

// One atlas for every context of the run: building the fonts is the slow part.
struct SharedFonts {
    ImFontAtlas atlas;
    GuiFonts fonts;
};

// Allocated on the first call and never deleted, so the atlas stays valid for every context made
// from it until the run ends.
SharedFonts& shared_fonts() {
    static SharedFonts* shared = [] {
        auto* s = new SharedFonts;
        s->fonts = add_gui_fonts(s->atlas, 14.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the RGBA texture data makes the atlas build its glyphs now, before any
        // context uses it; the pixel pointer and size are not kept.
        s->atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        return s;
    }();
    return *shared;
}

}  // namespace

// The delegated constructor first sets a 1280 x 720 display, and this one then overrides it with
// the requested size.
GuiHarness::GuiHarness(ImVec2 display_size) : GuiHarness(&shared_fonts().atlas) {
    context_->IO.DisplaySize = display_size;
}

GuiHarness::GuiHarness(ImFontAtlas* atlas) {
    context_ = ImGui::CreateContext(atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini or log file the context reads and writes nothing on disk, so no window layout
    // carries over between tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {1280, 720};
    io.DeltaTime = 1.0f / 60.0f;
    // The program's proportional font becomes the default only on the shared atlas; a caller's
    // atlas keeps the toolkit's own default font.
    if (atlas == &shared_fonts().atlas) io.FontDefault = fonts().proportional;
    recorder_.user = this;
    recorder_.item_added = [](void* user, ImGuiID id, const ImRect& rect) {
        // GImGui->CurrentWindow is the window being built when the item was added, which lets a
        // lookup know where the item lives.
        static_cast<GuiHarness*>(user)->recording_.push_back({id, rect, {}, GImGui->CurrentWindow});
    };
    recorder_.item_labelled = [](void* user, ImGuiID id, const char* label) {
        auto& rec = static_cast<GuiHarness*>(user)->recording_;
        // A label arrives after its item was added, so the search runs backwards to the latest
        // item with that id; a label with no matching item is dropped.
        for (auto it = rec.rbegin(); it != rec.rend(); ++it)
            if (it->id == id) {
                it->label = label;
                return;
            }
    };
    // The recorder is tied to this context, and the destructor unhooks it before destroying the
    // context.
    set_gui_item_recorder(context_, &recorder_);
}

GuiHarness::~GuiHarness() {
    set_gui_item_recorder(context_, nullptr);
    ImGui::DestroyContext(context_);
}

ImGuiIO& GuiHarness::io() const { return context_->IO; }

const GuiFonts& GuiHarness::fonts() { return shared_fonts().fonts; }

UiFrame GuiHarness::ui_frame(Theme theme, BorderStyle border, float gui_scale, float display_scale) {
    return {ui_scale(gui_scale, display_scale), theme, border, theme_palette(theme), &fonts()};
}

// When a frame function is set it replaces the body, and it must then call new frame and render
// itself.
void GuiHarness::pass() {
    ImGui::SetCurrentContext(context_);
    recording_.clear();
    if (frame_) {
        frame_();
    } else {
        ImGui::NewFrame();
        body_();
        ImGui::Render();
    }
    items_ = std::move(recording_);
    // A moved-from vector is valid but unspecified, so clearing it leaves the scratch list
    // certainly empty for the next pass.
    recording_.clear();
}

void GuiHarness::passes(int count) {
    for (int i = 0; i < count; ++i) pass();
}

void GuiHarness::move_mouse(ImVec2 pos) {
    io().AddMousePosEvent(pos.x, pos.y);
    pass();
}

void GuiHarness::mouse_down(int button) {
    io().AddMouseButtonEvent(button, true);
    pass();
}

void GuiHarness::mouse_up(int button) {
    io().AddMouseButtonEvent(button, false);
    pass();
}

void GuiHarness::click(ImVec2 pos, int button) {
    move_mouse(pos);
    mouse_down(button);
    mouse_up(button);
}

// The second press comes two passes after the first (2/60 s), well within the toolkit's default
// double-click time, and the pointer does not move between them.
void GuiHarness::double_click(ImVec2 pos) {
    click(pos);
    mouse_down();
    mouse_up();
}

void GuiHarness::drag(ImVec2 from, ImVec2 to, int steps) {
    move_mouse(from);
    mouse_down();
    for (int i = 1; i <= steps; ++i) {
        // For steps = 4, t runs 0.25, 0.5, 0.75, 1.0, so the last move lands exactly on `to`; with
        // steps of 0 or less the button is pressed and released at `from`.
        float t = static_cast<float>(i) / static_cast<float>(steps);
        move_mouse({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    mouse_up();
}

void GuiHarness::key(ImGuiKey key, ImGuiKeyChord mods) {
    // Each ImGuiMod_ value serves both as a key event and as a bit tested against `mods`.
    const ImGuiKey mod_keys[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super};
    for (ImGuiKey m : mod_keys)
        if (mods & m) io().AddKeyEvent(m, true);
    io().AddKeyEvent(key, true);
    // Modifiers and key are down together for one pass, then all are released in a second pass,
    // modifiers after the key.
    pass();
    io().AddKeyEvent(key, false);
    for (ImGuiKey m : mod_keys)
        if (mods & m) io().AddKeyEvent(m, false);
    pass();
}

void GuiHarness::type(std::string_view text) {
    // Copied into a std::string because a string_view need not end in a NUL.
    io().AddInputCharactersUTF8(std::string(text).c_str());
    pass();
}

std::optional<GuiItem> GuiHarness::item(std::string_view label) const {
    // Searching from the end returns the last matching item when several share a label.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->label == label) return *it;
    return std::nullopt;
}

std::optional<GuiItem> GuiHarness::item(ImGuiID id) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->id == id) return *it;
    return std::nullopt;
}

std::optional<GuiItem> GuiHarness::item_in(const char* title, const char* id_label) const {
    ImGuiWindow* w = window(title);
    if (!w) return std::nullopt;
    // The ID is hashed as the toolkit would for this label directly inside the window, so it
    // cannot match items that sit under a pushed ID scope.
    return item(ImGui::GetIDWithSeed(id_label, nullptr, w->ID));
}

ImVec2 GuiHarness::centre_of(std::string_view label) const {
    auto found = item(label);
    EXPECT_TRUE(found) << "no item \"" << label << "\" in the last pass";
    // After the failed expectation the test goes on, and the returned point lies far outside the
    // display.
    return found ? found->rect.GetCenter() : ImVec2{-1000, -1000};
}

void GuiHarness::click_item(std::string_view label) { click(centre_of(label)); }

// Looks the window up in whatever context is current, which need not be this harness's.
ImGuiWindow* GuiHarness::window(const char* title) { return ImGui::FindWindowByName(title); }

bool GuiHarness::window_shown(const char* title) {
    ImGuiWindow* w = window(title);
    return w && w->Active;
}

namespace {

std::shared_ptr<SDL_Window> offscreen_window() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Failing video initialisation or window creation is recorded but does not stop the test, so
    // the window may be null, and the deleter allows for that.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        ADD_FAILURE() << "no offscreen video: " << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("Tamsk - Vector Brush App", 0, 0, 1280, 720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS);
    if (!w) ADD_FAILURE() << "no offscreen window: " << SDL_GetError();
    return {w, [](SDL_Window* p) {
                if (p) SDL_DestroyWindow(p);
            }};
}

}  // namespace

// Members are built in declaration order, so the atlas exists before the harness context that uses
// it. Both arms of the conditional are prvalues, so the non-copyable harness is built in place.
AppGui::AppGui(Fonts fonts, const std::function<void(TamskApp&)>& start)
    : atlas_(fonts == Fonts::Baked ? std::make_unique<ImFontAtlas>() : nullptr),
      gui_(atlas_ ? GuiHarness(atlas_.get()) : GuiHarness()),
      window_(offscreen_window()),
      input_(std::make_unique<GuiInputState>(window_.get())) {
    handler_.app = std::make_unique<TamskApp>();
    TamskApp& a = *handler_.app;
    a.window = window_;
    // A baked atlas starts with empty fonts, which update_gui_font_atlas fills on the first frame;
    // otherwise the run's shared fonts are used.
    a.gui_fonts = atlas_ ? GuiFonts{} : GuiHarness::fonts();
    a.surface_config.width = 1280;
    a.surface_config.height = 720;
    a.key_bindings = {default_key_bindings(), build_key_bindings(default_key_bindings())};
    gui_.set_frame([this] {
        TamskApp& app = *handler_.app;
        // As the frame does before its GUI pass: the fonts follow the scale in force.
        if (atlas_ && update_gui_font_atlas(app.gui_fonts, *atlas_, ui_frame_for(app).scale))
            ImGui::GetIO().FontDefault = app.gui_fonts.proportional;
        app.run_gui_pass();
    });
    if (start) start(a);
    frames(4);  // every window in its place (windows sized by their content settle in two)
}

AppGui::~AppGui() {
    // The application and input state are torn down while this context is current. After that, the
    // remaining members go in reverse order: the window, then the harness with its context, and
    // the atlas last.
    ImGui::SetCurrentContext(gui_.context());
    handler_.app.reset();
    input_.reset();
}

void AppGui::frame() { gui_.pass(); }

void AppGui::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void AppGui::event(const SDL_Event& e) {
    // Another harness may have made its own context current since the last frame.
    ImGui::SetCurrentContext(gui_.context());
    handler_.handle_event(e);
    frame();
}

void AppGui::move(ImVec2 pos) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window_.get());
    e.motion.x = static_cast<Sint32>(pos.x);
    e.motion.y = static_cast<Sint32>(pos.y);
    e.motion.xrel = e.motion.x - static_cast<Sint32>(pointer_.x);
    // Relative motion is measured from the previous position, which starts at (0, 0). Moving from
    // there to (100.7, 50) gives x = 100 and xrel = 100, because the coordinates are truncated to
    // integers.
    e.motion.yrel = e.motion.y - static_cast<Sint32>(pointer_.y);
    pointer_ = pos;
    event(e);
}

void AppGui::button(Uint8 button, bool pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window_.get());
    e.button.button = button;
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    // Buttons act at the last position passed to move.
    e.button.x = static_cast<Sint32>(pointer_.x);
    e.button.y = static_cast<Sint32>(pointer_.y);
    event(e);
}

void AppGui::click(ImVec2 pos) {
    move(pos);
    press();
    release();
}

void AppGui::key(SDL_Scancode scancode, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window_.get());
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    event(e);
    // The same event is reused for the release, with only its type and state changed.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    event(e);
}

void AppGui::resize(int width, int height) {
    SDL_SetWindowSize(window_.get(), width, height);
    // The surface follows as TamskApp::resize has it do, without one to configure here.
    handler_.app->surface_config.width = static_cast<std::uint32_t>(width);
    handler_.app->surface_config.height = static_cast<std::uint32_t>(height);
    frame();
}

void AppGui::choose(const char* menu, const char* item) {
    // One frame lets the opened menu lay itself out before its item is looked up, and two more let
    // the chosen command take effect.
    click(gui_.centre_of(menu));
    frame();
    click(gui_.centre_of(item));
    frames(2);
}

void AppGui::open_every_window() {
    choose("Keybindings", "Edit Keybindings");
    choose("Options", "Preferences");
    choose("Help", "Report Bug");
    // The unsaved change must be in place before the quit event, so that the close request opens
    // Unsaved Changes instead of quitting.
    app().document_state.has_unsaved_changes = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    event(quit);
    app().update_info = UpdateInfo{"0.1.7", "0.2.0", true, "Notes", "", "", "", 0};
    app().show_update_dialog = true;
    frames(3);
}

struct GuiPixels::Gpu {
    SoftwareGpu gpu;
};

namespace {
// Exact colours: no sRGB conversion on the way in or out.
constexpr gpu::TextureFormat PIXEL_FORMAT = gpu::TextureFormat::Rgba8Unorm;
}  // namespace

GuiPixels::GuiPixels() {
    auto gpu = software_gpu();
    // On any failure the reason is kept and the renderer stays null, so ready() reports false and
    // capture asserts.
    if (!gpu) {
        why_not_ = gpu.error();
        return;
    }
    gpu_ = std::make_unique<Gpu>(Gpu{std::move(*gpu)});
    auto renderer = GuiRenderer::create(gpu_->gpu.device, gpu_->gpu.queue, PIXEL_FORMAT, 2);
    if (!renderer) {
        why_not_ = renderer.error().message();
        return;
    }
    renderer_ = std::move(*renderer);
    // Uploads the font atlas of the current context, which is why that context must outlive this
    // object.
    ImGui_ImplVulkan_CreateFontsTexture();
}

GuiPixels::~GuiPixels() { renderer_.reset(); }

std::uint32_t GuiPixels::errors() const { return gpu_ ? gpu_->gpu.instance.error_count() : 0; }

void GuiPixels::capture(gpu::Color background) {
    ImDrawData* draw = ImGui::GetDrawData();
    ASSERT_TRUE(draw && renderer_);
    const auto width = static_cast<std::uint32_t>(draw->DisplaySize.x);
    const auto height = static_cast<std::uint32_t>(draw->DisplaySize.y);
    const gpu::Device& device = gpu_->gpu.device;
    // Rows in the read-back buffer are padded to this pitch, and image_from_read_back uses it to
    // strip the padding.
    const std::uint32_t row_pitch = gpu::padded_bytes_per_row(width, 4);
    gpu::Texture texture = device.create_texture(
        {"GUI Pixels", {width, height}, PIXEL_FORMAT, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::TextureView view = texture.create_view();
    gpu::Buffer buffer = device.create_buffer(
        {"GUI Pixels Buffer", std::uint64_t{row_pitch} * height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = device.create_command_encoder("GUI Pixels Encoder");
    {
        gpu::RenderPass pass = encoder.begin_render_pass({"GUI Pixels Pass", {{&view, background, gpu::StoreOp::Store}}, std::nullopt});
        // The render pass ends at the closing brace, before the encoder copies the texture.
        renderer_->render(draw, pass);
    }
    encoder.copy_texture_to_buffer(texture, buffer, {0, row_pitch, height}, {width, height});
    gpu_->gpu.queue.submit({encoder.finish()});
    bool mapped = false;
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&mapped](Result<> r) { mapped = r.has_value(); });
    // Waiting on the device makes the map callback run before `mapped` is checked.
    device.poll(gpu::Maintain::Wait);
    ASSERT_TRUE(mapped);
    std::span<const std::uint8_t> bytes = buffer.mapped_range();
    auto image = platform::image_from_read_back({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, width,
                                                height, row_pitch, platform::ChannelOrder::Rgba);
    // The span points into the mapping, so the image is built before the buffer is unmapped.
    buffer.unmap();
    ASSERT_TRUE(image);
    image_ = std::move(*image);
}

Rgb GuiPixels::at(int x, int y) const {
    // Pixels are four bytes and rows are unpadded here; for x = 2, y = 1 and width 1280 the index
    // is (1280 + 2) * 4 = 5128. x and y must lie inside the captured image, and alpha is dropped.
    const std::size_t i = (static_cast<std::size_t>(y) * image_.width + static_cast<std::size_t>(x)) * 4;
    return {image_.pixels[i], image_.pixels[i + 1], image_.pixels[i + 2]};
}

std::string captured_text(const std::function<void()>& content) {
    ImGui::LogToBuffer();
    content();
    // The text is copied out before LogFinish ends the capture.
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return text;
}

}  // namespace test
