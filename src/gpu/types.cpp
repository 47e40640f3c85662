/*
 * Defines the helpers declared in types.h: the *_name functions give each enumerator's spelling
 * for logs and error messages, debug_list and debug_string build log text from those names, and
 * padded_bytes_per_row computes the row pitch of a read-back.
 */
#include "gpu/types.h"

#include <fmt/format.h>

namespace gpu {

std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
        case TextureFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
        case TextureFormat::Rgba16Float: return "Rgba16Float";
        case TextureFormat::Depth32Float: return "Depth32Float";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Bgra8UnormSrgb || format == TextureFormat::Rgba8UnormSrgb;
}

bool is_depth(TextureFormat format) { return format == TextureFormat::Depth32Float; }

// Rgba16Float has four 16-bit channels, 8 bytes; every other format here, Depth32Float included,
// takes 4.
std::uint32_t bytes_per_pixel(TextureFormat format) { return format == TextureFormat::Rgba16Float ? 8 : 4; }

std::string_view present_mode_name(PresentMode mode) {
    switch (mode) {
        case PresentMode::AutoVsync: return "AutoVsync";
        case PresentMode::AutoNoVsync: return "AutoNoVsync";
        case PresentMode::Fifo: return "Fifo";
        case PresentMode::FifoRelaxed: return "FifoRelaxed";
        case PresentMode::Immediate: return "Immediate";
        case PresentMode::Mailbox: return "Mailbox";
    }
    return "?";
}

std::string_view alpha_mode_name(CompositeAlphaMode mode) {
    switch (mode) {
        case CompositeAlphaMode::Auto: return "Auto";
        case CompositeAlphaMode::Opaque: return "Opaque";
        case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
        case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
        case CompositeAlphaMode::Inherit: return "Inherit";
    }
    return "?";
}

// Items are rendered by name, separated by a comma and a space, inside brackets; an empty span
// gives "[]".
template <typename T, typename Name>
static std::string join(std::span<const T> items, Name name) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += name(items[i]);
    }
    return out + "]";
}

std::string debug_list(std::span<const TextureFormat> formats) { return join(formats, format_name); }
std::string debug_list(std::span<const CompositeAlphaMode> modes) { return join(modes, alpha_mode_name); }
std::string debug_list(std::span<const PresentMode> modes) { return join(modes, present_mode_name); }

static std::string_view device_type_name(DeviceType type) {
    switch (type) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    return "?";
}

// The doubled braces are fmt's escape for literal braces; the backend is always printed as Vulkan.
std::string debug_string(const AdapterInfo& info) {
    return fmt::format(
        "AdapterInfo {{ name: \"{}\", vendor: {}, device: {}, device_type: {}, driver: \"{}\", driver_info: \"{}\", "
        "backend: Vulkan }}",
        info.name, info.vendor, info.device, device_type_name(info.device_type), info.driver, info.driver_info);
}

BlendState BlendState::alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

// Rounds the packed row size up to the next multiple of the alignment. Example: width 100 at 4
// bytes is 400 and becomes 512; width 64 at 4 bytes is exactly 256 and stays.
std::uint32_t padded_bytes_per_row(std::uint32_t width, std::uint32_t bytes_per_pixel) {
    std::uint32_t unpadded = width * bytes_per_pixel;
    return (unpadded + copy_bytes_per_row_alignment - 1) / copy_bytes_per_row_alignment * copy_bytes_per_row_alignment;
}

std::string_view surface_error_name(SurfaceError error) {
    switch (error) {
        case SurfaceError::Timeout: return "Timeout";
        case SurfaceError::Outdated: return "Outdated";
        case SurfaceError::Lost: return "Lost";
        case SurfaceError::OutOfMemory: return "OutOfMemory";
    }
    // As in format_name, reached only for a value outside the enumerators.
    return "?";
}

}  // namespace gpu
