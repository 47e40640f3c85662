#pragma once
// Recording: a command encoder gives render passes and copies, and finishes into a command
// buffer for Queue::submit. Attachments move between layouts as the commands need them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/device.h"
#include "gpu/types.h"

namespace gpu {

namespace detail {
struct SurfaceSync;
}

class CommandBuffer {
public:
    VkCommandBuffer raw = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<detail::SurfaceSync>> surfaces;
    std::vector<std::shared_ptr<void>> keep_alive;
    std::shared_ptr<detail::DeviceCore> core;
};

class CommandEncoder;

// A render pass being recorded; ends with end() or when it goes out of scope.
class RenderPass {
public:
    RenderPass(CommandEncoder* encoder, std::string label) : encoder_(encoder), label_(std::move(label)) {}
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    RenderPass(RenderPass&& other) noexcept;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    // indices [first_index, first_index + index_count), instances [first_instance, + instance_count)
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    void end();

    // The command buffer being recorded, for code that records Vulkan itself inside the pass.
    VkCommandBuffer raw() const;

private:
    CommandEncoder* encoder_ = nullptr;
    std::string label_;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    std::uint64_t index_capacity_ = 0;  // indices the bound index buffer holds
};

class CommandEncoder {
public:
    RenderPass begin_render_pass(const RenderPassDescriptor& desc);
    // Copies `size` texels from the texture's origin into the buffer with the given row layout.
    void copy_texture_to_buffer(const Texture& texture, const Buffer& buffer, const TexelCopyBufferLayout& layout,
                                Extent size);
    // Copies `size` texels from one texture's origin to another's; both of one format.
    void copy_texture_to_texture(const Texture& source, const Texture& destination, Extent size);
    CommandBuffer finish();

    VkCommandBuffer raw = VK_NULL_HANDLE;
    std::shared_ptr<detail::DeviceCore> core;
    std::vector<std::shared_ptr<detail::TextureState>> surface_textures;
    std::vector<std::shared_ptr<detail::SurfaceSync>> surfaces;
    std::vector<std::shared_ptr<void>> keep_alive;  // objects the commands use
    std::string label;
    bool in_pass = false;
};

}  // namespace gpu
