/*
 * Implements window surfaces over Vulkan: what a surface offers, building and tearing down its
 * swapchain, and the per-frame acquire and present cycle. configure binds the surface to a device
 * and builds the swapchain through SurfaceImpl::create_swapchain. get_current_texture holds back
 * while too many presented frames are queued, rebuilds a swapchain flagged outdated or missing,
 * and acquires an image into a SurfaceTexture. SurfaceTexture::present queues that image and
 * records its submission serial, which later acquires on the same ring slot, and the frame-latency
 * queue, wait on. The SurfaceImpl fields are the state these steps share, and destroy_swapchain
 * resets them together.
 */
#include "gpu/surface.h"

#include <algorithm>

#include <SDL_vulkan.h>
#include <fmt/format.h>

#include "gpu/instance.h"
#include "gpu/objects.h"
#include "platform/logging.h"

namespace gpu {

using namespace detail;

namespace {

// One second in nanoseconds: how long vkAcquireNextImageKHR may block before get_current_texture
// reports Timeout.
constexpr std::uint64_t acquire_timeout_ns = 1'000'000'000;

// Vulkan present modes without a public counterpart give nullopt, and capabilities leaves them out
// of its list.
std::optional<PresentMode> from_vk(VkPresentModeKHR mode) {
    switch (mode) {
        case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
        case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
        case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
        case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
        default: return std::nullopt;
    }
}

// Fifo and both Auto modes fall to the default FIFO; create_swapchain resolves the Auto modes
// before calling this, so from there only Fifo reaches the default.
VkPresentModeKHR to_vk_present_mode(PresentMode mode) {
    switch (mode) {
        case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
        case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
        case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
        default: return VK_PRESENT_MODE_FIFO_KHR;
    }
}

// The order of this table sets the order of SurfaceCapabilities::alpha_modes, and
// CompositeAlphaMode::Auto in create_swapchain takes the first supported entry.
constexpr std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alpha_modes[] = {
    {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
    {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
    {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
    {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit},
};

// Each Vulkan list is read with the two-call pattern, count first and then fill. A format is kept
// only in the sRGB nonlinear colour space, only when detail::from_vk knows it, and only once even
// if several Vulkan entries map to it.
SurfaceCapabilities capabilities(VkPhysicalDevice physical, VkSurfaceKHR surface) {
    SurfaceCapabilities out;
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    for (const auto& f : formats) {
        auto format = detail::from_vk(f.format);
        if (f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && format &&
            std::ranges::find(out.formats, *format) == out.formats.end()) {
            out.formats.push_back(*format);
        }
    }
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
    for (auto m : modes) {
        if (auto mode = from_vk(m)) out.present_modes.push_back(*mode);
    }
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
    for (auto [bit, mode] : alpha_modes) {
        if (caps.supportedCompositeAlpha & bit) out.alpha_modes.push_back(mode);
    }
    // RenderAttachment is always listed; CopySrc and CopyDst are added only when the surface
    // supports the matching transfer usage bits.
    out.usages = TextureUsage::RenderAttachment;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) out.usages |= TextureUsage::CopySrc;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) out.usages |= TextureUsage::CopyDst;
    return out;
}

}  // namespace

namespace detail {

// The swapchain is destroyed before the surface it was built on; the surface handle can be null
// after configure failed to create it again.
SurfaceImpl::~SurfaceImpl() {
    destroy_swapchain();
    if (surface) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

// Returns at once before the first configure, as there is no device yet to destroy anything with.
void SurfaceImpl::destroy_swapchain() {
    if (!core) return;
    // Waits for the device to go idle and then calls poll(true) before releasing semaphores and
    // images that queued work may still reference.
    vkDeviceWaitIdle(core->device);
    core->poll(true);
    for (VkSemaphore s : rendered) vkDestroySemaphore(core->device, s, nullptr);
    for (VkSemaphore s : acquired) vkDestroySemaphore(core->device, s, nullptr);
    rendered.clear();
    acquired.clear();
    // All per-swapchain vectors are cleared together; present checks acquired_serial's size so
    // that a frame acquired before this point does not write into a slot that no longer exists.
    acquired_serial.clear();
    images.clear();
    presented_serials.clear();
    if (swapchain) vkDestroySwapchainKHR(core->device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
}

// The old swapchain is always torn down first, so any failure below leaves the surface with none,
// and get_current_texture then tries to build it again.
Result<> SurfaceImpl::create_swapchain(std::uint32_t width, std::uint32_t height) {
    destroy_swapchain();
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->physical, surface, &caps);
    // A surface whose maximum extent has a zero side is reported as a failure instead of getting a
    // swapchain.
    if (caps.maxImageExtent.width == 0 || caps.maxImageExtent.height == 0) return fail("The surface has no area");
    // Example: a request of 5000x900 with a maximum of 4096x4096 becomes 4096x900, and the warning
    // below is logged.
    VkExtent2D extent{std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width),
                      std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    if (extent.width != width || extent.height != height) {
        logging::logger(logging::gpu_core_target)
            .warn("Surface size {}x{} is outside what the surface allows; using {}x{}", width, height, extent.width,
                  extent.height);
    }
    auto offered = capabilities(core->physical, surface);

    // Resolves the Auto modes against what the surface offers: AutoVsync prefers FifoRelaxed over
    // Fifo; AutoNoVsync prefers Immediate, then Mailbox, then Fifo.
    PresentMode mode = config.present_mode;
    auto offers = [&](PresentMode m) { return std::ranges::find(offered.present_modes, m) != offered.present_modes.end(); };
    if (mode == PresentMode::AutoVsync) mode = offers(PresentMode::FifoRelaxed) ? PresentMode::FifoRelaxed : PresentMode::Fifo;
    if (mode == PresentMode::AutoNoVsync) {
        mode = offers(PresentMode::Immediate) ? PresentMode::Immediate
               : offers(PresentMode::Mailbox) ? PresentMode::Mailbox
                                              : PresentMode::Fifo;
    }
    // A mode the surface still does not offer is reported and replaced by Fifo, the one present
    // mode Vulkan requires every surface to support.
    if (!offers(mode)) {
        instance->report_error(fmt::format("Present mode {} is not offered by the surface", present_mode_name(mode)));
        mode = PresentMode::Fifo;
    }

    // Auto takes the first supported alpha mode in table order, or Opaque when none is listed. An
    // unsupported alpha mode or format is only reported; the swapchain is still created with it.
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    CompositeAlphaMode wanted = config.alpha_mode == CompositeAlphaMode::Auto
                                    ? (offered.alpha_modes.empty() ? CompositeAlphaMode::Opaque : offered.alpha_modes[0])
                                    : config.alpha_mode;
    for (auto [bit, m] : alpha_modes) {
        if (m == wanted) alpha = bit;
    }
    if (!(caps.supportedCompositeAlpha & alpha)) {
        instance->report_error(fmt::format("Alpha mode {} is not offered by the surface", alpha_mode_name(wanted)));
    }
    if (std::ranges::find(offered.formats, config.format) == offered.formats.end()) {
        instance->report_error(fmt::format("Format {} is not offered by the surface", format_name(config.format)));
    }

    // One image more than the frame latency, but at least the surface minimum, capped by the
    // maximum when that is nonzero (zero means no cap). Example: minimum 2, latency 2, maximum 8
    // gives 3.
    std::uint32_t image_count = std::max(caps.minImageCount, config.desired_maximum_frame_latency + 1);
    if (caps.maxImageCount) image_count = std::min(image_count, caps.maxImageCount);

    auto info = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface;
    info.minImageCount = image_count;
    info.imageFormat = detail::to_vk(config.format);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (config.usage & TextureUsage::CopySrc) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (config.usage & TextureUsage::CopyDst) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Keeps the transform the surface currently has, so no extra rotation is requested.
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = to_vk_present_mode(mode);
    info.clipped = VK_TRUE;
    // The handle is cleared on failure so that later calls see no swapchain and build it again.
    if (VkResult r = vkCreateSwapchainKHR(core->device, &info, nullptr, &swapchain); r != VK_SUCCESS) {
        swapchain = VK_NULL_HANDLE;
        return fail("Failed to create the swapchain: {}", vk_result_text(r));
    }

    // The driver may create more images than minImageCount, so the vectors below are sized from
    // the count it reports.
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, nullptr);
    std::vector<VkImage> raw(count);
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, raw.data());
    auto sem = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    // Each image gets its own TextureState, marked as a surface image, and its own rendered
    // semaphore, both indexed by the image index that acquire returns.
    for (VkImage image : raw) {
        auto state = std::make_shared<TextureState>();
        state->image = image;
        state->format = config.format;
        state->size = {extent.width, extent.height};
        state->is_surface = true;
        images.push_back(state);
        VkSemaphore s;
        vkCreateSemaphore(core->device, &sem, nullptr, &s);
        rendered.push_back(s);
    }
    // The acquire ring holds count + 1 semaphores, one more than the images, each paired with a
    // serial starting at 0; get_current_texture waits on a slot's serial before reusing its
    // semaphore, and present fills that serial in.
    for (std::uint32_t i = 0; i <= count; ++i) {
        VkSemaphore s;
        vkCreateSemaphore(core->device, &sem, nullptr, &s);
        acquired.push_back(s);
        acquired_serial.push_back(0);
    }
    // Resetting the ring position and the outdated flag makes the new swapchain ready for
    // get_current_texture.
    next_acquire = 0;
    outdated = false;
    return {};
}

}  // namespace detail

// Queries through the given adapter's physical device, which need not be the one the surface was
// configured with.
SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
    return capabilities(adapter.physical, impl->surface);
}

