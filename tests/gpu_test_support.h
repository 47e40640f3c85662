#pragma once
// The software Vulkan adapter with validation on, for tests that render off screen.
#include <expected>
#include <ostream>
#include <string>

#include "gpu/gpu.h"

namespace test {

struct SoftwareGpu {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Queue queue;
};

// Instance with the validation layer, the fallback (software) adapter, its device and queue.
inline std::expected<SoftwareGpu, std::string> software_gpu() {
    auto instance = gpu::Instance::create({.validation = true});
    if (!instance) return std::unexpected(instance.error().message());
    auto adapter = instance->request_adapter({.force_fallback_adapter = true});
    if (!adapter) return std::unexpected("no software Vulkan adapter");
    auto dq = adapter->request_device({});
    if (!dq) return std::unexpected(dq.error().message());
    return SoftwareGpu{*instance, dq->first, dq->second};
}

// One pixel as read back, for readable assertions.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

}  // namespace test
