/*
 * Owns the Vulkan device and the bookkeeping that ties GPU work to CPU-side lifetimes. Each
 * submission gets a serial. Work recorded now is tagged with open_serial() and counts as done once
 * completed_serial_ reaches that tag. Buffer uploads are copied into host-visible staging chunks,
 * and their copies are recorded into one lazily begun pending-writes command buffer. submit places
 * that buffer ahead of the caller's buffers. poll and wait_for retire fences in submission order,
 * run the completion callbacks and deferred destroys, free staging beyond a budget and fire
 * pending map callbacks.
 */
#include "gpu/core.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "crash_hook.h"
#include "platform/freed_memory.h"
#include "platform/logging.h"

namespace gpu::detail {

// The messenger belongs to an extension, so its destroy function is looked up at run time. It must
// be destroyed before the instance.
InstanceCore::~InstanceCore() {
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

// The count is raised with an atomic add before the message is logged.
void InstanceCore::report_error(std::string_view message) {
    errors.fetch_add(1);
    logging::logger(logging::gpu_core_target).error("{}", message);
}

// A value outside the enum falls through to VK_FORMAT_UNDEFINED.
VkFormat to_vk(TextureFormat format) {
    switch (format) {
        case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
        case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
    }
    return VK_FORMAT_UNDEFINED;
}

VkImageAspectFlags aspect_of(TextureFormat format) {
    return is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Maps back only the formats to_vk produces; any other Vulkan format gives nullopt.
std::optional<TextureFormat> from_vk(VkFormat format) {
    switch (format) {
        case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
        case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
        case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
        case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
        case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return TextureFormat::Rgb10a2Unorm;
        case VK_FORMAT_R16G16B16A16_SFLOAT: return TextureFormat::Rgba16Float;
        case VK_FORMAT_D32_SFLOAT: return TextureFormat::Depth32Float;
        default: return std::nullopt;
    }
}

std::string vk_result_text(VkResult result) {
    switch (result) {
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
        case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
        case VK_ERROR_DEVICE_LOST: return "device lost";
        case VK_ERROR_MEMORY_MAP_FAILED: return "memory map failed";
        case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
        case VK_ERROR_TOO_MANY_OBJECTS: return "too many objects";
        case VK_ERROR_SURFACE_LOST_KHR: return "surface lost";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "native window in use";
        case VK_ERROR_OUT_OF_DATE_KHR: return "surface out of date";
        // Codes without a text show their numeric value.
        default: return fmt::format("Vulkan error {}", static_cast<int>(result));
    }
}

// The order matters. Waiting idle and poll(true) retire every submission, which runs its callbacks
// and frees its command buffers. The garbage left over is destroyed whatever its serial. An
// unsubmitted pending-writes buffer is then freed, followed by staging, fences and the pool. The
// device goes last, since everything above was made from it.
DeviceCore::~DeviceCore() {
    if (!device) return;
    vkDeviceWaitIdle(device);
    poll(true);
    for (auto& g : garbage_) g.destroy();
    garbage_.clear();
    if (pending_writes_) vkFreeCommandBuffers(device, command_pool, 1, &pending_writes_);
    for (auto& chunk : staging_) {
        vkDestroyBuffer(device, chunk.buffer, nullptr);
        vkFreeMemory(device, chunk.memory, nullptr);
    }
    for (VkFence f : free_fences_) vkDestroyFence(device, f, nullptr);
    if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    vkDestroyDevice(device, nullptr);
}

// Nothing is named without a label or when the debug-utils naming function is missing.
void DeviceCore::name_object(VkObjectType type, std::uint64_t handle, const std::string& label) const {
    if (label.empty() || !instance->set_object_name) return;
    auto info = vk_struct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = label.c_str();
    instance->set_object_name(device, &info);
}

// Bit i of type_bits allows memory type i. The first allowed type holding all wanted and all
// preferred flags wins; otherwise the first type holding the wanted flags is used. With wanted
// HOST_VISIBLE and preferred DEVICE_LOCAL, and type 1 host-visible only and type 2 both, type 2 is
// returned.
Result<std::uint32_t> DeviceCore::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted,
                                              VkMemoryPropertyFlags preferred) const {
    std::optional<std::uint32_t> fallback;
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
        if (!(type_bits & (1u << i))) continue;
        auto flags = memory_properties.memoryTypes[i].propertyFlags;
        if ((flags & wanted) != wanted) continue;
        if ((flags & preferred) == preferred) return i;
        if (!fallback) fallback = i;
    }
    if (fallback) return *fallback;
    return fail("No memory type with properties {:#x}", wanted);
}

Result<VkDeviceMemory> DeviceCore::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted,
                                            VkMemoryPropertyFlags preferred) {
    auto type = memory_type(req.memoryTypeBits, wanted, preferred);
    if (!type) return std::unexpected(type.error());
    auto info = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = req.size;
    info.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateMemory(device, &info, nullptr, &memory); r != VK_SUCCESS) {
        return fail("Failed to allocate {} bytes: {}", req.size, vk_result_text(r));
    }
    // Every successful allocation is offered for large-page advice; advise_large_pages decides
    // whether it applies.
    advise_large_pages(memory, *type, req.size);
    return memory;
}

