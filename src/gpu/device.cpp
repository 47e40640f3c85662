/*
 * Implements the public buffer, texture, queue and device objects on top of the shared DeviceCore.
 * Each create function builds its Vulkan object and, on any failure, reports through the instance
 * and still returns a wrapper, one whose handle is null. Destructors do not free handles directly;
 * most pass them to DeviceCore::defer, so they are freed only once the GPU work that may use them
 * is done. Queue writes and buffer zeroing go into the core's pending writes, which run ahead of
 * the next submission. Map callbacks run later from DeviceCore::poll through pending maps, never
 * inside map_async.
 */
#include "gpu/device.h"

#include <cstring>

#include <fmt/format.h>

#include "gpu/commands.h"
#include "gpu/objects.h"

namespace gpu {

using namespace detail;

namespace detail {

// The closure captures the handles by value and the raw core pointer, because it runs after this
// BufferImpl is gone. A buffer whose creation failed has a null handle and no memory, so there is
// nothing to defer.
BufferImpl::~BufferImpl() {
    if (!buffer) return;
    core->defer([core = core.get(), b = buffer, m = memory] {
        vkDestroyBuffer(core->device, b, nullptr);
        vkFreeMemory(core->device, m, nullptr);
    });
}

// A texture whose creation failed also has no memory, so this early return covers it as well.
TextureImpl::~TextureImpl() {
    if (!memory) return;  // surface images belong to their swapchain
    core->defer([core = core.get(), i = state->image, m = memory] {
        vkDestroyImage(core->device, i, nullptr);
        vkFreeMemory(core->device, m, nullptr);
    });
}

TextureViewImpl::~TextureViewImpl() {
    if (view) core->defer([core = core.get(), v = view] { vkDestroyImageView(core->device, v, nullptr); });
}

// This is the one handle here that is destroyed at once rather than passed to defer.
ShaderModuleImpl::~ShaderModuleImpl() {
    if (module) vkDestroyShaderModule(core->device, module, nullptr);  // pipelines keep no reference to it
}

BindGroupLayoutImpl::~BindGroupLayoutImpl() {
    if (layout) core->defer([core = core.get(), l = layout] { vkDestroyDescriptorSetLayout(core->device, l, nullptr); });
}

// Destroying the pool also frees the single descriptor set allocated from it, so the set needs no
// destroy call of its own.
BindGroupImpl::~BindGroupImpl() {
    if (pool) core->defer([core = core.get(), p = pool] { vkDestroyDescriptorPool(core->device, p, nullptr); });
}

PipelineLayoutImpl::~PipelineLayoutImpl() {
    if (layout) core->defer([core = core.get(), l = layout] { vkDestroyPipelineLayout(core->device, l, nullptr); });
}

RenderPipelineImpl::~RenderPipelineImpl() {
    if (pipeline) core->defer([core = core.get(), p = pipeline] { vkDestroyPipeline(core->device, p, nullptr); });
}

}  // namespace detail

// ---- Buffer

bool Buffer::valid() const { return impl && impl->buffer; }
std::uint64_t Buffer::size() const { return impl->size; }
std::uint32_t Buffer::usage() const { return impl->usage; }
// Unlike size() and usage(), this accepts a wrapper without an impl and gives a null handle.
VkBuffer Buffer::raw() const { return impl ? impl->buffer : VK_NULL_HANDLE; }

// The buffer's memory is already mapped for its whole life, from create_buffer, so a map only
// moves map_state from Unmapped to Pending and then to Mapped. The final step is taken by a
// pending-map callback that the core runs from poll. A request is rejected if the buffer has no
// handle, lacks MapRead, is already pending or mapped, or runs past the end. For example, on a
// 1024-byte buffer, offset 900 with size 256 ends at 1156 and is rejected.
void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, std::function<void(Result<>)> callback) {
    auto& b = *impl;
    if (!b.buffer || !(b.usage & BufferUsage::MapRead) || b.map_state != BufferImpl::MapState::Unmapped ||
        offset + size > b.size) {
        b.core->instance->report_error(fmt::format("Buffer \"{}\" cannot be mapped for reading here", b.label));
        // Even a rejected request reports through a pending map. The callback therefore always
        // arrives from poll, never before map_async returns.
        b.core->add_pending_map([callback] { callback(fail("Buffer cannot be mapped")); });
        return;
    }
    // Setting Pending here makes a second map_async fail until unmap() resets the state.
    b.map_state = BufferImpl::MapState::Pending;
    b.map_offset = offset;
    b.map_size = size;
    // The closure holds a shared reference to the impl, so the state change and the range stay
    // valid even if the caller drops its Buffer before poll runs the callback.
    b.core->add_pending_map([keep = impl, callback] {
        keep->map_state = BufferImpl::MapState::Mapped;
        callback({});
    });
}

