#pragma once
// The Vulkan objects behind the public handles. Internal to src/gpu/.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <SDL.h>
#include <vulkan/vulkan.h>

#include "gpu/core.h"

namespace gpu::detail {

struct BufferImpl {
    std::shared_ptr<DeviceCore> core;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;  // persistent mapping of mappable buffers
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
    enum class MapState { Unmapped, Pending, Mapped } map_state = MapState::Unmapped;
    std::uint64_t map_offset = 0, map_size = 0;
    std::string label;
    ~BufferImpl();
};

struct TextureImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<TextureState> state;
    VkDeviceMemory memory = VK_NULL_HANDLE;      // none for surface textures
    std::shared_ptr<SurfaceSync> surface_sync;   // set for surface textures
    std::string label;
    ~TextureImpl();
};

struct TextureViewImpl {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<TextureImpl> texture;
    VkImageView view = VK_NULL_HANDLE;
    ~TextureViewImpl();
};

struct ShaderModuleImpl {
    std::shared_ptr<DeviceCore> core;
    VkShaderModule module = VK_NULL_HANDLE;
    ~ShaderModuleImpl();
};

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceCore> core;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::uint32_t uniform_count = 0;
    ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
    std::shared_ptr<DeviceCore> core;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<BindGroupLayoutImpl> layout;  // commands on the set still use it
    std::vector<std::shared_ptr<BufferImpl>> buffers;
    ~BindGroupImpl();
};

struct PipelineLayoutImpl {
    std::shared_ptr<DeviceCore> core;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ~PipelineLayoutImpl();
};

struct RenderPipelineImpl {
    std::shared_ptr<DeviceCore> core;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::shared_ptr<PipelineLayoutImpl> layout;
    ~RenderPipelineImpl();
};

struct SurfaceImpl {
    std::shared_ptr<InstanceCore> instance;
    std::shared_ptr<SDL_Window> window;
    VkSurfaceKHR surface = VK_NULL_HANDLE;

    std::shared_ptr<DeviceCore> core;  // of the last configure
    SurfaceConfiguration config;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<TextureState>> images;
    std::vector<VkSemaphore> rendered;       // one per image
    std::vector<VkSemaphore> acquired;       // a ring, each reused once its waiting submission is done
    std::vector<std::uint64_t> acquired_serial;
    std::size_t next_acquire = 0;
    std::vector<std::uint64_t> presented_serials;  // of the latest frames, oldest first
    bool outdated = false;
    bool lost = false;  // the window system dropped the surface; configure makes it anew

    ~SurfaceImpl();
    void destroy_swapchain();
    // Creates the swapchain for `config`, sized to `width` x `height` within the surface's range.
    Result<> create_swapchain(std::uint32_t width, std::uint32_t height);
};

}  // namespace gpu::detail
