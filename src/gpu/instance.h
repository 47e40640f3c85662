#pragma once
// The entry to the GPU: an instance over every Vulkan driver, and the adapters it offers.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <SDL.h>

#include "error.h"
#include "gpu/device.h"
#include "gpu/surface.h"
#include "gpu/types.h"

namespace gpu {

namespace detail {
struct InstanceCore;
}

struct InstanceDescriptor {
    // Turns on the Vulkan validation layer with its synchronization checks; its messages are
    // logged, and errors and warnings counted.
    bool validation = false;
};

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    bool force_fallback_adapter = false;
    const Surface* compatible_surface = nullptr;
};

class Adapter {
public:
    AdapterInfo get_info() const;
    Result<std::pair<Device, Queue>> request_device(const DeviceDescriptor& desc) const;

    std::shared_ptr<detail::InstanceCore> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
};

class Instance {
public:
    static Result<Instance> create(const InstanceDescriptor& desc = {});

    // A surface drawing into the window; the surface keeps its own reference to it.
    Result<Surface> create_surface(std::shared_ptr<SDL_Window> window) const;
    std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;

    // Validation errors and misuse of the layer reported so far.
    std::uint32_t error_count() const;
    // Warnings of the driver, the loader or the validation layer reported so far.
    std::uint32_t warning_count() const;

    std::shared_ptr<detail::InstanceCore> core;
};

}  // namespace gpu