// Returns the window of the persistent mapping chosen in map_async. It gives an empty span while
// the state is still Pending.
std::span<const std::uint8_t> Buffer::mapped_range() const {
    if (impl->map_state != BufferImpl::MapState::Mapped) {
        impl->core->instance->report_error(fmt::format("Buffer \"{}\" is not mapped", impl->label));
        return {};
    }
    return {impl->mapped + impl->map_offset, impl->map_size};
}

// This only resets the state. The memory stays mapped and no check is made that a map happened.
void Buffer::unmap() { impl->map_state = BufferImpl::MapState::Unmapped; }

// ---- Texture

bool Texture::valid() const { return impl && impl->state->image; }
Extent Texture::size() const { return impl->state->size; }
TextureFormat Texture::format() const { return impl->state->format; }
VkImage Texture::raw() const { return impl->state->image; }

// The view holds the texture's impl, so the image outlives every view of it. For a texture with no
// image, an empty view is returned without another report, because creation already reported the
// failure.
TextureView Texture::create_view() const {
    auto v = std::make_shared<TextureViewImpl>();
    v->core = impl->core;
    v->texture = impl;
    if (impl->state->image) {
        auto info = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        info.image = impl->state->image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = to_vk(impl->state->format);
        // The range is one mip level and one array layer from zero, matching the single level and
        // layer that create_texture makes.
        info.subresourceRange = {aspect_of(impl->state->format), 0, 1, 0, 1};
        if (VkResult r = vkCreateImageView(impl->core->device, &info, nullptr, &v->view); r != VK_SUCCESS) {
            impl->core->instance->report_error(fmt::format("Failed to create a texture view: {}", vk_result_text(r)));
        }
    }
    return TextureView{v};
}

VkImageView TextureView::raw() const { return impl->view; }

// ---- Queue

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const {
    // An invalid buffer is skipped without a report. A failed create_buffer has already reported
    // it.
    if (!buffer.valid()) return;
    const auto& b = *buffer.impl;
    // The offset and the length must both be multiples of 4, and the write must fit. For example,
    // offset 8 with 12 bytes into a 16-byte buffer ends at 20 and is rejected. The check uses the
    // public CopyDst flag, even though every VkBuffer here carries the transfer-destination bit.
    if (!(b.usage & BufferUsage::CopyDst) || offset % 4 || data.size() % 4 || offset + data.size() > b.size) {
        core->instance->report_error(fmt::format("Invalid write of {} bytes at {} into buffer \"{}\" of {} bytes",
                                                 data.size(), offset, b.label, b.size));
        return;
    }
    // The core stages the bytes and records the copy into the pending writes. The new contents are
    // therefore seen by the next submit, in front of its command buffers.
    core->write(b.buffer, offset, data);
}

