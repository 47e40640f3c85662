#pragma once
// The device and its queue, and the objects made from them. Objects are cheap shared handles;
// the Vulkan objects behind them are destroyed only once the GPU has finished with them.
// A creation that fails is reported through the layer's error reporting and gives an invalid
// object, which commands skip (as WebGPU does).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "error.h"
#include "gpu/types.h"

namespace gpu {

namespace detail {
class DeviceCore;
struct TextureState;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct ShaderModuleImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct RenderPipelineImpl;
}  // namespace detail

class CommandEncoder;
class CommandBuffer;

class Buffer {
public:
    bool valid() const;
    std::uint64_t size() const;
    std::uint32_t usage() const;
    VkBuffer raw() const;

    // Maps [offset, offset + size) for reading once the work submitted so far is done; the
    // callback runs inside a later Device::poll.
    void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, std::function<void(Result<>)> callback);
    // The mapped range, valid until unmap.
    std::span<const std::uint8_t> mapped_range() const;
    void unmap();

    std::shared_ptr<detail::BufferImpl> impl;
};

class TextureView {
public:
    VkImageView raw() const;
    std::shared_ptr<detail::TextureViewImpl> impl;
};

class Texture {
public:
    bool valid() const;
    Extent size() const;
    TextureFormat format() const;
    VkImage raw() const;
    TextureView create_view() const;

    std::shared_ptr<detail::TextureImpl> impl;
};

class ShaderModule {
public:
    std::shared_ptr<detail::ShaderModuleImpl> impl;
};

class BindGroupLayout {
public:
    std::shared_ptr<detail::BindGroupLayoutImpl> impl;
};

class BindGroup {
public:
    std::shared_ptr<detail::BindGroupImpl> impl;
};

class PipelineLayout {
public:
    std::shared_ptr<detail::PipelineLayoutImpl> impl;
};

class RenderPipeline {
public:
    std::shared_ptr<detail::RenderPipelineImpl> impl;
};

class Queue {
public:
    // Copies `data` into `buffer` at `offset` (both multiples of 4) ahead of the next submission's
    // commands; the copy waits for earlier submissions that still use the buffer.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const;
    // Runs the command buffers in order after the pending writes; returns the submission index.
    std::uint64_t submit(std::vector<CommandBuffer> buffers) const;
    // Nanoseconds per timestamp tick.
    float get_timestamp_period() const;
    VkQueue raw() const;

    std::shared_ptr<detail::DeviceCore> core;
};

class Device {
public:
    Buffer create_buffer(const BufferDescriptor& desc) const;  // zero-filled
    Texture create_texture(const TextureDescriptor& desc) const;
    ShaderModule create_shader_module(const ShaderModuleDescriptor& desc) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
    BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc) const;
    CommandEncoder create_command_encoder(const std::string& label) const;
    // The size in bytes of the largest buffer the device can make.
    std::uint64_t max_buffer_size() const;

    // Finishes what it can (Poll) or waits for every submission (Wait), then frees what the GPU
    // no longer uses and runs the map callbacks that are due.
    void poll(Maintain maintain) const;

    // For code that records Vulkan itself (the GUI renderer).
    VkInstance raw_instance() const;
    VkPhysicalDevice raw_physical_device() const;
    VkDevice raw() const;
    std::uint32_t queue_family() const;

    std::shared_ptr<detail::DeviceCore> core;
};

// Renames the single entry point of a SPIR-V module from `from` to `to`.
std::vector<std::uint32_t> rename_entry_point(std::span<const std::uint32_t> spirv, std::string_view from,
                                              std::string_view to);

}  // namespace gpu

namespace gpu {
// The Vulkan format of a texture format, for code that records Vulkan itself.
VkFormat vk_format(TextureFormat format);
}  // namespace gpu
