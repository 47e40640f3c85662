#pragma once
// A window's surface: its capabilities, the swapchain made by configure, and the textures that
// each frame acquires and presents.
#include <cstdint>
#include <expected>
#include <memory>

#include <SDL.h>
#include <vulkan/vulkan.h>

#include "gpu/device.h"
#include "gpu/types.h"

namespace gpu {

class Adapter;

namespace detail {
struct InstanceCore;
struct SurfaceImpl;
struct SurfaceSync;
}

class SurfaceTexture {
public:
    Texture texture;
    bool suboptimal = false;
    // Shows the texture; the frame's submission must have drawn it.
    void present();

    std::shared_ptr<detail::SurfaceImpl> surface;
    std::shared_ptr<detail::SurfaceSync> sync;
    std::uint32_t image_index = 0;
    std::size_t acquire_slot = 0;
    bool presented = false;
};

class Surface {
public:
    SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
    // (Re)creates the swapchain. A size outside what the surface allows is clamped to it.
    void configure(const Device& device, const SurfaceConfiguration& config) const;
    // Waits until at most the configured frame latency is in flight, then acquires the next
    // texture. After an outdated result the next call works on a swapchain made anew at the
    // window's current size.
    std::expected<SurfaceTexture, SurfaceError> get_current_texture() const;

    VkSurfaceKHR raw() const;

    std::shared_ptr<detail::SurfaceImpl> impl;
};

}  // namespace gpu