// Collects the raw command buffers and surface syncs of all encoders into one core submission.
// Encoders whose command buffer failed to begin have a null handle and contribute no buffer.
std::uint64_t Queue::submit(std::vector<CommandBuffer> buffers) const {
    std::vector<VkCommandBuffer> raw;
    std::vector<SurfaceSync*> surfaces;
    std::vector<std::function<void()>> on_done;
    for (auto& cb : buffers) {
        if (cb.raw) raw.push_back(cb.raw);
        for (auto& s : cb.surfaces) surfaces.push_back(s.get());
        // The lambda does nothing when called; its captures hold each buffer's kept objects and
        // surface syncs alive until the core is done with this submission's on_done list.
        on_done.push_back([keep = std::move(cb.keep_alive), syncs = std::move(cb.surfaces)] {});
    }
    auto serial = core->submit(raw, surfaces, std::move(on_done));
    if (!serial) {
        core->instance->report_error(serial.error().message());
        // On failure the serial of the previous submission is returned, so a caller that waits on
        // it waits only for work that was really submitted.
        return core->last_submitted();
    }
    return *serial;
}

// In Vulkan's terms, this is the number of nanoseconds per timestamp tick.
float Queue::get_timestamp_period() const { return core->limits.timestampPeriod; }
VkQueue Queue::raw() const { return core->queue; }

// ---- Device

static VkBufferUsageFlags to_vk_buffer_usage(std::uint32_t usage) {
    // Every buffer can be zero-filled and written by the queue.
    VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // MapRead and MapWrite add no usage bit. Mapping is decided by the memory type chosen in
    // create_buffer.
    if (usage & BufferUsage::CopySrc) flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (usage & BufferUsage::Index) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & BufferUsage::Vertex) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & BufferUsage::Uniform) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (usage & BufferUsage::Storage) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    return flags;
}

// The failed lambda reports the error, destroys any VkBuffer already made and returns a wrapper
// whose null handle makes valid() false. Mappable buffers get host-visible, coherent memory, with
// cached memory preferred but not required. Other buffers take any type, preferring device-local
// memory. Every new buffer starts zeroed.
Buffer Device::create_buffer(const BufferDescriptor& desc) const {
    auto b = std::make_shared<BufferImpl>();
    b->core = core;
    b->size = desc.size;
    b->usage = desc.usage;
    b->label = desc.label;
    // The lambda captures by reference, so it sees the partly built b at whatever step fails.
    auto failed = [&](std::string why) {
        core->instance->report_error(fmt::format("Failed to create buffer \"{}\": {}", desc.label, why));
        if (b->buffer) vkDestroyBuffer(core->device, b->buffer, nullptr);
        b->buffer = VK_NULL_HANDLE;
        return Buffer{b};
    };
    // A size of zero is rejected before any Vulkan call.
    if (desc.size == 0) return failed("size 0");
    auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = desc.size;
    info.usage = to_vk_buffer_usage(desc.usage);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(core->device, &info, nullptr, &b->buffer); r != VK_SUCCESS) {
        return failed(vk_result_text(r));
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(core->device, b->buffer, &req);
    const bool mappable = desc.usage & (BufferUsage::MapRead | BufferUsage::MapWrite);
    // The third argument only ranks the types that have the required bits, so a device without
    // cached host memory still gives a buffer.
    auto memory = mappable ? core->allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                            VK_MEMORY_PROPERTY_HOST_CACHED_BIT)
                           : core->allocate(req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!memory) return failed(memory.error().message());
    b->memory = *memory;
    vkBindBufferMemory(core->device, b->buffer, b->memory, 0);
    core->name_object(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(b->buffer), desc.label);
    if (mappable) {
        void* mapped = nullptr;
        // The buffer is mapped once here for its whole life; map_async and unmap never call into
        // Vulkan.
        vkMapMemory(core->device, b->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        b->mapped = static_cast<std::uint8_t*>(mapped);
        // Only the requested size is cleared, not the possibly larger allocation in req.size.
        std::memset(b->mapped, 0, desc.size);
    } else {
        // The zero fill is recorded into the pending writes, so it runs on the GPU before any
        // later submission can read the buffer.
        core->fill_zero(b->buffer);
    }
    return Buffer{b};
}

std::uint64_t Device::max_buffer_size() const { return core->max_buffer_size; }

