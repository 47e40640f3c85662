/*
 * Records GPU work into a Vulkan command buffer in the shape WebGPU gives it. A CommandEncoder
 * opens one RenderPass at a time, tracked by in_pass, and records texture copies between passes.
 * image_barrier changes each texture's layout as the commands need it and stores the new layout in
 * the shared TextureState. Every object a command uses goes into keep_alive, and surface textures
 * are gathered with their SurfaceSync. finish moves surfaces to the present layout, ends the
 * buffer and moves all of it into a CommandBuffer.
 */
#include "gpu/commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "gpu/objects.h"

namespace gpu {

using namespace detail;

// The source side waits for every earlier command's memory writes, whatever stage made them. The
// barrier covers one mip level and one array layer. The layout is written back to the TextureState
// so that the next barrier on this texture starts from it.
static void image_barrier(VkCommandBuffer cb, TextureState& texture, VkImageLayout old_layout, VkImageLayout new_layout,
                          VkPipelineStageFlags dst_stage, VkAccessFlags dst_access) {
    auto barrier = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image;
    barrier.subresourceRange = {aspect_of(texture.format), 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    texture.layout = new_layout;
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    // A failed begin returns a pass with a null encoder. Every RenderPass method checks for that
    // and does nothing, so callers need no separate error path.
    if (!raw || in_pass || desc.color_attachments.empty()) {
        core->instance->report_error(fmt::format("Render pass \"{}\" cannot begin here", desc.label));
        return RenderPass(nullptr, desc.label);
    }
    in_pass = true;
    if (core->instance->begin_label) {
        auto label = vk_struct<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
        label.pLabelName = desc.label.c_str();
        core->instance->begin_label(raw, &label);
    }

    std::vector<VkRenderingAttachmentInfo> attachments;
    Extent size{};
    for (const auto& a : desc.color_attachments) {
        auto& texture = *a.view->impl->texture;
        auto& state = *texture.state;
        // keep_alive holds the view until the encoder's commands are handed to the CommandBuffer
        // at finish.
        keep_alive.push_back(a.view->impl);
        // Each surface texture is recorded once, however many passes draw into it. finish moves it
        // to the present layout, and its SurfaceSync goes to the CommandBuffer.
        if (state.is_surface && std::ranges::find(surface_textures, texture.state) == surface_textures.end()) {
            surface_textures.push_back(texture.state);
            surfaces.push_back(texture.surface_sync);
        }
        // A texture never drawn into reads as transparent black, as WebGPU promises.
        std::optional<Color> clear = a.clear;
        if (!clear && state.layout == VK_IMAGE_LAYOUT_UNDEFINED) clear = Color{};
        // When clearing, the old layout is given as UNDEFINED, so earlier contents may be
        // discarded. With LOAD the current layout is kept so the contents survive.
        image_barrier(raw, state, clear ? VK_IMAGE_LAYOUT_UNDEFINED : state.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        auto info = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        info.imageView = a.view->impl->view;
        info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        info.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        // DONT_CARE lets Vulkan drop what the pass drew once the pass ends.
        info.storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        if (clear) {
            info.clearValue.color = {{static_cast<float>(clear->r), static_cast<float>(clear->g),
                                      static_cast<float>(clear->b), static_cast<float>(clear->a)}};
        }
        attachments.push_back(info);
        // The render area takes the size of the last color attachment in the list.
        size = state.size;
    }

    auto rendering = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    auto depth = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (const auto& d = desc.depth_stencil_attachment) {
        auto& texture = *d->view->impl->texture;
        auto& state = *texture.state;
        // The depth target must have a depth format and be at least as large as the render area.
        // Otherwise the error is reported and the pass still begins, without depth.
        if (!is_depth(state.format) || state.size.width < size.width || state.size.height < size.height) {
            core->instance->report_error(fmt::format("Render pass \"{}\": the depth target does not fit", desc.label));
        } else {
            keep_alive.push_back(d->view->impl);
            std::optional<float> clear = d->depth_clear;
            // A depth texture that was never written clears to 0 rather than loading undefined
            // contents.
            if (!clear && state.layout == VK_IMAGE_LAYOUT_UNDEFINED) clear = 0.0f;
            image_barrier(raw, state, clear ? VK_IMAGE_LAYOUT_UNDEFINED : state.layout,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                          VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
            depth.imageView = d->view->impl->view;
            depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depth.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
            depth.storeOp = d->depth_store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
            if (clear) depth.clearValue.depthStencil = {*clear, 0};
            rendering.pDepthAttachment = &depth;
        }
    }
    // The area starts at the origin and covers one array layer.
    rendering.renderArea = {{0, 0}, {size.width, size.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(attachments.size());
    rendering.pColorAttachments = attachments.data();
    vkCmdBeginRendering(raw, &rendering);

    // Flipped so that clip-space y points up, as WebGPU has it.
    VkViewport viewport{0, static_cast<float>(size.height), static_cast<float>(size.width),
                        -static_cast<float>(size.height), 0.0f, 1.0f};
    // With an 800x600 target the viewport starts at y 600 with height -600.
    vkCmdSetViewport(raw, 0, 1, &viewport);
    VkRect2D scissor{{0, 0}, {size.width, size.height}};
    vkCmdSetScissor(raw, 0, 1, &scissor);
    // The pass keeps a raw pointer to this encoder, so the encoder must outlive the pass and must
    // not move while the pass is open.
    return RenderPass(this, desc.label);
}

// The moved-from pass loses its encoder, so only the new pass ends rendering, once.
RenderPass::RenderPass(RenderPass&& other) noexcept
    : encoder_(other.encoder_),
      label_(std::move(other.label_)),
      layout_(other.layout_),
      index_capacity_(other.index_capacity_) {
    other.encoder_ = nullptr;
}

// Ending from the destructor is harmless after an explicit end(), because end() returns early once
// the encoder is null.
RenderPass::~RenderPass() { end(); }

void RenderPass::end() {
    if (!encoder_) return;
    vkCmdEndRendering(encoder_->raw);
    if (encoder_->core->instance->end_label) encoder_->core->instance->end_label(encoder_->raw);
    // Clearing in_pass lets the encoder begin another pass, copy or finish.
    encoder_->in_pass = false;
    encoder_ = nullptr;
}

// Returns VK_NULL_HANDLE after end(), after a move, or when begin failed.
VkCommandBuffer RenderPass::raw() const { return encoder_ ? encoder_->raw : VK_NULL_HANDLE; }

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    // A pipeline without a Vulkan pipeline object is skipped silently.
    if (!encoder_ || !pipeline.impl->pipeline) return;
    vkCmdBindPipeline(encoder_->raw, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.impl->pipeline);
    // The pipeline's layout is remembered because set_bind_group binds descriptor sets against it.
    // Binding a group before any pipeline is therefore reported as an error.
    layout_ = pipeline.impl->layout->layout;
    encoder_->keep_alive.push_back(pipeline.impl);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> offsets) {
    if (!encoder_ || !group.impl->set) return;
    if (!layout_) {
        encoder_->core->instance->report_error(fmt::format("Pass \"{}\": bind group set before a pipeline", label_));
        return;
    }
    // The offsets are the dynamic offsets, one for each dynamic binding in the set, in order.
    vkCmdBindDescriptorSets(encoder_->raw, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, index, 1, &group.impl->set,
                            static_cast<std::uint32_t>(offsets.size()), offsets.data());
    encoder_->keep_alive.push_back(group.impl);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_ || !buffer.valid()) return;
    VkBuffer b = buffer.raw();
    VkDeviceSize o = offset;
    vkCmdBindVertexBuffers(encoder_->raw, slot, 1, &b, &o);
    encoder_->keep_alive.push_back(buffer.impl);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!encoder_ || !buffer.valid()) return;
    vkCmdBindIndexBuffer(encoder_->raw, buffer.raw(), offset,
                         format == IndexFormat::Uint32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    // For example, a 1000-byte buffer bound at offset 200 as Uint16 holds (1000 - 200) / 2 = 400
    // indices.
    index_capacity_ = (buffer.size() - offset) / (format == IndexFormat::Uint32 ? 4 : 2);
    encoder_->keep_alive.push_back(buffer.impl);
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    if (!encoder_) return;
    // The sum is taken in 64 bits so it cannot wrap. With capacity 400, first 390 and count 20
    // give 410, which is reported. With no index buffer bound the capacity is 0, so any non-empty
    // draw fails.
    if (std::uint64_t{first_index} + index_count > index_capacity_) {
        encoder_->core->instance->report_error(
            fmt::format("Pass \"{}\": indices {}..{} exceed the index buffer", label_, first_index, first_index + index_count));
        return;
    }
    // The range check comes first, so an empty draw with a bad range is still reported.
    if (index_count == 0 || instance_count == 0) return;
    vkCmdDrawIndexed(encoder_->raw, index_count, instance_count, first_index, base_vertex, first_instance);
}

void CommandEncoder::copy_texture_to_buffer(const Texture& texture, const Buffer& buffer,
                                            const TexelCopyBufferLayout& layout, Extent size) {
    if (!raw || !texture.valid() || !buffer.valid()) return;
    auto& state = *texture.impl->state;
    const std::uint32_t bpp = bytes_per_pixel(state.format);
    // Without rows_per_image the copy height is used as the buffer's rows per image.
    const std::uint32_t rows = layout.rows_per_image.value_or(size.height);
    // The last row needs only its texels, not a full row pitch. For 100x50 RGBA8 texels (4 bytes
    // each) at 512 bytes per row and offset 0, this gives 512 * 49 + 400 = 25488 bytes.
    const std::uint64_t needed = layout.offset + std::uint64_t{layout.bytes_per_row} * (rows - 1) + size.width * bpp;
    if (in_pass || layout.bytes_per_row % copy_bytes_per_row_alignment || layout.bytes_per_row < size.width * bpp ||
        size.width > state.size.width || size.height > state.size.height || needed > buffer.size()) {
        core->instance->report_error(fmt::format("Invalid copy of {}x{} texels with {} bytes per row into {} bytes",
                                                 size.width, size.height, layout.bytes_per_row, buffer.size()));
        return;
    }
    // The texture stays in TRANSFER_SRC afterwards. The next barrier on it starts from that
    // layout, as the TextureState records.
    image_barrier(raw, state, state.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.bufferOffset = layout.offset;
    // Vulkan measures the row length in texels. With 512 bytes per row and 4 bytes per texel it is
    // 128.
    region.bufferRowLength = layout.bytes_per_row / bpp;
    region.bufferImageHeight = rows;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {size.width, size.height, 1};
    vkCmdCopyImageToBuffer(raw, state.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.raw(), 1, &region);
    // The transfer's writes become visible to host reads, so the buffer shows the texels once the
    // submission's fence has signalled.
    auto host = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(raw, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                         nullptr);
    keep_alive.push_back(texture.impl);
    keep_alive.push_back(buffer.impl);
}

void CommandEncoder::copy_texture_to_texture(const Texture& source, const Texture& destination, Extent size) {
    if (!raw || !source.valid() || !destination.valid()) return;
    auto& from = *source.impl->state;
    auto& to = *destination.impl->state;
    if (in_pass || from.format != to.format || is_depth(from.format) || size.width > from.size.width ||
        size.height > from.size.height || size.width > to.size.width || size.height > to.size.height ||
        from.image == to.image) {
        core->instance->report_error(fmt::format("Invalid copy of {}x{} texels between textures", size.width, size.height));
        return;
    }
    // A surface destination is tracked just as a render target is, so finish gets it ready to
    // present.
    if (to.is_surface && std::ranges::find(surface_textures, destination.impl->state) == surface_textures.end()) {
        surface_textures.push_back(destination.impl->state);
        surfaces.push_back(destination.impl->surface_sync);
    }
    image_barrier(raw, from, from.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT);
    // The whole destination is overwritten when the copy covers it: what it held does not matter.
    const bool whole = size.width == to.size.width && size.height == to.size.height;
    image_barrier(raw, to, whole ? VK_IMAGE_LAYOUT_UNDEFINED : to.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {size.width, size.height, 1};
    vkCmdCopyImage(raw, from.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &region);
    keep_alive.push_back(source.impl);
    keep_alive.push_back(destination.impl);
}

// The result carries the core even when nothing was recorded. A CommandBuffer with a null raw
// comes from an encoder that was already finished or never began.
CommandBuffer CommandEncoder::finish() {
    CommandBuffer out;
    out.core = core;
    if (!raw) return out;
    if (in_pass) core->instance->report_error(fmt::format("Encoder \"{}\" finished inside a render pass", label));
    // A surface's last use in the buffer is here, so it goes to the present layout after all other
    // work. No access follows it in this buffer.
    for (auto& state : surface_textures) {
        image_barrier(raw, *state, state->layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
    }
    vkEndCommandBuffer(raw);
    out.raw = raw;
    out.surfaces = std::move(surfaces);
    out.keep_alive = std::move(keep_alive);
    // Clearing raw hands the command buffer over, so a second finish returns an empty
    // CommandBuffer.
    raw = VK_NULL_HANDLE;
    return out;
}

}  // namespace gpu