void DeviceCore::advise_large_pages(VkDeviceMemory memory, std::uint32_t type, VkDeviceSize size) {
    // A software adapter's memory is ours, fresh from the system: the large buffers a big
    // drawing needs are zero-filled and written whole right after, a fault per small page.
    const bool mappable = memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Applies only on a software adapter, to host-visible memory of at least large_memory_bytes.
    // If the mapping fails, the advice is skipped without an error.
    if (!software_adapter || !mappable || size < large_memory_bytes) return;
    void* mapped = nullptr;
    if (vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return;
    platform::advise_large_pages(mapped, static_cast<std::size_t>(size));
    vkUnmapMemory(device, memory);
}

void DeviceCore::defer(std::function<void()> destroy) {
    // The destroy runs only once the submission now being assembled has completed, or in the
    // destructor, since commands recorded before it may still use the object.
    garbage_.push_back({open_serial(), std::move(destroy)});
}

// The buffer is allocated from the shared pool and begun for a single submission. submit frees it
// through the submission's completion callbacks.
Result<VkCommandBuffer> DeviceCore::begin_command_buffer() {
    auto alloc = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateCommandBuffers(device, &alloc, &cb); r != VK_SUCCESS) {
        return fail("Failed to allocate a command buffer: {}", vk_result_text(r));
    }
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    return cb;
}

