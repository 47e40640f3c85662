/*
 * Wraps the GUI toolkit's lifetime in three objects: GuiContext creates and destroys the toolkit
 * context, GuiInputState starts and stops its SDL2 input backend for one window, and GuiRenderer
 * owns a descriptor pool plus the toolkit's Vulkan backend. A pool_ left null marks a renderer
 * whose backend never started.
 */
#include "app/gui_renderer.h"

#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_vulkan.h>

#include "platform/logging.h"

GuiContext::GuiContext() : context_(ImGui::CreateContext()) {}
GuiContext::~GuiContext() { ImGui::DestroyContext(context_); }

GuiInputState::GuiInputState(SDL_Window* window) { ImGui_ImplSDL2_InitForVulkan(window); }
GuiInputState::~GuiInputState() { ImGui_ImplSDL2_Shutdown(); }

// Handed to the backend as its result check; in Vulkan only negative results are errors, while
// positive ones are non-error statuses and are not logged.
static void check_vk_result(VkResult r) {
    if (r < 0) logging::logger(logging::gpu_core_target).error("GUI renderer: Vulkan error {}", static_cast<int>(r));
}

Result<std::unique_ptr<GuiRenderer>> GuiRenderer::create(const gpu::Device& device, const gpu::Queue& queue,
                                                         gpu::TextureFormat format, std::uint32_t frames_in_flight) {
    // The default constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<GuiRenderer> r(new GuiRenderer());
    r->device_ = device;
    // The font texture and any texture the GUI adds each take one set.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Lets the backend free single sets back to the pool, not only reset it whole.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 16;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (VkResult res = vkCreateDescriptorPool(device.raw(), &pool, nullptr, &r->pool_); res != VK_SUCCESS) {
        return fail("Failed to create the GUI descriptor pool: Vulkan error {}", static_cast<int>(res));
    }
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = device.raw_instance();
    info.PhysicalDevice = device.raw_physical_device();
    info.Device = device.raw();
    info.QueueFamily = device.queue_family();
    info.Queue = queue.raw();
    info.DescriptorPool = r->pool_;
    // Its vertex buffers rotate per frame; at least as many as frames the GPU may still be drawing.
    info.MinImageCount = std::max(2u, frames_in_flight);
    info.ImageCount = info.MinImageCount;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.UseDynamicRendering = true;
    info.ColorAttachmentFormat = gpu::vk_format(format);
    info.CheckVkResultFn = check_vk_result;
    // The pool is destroyed and pool_ nulled, so the destructor's early return skips shutting down
    // a backend that was never initialised.
    if (!ImGui_ImplVulkan_Init(&info, VK_NULL_HANDLE)) {
        vkDestroyDescriptorPool(device.raw(), r->pool_, nullptr);
        r->pool_ = VK_NULL_HANDLE;
        return fail("Failed to initialise the GUI renderer");
    }
    return r;
}

GuiRenderer::~GuiRenderer() {
    if (!pool_) return;
    // Waits until the GPU has finished any submitted frame that still uses the backend's buffers
    // or the pool's sets.
    vkDeviceWaitIdle(device_.raw());
    ImGui_ImplVulkan_Shutdown();
    vkDestroyDescriptorPool(device_.raw(), pool_, nullptr);
}

void GuiRenderer::render(ImDrawData* draw_data, gpu::RenderPass& pass) {
    // Records nothing when the GUI produced no draw data or the pass has no raw handle.
    if (!draw_data || !pass.raw()) return;
    ImGui_ImplVulkan_RenderDrawData(draw_data, pass.raw());
}
