#pragma once
// The GUI toolkit's objects: its context, its window-input bridge and its GPU renderer, each
// released in the order the toolkit needs.
#include <cstdint>
#include <memory>

#include <SDL.h>
#include <vulkan/vulkan.h>

#include "error.h"
#include "gpu/gpu.h"

struct ImGuiContext;
struct ImDrawData;

class GuiContext {
public:
    GuiContext();
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;
    ImGuiContext* raw() const { return context_; }

private:
    ImGuiContext* context_;
};

// Translates window events into GUI input and carries the GUI's cursor and clipboard back.
class GuiInputState {
public:
    explicit GuiInputState(SDL_Window* window);
    ~GuiInputState();
    GuiInputState(const GuiInputState&) = delete;
    GuiInputState& operator=(const GuiInputState&) = delete;
};

class GuiRenderer {
public:
    // For passes into targets of `format` with one sample and no depth.
    static Result<std::unique_ptr<GuiRenderer>> create(const gpu::Device& device, const gpu::Queue& queue,
                                                       gpu::TextureFormat format, std::uint32_t frames_in_flight);
    ~GuiRenderer();
    GuiRenderer(const GuiRenderer&) = delete;
    GuiRenderer& operator=(const GuiRenderer&) = delete;

    // Uploads the meshes' buffers and records them into the pass.
    void render(ImDrawData* draw_data, gpu::RenderPass& pass);

private:
    GuiRenderer() = default;
    gpu::Device device_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
};