// A global memory barrier: it orders every resource between the two stages, not one buffer or
// image.
static void memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                           VkPipelineStageFlags dst_stage, VkAccessFlags dst_access) {
    auto barrier = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

VkCommandBuffer DeviceCore::pending_writes() {
    if (pending_writes_) return pending_writes_;
    auto cb = begin_command_buffer();
    // Writes have no error path, so a failure to begin the buffer ends the program.
    if (!cb) crash::panic(cb.error().message());
    pending_writes_ = *cb;
    // Earlier submissions may still read what these copies overwrite.
    memory_barrier(pending_writes_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    return pending_writes_;
}

// For example, a write of two and a half pieces goes out as two full pieces and then a half piece,
// each copied at its own target offset.
void DeviceCore::write(VkBuffer target, VkDeviceSize offset, std::span<const std::uint8_t> data) {
    // A large write goes through staging in pieces that the GPU copies while the next ones are
    // filled, within a bound: staging as large as the write would be that much memory touched
    // for the first time, which costs more than the copy.
    large_write_ = data.size() > staging_piece_bytes;
    while (data.size() > staging_piece_bytes) {
        write_piece(target, offset, data.first(staging_piece_bytes));
        offset += staging_piece_bytes;
        data = data.subspan(staging_piece_bytes);
    }
    write_piece(target, offset, data);
    large_write_ = false;
}

// Loops until the staging held plus size fits max_staging_bytes, or until a completed chunk can
// hold size. Each pass waits for the oldest submission that is in flight and still holds a chunk.
// When no such submission exists, the pending writes are submitted first; if there are none, it
// gives up and the caller makes a new chunk over the budget.
void DeviceCore::make_room_for_staging(VkDeviceSize size) {
    for (;;) {
        VkDeviceSize held = 0;
        std::uint64_t oldest = 0;
        for (const StagingChunk& c : staging_) {
            held += c.size;
            if (c.serial > completed_serial_ && c.serial < open_serial() && (oldest == 0 || c.serial < oldest)) {
                oldest = c.serial;
            }
        }
        if (held + size <= max_staging_bytes) return;
        if (oldest == 0) {
            // Everything held is filled for the open submission: send it on its way first.
            if (!pending_writes_ || pending_bytes_ == 0) return;
            if (auto r = submit({}, {}, {}); !r) {
                instance->report_error(r.error().message());
                return;
            }
            // The submission just made is now in flight, so the next pass finds it as the oldest.
            continue;
        }
        wait_for(oldest);
        // A free chunk of the size may be there now.
        for (const StagingChunk& c : staging_) {
            if (c.serial <= completed_serial_ && c.size >= size) return;
        }
    }
}

// A chunk already tagged with the open submission is appended to if it has space. A chunk whose
// submission has completed is reused from its start. The first match in list order is taken;
// nullptr means a new chunk is needed.
StagingChunk* DeviceCore::staging_with_room(VkDeviceSize size) {
    for (auto& c : staging_) {
        bool ours = c.serial == open_serial() && c.size - c.used >= size;
        bool free = c.serial <= completed_serial_ && c.size >= size;
        if (ours || free) {
            if (!ours) c.used = 0;
            return &c;
        }
    }
    return nullptr;
}

void DeviceCore::write_piece(VkBuffer target, VkDeviceSize offset, std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    // Rounding to a multiple of 4 keeps every copy's source offset aligned to 4; 5 bytes take 8.
    // The copy itself moves only data.size() bytes.
    const VkDeviceSize size = (data.size() + 3) & ~VkDeviceSize{3};
    // Writes that no submission follows (frames that end early, time after time) would hold
    // staging memory without bound: past a limit they go to the GPU on their own.
    if (pending_bytes_ + size > max_pending_bytes && pending_writes_) {
        if (auto r = submit({}, {}, {}); !r) instance->report_error(r.error().message());
    }
    StagingChunk* chunk = staging_with_room(size);
    // Only a large write waits for staging room; smaller writes go straight to a new chunk when no
    // chunk fits.
    if (!chunk && large_write_) {
        make_room_for_staging(std::max(staging_chunk_size, size));
        chunk = staging_with_room(size);
    }
    if (!chunk) {
        StagingChunk c;
        // A new chunk holds at least staging_chunk_size. Its memory is host-coherent, so memcpy
        // needs no flush, and it stays mapped for the chunk's life. Any failure here ends the
        // program.
        c.size = std::max(staging_chunk_size, size);
        auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = c.size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device, &info, nullptr, &c.buffer) != VK_SUCCESS) crash::panic("Failed to create staging buffer");
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, c.buffer, &req);
        auto memory = allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!memory) crash::panic(memory.error().message());
        c.memory = *memory;
        vkBindBufferMemory(device, c.buffer, c.memory, 0);
        void* mapped = nullptr;
        vkMapMemory(device, c.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        c.mapped = static_cast<std::uint8_t*>(mapped);
        staging_.push_back(c);
        chunk = &staging_.back();
    }
    // The tag keeps the chunk from being reused until this submission completes.
    chunk->serial = open_serial();
    std::memcpy(chunk->mapped + chunk->used, data.data(), data.size());
    // Ordering runs before the copy is recorded, so a barrier, if one is needed, sits between this
    // copy and an earlier overlapping one.
    order_transfer_write(target, offset, data.size());
    VkBufferCopy region{chunk->used, offset, data.size()};
    vkCmdCopyBuffer(pending_writes(), chunk->buffer, target, 1, &region);
    chunk->used += size;
    pending_bytes_ += size;
}