// Only the listed usages add bits. A RenderAttachment usage becomes a depth-stencil or a color
// attachment according to the format.
static VkImageUsageFlags to_vk_texture_usage(std::uint32_t usage, TextureFormat format) {
    VkImageUsageFlags flags = 0;
    if (usage & TextureUsage::CopySrc) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & TextureUsage::CopyDst) flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & TextureUsage::TextureBinding) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & TextureUsage::RenderAttachment) {
        flags |= is_depth(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    return flags;
}

// The size is checked against the device's maxImageDimension2D. For example, a width of 0, or a
// height above that limit, fails before any Vulkan call. The layout state lives in a shared
// TextureState, so recorded commands can track and update the layout after this call.
Texture Device::create_texture(const TextureDescriptor& desc) const {
    auto t = std::make_shared<TextureImpl>();
    t->core = core;
    t->state = std::make_shared<TextureState>();
    t->state->format = desc.format;
    t->state->size = desc.size;
    t->label = desc.label;
    auto failed = [&](std::string why) {
        core->instance->report_error(fmt::format("Failed to create texture \"{}\": {}", desc.label, why));
        if (t->state->image) vkDestroyImage(core->device, t->state->image, nullptr);
        t->state->image = VK_NULL_HANDLE;
        return Texture{t};
    };
    if (desc.size.width == 0 || desc.size.height == 0 || desc.size.width > core->limits.maxImageDimension2D ||
        desc.size.height > core->limits.maxImageDimension2D) {
        return failed(fmt::format("invalid size {}x{}", desc.size.width, desc.size.height));
    }
    auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = to_vk(desc.format);
    info.extent = {desc.size.width, desc.size.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = to_vk_texture_usage(desc.usage, desc.format);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // An undefined initial layout matches TextureState's default, so the first use must transition
    // the image.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(core->device, &info, nullptr, &t->state->image); r != VK_SUCCESS) {
        return failed(vk_result_text(r));
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(core->device, t->state->image, &req);
    auto memory = core->allocate(req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!memory) return failed(memory.error().message());
    t->memory = *memory;
    vkBindImageMemory(core->device, t->state->image, t->memory, 0);
    core->name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(t->state->image), desc.label);
    return Texture{t};
}

// Walks the SPIR-V words after the 5-word header and renames one entry point. It rewrites the name
// literal of OpEntryPoint, at word 3, and of OpName, at word 2, wherever that literal equals
// `from`. All other instructions are copied unchanged. Input shorter than the header is copied as
// is.
std::vector<std::uint32_t> rename_entry_point(std::span<const std::uint32_t> spirv, std::string_view from,
                                              std::string_view to) {
    constexpr std::uint32_t op_entry_point = 15, op_name = 5;
    // A SPIR-V string literal ends in a zero byte and is padded to whole words, which gives size/4
    // + 1 words. For example, "main" takes 2 words, the second all zero, and "fragment_main", 13
    // bytes, takes 4 words.
    auto literal = [](std::string_view text) {
        std::vector<std::uint32_t> words(text.size() / 4 + 1, 0);
        std::memcpy(words.data(), text.data(), text.size());
        return words;
    };
    // The whole padded literal is compared, terminator included. So "main" does not match
    // "mainVS", whose second word is not zero.
    auto matches = [&](std::span<const std::uint32_t> words) {
        auto want = literal(from);
        return words.size() >= want.size() && std::equal(want.begin(), want.end(), words.begin());
    };
    std::vector<std::uint32_t> out(spirv.begin(), spirv.begin() + std::min<std::size_t>(5, spirv.size()));
    for (std::size_t i = 5; i < spirv.size();) {
        std::uint32_t count = spirv[i] >> 16, op = spirv[i] & 0xffff;
        // A zero word count, or one that runs past the end, ends the walk. The output then holds
        // only the instructions before that point.
        if (count == 0 || i + count > spirv.size()) break;
        auto inst = spirv.subspan(i, count);
        // OpEntryPoint model id name interface... and OpName id name
        std::size_t name_at = op == op_entry_point ? 3 : op == op_name ? 2 : 0;
        if (name_at && count > name_at && matches(inst.subspan(name_at))) {
            auto name = literal(to);
            auto old_words = literal(from).size();
            std::vector<std::uint32_t> rewritten(inst.begin(), inst.begin() + name_at);
            rewritten.insert(rewritten.end(), name.begin(), name.end());
            // The old name's words are skipped and the remaining operands, such as the interface
            // ids, follow the new name. For example, renaming "main" to "fragment_main" replaces 2
            // words with 4, so the instruction grows by 2 words.
            rewritten.insert(rewritten.end(), inst.begin() + name_at + old_words, inst.end());
            // The first word holds the word count in its high 16 bits and the opcode in its low 16
            // bits, so it is rebuilt for the new length.
            rewritten[0] = static_cast<std::uint32_t>(rewritten.size()) << 16 | op;
            out.insert(out.end(), rewritten.begin(), rewritten.end());
        } else {
            out.insert(out.end(), inst.begin(), inst.end());
        }
        i += count;
    }
    return out;
}

// With an entry point given, the module's "main" is renamed to it. A pipeline stage must then name
// the new entry point.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
    auto m = std::make_shared<ShaderModuleImpl>();
    m->core = core;
    auto code = desc.entry_point.empty() ? std::vector<std::uint32_t>(desc.spirv.begin(), desc.spirv.end())
                                         : rename_entry_point(desc.spirv, "main", desc.entry_point);
    auto info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // The size is given in bytes, four per SPIR-V word.
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    if (VkResult r = vkCreateShaderModule(core->device, &info, nullptr, &m->module); r != VK_SUCCESS) {
        core->instance->report_error(fmt::format("Failed to create shader module \"{}\": {}", desc.label, vk_result_text(r)));
    }
    core->name_object(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(m->module), desc.label);
    return ShaderModule{m};
}

