/*
 * Declares the enums, bit-flag namespaces and descriptor structs passed into and out of the gpu
 * layer, together with the helpers that name and size them. Usage fields are plain uint32 masks
 * built from the flag namespaces, and descriptors point at other objects through raw const
 * pointers. SurfaceConfiguration and SurfaceCapabilities drive swapchain setup, where the Auto
 * present and alpha modes are resolved against what the surface offers.
 */
#pragma once
// Plain values of the GPU layer: formats, usages, modes and the descriptors that create objects.
// The names follow the WebGPU vocabulary the rest of the program is written against.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gpu {

// Declared by name only, so descriptors can hold pointers to them without including their headers.
class Buffer;
class BindGroupLayout;
class PipelineLayout;
class ShaderModule;
class TextureView;
class Texture;

// Seven formats, each with one fixed texel size that bytes_per_pixel reports.
enum class TextureFormat {
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgb10a2Unorm,
    Rgba16Float,
    Depth32Float,
};
// Gives the enumerator's spelling, or "?" for a value outside the enum.
std::string_view format_name(TextureFormat format);
bool is_srgb(TextureFormat format);
bool is_depth(TextureFormat format);
// 8 for Rgba16Float and 4 for every other format.
std::uint32_t bytes_per_pixel(TextureFormat format);

// AutoVsync and AutoNoVsync are turned into a concrete mode when the swapchain is built; the other
// four map directly to Vulkan modes.
enum class PresentMode { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
std::string_view present_mode_name(PresentMode mode);

// Auto takes the first alpha mode the surface supports, or Opaque if it lists none.
enum class CompositeAlphaMode { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };
std::string_view alpha_mode_name(CompositeAlphaMode mode);

// Renders lists the way the logs show them: "[Bgra8UnormSrgb, Bgra8Unorm]".
std::string debug_list(std::span<const TextureFormat> formats);
std::string debug_list(std::span<const CompositeAlphaMode> modes);
std::string debug_list(std::span<const PresentMode> modes);

enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class Backend { Vulkan };

struct AdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    DeviceType device_type = DeviceType::Other;
    std::string driver;
    std::string driver_info;
    Backend backend = Backend::Vulkan;
};
// AdapterInfo { name: "llvmpipe ...", vendor: 65541, ..., backend: Vulkan }
std::string debug_string(const AdapterInfo& info);

// Carried in RequestAdapterOptions when an adapter is requested.
enum class PowerPreference { None, LowPower, HighPerformance };

// The limits every WebGPU device offers; a device is refused when the adapter cannot meet them.
struct Limits {
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_bind_groups = 4;
    // 64 KiB.
    std::uint64_t max_uniform_buffer_binding_size = 64 << 10;
    std::uint32_t max_vertex_attributes = 16;
};

struct DeviceDescriptor {
    std::string label;
    Limits required_limits;
};

namespace BufferUsage {
// Each flag is a separate bit, combined with | into the uint32 usage fields.
enum : std::uint32_t {
    MapRead = 1 << 0,
    MapWrite = 1 << 1,
    CopySrc = 1 << 2,
    CopyDst = 1 << 3,
    Index = 1 << 4,
    Vertex = 1 << 5,
    Uniform = 1 << 6,
    Storage = 1 << 7,
};
}

namespace TextureUsage {
// A surface's capabilities always include RenderAttachment, and include CopySrc and CopyDst only
// when the surface supports transfers.
enum : std::uint32_t {
    CopySrc = 1 << 0,
    CopyDst = 1 << 1,
    TextureBinding = 1 << 2,
    RenderAttachment = 1 << 3,
};
}

namespace ShaderStage {
enum : std::uint32_t { Vertex = 1 << 0, Fragment = 1 << 1 };
}

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
};

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

struct TextureDescriptor {
    std::string label;
    Extent size;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::uint32_t usage = 0;
};