// Zeroes the whole buffer inside the pending writes, ordered against copies like any other write.
void DeviceCore::fill_zero(VkBuffer target) {
    order_transfer_write(target, 0, VK_WHOLE_SIZE);
    vkCmdFillBuffer(pending_writes(), target, 0, VK_WHOLE_SIZE, 0);
}

void DeviceCore::order_transfer_write(VkBuffer target, VkDeviceSize offset, VkDeviceSize size) {
    VkCommandBuffer cb = pending_writes();
    const auto overlaps = [&](const WrittenRange& w) {
        // The ranges are half-open. [0,100) and [96,200) overlap because 96 < 100 and 0 < 200.
        return w.buffer == target && offset < w.offset + w.size && w.offset < offset + size;
    };
    // Copies into the same bytes without a barrier between them may land in either order. Past a
    // few ranges one barrier is cheaper than the search.
    if (written_since_barrier_.size() >= max_tracked_ranges || std::ranges::any_of(written_since_barrier_, overlaps)) {
        memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_ACCESS_TRANSFER_WRITE_BIT);
        written_since_barrier_.clear();
    }
    // A VK_WHOLE_SIZE write is recorded as reaching the top of the address range, so any later
    // write to that buffer at or above its offset overlaps it.
    written_since_barrier_.push_back({target, offset, size == VK_WHOLE_SIZE ? ~VkDeviceSize{0} - offset : size});
}

// Pooled fences were reset in poll. A new fence is created unsignalled, and a failure to create
// one ends the program.
VkFence DeviceCore::take_fence() {
    if (!free_fences_.empty()) {
        VkFence f = free_fences_.back();
        free_fences_.pop_back();
        return f;
    }
    auto info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence f = VK_NULL_HANDLE;
    if (vkCreateFence(device, &info, nullptr, &f) != VK_SUCCESS) crash::panic("Failed to create a fence");
    return f;
}