static VkShaderStageFlags to_vk_stages(std::uint32_t stages) {
    VkShaderStageFlags flags = 0;
    if (stages & ShaderStage::Vertex) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & ShaderStage::Fragment) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    return flags;
}

// Every entry becomes one uniform-buffer descriptor, made dynamic when it asks for a dynamic
// offset. The entry count is kept in uniform_count, and create_bind_group uses it to size its
// pool.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
    auto l = std::make_shared<BindGroupLayoutImpl>();
    l->core = core;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : desc.entries) {
        bindings.push_back({e.binding,
                            e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                                 : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                            1, to_vk_stages(e.visibility), nullptr});
    }
    l->uniform_count = static_cast<std::uint32_t>(bindings.size());
    auto info = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (VkResult r = vkCreateDescriptorSetLayout(core->device, &info, nullptr, &l->layout); r != VK_SUCCESS) {
        core->instance->report_error(fmt::format("Failed to create bind group layout \"{}\": {}", desc.label, vk_result_text(r)));
    }
    core->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(l->layout), desc.label);
    return BindGroupLayout{l};
}

// Each group gets its own pool with room for exactly one set. The group holds its layout and the
// bound buffers, so they live as long as it does. Entries with a missing or invalid buffer are
// reported and skipped, which leaves that binding unwritten.
BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
    auto g = std::make_shared<BindGroupImpl>();
    g->core = core;
    if (!desc.layout || !desc.layout->impl->layout) {
        core->instance->report_error(fmt::format("Bind group \"{}\" has no valid layout", desc.label));
        return BindGroup{g};
    }
    g->layout = desc.layout->impl;
    // Both the plain and the dynamic kind are given uniform_count descriptors, at least 1 each,
    // because Vulkan requires every pool size to be above zero. For example, a 3-entry layout
    // gives 3 of each kind, and an empty layout gives 1 of each.
    VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(1u, desc.layout->impl->uniform_count)},
                                    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, std::max(1u, desc.layout->impl->uniform_count)}};
    auto pool = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool.maxSets = 1;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    if (VkResult r = vkCreateDescriptorPool(core->device, &pool, nullptr, &g->pool); r != VK_SUCCESS) {
        core->instance->report_error(fmt::format("Failed to create bind group \"{}\": {}", desc.label, vk_result_text(r)));
        return BindGroup{g};
    }
    auto alloc = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = g->pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &desc.layout->impl->layout;
    vkAllocateDescriptorSets(core->device, &alloc, &g->set);
    core->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<std::uint64_t>(g->set), desc.label);

    // infos is sized for all entries before the loop, so it never reallocates, and the pBufferInfo
    // pointers taken inside the loop stay valid until the update call.
    std::vector<VkDescriptorBufferInfo> infos(desc.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (std::size_t i = 0; i < desc.entries.size(); ++i) {
        const auto& e = desc.entries[i];
        if (!e.buffer || !e.buffer->valid()) {
            core->instance->report_error(fmt::format("Bind group \"{}\" binds an invalid buffer", desc.label));
            continue;
        }
        g->buffers.push_back(e.buffer->impl);
        // Without a size the binding reaches from the offset to the end of the buffer.
        infos[i] = {e.buffer->raw(), e.offset, e.size ? *e.size : VK_WHOLE_SIZE};
        auto w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstSet = g->set;
        w.dstBinding = e.binding;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &infos[i];
        writes.push_back(w);
    }
    vkUpdateDescriptorSets(core->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return BindGroup{g};
}

// Set numbers follow the order of the given layouts: the first layout is set 0.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
    auto p = std::make_shared<PipelineLayoutImpl>();
    p->core = core;
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto* l : desc.bind_group_layouts) sets.push_back(l->impl->layout);
    auto info = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    if (VkResult r = vkCreatePipelineLayout(core->device, &info, nullptr, &p->layout); r != VK_SUCCESS) {
        core->instance->report_error(fmt::format("Failed to create pipeline layout \"{}\": {}", desc.label, vk_result_text(r)));
    }
    core->name_object(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(p->layout), desc.label);
    return PipelineLayout{p};
}