struct ShaderModuleDescriptor {
    std::string label;
    // The SPIR-V words, viewed through a span and so not owned by the descriptor.
    std::span<const std::uint32_t> spirv;
    // GLSL calls every stage "main"; the module exposes it under this name instead.
    std::string entry_point;
};

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = 0;  // ShaderStage bits
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;  // 0: no minimum
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;  // uniform buffers
};

struct BindGroupEntry {
    std::uint32_t binding = 0;
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size = std::nullopt;  // none: to the end of the buffer
};

struct BindGroupDescriptor {
    std::string label;
    const BindGroupLayout* layout = nullptr;
    std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<const BindGroupLayout*> bind_group_layouts;
};

enum class VertexFormat { Float32, Float32x2, Float32x4 };
enum class VertexStepMode { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x2;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

struct VertexState {
    const ShaderModule* module = nullptr;
    std::string entry_point;
    std::vector<VertexBufferLayout> buffers;
};

enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha };
enum class BlendOperation { Add };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
    // colour = src × src alpha + dst × (1 − src alpha); alpha = src + dst × (1 − src alpha)
    static BlendState alpha_blending();
};

namespace ColorWrites {
// All is the four channel bits together: 1 + 2 + 4 + 8 = 15.
enum : std::uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
}

struct ColorTargetState {
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::optional<BlendState> blend;
    std::uint32_t write_mask = ColorWrites::All;
};

struct FragmentState {
    const ShaderModule* module = nullptr;
    std::string entry_point;
    std::vector<ColorTargetState> targets;
};

enum class PrimitiveTopology { TriangleList, LineList };
enum class FrontFace { Ccw, Cw };
enum class Face { Front, Back };

enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
};

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    std::optional<Face> cull_mode;
};

struct MultisampleState {
    std::uint32_t count = 1;
    // Every bit set, so no sample is masked out.
    std::uint64_t mask = ~0ull;
    bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
    std::string label;
    const PipelineLayout* layout = nullptr;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;  // none: the passes it draws in have no depth target
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
};

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

enum class StoreOp { Store, Discard };

struct RenderPassColorAttachment {
    const TextureView* view = nullptr;
    std::optional<Color> clear;  // none: load what the texture holds
    StoreOp store = StoreOp::Store;
};

struct RenderPassDepthStencilAttachment {
    const TextureView* view = nullptr;
    std::optional<float> depth_clear;  // none: load what the texture holds
    StoreOp depth_store = StoreOp::Store;
};

struct RenderPassDescriptor {
    std::string label;
    std::vector<RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

enum class IndexFormat { Uint16, Uint32 };

// Rows of a texture copied into a buffer must start at multiples of this many bytes.
inline constexpr std::uint32_t copy_bytes_per_row_alignment = 256;
// The row pitch of a read-back of `width` pixels.
std::uint32_t padded_bytes_per_row(std::uint32_t width, std::uint32_t bytes_per_pixel);

struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::optional<std::uint32_t> rows_per_image;
};

enum class MapMode { Read };

enum class Maintain { Poll, Wait };

// Timeout: acquire did not finish within its wait. Outdated: the swapchain must be rebuilt, which
// the next acquire does. Lost: the surface must be created again, which configure does.
// OutOfMemory: host or device memory ran out.
enum class SurfaceError { Timeout, Outdated, Lost, OutOfMemory };
std::string_view surface_error_name(SurfaceError error);

// Formats are listed only in the sRGB nonlinear colour space, each at most once.
struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    // TextureUsage bits.
    std::uint32_t usages = 0;
};

// width and height are clamped into the surface's allowed range when the swapchain is built.
// desired_maximum_frame_latency sets both the swapchain image count (latency + 1, within the
// surface limits) and how many presented frames may stay queued before acquire waits.
struct SurfaceConfiguration {
    std::uint32_t usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentMode present_mode = PresentMode::AutoVsync;
    std::uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats;
};

}  // namespace gpu