Result<std::uint64_t> DeviceCore::submit(std::span<const VkCommandBuffer> buffers, std::span<SurfaceSync*> surfaces,
                                         std::vector<std::function<void()>> on_done) {
    std::vector<VkCommandBuffer> all;
    // Pending writes go first in the submission, so uploads land before the caller's commands read
    // them. The closing barrier makes the transfer writes visible to every later stage.
    if (pending_writes_) {
        memory_barrier(pending_writes_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
        vkEndCommandBuffer(pending_writes_);
        all.push_back(pending_writes_);
        pending_writes_ = VK_NULL_HANDLE;
        pending_bytes_ = 0;
        written_since_barrier_.clear();
    }
    all.insert(all.end(), buffers.begin(), buffers.end());

    std::vector<VkSemaphore> waits, signals;
    std::vector<VkPipelineStageFlags> wait_stages;
    for (SurfaceSync* s : surfaces) {
        // Each surface waits on its acquire semaphore and signals its rendered semaphore in one
        // submission only. The submitted flag skips it in any later one.
        if (s->submitted) continue;
        waits.push_back(s->acquired);
        wait_stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        signals.push_back(s->rendered);
        s->submitted = true;
        s->serial = open_serial();
    }

    auto info = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.waitSemaphoreCount = static_cast<std::uint32_t>(waits.size());
    info.pWaitSemaphores = waits.data();
    info.pWaitDstStageMask = wait_stages.data();
    info.commandBufferCount = static_cast<std::uint32_t>(all.size());
    info.pCommandBuffers = all.data();
    info.signalSemaphoreCount = static_cast<std::uint32_t>(signals.size());
    info.pSignalSemaphores = signals.data();
    VkFence fence = take_fence();
    VkResult r = vkQueueSubmit(queue, 1, &info, fence);

    for (VkCommandBuffer cb : all) {
        // The command-buffer frees are appended after the caller's callbacks, so they run last.
        on_done.push_back([this, cb] { vkFreeCommandBuffers(device, command_pool, 1, &cb); });
    }
    // On failure the unused fence goes back to the pool and the callbacks run at once, freeing the
    // command buffers. No serial is used up.
    if (r != VK_SUCCESS) {
        free_fences_.push_back(fence);
        for (auto& f : on_done) f();
        return fail("Queue submission failed: {}", vk_result_text(r));
    }
    std::uint64_t serial = next_serial_++;
    in_flight_.push_back({serial, fence, std::move(on_done)});
    // Retires whatever has already finished, so serials do not pile up between waits.
    poll(false);
    return serial;
}

void DeviceCore::add_pending_map(std::function<void()> done) {
    // Tied to the last submitted serial, the callback runs from poll once that submission has
    // completed.
    pending_maps_.push_back({last_submitted(), std::move(done)});
}

void DeviceCore::retire(std::uint64_t serial) {
    // max keeps completed_serial_ from moving backwards.
    completed_serial_ = std::max(completed_serial_, serial);
    std::vector<std::function<void()>> ready;
    std::erase_if(garbage_, [&](Garbage& g) {
        if (g.serial > completed_serial_) return false;
        ready.push_back(std::move(g.destroy));
        return true;
    });
    // Callbacks run after the erase, so a destroy that defers more work does not change garbage_
    // while it is being walked.
    for (auto& f : ready) f();
    release_staging();
}

void DeviceCore::release_staging() {
    // A large upload's staging is as large as the upload: kept, it would hold that memory for the
    // rest of the run. Chunks up to a small budget stay, since a frame's writes are much like the
    // last frame's and fresh memory costs a page fault per page.
    VkDeviceSize kept = 0;
    // While a large write goes on, its pieces' chunks are used again.
    const VkDeviceSize keep = large_write_ ? max_staging_bytes : kept_staging_bytes;
    // Chunks still in flight always stay. Completed chunks are kept in list order until their
    // sizes reach the budget, and the rest are destroyed. With a budget of two chunks, the third
    // completed chunk is freed.
    std::erase_if(staging_, [&](const StagingChunk& c) {
        if (c.serial > completed_serial_) return false;
        if (kept + c.size <= keep) {
            kept += c.size;
            return false;
        }
        vkDestroyBuffer(device, c.buffer, nullptr);
        vkFreeMemory(device, c.memory, nullptr);
        return true;
    });
}

// Fences are taken from the front, in submission order, and the loop stops at the first unfinished
// one. With wait set, it blocks on each fence until all have signalled.
void DeviceCore::poll(bool wait) {
    while (!in_flight_.empty()) {
        InFlight& f = in_flight_.front();
        VkResult r = wait ? vkWaitForFences(device, 1, &f.fence, VK_TRUE, UINT64_MAX) : vkGetFenceStatus(device, f.fence);
        if (r != VK_SUCCESS) break;
        vkResetFences(device, 1, &f.fence);
        free_fences_.push_back(f.fence);
        // Callbacks are moved out and the entry is popped before they run, so a callback that
        // submits does not find its own entry still in in_flight_.
        auto done = std::move(f.on_done);
        std::uint64_t serial = f.serial;
        in_flight_.pop_front();
        for (auto& d : done) d();
        retire(serial);
    }
    // Map callbacks run after retiring, checked against the new completed_serial_.
    std::vector<std::function<void()>> ready;
    std::erase_if(pending_maps_, [&](PendingMap& m) {
        if (m.serial > completed_serial_) return false;
        ready.push_back(std::move(m.done));
        return true;
    });
    for (auto& f : ready) f();
}

void DeviceCore::wait_for(std::uint64_t serial) {
    // Blocks on the front fence one at a time. When nothing is left in flight it returns even if
    // the serial was never submitted.
    while (completed_serial_ < serial && !in_flight_.empty()) {
        InFlight& f = in_flight_.front();
        vkWaitForFences(device, 1, &f.fence, VK_TRUE, UINT64_MAX);
        poll(false);
    }
}

}  // namespace gpu::detail