// The return after each switch covers values outside the enum.
static VkBlendFactor to_vk(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
        case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

static VkCompareOp to_vk(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
        case CompareFunction::Less: return VK_COMPARE_OP_LESS;
        case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
        case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
        case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
        case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
        case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
        case CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
    }
    return VK_COMPARE_OP_ALWAYS;
}

static VkFormat to_vk(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    }
    return VK_FORMAT_UNDEFINED;
}

// Builds the pipeline for dynamic rendering: the attachment formats are chained through
// VkPipelineRenderingCreateInfo, with no render pass object. A layout, a vertex module and a
// fragment stage with a module are all required. Viewport and scissor are dynamic, so passes set
// them, and only their counts appear here.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    auto p = std::make_shared<RenderPipelineImpl>();
    p->core = core;
    if (!desc.layout || !desc.vertex.module || !desc.fragment || !desc.fragment->module) {
        core->instance->report_error(fmt::format("Render pipeline \"{}\" lacks a layout or a stage", desc.label));
        return RenderPipeline{p};
    }
    p->layout = desc.layout->impl;

    VkPipelineShaderStageCreateInfo stages[2]{};
    // The entry-point strings point into desc, which outlives the create call.
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
                 desc.vertex.module->impl->module, desc.vertex.entry_point.c_str(), nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
                 desc.fragment->module->impl->module, desc.fragment->entry_point.c_str(), nullptr};

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // Each vertex buffer's binding number is its position in the list, and its attributes refer to
    // that number.
    for (std::uint32_t i = 0; i < desc.vertex.buffers.size(); ++i) {
        const auto& b = desc.vertex.buffers[i];
        bindings.push_back({i, static_cast<std::uint32_t>(b.array_stride),
                            b.step_mode == VertexStepMode::Vertex ? VK_VERTEX_INPUT_RATE_VERTEX : VK_VERTEX_INPUT_RATE_INSTANCE});
        for (const auto& a : b.attributes) {
            attributes.push_back({a.shader_location, i,
                                  to_vk(a.format),
                                  static_cast<std::uint32_t>(a.offset)});
        }
    }
    auto vertex_input = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertex_input.pVertexBindingDescriptions = bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    auto assembly = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    // Any topology other than TriangleList becomes a line list.
    assembly.topology = desc.primitive.topology == PrimitiveTopology::TriangleList ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST
                                                                                   : VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    auto viewport = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    auto raster = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = !desc.primitive.cull_mode                     ? VK_CULL_MODE_NONE
                      : *desc.primitive.cull_mode == Face::Front ? VK_CULL_MODE_FRONT_BIT
                                                                 : VK_CULL_MODE_BACK_BIT;
    // Passes flip the viewport so that clip space has y up as in WebGPU, and windings read as there.
    raster.frontFace = desc.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;

    auto multisample = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // Vulkan's sample-count bit values equal the counts they stand for, so the count is cast
    // directly. The mask fills one 32-bit word, and the local stays alive until the create call
    // below.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.multisample.count);
    VkSampleMask mask = static_cast<VkSampleMask>(desc.multisample.mask);
    multisample.pSampleMask = &mask;
    multisample.alphaToCoverageEnable = desc.multisample.alpha_to_coverage_enabled;

    auto depth = vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    if (desc.depth_stencil) {
        // Depth testing is on whenever depth state is given. Stencil stays zeroed and disabled.
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = desc.depth_stencil->depth_write_enabled;
        depth.depthCompareOp = to_vk(desc.depth_stencil->depth_compare);
    }

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> formats;
    for (const auto& t : desc.fragment->targets) {
        VkPipelineColorBlendAttachmentState s{};
        s.blendEnable = t.blend.has_value();
        if (t.blend) {
            s.srcColorBlendFactor = to_vk(t.blend->color.src_factor);
            s.dstColorBlendFactor = to_vk(t.blend->color.dst_factor);
            s.colorBlendOp = VK_BLEND_OP_ADD;
            s.srcAlphaBlendFactor = to_vk(t.blend->alpha.src_factor);
            s.dstAlphaBlendFactor = to_vk(t.blend->alpha.dst_factor);
            s.alphaBlendOp = VK_BLEND_OP_ADD;
        }
        s.colorWriteMask = t.write_mask;  // same bit order as Vulkan's
        blends.push_back(s);
        formats.push_back(to_vk(t.format));
    }
    auto blend = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blend.pAttachments = blends.data();

    VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamic = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    auto rendering = vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
    rendering.pColorAttachmentFormats = formats.data();
    // Without depth state the depth format stays zero, which is VK_FORMAT_UNDEFINED, meaning no
    // depth attachment.
    if (desc.depth_stencil) rendering.depthAttachmentFormat = to_vk(desc.depth_stencil->format);

    auto info = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    // Chaining the rendering info here supplies the attachment formats that a render pass would
    // otherwise give.
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    if (desc.depth_stencil) info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = desc.layout->impl->layout;
    if (VkResult r = vkCreateGraphicsPipelines(core->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
        r != VK_SUCCESS) {
        core->instance->report_error(fmt::format("Failed to create render pipeline \"{}\": {}", desc.label, vk_result_text(r)));
    }
    core->name_object(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(p->pipeline), desc.label);
    return RenderPipeline{p};
}

// The command buffer is begun at once. If that fails, the encoder keeps a null handle, and
// Queue::submit later leaves such an encoder's buffer out.
CommandEncoder Device::create_command_encoder(const std::string& label) const {
    CommandEncoder e;
    e.core = core;
    e.label = label;
    auto cb = core->begin_command_buffer();
    if (!cb) {
        core->instance->report_error(cb.error().message());
        return e;
    }
    e.raw = *cb;
    core->name_object(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(e.raw), label);
    return e;
}

// Wait blocks until submitted work is done; any other mode only checks. Either way the core then
// frees finished work and runs due map callbacks.
void Device::poll(Maintain maintain) const { core->poll(maintain == Maintain::Wait); }

VkInstance Device::raw_instance() const { return core->instance->instance; }
VkPhysicalDevice Device::raw_physical_device() const { return core->physical; }
VkDevice Device::raw() const { return core->device; }
std::uint32_t Device::queue_family() const { return core->queue_family; }

}  // namespace gpu

namespace gpu {
// Exposes the internal format mapping outside the detail namespace.
VkFormat vk_format(TextureFormat format) { return detail::to_vk(format); }
}  // namespace gpu