VkSurfaceKHR Surface::raw() const { return impl->surface; }

// On a change of device the old swapchain must be destroyed while core still holds the old device,
// since destroy_swapchain works through core.
void Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
    if (impl->core && impl->core != device.core) impl->destroy_swapchain();
    impl->core = device.core;
    impl->config = config;
    // A surface lost during acquire is created again from the window before the swapchain. If SDL
    // fails, the handle stays null and lost stays true, so the next configure tries again.
    if (impl->lost) {
        impl->destroy_swapchain();
        vkDestroySurfaceKHR(impl->instance->instance, impl->surface, nullptr);
        impl->surface = VK_NULL_HANDLE;
        if (!SDL_Vulkan_CreateSurface(impl->window.get(), impl->instance->instance, &impl->surface)) {
            impl->instance->report_error(fmt::format("Failed to create the surface again: {}", SDL_GetError()));
            return;
        }
        impl->lost = false;
    }
    // Failures are reported to the instance rather than returned; the surface is then left without
    // a swapchain.
    if (auto r = impl->create_swapchain(config.width, config.height); !r) {
        impl->instance->report_error(fmt::format("Failed to configure the surface: {}", r.error().message()));
    }
}

// An unconfigured surface reports an error and gives Outdated.
std::expected<SurfaceTexture, SurfaceError> Surface::get_current_texture() const {
    auto& s = *impl;
    if (!s.core) {
        s.instance->report_error("The surface is not configured");
        return std::unexpected(SurfaceError::Outdated);
    }
    // At most the configured number of frames stay queued on the GPU.
    while (s.presented_serials.size() >= std::max(1u, s.config.desired_maximum_frame_latency)) {
        // Example: with latency 2 and serials [5, 6] queued, this waits for 5 and drops it,
        // leaving [6]. A latency of 0 is treated as 1.
        s.core->wait_for(s.presented_serials.front());
        s.presented_serials.erase(s.presented_serials.begin());
    }
    if (s.outdated || !s.swapchain) {
        // Vulkan needs a new swapchain once the old one is out of date, sized as the window is now.
        VkSurfaceCapabilitiesKHR caps{};
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.core->physical, s.surface, &caps);
        Extent size{caps.currentExtent.width, caps.currentExtent.height};
        // A currentExtent width of 0xFFFFFFFF is Vulkan's sign that the swapchain sets the size,
        // so the window's drawable size from SDL is used instead.
        if (size.width == 0xFFFFFFFF) {
            int w = 0, h = 0;
            SDL_Vulkan_GetDrawableSize(s.window.get(), &w, &h);
            size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        }
        // If rebuilding fails the swapchain stays null, so Outdated is returned and the next call
        // tries again.
        if (!s.create_swapchain(size.width, size.height)) return std::unexpected(SurfaceError::Outdated);
    }

    // Waits for the submission that last used this slot's semaphore before giving it to acquire
    // again.
    const std::size_t slot = s.next_acquire;
    s.core->wait_for(s.acquired_serial[slot]);
    std::uint32_t index = 0;
    VkResult r = vkAcquireNextImageKHR(s.core->device, s.swapchain, acquire_timeout_ns, s.acquired[slot], VK_NULL_HANDLE,
                                       &index);
    // A suboptimal image is still used and only flagged on the result. Out-of-date and
    // surface-lost set the flags that make the next get_current_texture or configure rebuild; any
    // other error is returned as Lost without setting lost.
    switch (r) {
        case VK_SUCCESS:
        case VK_SUBOPTIMAL_KHR: break;
        case VK_TIMEOUT:
        case VK_NOT_READY: return std::unexpected(SurfaceError::Timeout);
        case VK_ERROR_OUT_OF_DATE_KHR: s.outdated = true; return std::unexpected(SurfaceError::Outdated);
        case VK_ERROR_OUT_OF_HOST_MEMORY:
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return std::unexpected(SurfaceError::OutOfMemory);
        case VK_ERROR_SURFACE_LOST_KHR: s.lost = true; return std::unexpected(SurfaceError::Lost);
        default: return std::unexpected(SurfaceError::Lost);
    }
    // The ring moves on only after a successful acquire, so a failed one leaves the same slot for
    // the next call.
    s.next_acquire = (slot + 1) % s.acquired.size();

    // The sync ties together this frame's acquire semaphore, the acquired image's rendered
    // semaphore and the image's shared state; both the texture and the SurfaceTexture hold it.
    auto sync = std::make_shared<SurfaceSync>();
    sync->acquired = s.acquired[slot];
    sync->rendered = s.rendered[index];
    sync->texture = s.images[index];
    // The tracked layout restarts as undefined on each acquire, so the frame's first use
    // transitions from undefined instead of from the layout the last present left.
    sync->texture->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    auto texture = std::make_shared<TextureImpl>();
    texture->core = s.core;
    texture->state = sync->texture;
    texture->surface_sync = sync;

    SurfaceTexture out;
    out.texture = Texture{texture};
    // image_index selects the rendered semaphore and the image at present; acquire_slot tells
    // present which ring slot's serial to set.
    out.suboptimal = r == VK_SUBOPTIMAL_KHR;
    out.surface = impl;
    out.sync = sync;
    out.image_index = index;
    out.acquire_slot = slot;
    return out;
}

