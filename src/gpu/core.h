#pragma once
// What the GPU objects share underneath: the Vulkan instance and device, the submission clock,
// deferred destruction and the staging memory of queue writes. Internal to src/gpu/.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "error.h"
#include "gpu/types.h"

namespace gpu::detail {

// A zeroed Vulkan structure of the given type.
template <typename T>
T vk_struct(VkStructureType type, void* next = nullptr) {
    T value{};
    value.sType = type;
    value.pNext = next;
    return value;
}

struct InstanceCore {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool debug_utils = false;
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;
    std::atomic<std::uint32_t> errors{0};    // validation errors and misuse reported so far
    std::atomic<std::uint32_t> warnings{0};  // warnings of the driver, the loader or the validation layer

    ~InstanceCore();
    // Logs a misuse of the layer under the core target and counts it like a validation error.
    void report_error(std::string_view message);
};

VkFormat to_vk(TextureFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);
std::optional<TextureFormat> from_vk(VkFormat format);
std::string vk_result_text(VkResult result);

// The layout a texture is known to be in, as commands are recorded; recording order is
// submission order, which holds for the single queue this layer drives.
struct TextureState {
    VkImage image = VK_NULL_HANDLE;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    Extent size;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool is_surface = false;
};

// What a submission of surface textures waits for and signals.
struct SurfaceSync {
    VkSemaphore acquired = VK_NULL_HANDLE;  // signalled by the acquisition
    VkSemaphore rendered = VK_NULL_HANDLE;  // signalled by the submission, waited by presentation
    std::shared_ptr<TextureState> texture;
    bool submitted = false;
    std::uint64_t serial = 0;  // of the submission that waited on `acquired`
};

struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;
    VkDeviceSize size = 0;
    VkDeviceSize used = 0;
    std::uint64_t serial = 0;  // the submission that reads it
};

struct PendingMap {
    std::uint64_t serial = 0;
    std::function<void()> done;
};

class DeviceCore {
public:
    std::shared_ptr<InstanceCore> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkPhysicalDeviceLimits limits{};
    VkDeviceSize max_buffer_size = 0;  // the largest buffer the device makes
    bool software_adapter = false;     // a CPU device, whose memory is the process's own
    VkCommandPool command_pool = VK_NULL_HANDLE;

    DeviceCore() = default;
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;
    ~DeviceCore();

    void name_object(VkObjectType type, std::uint64_t handle, const std::string& label) const;
    Result<std::uint32_t> memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted,
                                      VkMemoryPropertyFlags preferred = 0) const;
    Result<VkDeviceMemory> allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted,
                                    VkMemoryPropertyFlags preferred = 0);

    // The serial that the next submission will have; work recorded now belongs to it.
    std::uint64_t open_serial() const { return next_serial_; }
    std::uint64_t last_submitted() const { return next_serial_ - 1; }
    std::uint64_t completed() const { return completed_serial_; }

    // Frees `destroy` once everything submitted so far, and what is being recorded, is done.
    void defer(std::function<void()> destroy);

    // The command buffer of queue writes that goes in front of the next submission.
    VkCommandBuffer pending_writes();
    // Copies `data` into staging memory and records its copy into `target` at `offset`.
    void write(VkBuffer target, VkDeviceSize offset, std::span<const std::uint8_t> data);
    void fill_zero(VkBuffer target);

    Result<VkCommandBuffer> begin_command_buffer();

    // Submits the pending writes, then `buffers`; waits and signals for the surface textures they draw.
    Result<std::uint64_t> submit(std::span<const VkCommandBuffer> buffers, std::span<SurfaceSync*> surfaces,
                                 std::vector<std::function<void()>> on_done);

    void add_pending_map(std::function<void()> done);
    // Checks or waits for the submitted work, then frees what it held and runs map callbacks.
    void poll(bool wait);
    void wait_for(std::uint64_t serial);

private:
    struct InFlight {
        std::uint64_t serial = 0;
        VkFence fence = VK_NULL_HANDLE;
        std::vector<std::function<void()>> on_done;
    };
    struct Garbage {
        std::uint64_t serial = 0;
        std::function<void()> destroy;
    };

    void retire(std::uint64_t serial);
    // Asks for large pages under a large allocation that is our own memory.
    void advise_large_pages(VkDeviceMemory memory, std::uint32_t type, VkDeviceSize size);
    // Frees the staging chunks whose copies are done, but for a small pool.
    void release_staging();
    VkFence take_fence();
    void write_piece(VkBuffer target, VkDeviceSize offset, std::span<const std::uint8_t> data);
    // A chunk that this submission fills or that is free, with room for `size` more bytes.
    StagingChunk* staging_with_room(VkDeviceSize size);
    // Waits for earlier pieces' copies until a chunk of `size` fits within the staging bound.
    void make_room_for_staging(VkDeviceSize size);
    // Orders a transfer write after the earlier ones of the pending writes that overlap it.
    void order_transfer_write(VkBuffer target, VkDeviceSize offset, VkDeviceSize size);

    struct WrittenRange {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceSize offset = 0, size = 0;
    };

    static constexpr VkDeviceSize max_pending_bytes = VkDeviceSize{256} << 20;
    static constexpr std::size_t max_tracked_ranges = 64;
    static constexpr VkDeviceSize staging_chunk_size = VkDeviceSize{4} << 20;
    static constexpr VkDeviceSize kept_staging_bytes = VkDeviceSize{32} << 20;
    static constexpr VkDeviceSize staging_piece_bytes = VkDeviceSize{32} << 20;
    static constexpr VkDeviceSize max_staging_bytes = VkDeviceSize{128} << 20;
    bool large_write_ = false;  // a write in pieces is under way

public:
    // Staging memory held now, for tests.
    VkDeviceSize staging_bytes() const {
        VkDeviceSize total = 0;
        for (const StagingChunk& c : staging_) total += c.size;
        return total;
    }

private:

    static constexpr VkDeviceSize large_memory_bytes = VkDeviceSize{32} << 20;
    std::uint64_t next_serial_ = 1;
    VkDeviceSize pending_bytes_ = 0;
    std::uint64_t completed_serial_ = 0;
    VkCommandBuffer pending_writes_ = VK_NULL_HANDLE;
    std::vector<WrittenRange> written_since_barrier_;  // by the pending writes
    std::deque<InFlight> in_flight_;
    std::vector<VkFence> free_fences_;
    std::vector<Garbage> garbage_;
    std::vector<StagingChunk> staging_;
    std::vector<PendingMap> pending_maps_;
};

}  // namespace gpu::detail