// A second call returns at once.
void SurfaceTexture::present() {
    if (presented) return;
    presented = true;
    auto& s = *surface;
    if (!sync->submitted) {
        // Nothing drew it: hand it over in the layout presentation needs.
        auto cb = s.core->begin_command_buffer();
        // If no command buffer can be started, the error is reported and the image is not queued,
        // though it stays marked presented.
        if (!cb) {
            s.instance->report_error(cb.error().message());
            return;
        }
        auto barrier = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        // Coming from undefined keeps no contents; the barrier only moves the image into the
        // present layout.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = sync->texture->image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(*cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &barrier);
        vkEndCommandBuffer(*cb);
        SurfaceSync* syncs[] = {sync.get()};
        VkCommandBuffer buffers[] = {*cb};
        // Goes through the same submit call as drawing, with this frame's sync passed along.
        if (auto r = s.core->submit(buffers, syncs, {}); !r) s.instance->report_error(r.error().message());
    }
    auto info = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    // Presentation waits on the rendered semaphore of the acquired image.
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &sync->rendered;
    info.swapchainCount = 1;
    info.pSwapchains = &s.swapchain;
    info.pImageIndices = &image_index;
    VkResult r = vkQueuePresentKHR(s.core->queue, &info);
    // Out-of-date marks the swapchain to be rebuilt on the next get_current_texture.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) s.outdated = true;
    // The serial guards this ring slot's semaphore and joins the latency queue; the size check
    // skips the slot write when the ring is shorter than this slot, as after destroy_swapchain has
    // cleared it.
    if (s.acquired_serial.size() > acquire_slot) s.acquired_serial[acquire_slot] = sync->serial;
    s.presented_serials.push_back(sync->serial);
}

}  // namespace gpu
